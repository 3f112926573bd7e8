// A 2D physics body on a scene object. A dynamic body is the truth for its object's placement (the
// transform follows it after each step); setting the object's transform moves the body. Colliders on
// this object and on descendants without a body of their own belong to it.
#pragma once

#include "engine/object.h"
#include "engine/math.h"

#include <array>

class b2Body;

namespace eng {

class PhysicsWorld;
class Collider2D;

enum class BodyType { Dynamic, Kinematic, Static };
template <>
struct EnumNames<BodyType> {
    static constexpr std::array<const char*, 3> names{"Dynamic", "Kinematic", "Static"};
};

// Force: continuous, applied over the next step; Impulse: an instant change of momentum.
enum class ForceMode { Force, Impulse };

class Rigidbody2D final : public Component {
public:
    ~Rigidbody2D() override;

    BodyType body_type() const { return type_; }
    void set_body_type(BodyType t);
    float mass() const { return mass_; }
    void set_mass(float m);
    // In the body's own axes, relative to the object's origin.
    Vec2 center_of_mass() const { return center_of_mass_; }
    void set_center_of_mass(Vec2 local);
    Vec2 world_center_of_mass() const;
    float linear_drag() const { return linear_drag_; }
    void set_linear_drag(float d);
    float angular_drag() const { return angular_drag_; }
    void set_angular_drag(float d);
    bool freeze_rotation() const { return freeze_rotation_; }
    void set_freeze_rotation(bool f);

    // Forces: world axes, or the body's own axes (relative). Continuous forces act on the next step only.
    void add_force(Vec2 force, ForceMode mode = ForceMode::Force);
    void add_relative_force(Vec2 force, ForceMode mode = ForceMode::Force);
    void add_force_at_position(Vec2 force, Vec2 world_point, ForceMode mode = ForceMode::Force);
    void add_torque(float torque, ForceMode mode = ForceMode::Force);

    // Velocity in world units per second; angular velocity in degrees per second, counter-clockwise.
    Vec2 velocity() const;
    void set_velocity(Vec2 v);
    float angular_velocity() const;
    void set_angular_velocity(float degrees_per_second);

    // Placement of the body (its object's origin). Setting it moves the body and its object at once;
    // move_position/move_rotation take effect at the next step (a kinematic body travels there).
    Vec2 position() const;
    void set_position(Vec2 p);
    float rotation() const; // degrees, counter-clockwise, not wrapped
    void set_rotation(float degrees);
    void move_position(Vec2 p);
    void move_rotation(float degrees);

    // Direction of the body's own axes in the world.
    Vec2 up() const;
    Vec2 right() const;

    b2Body* box2d_body() const { return body_; }
    bool simulated() const;

    void awake() override;
    void on_enable() override;
    void on_disable() override;
    void on_destroy() override;
    void on_transform_set() override;

    static void describe_type(TypeBuilder<Rigidbody2D>& t);

private:
    friend class PhysicsWorld;
    friend class Collider2D;
    void release(bool deliver_exits);
    void apply_mass();
    void place_body(Vec2 p, float degrees);
    void note_synced();

    // Scene data (see the registration for keys and defaults).
    BodyType type_ = BodyType::Dynamic;
    float mass_ = 1;
    Vec2 center_of_mass_{};
    float linear_drag_ = 0;
    float angular_drag_ = 0.05f;
    bool freeze_rotation_ = false;
    Vec2 velocity_{};             // mirrors the body after each step (dumps, copies)
    float angular_velocity_ = 0;  // degrees per second, likewise

    PhysicsWorld* world_ = nullptr;
    b2Body* body_ = nullptr;
    size_t index_ = 0;
    bool released_ = false;
    bool mass_dirty_ = false;
    bool move_pending_ = false;
    bool move_rotation_pending_ = false;
    bool kinematic_travel_ = false;
    Vec2 move_target_{};
    float move_target_rotation_ = 0;
    Vec2 travel_saved_velocity_{};
    float travel_saved_angular_ = 0;
    // The last angle given in degrees, so that reading it back gives the same number.
    float set_angle_rad_ = 0;
    float set_angle_deg_ = 0;
    // The body pose that the object was last placed at.
    float synced_x_ = 0, synced_y_ = 0, synced_angle_ = 0;
};

} // namespace eng
