// What a stand-in saw, for dumps and checks (requests, shows, events, submissions, ...): hours of play
// would grow these lists without end, so only the newest entries are kept. Entries keep the numbers they
// were given when added, so one can still be completed later; one that has gone takes the write and
// keeps nothing.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <utility>
#include <vector>

namespace sdk {

inline constexpr size_t kKeptEntries = 128; // per list; a test's run sees every entry

// Records of a fixed shape, kept as they are and written out as JSON only for a dump (the lists that
// calls in the game's frame add to hold typed records). The room for every entry is made at the start,
// and a new entry takes the place of the oldest, so adding one allocates nothing unless the record
// itself does.
template <class Record> class KeptRecords {
public:
    KeptRecords() { items_.reserve(kKeptEntries); }
    // Numbers every entry ever added, the ones that have gone included.
    size_t size() const { return added_; }
    void push_back(Record entry) {
        if (items_.size() < kKeptEntries)
            items_.push_back(std::move(entry));
        else
            items_[added_ % kKeptEntries] = std::move(entry);
        ++added_;
    }
    // The entry with this number; null when it has gone (or was never added).
    Record* find(size_t number) {
        if (number >= added_ || added_ - number > items_.size()) return nullptr;
        return &items_[number % kKeptEntries];
    }
    // Starts over, as at a restart of the stand-in.
    void clear() {
        items_.clear();
        added_ = 0;
    }
    // Oldest first, each written by the record's to_json.
    nlohmann::json dump() const {
        nlohmann::json out = nlohmann::json::array();
        for (size_t n = added_ - items_.size(); n < added_; ++n)
            out.push_back(items_[n % kKeptEntries]);
        return out;
    }

private:
    std::vector<Record> items_; // entry n at n % kKeptEntries
    size_t added_ = 0;
};

// Entries of any shape, as JSON (for lists that only the stand-ins' own threads and start-up add to).
class KeptList : public KeptRecords<nlohmann::json> {
public:
    // The entry with this number; a scratch value when it has gone.
    nlohmann::json& operator[](size_t number) {
        if (nlohmann::json* entry = find(number)) return *entry;
        gone_ = nullptr;
        return gone_;
    }
    // Starts over with these entries (an empty list, as at a restart of the stand-in).
    KeptList& operator=(const nlohmann::json& fresh) {
        clear();
        if (fresh.is_array())
            for (const auto& entry : fresh) push_back(entry);
        return *this;
    }
    nlohmann::json items() const { return dump(); }

private:
    nlohmann::json gone_;
};

inline void to_json(nlohmann::json& out, const KeptList& list) { out = list.dump(); }

} // namespace sdk
