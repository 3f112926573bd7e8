// The vehicle on the real 2D physics: throttle up to the top speed and holding it, stopping dead below
// the threshold, never rolling backwards, world-axis and relative steering, the engine sound, and the
// looks (effects holder, paint, wreck, explosion).
#include "driving/Car.h"
#include "engine/box_collider2d.h"
#include "engine/log.h"
#include "engine/physics_world.h"
#include "engine/scene.h"

#include "process_state.h"

#include <gtest/gtest.h>

#include <cmath>

using eng::Vec2;

namespace {

constexpr float kStep = 0.02f;

class CarTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        obj = scene.create_object("Car");
        body = obj->add_component<eng::Rigidbody2D>();
        obj->add_component<eng::BoxCollider2D>()->set_size({0.6f, 1.2f});
        car = obj->add_component<Car>();
        car->acc = 10;
        car->brk = 20;
        car->drg = 1;
        car->mas = 100;
        car->frx = 0.02f;
        car->relative = false;
        car->topSpeed = 20;
    }
    // The first frame runs the car's set-up; after that, whole physics steps.
    void begin() { scene.frame(1.0f / 60); }
    void step(int n = 1) {
        for (int i = 0; i < n; ++i) scene.run_physics_step();
    }

    eng::Object* obj = nullptr;
    eng::Rigidbody2D* body = nullptr;
    Car* car = nullptr;
};

TEST_F(CarTest, FullThrottleReachesTopSpeedAndHoldsIt) {
    begin();
    EXPECT_FLOAT_EQ(car->frc, 1000);
    EXPECT_FLOAT_EQ(body->mass(), 100);
    car->throttle = 1;
    int steps = 0;
    while (car->spd < car->topSpeed && steps < 500) {
        step();
        ++steps;
    }
    // 10 units/s² less a little rolling drag: just over two seconds.
    EXPECT_NEAR(steps * kStep, 2.0f, 0.2f);
    for (int i = 0; i < 200; ++i) {
        step();
        ASSERT_GE(car->spd, car->topSpeed - 0.05f) << "step " << i;
        // The speed is measured before the world step moves the body, so the push stops two steps
        // after the top speed is crossed.
        ASSERT_LE(car->spd, car->topSpeed + 2 * car->acc * kStep + 1e-3f) << "step " << i;
        ASSERT_NEAR(car->velocity.x, 0, 1e-6f);
    }
    EXPECT_FLOAT_EQ(body->linear_drag(), car->frx);
}

TEST_F(CarTest, WithoutThrottleStopsDeadBelowThresholdAndCoastsAbove) {
    struct Case {
        float speed;
        float after; // one step later
    };
    const float damp = 1 / (1 + kStep * (1 + 0.02f)); // drg + frx
    const Case cases[] = {{0.2f, 0}, {0.249f, 0}, {0.25f, 0.25f * damp}, {5, 5 * damp}};
    begin();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        body->set_velocity({0, c.speed});
        car->spd = c.speed; // as measured by the step before
        step();
        EXPECT_NEAR(body->velocity().y, c.after, 1e-5f);
        EXPECT_FLOAT_EQ(body->linear_drag(), 1.02f);
    }
}

// Brakes push back with the brake force (mas × brk = 2000 here), not the throttle force (1000): one
// step from 10 units/s loses brk × breaks × step before the drag.
TEST_F(CarTest, BrakesDecelerateByTheBrakeForce) {
    const float damp = 1 / (1 + kStep * (1 + 0.02f)); // drg + frx, as without throttle
    begin();
    EXPECT_FLOAT_EQ(car->stp, 2000);
    for (float breaks : {1.0f, 0.5f}) {
        SCOPED_TRACE(breaks);
        car->throttle = 0;
        car->breaks = breaks;
        body->set_velocity({0, 10});
        car->spd = 10;
        step();
        EXPECT_NEAR(body->velocity().y, (10 - car->brk * breaks * kStep) * damp, 1e-4f);
    }
}

TEST_F(CarTest, NeverMovesBackwards) {
    begin();
    // Knocked backwards while driving: the forward part goes, the sideways part stays.
    car->throttle = 1;
    car->spd = 0.6f;
    body->set_velocity({0.3f, -0.5f});
    step();
    EXPECT_EQ(car->velocity, (Vec2{0.3f, 0}));
    EXPECT_GE(body->velocity().y, 0);

    // Braking hard from speed: the car slows to rest without its speed ever going below zero.
    car->throttle = 0;
    car->breaks = 1;
    body->set_velocity({0, 15});
    car->spd = 15;
    for (int i = 0; i < 200; ++i) {
        step();
        ASSERT_GE(car->velocity.y, 0) << "step " << i;
    }
    EXPECT_EQ(car->spd, 0);
    // At rest the brakes push no more: it stays put.
    float y = obj->position().y;
    step(50);
    EXPECT_EQ(obj->position().y, y);
    EXPECT_EQ(body->velocity(), (Vec2{0, 0}));
}

TEST_F(CarTest, WorldAxisSteeringTiltsAndSlidesAtTheSteeredSpeed) {
    car->drg = 0;
    car->frx = 0;
    car->turnAngle = 10;
    car->turnSpeed = 1;
    begin();
    body->set_velocity({0, 8});
    car->spd = 8;
    car->steer = 0.5f;
    step(10);
    EXPECT_FLOAT_EQ(body->rotation(), -5);
    EXPECT_FLOAT_EQ(car->velocity.x, 0.5f);
    EXPECT_FLOAT_EQ(car->velocity.y, 8);
    EXPECT_NEAR(obj->position().x, 10 * kStep * 0.5f, 1e-5f);

    // Letting go of the steering leaves the tilt and the slide to the controller.
    car->steer = 0;
    step();
    EXPECT_FLOAT_EQ(body->rotation(), -5);
}

TEST_F(CarTest, RelativeSteeringTurnsEveryStepAndThrustFollowsTheNose) {
    car->relative = true;
    car->turnSpeed = 1;
    begin();
    car->steer = -1;
    for (int i = 1; i <= 5; ++i) {
        step();
        EXPECT_NEAR(body->rotation(), static_cast<float>(i), 1e-4f);
    }
    car->steer = 0;
    body->set_rotation(90); // nose to the left
    car->throttle = 1;
    step();
    EXPECT_LT(body->velocity().x, -0.1f);
    EXPECT_NEAR(body->velocity().y, 0, 1e-3f);
}

TEST_F(CarTest, EngineSoundPositionFollowsSpeedUpToAQuarter) {
    eng::Object* sound = scene.create_object("Engine");
    auto* blender = sound->add_component<eng::AudioBlender>();
    blender->sequences().resize(2);
    blender->sequences()[0].name = "Idle";
    blender->sequences()[1].name = "Run";
    blender->sequences()[1].duration = 8;
    car->carBlender = blender;
    begin();
    ASSERT_TRUE(car->carRunning);
    EXPECT_EQ(car->carRunning.index, 1);
    EXPECT_TRUE(blender->sequences()[1].playing);
    struct Case {
        float speed, position;
    };
    for (const Case& c : {Case{0, 0}, Case{10, 0.125f}, Case{20, 0.25f}, Case{40, 0.25f}}) {
        body->set_velocity({0, c.speed});
        car->spd = c.speed;
        step();
        EXPECT_NEAR(blender->normalized_position(1), c.position, 1e-3f) << c.speed;
    }
}

// A car with the full look: body with intact and wreck renderers, paint table, effects holder at child 1.
class CarLookTest : public CarTest {
protected:
    void SetUp() override {
        CarTest::SetUp();
        for (const char* n : {"Red", "Blue", "Burnt", "Glass", "Char"}) scene.add_material(n, {});
        eng::Object* look = scene.create_object("Body", obj);
        intact = scene.create_object("Intact", look);
        wreck = scene.create_object("Wreck", look);
        wreck->set_active(false);
        auto* ri = intact->add_component<eng::Renderer>();
        ri->set_shared_materials({m("Red"), m("Glass")});
        auto* rw = wreck->add_component<eng::Renderer>();
        rw->set_shared_materials({m("Char"), m("Red")});
        car->visualBody = intact;
        car->deadBody = wreck;
        car->paintJobInfo = {{"Body", ri, 0, {m("Red"), m("Blue"), m("Burnt")}}, {"Wreck", rw, 1, {m("Red"), m("Blue"), m("Burnt")}}};
        car->paintJobCount = 2;

        holder = scene.create_object("EffectsHolder", obj);
        for (const char* n : {"Hit1", "Hit2"}) scene.create_object(n, holder)->add_component<eng::AudioSource>();
        auto* b = scene.create_object("EngineSound", holder)->add_component<eng::AudioBlender>();
        b->sequences().resize(1);
        b->sequences()[0].name = "Run";
        eng::Object* boom = scene.create_object("Explosion", holder);
        boom->set_local_position({0, 0.5f, 0});
        boom->set_active(false);
    }
    eng::Material m(const char* n) const { return scene.material(n); }
    eng::Renderer* rend(eng::Object* o) const { return o->get_component<eng::Renderer>(); }

    eng::Object* intact = nullptr;
    eng::Object* wreck = nullptr;
    eng::Object* holder = nullptr;
};

TEST_F(CarLookTest, GetReadyTakesTheEffectsHolderAndDestroyShowsTheWreck) {
    begin();
    car->Get_Ready();
    ASSERT_EQ(car->hitSounds.size(), 2u);
    EXPECT_EQ(car->hitSounds[0]->object(), holder->child(0));
    EXPECT_EQ(car->hitSounds[1]->object(), holder->child(1));
    EXPECT_EQ(car->explosion.get(), holder->child(3));
    ASSERT_TRUE(car->carRunning);
    EXPECT_TRUE(car->carRunning.is_playing());

    car->Hit();
    EXPECT_EQ(car->hitSounds[0]->play_count() + car->hitSounds[1]->play_count(), 1);

    obj->set_position({1, 30, 0});
    size_t roots = scene.roots().size();
    car->Destroy();
    EXPECT_FALSE(intact->active_self());
    EXPECT_TRUE(wreck->active_self());
    EXPECT_FALSE(car->carRunning.is_playing());
    // The explosion is left where the crash happened, out on its own and switched on.
    ASSERT_EQ(scene.roots().size(), roots + 1);
    eng::Object* boom = scene.roots().back().get();
    EXPECT_EQ(boom->name(), "Explosion");
    EXPECT_TRUE(boom->active_self());
    EXPECT_NEAR(boom->position().y, 30.5f, 1e-4f);
    EXPECT_FALSE(holder->child(3)->active_self());
    // No wreck paint set: the wreck keeps its colours.
    EXPECT_EQ(rend(wreck)->shared_materials()[1], m("Red"));

    car->destroyedPaintJob = 2;
    car->Destroy();
    EXPECT_EQ(rend(wreck)->shared_materials()[1], m("Burnt"));
    EXPECT_EQ(rend(intact)->shared_materials()[0], m("Burnt"));

    car->Reset();
    EXPECT_TRUE(intact->active_self());
    EXPECT_FALSE(wreck->active_self());
    EXPECT_TRUE(car->carRunning.is_playing());
}

TEST_F(CarLookTest, EnablingDrawsAPaintVariantAndPaintJobSwapsOnlyItsSlot) {
    begin();
    for (int i = 0; i < 20; ++i) {
        obj->set_active(false);
        obj->set_active(true);
        eng::Material got = rend(intact)->shared_materials()[0];
        ASSERT_TRUE(got == m("Red") || got == m("Blue")); // never the burnt look
        EXPECT_EQ(rend(wreck)->shared_materials()[1], got);
    }
    car->PaintJob(1);
    EXPECT_EQ(rend(intact)->shared_materials(), (std::vector<eng::Material>{m("Blue"), m("Glass")}));
    EXPECT_EQ(rend(wreck)->shared_materials(), (std::vector<eng::Material>{m("Char"), m("Blue")}));

    // A variant that some entry lacks is refused for that entry, with a line in the log.
    car->PaintJob(3);
    EXPECT_EQ(rend(intact)->shared_materials()[0], m("Blue"));
    EXPECT_EQ(eng::Log::count("Paint job 3 does not fit paint entry 'Body'"), 1u);

    car->paintJobInfo.clear();
    obj->set_active(false);
    obj->set_active(true);
    EXPECT_EQ(rend(intact)->shared_materials()[0], m("Blue"));
}

} // namespace
