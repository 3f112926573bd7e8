// A rectangular 2D collider: `size` (width, height in world units, before the object's scale) centred on `offset`.
#pragma once

#include "engine/collider2d.h"

namespace eng {

class BoxCollider2D final : public Collider2D {
public:
    Vec2 size() const { return size_; }
    void set_size(Vec2 s);

    static void describe_type(TypeBuilder<BoxCollider2D>& t);

protected:
    const b2Shape* make_shape(b2PolygonShape& poly, b2CircleShape& circle, const b2Vec2& center, float angle,
                              Vec2 scale) const override;

private:
    Vec2 size_{1, 1};
};

} // namespace eng
