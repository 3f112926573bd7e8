// Traffic on the real physics: the look-ahead's throttle and brakes, lane changes by type, braking
// after a crash, removal at the finish, and the traffic spawner that places and sets up the cars.
#include "driving/AIController.h"
#include "driving/Car.h"
#include "driving/TrafficSpawner.h"
#include "engine/box_collider2d.h"
#include "engine/log.h"
#include "engine/physics_world.h"
#include "engine/random.h"
#include "engine/rigidbody2d.h"
#include "engine/scene.h"
#include "flow/GamePlayManager.h"

#include "process_state.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using json = nlohmann::json;
using Type = AIController::Type;

// Builds a template with top speed as its only variable. The tag "Car" and layer 11 matter to the
// tests: a crash counts by tag, the look-ahead by layer. The collider is 1.6 long, so a car
// reaches 0.8 ahead of and behind its position, and the distances below build on that.
json vehicle(float topSpeed) {
    return {{"tag", "Car"},
            {"layer", 11},
            {"position", {0, 0, 0}},
            {"components",
             {{{"type", "Rigidbody2D"}, {"fields", {{"angular_drag", 2.0}}}},
              {{"type", "BoxCollider2D"}, {"fields", {{"size", {0.6, 1.6}}}}},
              {{"type", "Car"},
               {"fields", {{"acc", 8}, {"brk", 12}, {"drg", 0.5}, {"mas", 100}, {"relative", false},
                           {"topSpeed", topSpeed}, {"turnSpeed", 2.5}, {"turnAngle", 8}}}}}},
            {"children", {{{"name", "Body"}}}}};
}

class RoadTraffic : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        // A fixed seed makes the random picks, such as the side lane or a spot's vehicle, repeat
        // from run to run.
        eng::Random::seed(3);
        // The order of "vehicles" gives the ids for Get_Vehicle: 0 is the sedan with top speed 20,
        // 1 the truck with 12. Reordering the list would change the speeds that the tests expect.
        json doc = {{"templates", {{"Sedan", vehicle(20)}, {"Truck", vehicle(12)}}},
                    {"objects",
                     {{{"name", "GamePlay"},
                       {"components",
                        {{{"type", "GamePlayManager"},
                          {"fields", {{"trafficContainer", "Road/Traffic"}, {"vehicles", {"#Sedan", "#Truck"}}}}}}}},
                      {{"name", "Road"}, {"children", {{{"name", "Traffic"}}}}}}}};
        std::string error;
        ASSERT_TRUE(scene.load_json(doc, "traffic.json", &error)) << error;
        frame();
    }
    void frame(int n = 1) {
        for (int i = 0; i < n; ++i) scene.frame(1.0f / 60);
    }
    // Rounds instead of truncating, so that a product just under a whole number does not lose a
    // frame. 1.45 s gives 87 frames.
    void seconds(float s) { frame(static_cast<int>(std::lround(s * 60))); }
    // A traffic car set up the way the spawner does it, but by hand.
    AIController* traffic(eng::Vec3 at, Type type, float initial = 5, float delay = 1, int id = 0) {
        // The delays are written before Set_Type and before any frame runs, so the controller
        // starts with the test's values. Callers can still change fields of the returned
        // controller until they run the next frame.
        eng::Object* v = GamePlayManager::inst->Get_Vehicle(id);
        v->set_position(at);
        auto* ai = v->add_component<AIController>();
        ai->initialSwitchDelay = initial;
        ai->switchDelay = delay;
        ai->Set_Type(type);
        return ai;
    }
    // Gets no Rigidbody2D, only a collider. The position is the centre, so with the default height
    // of 0.5 the near edge lies 0.25 closer to a car coming from below.
    eng::Object* wall(eng::Vec3 at, const std::string& tag, int layer = 11, bool trigger = false, eng::Vec2 size = {0.8f, 0.5f}) {
        eng::Object* o = scene.create_object(tag);
        o->set_tag(tag);
        o->set_layer(layer);
        o->set_position(at);
        auto* c = o->add_component<eng::BoxCollider2D>();
        c->set_size(size);
        c->set_is_trigger(trigger);
        return o;
    }
    static eng::Rigidbody2D* body(AIController* ai) { return ai->object()->get_component<eng::Rigidbody2D>(); }

};

TEST_F(RoadTraffic, LookAheadEasesOffByDistanceOnTheTrafficLayerOnly) {
    struct Case {
        const char* name;
        float gap; // from the ray's start to the near edge of what is ahead
        int layer;
        float throttle, breaks; // expected; -1: left as it was
    };
    // The expected values follow a ray of length 14: throttle is gap / 14 and brakes are a quarter
    // of the rest. A gap of 7 gives 0.5 and (1 - 0.5) / 4 = 0.125. The gaps 0.01 and 13.99 miss
    // the round end values by less than the 2e-3 tolerance.
    const Case cases[] = {
        {"HalfWay", 7, 11, 0.5f, 0.125f},     {"RightAtTheStart", 0.01f, 11, 0.0f, 0.25f},
        {"FarEnd", 13.99f, 11, 1.0f, 0.0f},   {"BeyondTheRay", 14.5f, 11, -1, -1},
        {"OtherLayer", 7, 12, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AIController* ai = traffic({0, 0, 0}, Type::SingleLane);
        ai->collCheckDelta = 100; // only the explicit look-ahead below
        frame();
        // No case expects 0.3 or 0.7 as a result, so inputs that were left alone can be told from
        // inputs that were written.
        ai->car->throttle = 0.3f;
        ai->car->breaks = 0.7f;
        float y = ai->object()->position().y;
        // The position is read after the frame because the car has already moved. The ray starts 1
        // ahead of the car's centre and the wall is 0.25 deep on the near side, so for a gap of 7
        // its centre goes 8.25 ahead.
        eng::Object* w = wall({0, y + 1 + c.gap + 0.25f, 0}, "Car", c.layer);
        ai->Traffic_Check();
        EXPECT_NEAR(ai->car->throttle, c.throttle < 0 ? 0.3f : c.throttle, 2e-3);
        EXPECT_NEAR(ai->car->breaks, c.breaks < 0 ? 0.7f : c.breaks, 2e-3);
        // Car and wall both have to go before the next case, which starts at the same place on the
        // road and must find nothing else there.
        scene.destroy(w);
        scene.destroy(ai->object());
        frame();
    }
}

TEST_F(RoadTraffic, LookAheadRunsEverySecondAndSlowsACarBehindATruck) {
    AIController* truck = traffic({0, 10, 0}, Type::SingleLane, 5, 1, 1);
    AIController* sedan = traffic({0, 0, 0}, Type::SingleLane);
    // Replaces the template's 20 before the first frame. The sedan then closes in by only about 1
    // unit per second, which leaves the look-ahead time to act.
    sedan->object()->get_component<Car>()->topSpeed = 13; // a little faster than the truck
    frame(2);
    // Two frames in, both cars already run near their top speed: they start with it and do not
    // have to build it up.
    EXPECT_NEAR(body(sedan)->velocity().y, 13, 0.5);
    EXPECT_NEAR(body(truck)->velocity().y, 12, 0.5);
    // 2 + 54 = 56 frames have run here, short of the 60 in a second; the 12 frames that follow
    // pass that mark. By then the free distance is about 10 - 1 - 0.8 - 1 = 7.2, so the throttle
    // drops to roughly a half.
    seconds(0.9f);
    EXPECT_EQ(sedan->car->throttle, 1.0f); // first look-ahead after a second
    seconds(0.2f);
    EXPECT_LT(sedan->car->throttle, 1.0f);
    EXPECT_GT(sedan->car->breaks, 0.0f);
    seconds(10);
    EXPECT_FALSE(sedan->isDirty); // it eased off in time
    EXPECT_LT(body(sedan)->velocity().y, 12.9f); // below its own top speed, about the truck's
    // 1.6 is half a length of each car added up, the distance of the centres at which the two
    // would touch.
    EXPECT_GT(truck->object()->position().y - sedan->object()->position().y, 1.6f);
}

class RoadLanes : public RoadTraffic {
protected:
    // Lanes in which the car came to rest after each lane change, over `secs` seconds.
    std::vector<int> settled_lanes(AIController* ai, float secs) {
        // Watches for the frame on which laneSwitching falls from true to false, with `was`
        // holding the previous frame's value. A change still under way when the time runs out is
        // not counted. Lanes lie one unit apart, so the rounded x is the lane number.
        std::vector<int> lanes;
        bool was = false;
        for (int i = 0; i < static_cast<int>(secs * 60); ++i) {
            frame();
            if (was && !ai->laneSwitching) {
                // Settled inside the band, moving straight ahead.
                float x = ai->object()->position().x;
                lanes.push_back(eng::round_to_int(x));
                EXPECT_NEAR(x, lanes.back(), 0.15);
                EXPECT_EQ(body(ai)->velocity().x, 0.0f);
            }
            was = ai->laneSwitching;
        }
        return lanes;
    }
};

TEST_F(RoadLanes, TypesDecideHowOftenACarChangesLane) {
    struct Case {
        const char* name;
        Type type;
        float x;
        size_t changes;
    };
    // The last number is an exact count of changes except for SwitchNonstop, where it is a lower
    // bound.
    const Case cases[] = {{"SingleLane", Type::SingleLane, 0, 0}, {"Dead", Type::Dead, 1, 0},
                          {"SwitchOnceIf", Type::SwitchOnceIf, 0, 1}, {"SwitchOnceIfFromTwo", Type::SwitchOnceIf, 2, 1},
                          {"SwitchNonstop", Type::SwitchNonstop, 0, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AIController* ai = traffic({c.x, 0, 0}, c.type, 0.5f, 1);
        auto lanes = settled_lanes(ai, 12);
        if (c.type == Type::SwitchNonstop) {
            EXPECT_GE(lanes.size(), c.changes);
        } else {
            EXPECT_EQ(lanes.size(), c.changes);
        }
        if (c.x == 2) {
            ASSERT_FALSE(lanes.empty());
            EXPECT_EQ(lanes.front(), 0); // two lanes out goes straight to the middle
        }
        if (lanes.empty()) {
            // Exact comparison on purpose: a car that never changes lane must not drift sideways
            // at all.
            EXPECT_EQ(ai->object()->position().x, c.x);
        }
        if (c.x == 0) {
            // Starting from the middle, changes with an even index lead out and those with an odd
            // index lead back. Either side is accepted, hence the absolute value.
            for (size_t i = 0; i < lanes.size(); ++i) {
                if (i % 2 == 0) {
                    EXPECT_EQ(std::abs(lanes[i]), 1); // out to a side lane...
                } else {
                    EXPECT_EQ(lanes[i], 0); // ...and back to the middle
                }
            }
        }
        scene.destroy(ai->object());
        frame();
    }
}

TEST_F(RoadLanes, NonstopWaitsItsPauseAfterEachChange) {
    // The two delays differ so that they can't be mistaken for each other. The first is due at 30
    // frames and is checked at 27 and 33; the pause is due at 90 frames and is checked at 87 and
    // 93.
    AIController* ai = traffic({0, 0, 0}, Type::SwitchNonstop, 0.5f, 1.5f);
    // Nothing before the first delay.
    seconds(0.45f);
    EXPECT_FALSE(ai->laneSwitching);
    seconds(0.1f);
    EXPECT_TRUE(ai->laneSwitching);
    int frames = 0;
    // The pause is measured from the end of the change, so the test first waits for that end. The
    // limit of 600 frames turns a change that never finishes into a failure instead of an endless
    // loop.
    while (ai->laneSwitching && frames < 600) {
        frame();
        ++frames;
    }
    ASSERT_FALSE(ai->laneSwitching);
    seconds(1.45f);
    EXPECT_FALSE(ai->laneSwitching);
    seconds(0.1f);
    EXPECT_TRUE(ai->laneSwitching);
}

// The indicator: off until the last half second before a change starts, then on the side the change
// goes to; the change starts when the type's delay says, as without the indicator.
TEST_F(RoadLanes, TheIndicatorShowsTheSideForTheLastHalfSecondBeforeAChange) {
    struct Case {
        const char* name;
        float x;
        float initial; // s to the change
        int side;      // 0: either, as drawn
    };
    const Case cases[] = {{"FromTheMiddle", 0, 2, 0}, {"FromTheRight", 1, 2, -1}, {"FromTheLeft", -1, 2, 1},
                          {"FromTwoOut", 2, 2, -1}, {"ShorterThanTheLead", 0, 0.3f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AIController* ai = traffic({c.x, 0, 0}, Type::SwitchOnceIf, c.initial, 1);
        const float lead = ai->signalLead;
        int frames = 0, firstOn = -1, started = -1, side = 0;
        while (started < 0 && frames < 600) {
            frame();
            ++frames;
            if (ai->signalling() && firstOn < 0) {
                firstOn = frames;
                side = ai->nextSide;
            }
            if (ai->laneSwitching) started = frames;
        }
        ASSERT_GE(started, 0) << "no lane change";
        ASSERT_GE(firstOn, 0) << "no indicator before it";
        // Lit at the limit (half a second before), not a frame earlier; or at once when the wait is shorter.
        float before = static_cast<float>(started - firstOn) / 60;
        EXPECT_NEAR(before, std::min(lead, c.initial), 1.5f / 60);
        EXPECT_NEAR(static_cast<float>(started) / 60, c.initial, 1.5f / 60); // the change keeps its timing
        if (c.side != 0) {
            EXPECT_EQ(side, c.side);
        }
        EXPECT_EQ(ai->targetLane > eng::round_to_int(c.x) ? 1 : -1, side); // and goes where it said
        EXPECT_FALSE(ai->signalling()); // off once it steers
        scene.destroy(ai->object());
        frame();
    }
}

// A car that ran into another turns back straight and slides back into the nearest lane's middle.
TEST_F(RoadTraffic, ACarThatRanIntoAnotherStraightensIntoALane) {
    struct Case {
        const char* name;
        float x, tilt;
        int lane;
    };
    const Case cases[] = {{"TiltedBetweenLanes", 0.45f, 25, 0}, {"PastHalfway", 0.55f, -30, 1}, {"InLaneTilted", -1, 15, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AIController* ai = traffic({c.x, 0, 0}, Type::SingleLane);
        ai->collCheckDelta = 100;
        frame();
        ai->isDirty = true; // as a contact with a car leaves it
        body(ai)->set_rotation(c.tilt);
        seconds(1.5f);
        EXPECT_NEAR(body(ai)->rotation(), 0, 0.1);
        EXPECT_NEAR(ai->object()->position().x, static_cast<float>(c.lane), 0.02);
        scene.destroy(ai->object());
        frame();
    }
}

TEST_F(RoadTraffic, RunningIntoACarBrakesOnceAndOtherTagsChangeNothing) {
    AIController* ai = traffic({0, 0, 0}, Type::SingleLane);
    ai->collCheckDelta = 100; // no look-ahead to overwrite the inputs
    frame();
    // Runs into something just ahead, tagged `tag`, and gets the road cleared again.
    auto bump = [&](const char* tag) {
        float y = ai->object()->position().y;
        // The car's front is at y + 0.8 and the wall's near edge at y + 1.2 - 0.15 = y + 1.05, so
        // there is only 0.25 to cover before they touch.
        eng::Object* w = wall({0, y + 1.2f, 0}, tag, 0, false, {0.8f, 0.3f});
        seconds(0.5f);
        scene.destroy(w);
        frame();
    };
    bump("Obstacle");
    EXPECT_FALSE(ai->isDirty);
    EXPECT_EQ(ai->car->throttle, 1.0f);
    EXPECT_EQ(ai->car->breaks, 0.0f);

    bump("Car");
    EXPECT_TRUE(ai->isDirty);
    EXPECT_EQ(ai->car->throttle, 0.0f);
    EXPECT_EQ(ai->car->breaks, 1.0f);

    // Sets inputs that a second crash would visibly change: a crash writes 0 and 1, and neither
    // matches these. isDirty is still set from the first one.
    ai->car->throttle = 1;
    ai->car->breaks = 0.4f;
    bump("Car");
    EXPECT_EQ(ai->car->throttle, 1.0f); // only the first crash counts
    EXPECT_EQ(ai->car->breaks, 0.4f);
}

TEST_F(RoadTraffic, TheFinishRemovesTheWholeCar) {
    // The first lane change is due after 12 frames, but the car is gone after about 4. The call is
    // therefore still pending when the car is removed.
    AIController* ai = traffic({0, 0, 0}, Type::SwitchNonstop, 0.2f);
    // The Ref turns empty once its object is destroyed, so it can be tested after the removal,
    // when `ai` must no longer be used.
    eng::Ref<eng::Object> car = ai->object();
    frame(2);
    wall(car->position() + eng::Vec3{0, 0.5f, 0}, "Finish", 9, true, {8, 2});
    frame(2);
    EXPECT_FALSE(car);
    seconds(1); // its delayed calls and routine went with it
}

class RoadSpawner : public RoadTraffic {
protected:
    // Marker i sits at (i - 1, 3i) relative to the spawner at y = 50, so marker 0 is at (-1, 50)
    // and marker 1 at (0, 53). `markers` must not exceed the number of spots, as each marker is
    // written into the spot with the same index.
    TrafficSpawner* spawner(std::vector<TrafficSpawner::TrafficSpot> spots, int markers) {
        eng::Object* o = scene.create_object("Spots", scene.find("Road/Traffic"));
        o->set_position({0, 50, 0});
        for (int i = 0; i < markers; ++i) {
            eng::Object* m = scene.create_object("Spot" + std::to_string(i), o);
            m->set_local_position({static_cast<float>(i) - 1, 3.0f * static_cast<float>(i), 0});
            spots[static_cast<size_t>(i)].point = m;
        }
        auto* s = o->add_component<TrafficSpawner>();
        // Has to be filled in before the next frame, which is when the spawner places its cars and
        // goes.
        s->tSpots = std::move(spots);
        return s;
    }
    // Looks only at direct children of the container. The spawner's own object is one of them too,
    // but it has no AIController and is passed over. The order is that of the children.
    std::vector<AIController*> cars() {
        std::vector<AIController*> out;
        eng::Object* c = scene.find("Road/Traffic");
        for (int i = 0; i < c->child_count(); ++i)
            if (auto* ai = c->child(i)->get_component<AIController>()) out.push_back(ai);
        return out;
    }
};

TEST_F(RoadSpawner, PlacesSetUpCarsUnderItsParentAndRemovesItself) {
    using Spot = TrafficSpawner::TrafficSpot;
    // After the empty point, a spot holds the vehicle ids to pick from, the factor for the top
    // speed, the type, and the delays: lowest and highest first delay, then the pause. The first
    // spot can only give the truck, the second either vehicle.
    eng::Ref<eng::Object> self = spawner({Spot{{}, {1}, 0.5f, Type::SingleLane, {2, 6, 1.5f}},
                                          Spot{{}, {0, 1}, 0.5f, Type::SwitchNonstop, {2, 6, 1.5f}}},
                                         2)
                                     ->object();
    frame();
    EXPECT_FALSE(self); // markers and all
    auto placed = cars();
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_EQ(placed[0]->object()->position(), (eng::Vec3{-1, 50, 0}));
    EXPECT_EQ(placed[1]->object()->position(), (eng::Vec3{0, 53, 0}));
    for (auto* ai : placed) {
        EXPECT_EQ(ai->switchDelay, 1.5f);
        EXPECT_GE(ai->initialSwitchDelay, 2.0f);
        EXPECT_LE(ai->initialSwitchDelay, 6.0f);
    }
    EXPECT_EQ(placed[0]->car->topSpeed, 6.0f); // the truck, 12 x 0.5
    EXPECT_EQ(placed[0]->type, Type::SingleLane);
    // Only a car of a type that changes lanes has the delayed call waiting.
    EXPECT_FALSE(scene.has_invoke(placed[0], "Delay_Switch"));
    EXPECT_TRUE(scene.has_invoke(placed[1], "Delay_Switch"));
    // The car's own set-up ran before its controller's first frame: the start speed survives it.
    frame(2);
    EXPECT_NEAR(placed[0]->object()->get_component<eng::Rigidbody2D>()->velocity().y, 6, 0.2);
    float top = placed[1]->car->topSpeed;
    // The pick is random: the sedan gives 20 x 0.5 = 10, the truck 12 x 0.5 = 6. Halving is exact
    // in floats, so == is fine here.
    EXPECT_TRUE(top == 10.0f || top == 6.0f);
    EXPECT_NEAR(placed[1]->object()->get_component<eng::Rigidbody2D>()->velocity().y, top, 0.2);
}

TEST_F(RoadSpawner, EmptySpotListsPlaceNothingAndStillGo) {
    eng::Ref<eng::Object> self = spawner({}, 0)->object();
    frame();
    EXPECT_FALSE(self);
    EXPECT_TRUE(cars().empty());
    // Having no spots counts as a normal case, so nothing may be logged.
    EXPECT_EQ(eng::Log::lines().size(), 0u);
}

TEST_F(RoadSpawner, GetVehicleCopiesAtTheTopPlacedAsTheTemplateIs) {
    eng::Object* v = GamePlayManager::inst->Get_Vehicle(1);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->parent(), nullptr);
    EXPECT_EQ(v->tag(), "Car");
    EXPECT_EQ(v->get_component<Car>()->topSpeed, 12.0f);
    // Valid ids are 0 and 1. One past the end gives null and a single log line, so callers must
    // expect null.
    EXPECT_EQ(GamePlayManager::inst->Get_Vehicle(2), nullptr);
    EXPECT_EQ(eng::Log::count("Get_Vehicle: no vehicle template 2"), 1u);
}

} // namespace
