// Bodies: forces and drag give the expected motion, the body and its object's transform stay together
// both ways, moves wait for the step, deactivation takes the body out of the world.
#include "physics_fixture.h"

#include "../bench/road_world.h"

#include <cmath>

using namespace eng;
using physics_test::PhysicsTest;

namespace {

struct ForceCase {
    const char* name;
    float rotation;
    bool relative;
    Vec2 expected_velocity;
    friend void PrintTo(const ForceCase& c, std::ostream* os) { *os << c.name; }
};

class BodyForce : public PhysicsTest, public ::testing::WithParamInterface<ForceCase> {};

TEST_P(BodyForce, ForceOverOneSecondGivesForceOverMassSpeed) {
    const ForceCase& c = GetParam();
    Object* o = box("Car", {0, 0}, BodyType::Dynamic);
    Rigidbody2D* body = rb(o);
    body->set_mass(2); // the 1x1 box alone would weigh 1
    body->set_rotation(c.rotation);
    body->set_freeze_rotation(true);
    for (int i = 0; i < 50; ++i) { // 50 steps of 0.02 s; the force lasts one step each time
        if (c.relative)
            body->add_relative_force({0, 10});
        else
            body->add_force({0, 10});
        step();
    }
    EXPECT_NEAR(body->velocity().x, c.expected_velocity.x, 1e-3);
    EXPECT_NEAR(body->velocity().y, c.expected_velocity.y, 1e-3);
    step(10); // no more force, no drag: it keeps its speed
    EXPECT_NEAR(body->velocity().x, c.expected_velocity.x, 1e-3);
    EXPECT_NEAR(body->velocity().y, c.expected_velocity.y, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Physics, BodyForce,
                         ::testing::Values(ForceCase{"WorldAxes", 0, false, {0, 5}},
                                           ForceCase{"WorldAxesTurned", 90, false, {0, 5}},
                                           ForceCase{"BodyAxesTurnedLeft", 90, true, {-5, 0}}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(PhysicsTest, LinearDragDampsSpeedEachStep) {
    Rigidbody2D* body = rb(box("Car", {0, 0}, BodyType::Dynamic));
    body->set_linear_drag(2);
    body->set_velocity({0, 10});
    step(10);
    EXPECT_NEAR(body->velocity().y, 10 * std::pow(1 / (1 + 0.02f * 2), 10.0f), 1e-3);
}

TEST_F(PhysicsTest, ObjectFollowsItsDynamicBodyUnderAMovedParent) {
    Object* parent = scene.create_object("Traffic");
    parent->set_position({10, 0, 0});
    Object* car = box("Car", {10, 0}, BodyType::Dynamic, {1, 1}, false, 0, parent);
    car->set_position({10, 0, 7}); // z is the object's own, physics leaves it
    rb(car)->set_velocity({1, 0});
    rb(car)->set_angular_velocity(90);
    rb(car)->set_angular_drag(0);
    step(50);
    EXPECT_NEAR(car->position().x, 11, 1e-3);
    EXPECT_NEAR(car->position().y, 0, 1e-3);
    EXPECT_FLOAT_EQ(car->position().z, 7);
    EXPECT_NEAR(car->local_position().x, 1, 1e-3);
    EXPECT_NEAR(car->rotation().z, 90, 1e-2);
    EXPECT_FLOAT_EQ(car->rotation().z, rb(car)->rotation());
}

TEST_F(PhysicsTest, SettingTheTransformMovesTheBodyAtOnce) {
    Object* parent = scene.create_object("Lane");
    Object* car = box("Car", {0, 0}, BodyType::Dynamic, {1, 1}, false, 0, parent);
    car->set_position({3, 4, 0});
    EXPECT_EQ(rb(car)->position(), (Vec2{3, 4}));
    car->set_rotation({0, 0, 30});
    EXPECT_EQ(rb(car)->rotation(), 30); // read back as given, not through radians
    parent->set_position({1, 0, 0});
    EXPECT_EQ(rb(car)->position(), (Vec2{4, 4}));
    EXPECT_TRUE(world().ray_cast({4, 0}, {0, 1}, 10)); // the broad phase knows the new place
}

TEST_F(PhysicsTest, MovePositionTakesEffectAtTheNextStep) {
    for (BodyType type : {BodyType::Dynamic, BodyType::Kinematic}) {
        Object* o = box("Car", {0, 0}, type);
        rb(o)->set_velocity({0, 0});
        rb(o)->move_position({2, 5});
        EXPECT_EQ(rb(o)->position(), (Vec2{0, 0}));
        step();
        EXPECT_NEAR(rb(o)->position().x, 2, 1e-4);
        EXPECT_NEAR(rb(o)->position().y, 5, 1e-4);
        EXPECT_NEAR(o->position().y, 5, 1e-4);
        step();
        EXPECT_NEAR(rb(o)->velocity().length(), 0, 1e-4) << "a kinematic move must not leave the body travelling";
        scene.destroy(o);
        scene.frame(0);
    }
}

TEST_F(PhysicsTest, DeactivatingTheObjectTakesTheBodyOutOfTheWorld) {
    Object* car = box("Car", {0, 2}, BodyType::Dynamic);
    rb(car)->set_velocity({0, 1});
    car->set_active(false);
    EXPECT_FALSE(rb(car)->simulated());
    step(10);
    EXPECT_FLOAT_EQ(car->position().y, 2);
    EXPECT_FALSE(world().ray_cast({0, 0}, {0, 1}, 10));
    car->set_active(true);
    EXPECT_TRUE(rb(car)->simulated());
    EXPECT_TRUE(world().ray_cast({0, 0}, {0, 1}, 10));
    step(10);
    EXPECT_NEAR(car->position().y, 2.2f, 1e-3);
}

TEST_F(PhysicsTest, DestroyingTheObjectRemovesBodyAndCollider) {
    Object* car = box("Car", {0, 2}, BodyType::Dynamic);
    step();
    EXPECT_EQ(world().body_count(), 1u);
    scene.destroy(car);
    scene.frame(0);
    EXPECT_EQ(world().body_count(), 0u);
    EXPECT_EQ(world().collider_count(), 0u);
    EXPECT_EQ(world().box2d().GetBodyCount(), 0);
}

// The engine adds bookkeeping around Box2D but must not change the motion it computes.
TEST_F(PhysicsTest, RoadOfCarsMovesAsInAPlainBox2DWorld) {
    constexpr int kCars = 30;
    auto engine_cars = road_world::build_engine(scene, kCars);
    road_world::PlainRoad plain(kCars);
    scene.frame(0); // first-frame steps, so the drivers take part in the physics steps
    for (int i = 0; i < 120; ++i) {
        scene.run_physics_step();
        plain.step(scene.time().fixed_delta_time);
    }
    for (int i = 0; i < kCars; ++i) {
        b2Vec2 p = plain.cars[static_cast<size_t>(i)]->GetPosition();
        Vec3 o = engine_cars[static_cast<size_t>(i)]->object()->position();
        EXPECT_NEAR(o.x, p.x, 1e-4) << "car " << i;
        EXPECT_NEAR(o.y, p.y, 1e-3) << "car " << i;
    }
    EXPECT_GT(engine_cars[0]->object()->position().y, 20.0f); // they did drive
}

} // namespace
