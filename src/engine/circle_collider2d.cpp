/*
 * Turns a radius, an offset and the object's scale into a Box2D circle, forcing each value into a
 * range the physics can take. A changed radius only calls shape_changed(); the circle itself is
 * computed when make_shape() is called.
 */
#include "engine/circle_collider2d.h"

#include "engine/log.h"
#include "engine/physics_limits.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>

namespace eng {

namespace {
constexpr float kSmallestRadius = 0.001f;
}

void CircleCollider2D::set_radius(float r) {
    radius_ = r;
    shape_changed();
}

const b2Shape* CircleCollider2D::make_shape(b2PolygonShape&, b2CircleShape& circle, const b2Vec2& center, float angle,
                                            Vec2 scale) const {
    // A circle cannot stretch into an ellipse: radius 0.5 at scale (2, 3) becomes 1.5.
    float r = radius_ * std::max(scale.x, scale.y);
    // Written as a negated >= so that NaN, which fails every comparison, is caught too.
    if (!(r >= kSmallestRadius)) {
        Log::warning("CircleCollider2D radius must be positive; a tiny circle stands in", object());
        r = kSmallestRadius;
    }
    r = physics_value(r, kSmallestRadius, kMaxExtent, kSmallestRadius, "CircleCollider2D", "radius", object());
    Vec2 o = physics_value(Vec2{offset_.x * scale.x, offset_.y * scale.y}, kMaxOffset, "CircleCollider2D", "offset", object());
    if (!std::isfinite(angle)) angle = 0;
    Vec2 at = physics_value(Vec2{center.x, center.y}, kMaxOffset, "CircleCollider2D", "place on its body", object());
    // The angle turns only the offset: (1, 0) at 90 degrees becomes (0, 1), then the centre is
    // added.
    circle.m_p = b2Mul(b2Rot(angle), b2Vec2(o.x, o.y)) + b2Vec2(at.x, at.y);
    circle.m_radius = r;
    return &circle;
}

// CircleCollider2D keys:
//   radius      world units before the object's scale (the larger axis counts); default 0.5
//   offset, is_trigger, friction, bounciness: as for BoxCollider2D
void CircleCollider2D::describe_type(TypeBuilder<CircleCollider2D>& t) {
    t.field("radius", &CircleCollider2D::radius_);
    describe_common(t);
}

ENG_REGISTER_COMPONENT(CircleCollider2D, CircleCollider2D::describe_type(t););

} // namespace eng
