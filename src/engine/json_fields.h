// Checked reads of the fields of a JSON object that came from outside (a report shard, window.json):
// nothing throws, a field of the wrong kind or outside its range is refused, and the first problem
// is kept as one message naming where it was, the key and what was expected
// ("report.json: runs[3]: \"coins\" must be a whole number from 0 to 1000000000, not 1099511627776").
// After a problem every read gives its fallback, so a reader may read all its fields, then ask ok().
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace eng {

class JsonFields {
  public:
    // `where` names the object for messages. An `object` that is not a JSON object is a problem at once.
    JsonFields(const nlohmann::json& object, std::string where);

    bool ok() const { return problem_.empty(); }
    const std::string& problem() const { return problem_; }
    bool has(const char* key) const;

    // A whole number (no fraction, no exponent form that is not whole) from lo to hi.
    int64_t integer(const char* key, int64_t lo, int64_t hi, int64_t fallback = 0);
    uint64_t whole(const char* key, uint64_t lo, uint64_t hi, uint64_t fallback = 0);
    // Any finite number from lo to hi.
    double number(const char* key, double lo, double hi, double fallback = 0);
    bool boolean(const char* key, bool fallback = false);
    // A text of at most max_bytes bytes.
    std::string text(const char* key, size_t max_bytes, const std::string& fallback = {});
    // A list of at most max_items items; null when it is not one (a problem then).
    const nlohmann::json* array(const char* key, size_t max_items);
    // A nested object; null when it is not one (a problem then).
    const nlohmann::json* object(const char* key);

    // What a JSON value is, in words: "a text", "a list", "the number 1.5", ...
    static std::string describe(const nlohmann::json& v);

  private:
    const nlohmann::json* field(const char* key, const char* expected);
    void fail(const char* key, const std::string& expected, const nlohmann::json* got);

    const nlohmann::json& object_;
    std::string where_;
    std::string problem_;
};

} // namespace eng
