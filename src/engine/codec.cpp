// The codecs of the plain kinds, and the JSON calls the codec templates make (see codec.h).
#include "engine/codec.h"

#include <nlohmann/json.hpp>

#include <climits>
#include <cmath>
#include <limits>

namespace eng {

bool json_is_null(const json& j) { return j.is_null(); }
bool json_is_string(const json& j) { return j.is_string(); }
bool json_is_array(const json& j) { return j.is_array(); }
bool json_is_object(const json& j) { return j.is_object(); }
bool json_is_number_integer(const json& j) { return j.is_number_integer(); }
size_t json_size(const json& j) { return j.size(); }
// The index isn't checked here, so it must be below json_size(j); the vector codec's loops keep to
// that bound.
const json& json_at(const json& j, size_t i) { return j[i]; }
// The reference points into j itself, so it lasts only as long as j does, unchanged. A value that
// isn't a string throws, which is why the enum codec asks json_is_string first.
const std::string& json_text(const json& j) { return j.get_ref<const std::string&>(); }
int64_t json_int64(const json& j) { return j.get<int64_t>(); }

// Needs an object, since key() throws for an array's elements. The plain function pointer and
// context let json_for_each_member pass any callable through without its template seeing the JSON
// library.
void json_each_member(const json& j, void (*fn)(void* context, const std::string& key, const json& value), void* context) {
    for (auto it = j.begin(); it != j.end(); ++it) fn(context, it.key(), it.value());
}

void json_set_null(json& out) { out = nullptr; }
void json_set(json& out, bool v) { out = v; }
void json_set(json& out, int v) { out = v; }
// Stored widened to double, so 0.1f is dumped as 0.10000000149011612 and reads back as the same
// float.
void json_set(json& out, float v) { out = v; }
void json_set(json& out, double v) { out = v; }
void json_set(json& out, const char* v) { out = v; }
void json_set(json& out, const std::string& v) { out = v; }
void json_set(json& out, Vec2 v) { out = json::array({v.x, v.y}); }
void json_set(json& out, Vec3 v) { out = json::array({v.x, v.y, v.z}); }
void json_set_array(json& out) { out = json::array(); }
// Fill the returned element before the next push: growing the array may move its elements and
// leave the reference dangling.
json& json_push(json& array) {
    array.push_back(nullptr);
    return array.back();
}
void json_set_object(json& out) { out = json::object(); }
json& json_member(json& object, const std::string& key) { return object[key]; }

void Codec<int>::read(const json& j, int& v, LoadContext& c) {
    // Range first: casting a double that does not fit is undefined, and 2^64 does not fit an int64.
    if (j.is_number_unsigned() && j.get<uint64_t>() > uint64_t{INT32_MAX}) c.expected("a 32-bit integer", j);
    // A whole number written as a float is accepted: 3.0 gives 3, while 3.5 fails. NaN fails the
    // floor test and infinity the range test.
    if (j.is_number_float()) {
        double d = j.get<double>();
        if (d != std::floor(d)) c.expected("an integer", j);
        if (!(d >= INT32_MIN && d <= INT32_MAX)) c.expected("a 32-bit integer", j);
        v = static_cast<int>(d);
        return;
    }
    if (!j.is_number_integer()) c.expected("an integer", j);
    // An unsigned value is at most INT32_MAX by now. Without that first check,
    // 18446744073709551615 would wrap to -1 here and pass the range test.
    int64_t x = j.get<int64_t>();
    if (x < INT32_MIN || x > INT32_MAX) c.expected("a 32-bit integer", j);
    v = static_cast<int>(x);
}

void Codec<float>::read(const json& j, float& v, LoadContext& c) {
    if (!j.is_number()) c.expected("a number", j);
    // A double beyond the float range would arrive as infinity and break whatever uses it.
    double d = j.get<double>();
    // Written as a negated <= so that NaN is refused along with infinity and values such as 1e39.
    if (!(std::fabs(d) <= double{std::numeric_limits<float>::max()})) c.expected("a number a float can hold", j);
    v = static_cast<float>(d);
}

void Codec<double>::read(const json& j, double& v, LoadContext& c) {
    if (!j.is_number()) c.expected("a number", j);
    v = j.get<double>();
}

void Codec<bool>::read(const json& j, bool& v, LoadContext& c) {
    if (!j.is_boolean()) c.expected("true or false", j);
    v = j.get<bool>();
}

void Codec<std::string>::read(const json& j, std::string& v, LoadContext& c) {
    if (!j.is_string()) c.expected("a text", j);
    v = j.get_ref<const std::string&>(); // into the field's own buffer, no temporary
}

void Codec<Vec2>::read(const json& j, Vec2& v, LoadContext& c) {
    // The size is tested before the elements are touched, because indexing past the end of a const
    // array is undefined.
    if (!j.is_array() || j.size() != 2 || !j[0].is_number() || !j[1].is_number()) c.expected("[x, y]", j);
    Codec<float>::read(j[0], v.x, c);
    Codec<float>::read(j[1], v.y, c);
}

void Codec<Vec3>::read(const json& j, Vec3& v, LoadContext& c) {
    if (!j.is_array() || j.size() < 2 || j.size() > 3) c.expected("[x, y, z]", j);
    for (auto& e : j)
        if (!e.is_number()) c.expected("[x, y, z]", j);
    // Clears z for the two-number form: a field holding (1, 2, 3) that reads [4, 5] becomes (4, 5,
    // 0).
    v = {};
    Codec<float>::read(j[0], v.x, c);
    Codec<float>::read(j[1], v.y, c);
    if (j.size() == 3) Codec<float>::read(j[2], v.z, c);
}

void Codec<Color>::write(const Color& v, const SaveContext&, json& out) { out = json::array({v.r, v.g, v.b, v.a}); }

} // namespace eng
