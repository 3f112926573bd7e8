// A straight road with cars in three lanes, all driving forward, built twice: through the engine (scene
// objects with Rigidbody2D, BoxCollider2D and a driver component) and as a plain Box2D world with the same
// bodies. The benchmark steps both side by side; a test checks that both move the cars alike.
#pragma once

#include "engine/box_collider2d.h"
#include "engine/physics_world.h"
#include "engine/rigidbody2d.h"
#include "engine/scene.h"

#include <box2d/box2d.h>

#include <memory>
#include <vector>

namespace road_world {

constexpr float kCarWidth = 0.6f;
constexpr float kCarLength = 1.6f;
constexpr float kCarMass = 100;
constexpr float kCarDrag = 0.01f;
constexpr float kThrust = 10; // per unit of mass
constexpr float kTopSpeed = 20;
constexpr float kStartSpeed = 15;
constexpr float kGap = 3; // between cars of one lane, centre to centre
constexpr int kVelocityIterations = 8;
constexpr int kPositionIterations = 3;

inline float lane_x(int i) { return static_cast<float>(i % 3 - 1); }
inline float start_y(int i) { return static_cast<float>(i / 3) * kGap; }

// Pushes its car forward while below top speed, the way the vehicles do each physics step.
class RoadDriver final : public eng::Component {
public:
    eng::Rigidbody2D* rb = nullptr;
    void fixed_update() override {
        if (rb->velocity().y < kTopSpeed) rb->add_relative_force({0, kCarMass * kThrust});
    }
};

inline std::vector<eng::Rigidbody2D*> build_engine(eng::Scene& scene, int cars, bool with_drivers = true) {
    std::vector<eng::Rigidbody2D*> out;
    eng::Object* road = scene.create_object("Road");
    for (int i = 0; i < cars; ++i) {
        eng::Object* car = scene.create_object("Car" + std::to_string(i), road);
        car->set_position({lane_x(i), start_y(i), 0});
        auto* rb = car->add_component<eng::Rigidbody2D>();
        rb->set_mass(kCarMass);
        rb->set_linear_drag(kCarDrag);
        rb->set_velocity({0, kStartSpeed});
        car->add_component<eng::BoxCollider2D>()->set_size({kCarWidth, kCarLength});
        if (with_drivers) car->add_component<RoadDriver>()->rb = rb;
        out.push_back(rb);
    }
    scene.ensure_system<eng::PhysicsWorld>().flush();
    return out;
}

struct PlainRoad {
    b2World world{b2Vec2(0, 0)};
    std::vector<b2Body*> cars;

    explicit PlainRoad(int n) {
        world.SetAllowSleeping(false);
        for (int i = 0; i < n; ++i) {
            b2BodyDef d;
            d.type = b2_dynamicBody;
            d.position.Set(lane_x(i), start_y(i));
            d.linearVelocity.Set(0, kStartSpeed);
            d.linearDamping = kCarDrag;
            d.angularDamping = 0.05f;
            d.allowSleep = false;
            b2Body* b = world.CreateBody(&d);
            b2PolygonShape box;
            box.SetAsBox(kCarWidth / 2, kCarLength / 2);
            b2FixtureDef fd;
            fd.shape = &box;
            fd.density = kCarMass / (kCarWidth * kCarLength);
            fd.friction = 0.4f;
            b->CreateFixture(&fd);
            cars.push_back(b);
        }
    }

    void step(float dt) {
        for (b2Body* b : cars)
            if (b->GetLinearVelocity().y < kTopSpeed) b->ApplyForceToCenter(b->GetWorldVector(b2Vec2(0, kCarMass * kThrust)), true);
        world.Step(dt, kVelocityIterations, kPositionIterations);
    }
};

} // namespace road_world

ENG_REGISTER_COMPONENT(road_world::RoadDriver, );
