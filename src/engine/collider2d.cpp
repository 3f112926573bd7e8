/*
 * Ties a collider to the physics world from awake() until release(). Changes of shape or state do
 * not rebuild anything here: they mark the collider dirty, and the world rebuilds the fixture
 * later. Friction, bounciness and the position of a collider's own body are applied to the live
 * Box2D objects at once.
 */
#include "engine/collider2d.h"

#include "engine/object.h"
#include "engine/physics_world.h"
#include "engine/rigidbody2d.h"
#include "engine/scene.h"

#include <box2d/box2d.h>

#include <cmath>

namespace eng {

Collider2D::~Collider2D() { release(false); }

void Collider2D::awake() {
    world_ = &scene().ensure_system<PhysicsWorld>();
    world_->add_collider(this);
    layer_ = object()->layer();
    world_->mark_dirty(this);
}

// Enabling, disabling and re-parenting all come down to rebuilding the fixture at the next flush.
void Collider2D::on_enable() { shape_changed(); }
void Collider2D::on_disable() { shape_changed(); }
void Collider2D::on_parent_changed() { shape_changed(); }
void Collider2D::on_destroy() { release(true); }

void Collider2D::shape_changed() {
    // Does nothing before awake() has set the world or after release() has left it.
    if (world_ && !released_) world_->mark_dirty(this);
}

void Collider2D::release(bool deliver_exits) {
    if (released_ || !world_) return;
    // Set before the world is called, so a nested release() or shape_changed() returns at once, as
    // does the destructor's call after on_destroy().
    released_ = true;
    world_->remove_collider(this, deliver_exits);
    if (fixture_) {
        Rigidbody2D* rb = body_;
        // The fixture goes before own_body_, because destroying a Box2D body frees its fixtures
        // and would leave fixture_ dangling.
        fixture_->GetBody()->DestroyFixture(fixture_);
        fixture_ = nullptr;
        world_->mark_mass_dirty(rb);
    }
    if (own_body_) {
        world_->box2d().DestroyBody(own_body_);
        own_body_ = nullptr;
    }
    body_ = nullptr;
}

Object* Collider2D::body_object() const { return body_ ? body_->object() : object(); }

Collider2D::Placement Collider2D::placement_in(const Object* body_object) const {
    Vec3 pos, rot, scale;
    object()->world_placement(pos, rot, scale);
    return placement_in(body_object, pos, rot, scale);
}

Collider2D::Placement Collider2D::placement_in(const Object* body_object, Vec3 pos, Vec3 rot, Vec3 s) const {
    Placement p;
    // Mirrored objects have a negative scale; the shape needs the size without the sign.
    p.sx = std::fabs(s.x);
    p.sy = std::fabs(s.y);
    if (body_object == object()) return p;
    Vec3 body_pos, body_rot, body_scale;
    body_object->world_placement(body_pos, body_rot, body_scale);
    Vec3 d = pos - body_pos;
    float body_deg = body_rot.z;
    float r = -body_deg * kDegToRad;
    float c = std::cos(r), sn = std::sin(r);
    // Turns the world offset back by the body's angle. Body at (1, 0) turned 90 degrees, collider
    // at (1, 2): d = (0, 2), c = 0, sn = -1, giving (2, 0) in the body's axes.
    p.x = d.x * c - d.y * sn;
    p.y = d.x * sn + d.y * c;
    p.angle = (rot.z - body_deg) * kDegToRad;
    return p;
}

void Collider2D::on_transform_set() {
    if (!world_ || released_ || !fixture_) return; // a pending rebuild places it anyway
    if (body_ && world_->syncing(body_)) return;   // the body moved its own object: nothing changes on it
    Vec3 pos, rot, scale;
    object()->world_placement(pos, rot, scale);
    if (own_body_) {
        Vec3 p = pos;
        float deg = rot.z;
        // Compares with the last values sent, so an unchanged pose does not reach Box2D.
        if (p.x != own_x_ || p.y != own_y_ || deg != own_deg_) {
            own_body_->SetTransform(b2Vec2(p.x, p.y), deg * kDegToRad);
            own_x_ = p.x;
            own_y_ = p.y;
            own_deg_ = deg;
        }
    }
    // Moving together with the body leaves the placement equal and keeps the fixture. Without
    // body_ the collider is measured against its own object, so only a change of scale counts.
    if (placement_in(body_object(), pos, rot, scale) != placement_) world_->mark_dirty(this);
}

bool Collider2D::overlap_point(Vec2 world_point) const {
    // Tests the fixture as last built; changes still waiting for the flush are not seen.
    if (fixture_ && fixture_->GetBody()->IsEnabled()) return fixture_->TestPoint(b2Vec2(world_point.x, world_point.y));
    return false;
}

void Collider2D::set_offset(Vec2 o) {
    offset_ = o;
    shape_changed();
}
void Collider2D::set_is_trigger(bool t) {
    is_trigger_ = t;
    shape_changed();
}
void Collider2D::set_friction(float f) {
    friction_ = f;
    if (fixture_) fixture_->SetFriction(f);
}
void Collider2D::set_bounciness(float b) {
    bounciness_ = b;
    if (fixture_) fixture_->SetRestitution(b);
}

} // namespace eng
