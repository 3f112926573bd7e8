// The argument that scene data, delayed calls and scripts pass to an operation called by name.
#pragma once

#include "engine/assets.h"
#include "engine/math.h"

#include <string>
#include <variant>

namespace eng {

using Arg = std::variant<std::monostate, int, float, bool, std::string, Vec2, Vec3, Color, Sprite>;

enum class ArgKind { none, integer, real, boolean, text, vec2, vec3, color, sprite };

const char* arg_kind_name(ArgKind k);
ArgKind arg_kind_of(const Arg& a);
std::string arg_to_text(const Arg& a);

template <class P>
constexpr ArgKind arg_kind_for() {
    using D = std::remove_cvref_t<P>;
    if constexpr (std::is_same_v<D, int>) return ArgKind::integer;
    else if constexpr (std::is_same_v<D, float>) return ArgKind::real;
    else if constexpr (std::is_same_v<D, bool>) return ArgKind::boolean;
    else if constexpr (std::is_same_v<D, std::string>) return ArgKind::text;
    else if constexpr (std::is_same_v<D, Vec2>) return ArgKind::vec2;
    else if constexpr (std::is_same_v<D, Vec3>) return ArgKind::vec3;
    else if constexpr (std::is_same_v<D, Color>) return ArgKind::color;
    else if constexpr (std::is_same_v<D, Sprite>) return ArgKind::sprite;
    else static_assert(sizeof(D) == 0, "unsupported operation argument type");
}

// Converts an argument to the parameter kind an operation takes. Ints widen to floats; a float
// converts to an int only when it is whole. Returns false when the kinds do not fit.
bool convert_arg(const Arg& in, ArgKind want, Arg& out);

} // namespace eng
