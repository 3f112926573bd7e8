// A round 2D collider: `radius` (world units, before the object's scale; the larger scale axis counts) around `offset`.
#pragma once

#include "engine/collider2d.h"

namespace eng {

class CircleCollider2D final : public Collider2D {
public:
    float radius() const { return radius_; }
    void set_radius(float r);

    static void describe_type(TypeBuilder<CircleCollider2D>& t);

protected:
    const b2Shape* make_shape(b2PolygonShape& poly, b2CircleShape& circle, const b2Vec2& center, float angle,
                              Vec2 scale) const override;

private:
    float radius_ = 0.5f;
};

} // namespace eng
