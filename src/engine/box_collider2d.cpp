#include "engine/box_collider2d.h"

#include "engine/log.h"
#include "engine/physics_limits.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>

namespace eng {

namespace {
constexpr float kSmallestHalfSide = 0.001f;
}

void BoxCollider2D::set_size(Vec2 s) {
    size_ = s;
    shape_changed();
}

const b2Shape* BoxCollider2D::make_shape(b2PolygonShape& poly, b2CircleShape&, const b2Vec2& center, float angle,
                                         Vec2 scale) const {
    float hx = size_.x * scale.x * 0.5f, hy = size_.y * scale.y * 0.5f;
    if (!(hx >= kSmallestHalfSide && hy >= kSmallestHalfSide)) {
        Log::warning("BoxCollider2D size must be positive; a tiny box stands in", object());
        if (!(hx >= kSmallestHalfSide)) hx = kSmallestHalfSide; // NaN included
        if (!(hy >= kSmallestHalfSide)) hy = kSmallestHalfSide;
    }
    hx = physics_value(hx, kSmallestHalfSide, kMaxExtent, kSmallestHalfSide, "BoxCollider2D", "size", object());
    hy = physics_value(hy, kSmallestHalfSide, kMaxExtent, kSmallestHalfSide, "BoxCollider2D", "size", object());
    Vec2 o = physics_value(Vec2{offset_.x * scale.x, offset_.y * scale.y}, kMaxOffset, "BoxCollider2D", "offset", object());
    if (!std::isfinite(angle)) angle = 0;
    // Where the shape sits on its body: an object far from its body's (clamped) place is far off too.
    Vec2 at = physics_value(Vec2{center.x, center.y}, kMaxOffset, "BoxCollider2D", "place on its body", object());
    b2Vec2 off = b2Mul(b2Rot(angle), b2Vec2(o.x, o.y)) + b2Vec2(at.x, at.y);
    poly.SetAsBox(hx, hy, off, angle);
    return &poly;
}

// BoxCollider2D keys:
//   size        [width, height] world units before the object's scale; default [1, 1]
//   offset      [x, y] centre in the object's own axes; default [0, 0]
//   is_trigger  true: overlaps only, no push; default false
//   friction    surface friction, 0..1; default 0.4
//   bounciness  restitution, 0..1; default 0
void BoxCollider2D::describe_type(TypeBuilder<BoxCollider2D>& t) {
    t.field("size", &BoxCollider2D::size_);
    describe_common(t);
}

ENG_REGISTER_COMPONENT(BoxCollider2D, BoxCollider2D::describe_type(t););

} // namespace eng
