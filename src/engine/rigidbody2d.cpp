/*
 * Ties a scene object to a Box2D body. Settings live in this component's own fields, where scene
 * data puts them; awake checks the numbers and builds the body, and from then on the setters write
 * both the field and the body. Without a body, the getters answer from the fields or the object's
 * transform, and forces are dropped. Placement runs both ways: a moved object reaches the body
 * through on_transform_set, while set_position and set_rotation move the body first and then the
 * object, with `syncing_` marking the echo to ignore. Angles are degrees here and radians in
 * Box2D.
 */
#include "engine/rigidbody2d.h"

#include "engine/collider2d.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/physics_limits.h"
#include "engine/physics_world.h"
#include "engine/scene.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>

namespace eng {
namespace {

// A value other than Kinematic or Static gives a dynamic body.
b2BodyType to_box2d(BodyType t) {
    switch (t) {
    case BodyType::Kinematic: return b2_kinematicBody;
    case BodyType::Static: return b2_staticBody;
    default: return b2_dynamicBody;
    }
}

// Has to stay above zero: Box2D replaces a dynamic body's mass of zero or less with 1.
constexpr float kMinMass = 0.0001f;

} // namespace

// Does nothing when on_destroy has already released the body, since `released_` is set by then.
Rigidbody2D::~Rigidbody2D() { release(false); }

// ---------------------------------------------------------------- lifecycle

void Rigidbody2D::awake() {
    world_ = &scene().ensure_system<PhysicsWorld>();
    // Scene data reaches Box2D here first.
    const char* me = "Rigidbody2D";
    mass_ = physics_value(mass_, kMinMass, kMaxMass, 1, me, "mass", object());
    linear_drag_ = physics_value(linear_drag_, 0, kMaxDrag, 0, me, "linear_drag", object());
    angular_drag_ = physics_value(angular_drag_, 0, kMaxDrag, 0, me, "angular_drag", object());
    velocity_ = physics_value(velocity_, kMaxSpeed, me, "velocity", object());
    angular_velocity_ = physics_value(angular_velocity_, -kMaxSpeed, kMaxSpeed, 0, me, "angular_velocity", object());
    center_of_mass_ = physics_value(center_of_mass_, kMaxOffset, me, "center_of_mass", object());
    Vec3 p = object()->position();
    Vec2 at = physics_value(Vec2{p.x, p.y}, kWorldLimit, me, "position", object());
    p.x = at.x;
    p.y = at.y;
    float deg = physics_value(object()->rotation().z, -kWorldLimit, kWorldLimit, 0, me, "rotation", object());
    b2BodyDef d;
    d.type = to_box2d(type_);
    d.position.Set(p.x, p.y);
    d.angle = deg * kDegToRad;
    d.linearVelocity.Set(velocity_.x, velocity_.y);
    d.angularVelocity = angular_velocity_ * kDegToRad;
    d.linearDamping = linear_drag_;
    d.angularDamping = angular_drag_;
    d.fixedRotation = freeze_rotation_;
    // The body never falls asleep, so it is simulated on every step even at rest.
    d.allowSleep = false;
    d.enabled = is_active_and_enabled();
    // Leads from the Box2D body back to this component, so the body must not outlive it; release
    // sees to that.
    d.userData.pointer = reinterpret_cast<uintptr_t>(this);
    body_ = world_->box2d().CreateBody(&d);
    // Radians and degrees are remembered as a pair, so that rotation() can return the exact
    // degrees given instead of a rounded conversion.
    set_angle_rad_ = d.angle;
    set_angle_deg_ = deg;
    note_synced();
    world_->add_body(this);
    // The new body has no fixtures yet, so this takes the branch for a body without shapes: mass 1
    // gives an inertia of 1/6.
    apply_mass();
    // Colliders below that woke first, or that belonged to a body further up, now belong here.
    world_->mark_subtree_dirty(object());
}

void Rigidbody2D::on_enable() {
    if (body_) body_->SetEnabled(true);
}

// The body is kept, with its velocity and settings, but Box2D ends its contacts and leaves it out
// of collisions and steps until it is enabled again.
void Rigidbody2D::on_disable() {
    if (body_) body_->SetEnabled(false);
}

void Rigidbody2D::on_destroy() { release(true); }

void Rigidbody2D::release(bool) {
    // Covers a second call as well as a component that never woke and so has nothing in the world
    // to undo.
    if (released_ || !world_) return;
    released_ = true;
    if (body_) {
        // The colliders stay, and look for another body at the next flush.
        for (b2Fixture* f = body_->GetFixtureList(); f; f = f->GetNext()) {
            auto* c = reinterpret_cast<Collider2D*>(f->GetUserData().pointer);
            if (!c) continue;
            // DestroyBody frees the fixtures along with the body, so each collider has to drop its
            // pointers first or they would dangle.
            c->fixture_ = nullptr;
            c->body_ = nullptr;
            world_->mark_dirty(c);
        }
        world_->box2d().DestroyBody(body_);
        body_ = nullptr;
    }
    world_->remove_body(this);
}

void Rigidbody2D::on_transform_set() {
    // Skips the echo of this component's own writes to the object; set_position and set_rotation
    // have already placed the body by then.
    if (!body_ || !world_ || world_->syncing(this)) return;
    Vec3 p = object()->position();
    place_body({p.x, p.y}, object()->rotation().z);
}

// Teleports the body: its velocity is untouched and nothing between the two places is hit.
void Rigidbody2D::place_body(Vec2 p, float degrees) {
    if (!body_) return;
    p = physics_value(p, kWorldLimit, "Rigidbody2D", "position", object());
    degrees = physics_value(degrees, -kWorldLimit, kWorldLimit, 0, "Rigidbody2D", "rotation", object());
    float rad = degrees * kDegToRad;
    body_->SetTransform(b2Vec2(p.x, p.y), rad);
    // Read back from the body because rotation() compares it with GetAngle() for exact equality.
    set_angle_rad_ = body_->GetAngle();
    set_angle_deg_ = degrees;
    note_synced();
}

// Takes the pose from the body, not from the caller's numbers, so that a later comparison with
// Box2D's values can be exact.
void Rigidbody2D::note_synced() {
    if (!body_) return;
    synced_x_ = body_->GetPosition().x;
    synced_y_ = body_->GetPosition().y;
    synced_angle_ = body_->GetAngle();
}

bool Rigidbody2D::simulated() const { return body_ && body_->IsEnabled(); }

// ---------------------------------------------------------------- mass and settings

void Rigidbody2D::apply_mass() {
    // Box2D ignores mass data on bodies that are not dynamic. The reset that follows brings back
    // the shapes' own mass, so the scaling starts from them and not from the result of an earlier
    // call.
    if (!body_ || type_ != BodyType::Dynamic) return;
    // The shapes give the inertia's form; the mass and its centre are ours.
    body_->ResetMassData();
    b2MassData md;
    body_->GetMassData(&md);
    float m = std::max(mass_, kMinMass);
    // GetMassData gives the inertia about the body's origin, so the share due to the centre's
    // offset is taken off before scaling. Shapes of mass 2 with inertia 3 and centre (1, 0) have 3
    // - 2 * 1 = 1 about their centre; a mass of 4 makes that 2.
    float inertia_about_center = md.mass > 0 ? (md.I - md.mass * b2Dot(md.center, md.center)) * (m / md.mass)
                                             : m / 6.0f; // a unit square's, for a body without shapes
    md.mass = m;
    md.center.Set(center_of_mass_.x, center_of_mass_.y);
    // SetMassData expects inertia about the origin again, so the offset's share is added for the
    // new centre: 2 about a centre at (0, 0.5) with mass 4 becomes 2 + 4 * 0.25 = 3.
    md.I = inertia_about_center + m * b2Dot(md.center, md.center);
    body_->SetMassData(&md);
}

void Rigidbody2D::set_body_type(BodyType t) {
    type_ = t;
    if (!body_) return;
    body_->SetType(to_box2d(t));
    // SetType recomputes the mass from the shapes, which would lose `mass_` and `center_of_mass_`.
    apply_mass();
}

void Rigidbody2D::set_mass(float m) {
    // Written as a negated comparison so that NaN is caught too.
    if (!(m >= kMinMass)) {
        Log::warning("Rigidbody2D mass raised to the smallest allowed, 0.0001", object());
        m = kMinMass;
    }
    mass_ = physics_value(m, kMinMass, kMaxMass, 1, "Rigidbody2D", "mass", object());
    apply_mass();
}

void Rigidbody2D::set_center_of_mass(Vec2 local) {
    center_of_mass_ = physics_value(local, kMaxOffset, "Rigidbody2D", "center_of_mass", object());
    apply_mass();
}

Vec2 Rigidbody2D::world_center_of_mass() const {
    if (!body_) return position();
    const b2Vec2& c = body_->GetWorldCenter();
    return {c.x, c.y};
}

void Rigidbody2D::set_linear_drag(float d) {
    d = physics_value(d, 0, kMaxDrag, 0, "Rigidbody2D", "linear_drag", object());
    linear_drag_ = d;
    if (body_) body_->SetLinearDamping(d);
}

void Rigidbody2D::set_angular_drag(float d) {
    d = physics_value(d, 0, kMaxDrag, 0, "Rigidbody2D", "angular_drag", object());
    angular_drag_ = d;
    if (body_) body_->SetAngularDamping(d);
}

void Rigidbody2D::set_freeze_rotation(bool f) {
    freeze_rotation_ = f;
    if (body_) {
        body_->SetFixedRotation(f);
        // SetFixedRotation also resets the mass to the shapes' own, so ours is put back.
        apply_mass();
    }
}

// ---------------------------------------------------------------- forces

void Rigidbody2D::add_force(Vec2 force, ForceMode mode) {
    if (!body_) return;
    // An impulse changes the velocity at once (10 on a mass of 2 adds 5 units per second); a force
    // acts over the next step, so a lasting push has to be added on every step.
    if (mode == ForceMode::Impulse)
        body_->ApplyLinearImpulseToCenter(b2Vec2(force.x, force.y), true);
    else
        body_->ApplyForceToCenter(b2Vec2(force.x, force.y), true);
}

void Rigidbody2D::add_relative_force(Vec2 force, ForceMode mode) {
    if (!body_) return;
    // Turns the vector from the body's axes to the world's: at 90 degrees, (1, 0) becomes (0, 1).
    b2Vec2 w = body_->GetWorldVector(b2Vec2(force.x, force.y));
    add_force({w.x, w.y}, mode);
}

void Rigidbody2D::add_force_at_position(Vec2 force, Vec2 world_point, ForceMode mode) {
    if (!body_) return;
    // A line of action that misses the centre of mass also spins the body, so `center_of_mass_`
    // matters here.
    if (mode == ForceMode::Impulse)
        body_->ApplyLinearImpulse(b2Vec2(force.x, force.y), b2Vec2(world_point.x, world_point.y), true);
    else
        body_->ApplyForce(b2Vec2(force.x, force.y), b2Vec2(world_point.x, world_point.y), true);
}

void Rigidbody2D::add_torque(float torque, ForceMode mode) {
    if (!body_) return;
    if (mode == ForceMode::Impulse)
        body_->ApplyAngularImpulse(torque, true);
    else
        body_->ApplyTorque(torque, true);
}

// ---------------------------------------------------------------- motion and placement

Vec2 Rigidbody2D::velocity() const {
    // Once there is a body its own velocity counts; the field keeps only the last value set, not
    // what forces and contacts made of it.
    if (!body_) return velocity_;
    const b2Vec2& v = body_->GetLinearVelocity();
    return {v.x, v.y};
}

void Rigidbody2D::set_velocity(Vec2 v) {
    v = physics_value(v, kMaxSpeed, "Rigidbody2D", "velocity", object());
    velocity_ = v;
    if (body_) body_->SetLinearVelocity(b2Vec2(v.x, v.y));
}

float Rigidbody2D::angular_velocity() const {
    if (!body_) return angular_velocity_;
    return body_->GetAngularVelocity() * kRadToDeg;
}

void Rigidbody2D::set_angular_velocity(float degrees_per_second) {
    degrees_per_second = physics_value(degrees_per_second, -kMaxSpeed, kMaxSpeed, 0, "Rigidbody2D", "angular_velocity", object());
    angular_velocity_ = degrees_per_second;
    if (body_) body_->SetAngularVelocity(degrees_per_second * kDegToRad);
}

Vec2 Rigidbody2D::position() const {
    if (!body_) {
        Vec3 p = object()->position();
        return {p.x, p.y};
    }
    const b2Vec2& p = body_->GetPosition();
    return {p.x, p.y};
}

float Rigidbody2D::rotation() const {
    if (!body_) return object()->rotation().z;
    float a = body_->GetAngle();
    // Equal radians mean the body has not turned since the angle was set. After any turn the pair
    // no longer matches and the angle is converted.
    return a == set_angle_rad_ ? set_angle_deg_ : a * kRadToDeg;
}

void Rigidbody2D::set_position(Vec2 p) {
    if (!body_) {
        Vec3 cur = object()->position();
        object()->set_position({p.x, p.y, cur.z});
        return;
    }
    place_body(p, rotation());
    // Setting the object's position would otherwise come back through on_transform_set and place
    // the body a second time. It must be cleared afterwards, or later moves of the object would be
    // ignored.
    world_->syncing_ = this;
    Vec3 cur = object()->position();
    object()->set_position({p.x, p.y, cur.z});
    world_->syncing_ = nullptr;
}

void Rigidbody2D::set_rotation(float degrees) {
    if (!body_) {
        Vec3 r = object()->rotation();
        object()->set_rotation({r.x, r.y, degrees});
        return;
    }
    degrees = physics_value(degrees, -kWorldLimit, kWorldLimit, 0, "Rigidbody2D", "rotation", object());
    // The same product as in place_body, so an unchanged angle compares equal to the last bit.
    if (degrees * kDegToRad == body_->GetAngle()) {
        // The tilt it already has (a held steer sets the same one every step): moving the body to where it
        // is would only re-insert it in the broad phase and make the next step look for new contacts.
        set_angle_rad_ = body_->GetAngle();
        // The pair is renewed even here, because the body may have turned to this angle by itself
        // since the last set.
        set_angle_deg_ = degrees;
    } else {
        place_body(position(), degrees);
    }
    world_->syncing_ = this;
    Vec3 r = object()->rotation();
    object()->set_rotation({r.x, r.y, degrees});
    world_->syncing_ = nullptr;
}

// Only notes the target and asks the world for the move; the body stays where it is for now. A
// second call before then replaces the target. Rotation has its own flag, so both can wait
// together.
void Rigidbody2D::move_position(Vec2 p) {
    move_target_ = p;
    move_pending_ = true;
    if (world_) world_->request_move(this);
}

void Rigidbody2D::move_rotation(float degrees) {
    move_target_rotation_ = degrees;
    move_rotation_pending_ = true;
    if (world_) world_->request_move(this);
}

// The body's +y axis in the world: (0, 1) at 0 degrees, (-1, 0) at 90.
Vec2 Rigidbody2D::up() const {
    float r = rotation() * kDegToRad;
    return {-std::sin(r), std::cos(r)};
}

Vec2 Rigidbody2D::right() const {
    float r = rotation() * kDegToRad;
    return {std::cos(r), std::sin(r)};
}

// ---------------------------------------------------------------- scene data
//
// Rigidbody2D keys:
//   body_type         "Dynamic" | "Kinematic" | "Static"; default "Dynamic"
//   mass              kilograms (any unit, consistently); default 1, at least 0.0001
//   center_of_mass    [x, y] in the body's own axes from the object's origin; default [0, 0]
//   linear_drag       velocity damping per second; default 0, sensible 0..10
//   angular_drag      spin damping per second; default 0.05
//   freeze_rotation   true keeps the body from turning under contacts; default false
//   velocity          [x, y] world units per second at creation; default [0, 0]
//   angular_velocity  degrees per second at creation; default 0
void Rigidbody2D::describe_type(TypeBuilder<Rigidbody2D>& t) {
    // These write straight into the members, past the setters and their checks, which is why awake
    // checks the numbers again.
    t.field("body_type", &Rigidbody2D::type_);
    t.field("mass", &Rigidbody2D::mass_);
    t.field("center_of_mass", &Rigidbody2D::center_of_mass_);
    t.field("linear_drag", &Rigidbody2D::linear_drag_);
    t.field("angular_drag", &Rigidbody2D::angular_drag_);
    t.field("freeze_rotation", &Rigidbody2D::freeze_rotation_);
    t.field("velocity", &Rigidbody2D::velocity_);
    t.field("angular_velocity", &Rigidbody2D::angular_velocity_);
}

ENG_REGISTER_COMPONENT(Rigidbody2D, Rigidbody2D::describe_type(t););

} // namespace eng
