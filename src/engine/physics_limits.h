// What Box2D can take. Its own checks are assertions that end the process, in release builds too, so
// values from scene data and from callers are brought into range where they enter the engine, with a
// warning naming the field.
#pragma once

#include "engine/log.h"
#include "engine/math.h"

#include <cmath>
#include <string>

namespace eng {

// World units from the origin that any body may be placed at. The road is driven at up to about 60
// units a second, so an hour of one run stays below 250,000.
constexpr float kWorldLimit = 1.0e7f;
// Masses, drags, speeds and sizes beyond these break Box2D's arithmetic long before they mean anything.
constexpr float kMaxMass = 1.0e9f;
constexpr float kMaxDrag = 1.0e4f;
constexpr float kMaxSpeed = 1.0e6f;  // world units (or degrees) per second
constexpr float kMaxExtent = 1.0e6f; // collider sizes, world units
// Offsets from a body's origin (its centre of mass, its shapes): Box2D takes the inertia about the
// origin and subtracts mass times the offset squared, and in floats that leaves nothing (and an
// assertion) once the offset is a few thousand units. A vehicle is a few units long.
constexpr float kMaxOffset = 1000.0f;

// v within [lo, hi]; NaN becomes `nan_to`. Warns once per call that changes the value.
inline float physics_value(float v, float lo, float hi, float nan_to, const char* component, const char* field,
                           const Object* context) {
    float out = std::isnan(v) ? nan_to : v < lo ? lo : v > hi ? hi : v;
    if (!(out == v))
        Log::warning(std::string(component) + " " + field + " " + std::to_string(v) + " is outside what physics takes (" +
                         std::to_string(lo) + " to " + std::to_string(hi) + "); using " + std::to_string(out),
                     context);
    return out;
}

inline Vec2 physics_value(Vec2 v, float limit, const char* component, const char* field, const Object* context) {
    return {physics_value(v.x, -limit, limit, 0, component, field, context),
            physics_value(v.y, -limit, limit, 0, component, field, context)};
}

} // namespace eng
