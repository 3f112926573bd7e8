// The shared part of the 2D colliders: where the shape sits on its body, trigger flag, surface, and
// which body it belongs to (the nearest Rigidbody2D on its object or an ancestor; a collider with none
// gets a static body of its own that follows its object).
#pragma once

#include "engine/object.h"
#include "engine/math.h"

#include <cstdint>

class b2Body;
class b2Fixture;
class b2PolygonShape;
class b2CircleShape;
class b2Shape;
struct b2Vec2;

namespace eng {

class PhysicsWorld;
class Rigidbody2D;

class Collider2D : public Component {
public:
    ~Collider2D() override;

    Vec2 offset() const { return offset_; }
    void set_offset(Vec2 o);
    bool is_trigger() const { return is_trigger_; }
    void set_is_trigger(bool t);
    float friction() const { return friction_; }
    void set_friction(float f);
    float bounciness() const { return bounciness_; }
    void set_bounciness(float b);

    // The body this collider belongs to: null while it has none of its own (a static stand-in is used).
    Rigidbody2D* attached_rigidbody() const { return body_; }
    // The object that carries this collider's body: the Rigidbody2D's object, or the collider's own.
    Object* body_object() const;
    bool overlap_point(Vec2 world_point) const;
    b2Fixture* box2d_fixture() const { return fixture_; }

    void awake() override;
    void on_enable() override;
    void on_disable() override;
    void on_destroy() override;
    void on_transform_set() override;
    void on_parent_changed() override;

protected:
    // Builds the shape for a collider whose object sits at `center`/`angle` (radians) in its body's
    // frame with the given absolute scale. Returns the shape to use.
    virtual const b2Shape* make_shape(b2PolygonShape& poly, b2CircleShape& circle, const b2Vec2& center, float angle,
                                      Vec2 scale) const = 0;
    void shape_changed();

    template <class C>
    static void describe_common(TypeBuilder<C>& t) {
        t.template field<Vec2>("offset", &Collider2D::offset_);
        t.template field<bool>("is_trigger", &Collider2D::is_trigger_);
        t.template field<float>("friction", &Collider2D::friction_);
        t.template field<float>("bounciness", &Collider2D::bounciness_);
    }

    Vec2 offset_{};
    bool is_trigger_ = false;
    float friction_ = 0.4f;
    float bounciness_ = 0;

private:
    friend class PhysicsWorld;
    friend class Rigidbody2D;
    struct Placement {
        float x = 0, y = 0, angle = 0, sx = 1, sy = 1;
        bool operator==(const Placement&) const = default;
    };
    Placement placement_in(const Object* body_object) const;
    // The same from this collider's object's world placement, already at hand.
    Placement placement_in(const Object* body_object, Vec3 pos, Vec3 rot, Vec3 scale) const;
    void release(bool deliver_exits);

    PhysicsWorld* world_ = nullptr;
    b2Fixture* fixture_ = nullptr;
    Rigidbody2D* body_ = nullptr; // the attached Rigidbody2D, null with a stand-in body
    b2Body* own_body_ = nullptr;  // the static stand-in body of a collider without a Rigidbody2D
    Placement placement_;         // where the fixture was built
    // The 2D pose last given to own_body_: a change that leaves it (a spin about the road's axes, a move
    // along z) does not move the body, so Box2D's broad phase is left alone.
    float own_x_ = 0, own_y_ = 0, own_deg_ = 0;
    // How the fixture stood when the overlaps of non-dynamic pairs were last gathered; while it stands
    // the same, what it overlaps among them cannot have changed.
    struct StillPose {
        uint64_t build = 0; // rebuilds so far (a fixture's address may be reused)
        const b2Body* body = nullptr;
        float x = 0, y = 0, s = 0, c = 1;
        int layer = 0;
        bool trigger = false;
        bool valid = false; // a fixture on an enabled body that is not dynamic
        bool operator==(const StillPose&) const = default;
    };
    StillPose still_;
    uint64_t build_count_ = 0;
    bool moved_ = false; // its StillPose changed at the last gathering
    size_t index_ = 0;
    size_t fixtured_index_ = SIZE_MAX; // place in the world's list of colliders that had a fixture
    int layer_ = 0;               // the object's layer the fixture was filtered with
    bool dirty_ = false;
    bool released_ = false;
};

} // namespace eng
