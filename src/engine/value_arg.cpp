/*
 * Names, prints and converts the argument of a by-name call. The variant's index gives the kind
 * held; conversion compares it with the kind the operation takes, then copies, changes or refuses
 * the value. No state is kept between calls.
 */
#include "engine/value_arg.h"

#include <cmath>
#include <limits>
#include <sstream>

namespace eng {

const char* arg_kind_name(ArgKind k) {
    switch (k) {
    case ArgKind::none: return "no argument";
    case ArgKind::integer: return "an integer";
    case ArgKind::real: return "a float";
    case ArgKind::boolean: return "true or false";
    case ArgKind::text: return "a text";
    case ArgKind::vec2: return "a 2D vector";
    case ArgKind::vec3: return "a 3D vector";
    case ArgKind::color: return "a colour";
    case ArgKind::sprite: return "a sprite";
    }
    return "?";
}

// ArgKind lists its kinds in the order of Arg's alternatives: a float is alternative 2 and
// ArgKind::real is 2. A new type must take the same place in both.
ArgKind arg_kind_of(const Arg& a) { return static_cast<ArgKind>(a.index()); }

std::string arg_to_text(const Arg& a) {
    std::ostringstream os;
    std::visit(
        [&](auto&& v) {
            using T = std::decay_t<decltype(v)>;
            // Numbers print with the stream's default six significant digits, so 1234567.0f reads
            // 1.23457e+06 and cannot be restored from the text.
            if constexpr (std::is_same_v<T, std::monostate>) os << "";
            else if constexpr (std::is_same_v<T, bool>) os << (v ? "true" : "false");
            else if constexpr (std::is_same_v<T, Vec2>) os << "(" << v.x << ", " << v.y << ")";
            else if constexpr (std::is_same_v<T, Vec3>) os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
            else if constexpr (std::is_same_v<T, Color>) os << "RGBA(" << v.r << ", " << v.g << ", " << v.b << ", " << v.a << ")";
            else if constexpr (std::is_same_v<T, Sprite>) os << (v ? v->name : "");
            else os << v;
        },
        a);
    return os.str();
}

bool convert_arg(const Arg& in, ArgKind want, Arg& out) {
    ArgKind have = arg_kind_of(in);
    if (have == want) {
        out = in;
        return true;
    }
    if (want == ArgKind::real && have == ArgKind::integer) {
        out = static_cast<float>(std::get<int>(in));
        return true;
    }
    if (want == ArgKind::integer && have == ArgKind::real) {
        float f = std::get<float>(in);
        // 2.0 passes and 2.5 does not; NaN is unequal even to its own floor, so it is refused here
        // too.
        if (std::floor(f) != f || f < static_cast<float>(std::numeric_limits<int>::min()) ||
            f > static_cast<float>(std::numeric_limits<int>::max()))
            return false;
        out = static_cast<int>(f);
        return true;
    }
    if (want == ArgKind::none) {
        out = std::monostate{};
        return true; // an operation without a parameter ignores what an event passes along
    }
    // Text is not parsed, so "12" does not fit an integer, and neither does true. `out` keeps its
    // former value.
    return false;
}

} // namespace eng
