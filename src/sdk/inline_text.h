// A short text kept in place. Ad unit and test device identifiers are copied into every ad, request
// record and event the ads stand-in makes, some of them in the game's frame (the banner, two minutes
// into a run), and a std::string of their length would allocate on each copy. Identifiers are well
// under the room; a longer text is kept whole on the heap.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace sdk {

class InlineText {
  public:
    static constexpr size_t kRoom = 63; // characters kept in place

    InlineText() = default;
    InlineText(std::string_view text) { assign(text); } // NOLINT: stands where a text is wanted
    InlineText(const std::string& text) : InlineText(std::string_view(text)) {}
    InlineText(const char* text) : InlineText(std::string_view(text)) {}
    InlineText& operator=(std::string_view text) {
        assign(text);
        return *this;
    }
    InlineText& operator=(const std::string& text) { return *this = std::string_view(text); }
    InlineText& operator=(const char* text) { return *this = std::string_view(text); }

    std::string_view view() const { return long_.empty() ? std::string_view(room_, size_) : std::string_view(long_); }
    operator std::string_view() const { return view(); } // NOLINT: reads as the text it holds
    std::string str() const { return std::string(view()); }
    bool empty() const { return view().empty(); }

    friend bool operator==(const InlineText& a, std::string_view b) { return a.view() == b; }

  private:
    void assign(std::string_view text) {
        if (text.size() <= kRoom) {
            if (!text.empty()) std::memmove(room_, text.data(), text.size()); // it may be this one's own
            size_ = static_cast<uint8_t>(text.size());
            long_.clear();
        } else {
            long_.assign(text);
            size_ = 0;
        }
    }

    char room_[kRoom] = {};
    uint8_t size_ = 0;
    std::string long_; // empty unless the text is longer than the room
};

void to_json(nlohmann::json& out, const InlineText& text); // the text as a JSON string

} // namespace sdk
