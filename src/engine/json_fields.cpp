/*
 * Reads typed, range-checked fields out of one JSON object and remembers the first thing that was
 * wrong. Each typed reader words what it expects, gets the value through field(), and returns it
 * if it passes; otherwise it hands the value to fail() and gives its fallback, or null for lists
 * and objects. problem_ is the state they share: once it holds a message, field() gives null, so
 * later reads cannot replace the first cause. The object is held by reference and must outlive the
 * reader.
 */
#include "engine/json_fields.h"

#include <cmath>
#include <cstdio>

namespace eng {

using json = nlohmann::json;

JsonFields::JsonFields(const json& object, std::string where) : object_(object), where_(std::move(where)) {
    // Uses the member where_, since the parameter has already been moved from.
    if (!object_.is_object()) problem_ = where_ + ": must be an object, not " + describe(object_);
}

std::string JsonFields::describe(const json& v) {
    switch (v.type()) {
    case json::value_t::object: return "an object";
    case json::value_t::array: return "a list";
    case json::value_t::string: {
        std::string s = v.get_ref<const std::string&>();
        if (s.size() > 40) s = s.substr(0, 40) + "...";
        // The cut at 40 bytes can split a UTF-8 character; the replace handler writes a substitute
        // for the broken part, where the default one would throw.
        return "the text " + json(s).dump(-1, ' ', false, json::error_handler_t::replace);
    }
    case json::value_t::boolean: return v.get<bool>() ? "true" : "false";
    case json::value_t::null: return "null";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: return v.dump();
    default: return "a value of another kind";
    }
}

bool JsonFields::has(const char* key) const {
    return object_.is_object() && object_.contains(key);
}

// A null got means the key was not there, which gives "is missing"; otherwise the message tells
// both the expectation and the value found.
void JsonFields::fail(const char* key, const std::string& expected, const json* got) {
    if (!problem_.empty()) return;
    problem_ = where_ + ": \"" + key + "\" " + (got ? "must be " + expected + ", not " + describe(*got) : "is missing");
}

const json* JsonFields::field(const char* key, const char* expected) {
    if (!problem_.empty()) return nullptr;
    auto it = object_.find(key);
    if (it == object_.end()) {
        fail(key, expected, nullptr);
        return nullptr;
    }
    return &*it;
}

int64_t JsonFields::integer(const char* key, int64_t lo, int64_t hi, int64_t fallback) {
    std::string expected = "a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
    const json* v = field(key, expected.c_str());
    if (!v) return fallback;
    // is_number_integer() is true for unsigned values too, and the parser stores a number without
    // a minus sign as unsigned. Those go to the branch below.
    if (v->is_number_integer() && !v->is_number_unsigned()) {
        int64_t x = v->get<int64_t>();
        if (x >= lo && x <= hi) return x;
    } else if (v->is_number_unsigned()) {
        uint64_t x = v->get<uint64_t>();
        // hi >= 0 has to be tested first: a negative hi cast to uint64_t would be huge and let x
        // through. Once x <= hi holds, x fits int64_t and the comparison with lo is exact.
        if (hi >= 0 && x <= static_cast<uint64_t>(hi) && static_cast<int64_t>(x) >= lo) return static_cast<int64_t>(x);
    }
    fail(key, expected, v);
    return fallback;
}

uint64_t JsonFields::whole(const char* key, uint64_t lo, uint64_t hi, uint64_t fallback) {
    std::string expected = "a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
    const json* v = field(key, expected.c_str());
    if (!v) return fallback;
    // A signed value counts when it is not negative. Without that test -1 would convert to
    // 18446744073709551615.
    if (v->is_number_unsigned() || (v->is_number_integer() && v->get<int64_t>() >= 0)) {
        uint64_t x = v->get<uint64_t>();
        if (x >= lo && x <= hi) return x;
    }
    fail(key, expected, v);
    return fallback;
}

double JsonFields::number(const char* key, double lo, double hi, double fallback) {
    char range[96];
    // %g keeps six significant digits, so a bound of 1234567 reads 1.23457e+06 in the message; the
    // check uses the exact bound.
    std::snprintf(range, sizeof range, "a number from %g to %g", lo, hi);
    const json* v = field(key, range);
    if (!v) return fallback;
    if (v->is_number()) {
        double x = v->get<double>();
        if (std::isfinite(x) && x >= lo && x <= hi) return x;
    }
    fail(key, range, v);
    return fallback;
}

bool JsonFields::boolean(const char* key, bool fallback) {
    const json* v = field(key, "true or false");
    if (!v) return fallback;
    if (v->is_boolean()) return v->get<bool>();
    fail(key, "true or false", v);
    return fallback;
}

std::string JsonFields::text(const char* key, size_t max_bytes, const std::string& fallback) {
    std::string expected = "a text of at most " + std::to_string(max_bytes) + " bytes";
    const json* v = field(key, expected.c_str());
    if (!v) return fallback;
    if (v->is_string() && v->get_ref<const std::string&>().size() <= max_bytes) return v->get<std::string>();
    fail(key, expected, v);
    return fallback;
}

const json* JsonFields::array(const char* key, size_t max_items) {
    std::string expected = "a list of at most " + std::to_string(max_items) + " items";
    const json* v = field(key, expected.c_str());
    if (!v) return nullptr;
    if (v->is_array() && v->size() <= max_items) return v;
    // A list that is too long gets its own message with the count, since describe() would only say
    // "a list". Setting problem_ directly cannot hide an earlier one: field() gives a value only
    // while there is none.
    if (v->is_array())
        problem_ = where_ + ": \"" + key + "\" holds " + std::to_string(v->size()) + " items, more than " +
                   std::to_string(max_items);
    else
        fail(key, "a list", v);
    return nullptr;
}

const json* JsonFields::object(const char* key) {
    const json* v = field(key, "an object");
    if (!v) return nullptr;
    if (v->is_object()) return v;
    fail(key, "an object", v);
    return nullptr;
}

} // namespace eng
