// The player's controller on the test road with the real physics: swipes and lane changes that settle
// straight in the lane, barriers during a lane change, the crash on a traffic car with its two delayed
// calls, reset, boost, and the score in whole units of road.
#include "driving/Car.h"
#include "driving/PlayerController.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "engine/settings.h"
#include "flow/GameManager.h"
#include "input/Util_TouchInput.h"
#include "sdk/analytics.h"
#include "sdk/sdk.h"
#include "services/Util_FirebaseAnalytics.h"
#include "values/Util_GlobalValues.h"

#include "process_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using eng::Vec2;
using GV = Util_GlobalValues;

namespace {

float score() {
    const float* f = GV::As_Float(GV::Get_Value("Score"));
    return f ? *f : -1;
}

class DriveTest : public ::testing::Test {
protected:
    void SetUp() override {
        eng::Log::set_console(false);
        eng::Log::clear();
        reset_process_state();
        // As the game starts: the settings first (the application manager reads its deployment
        // settings once per process), then the scene.
        std::string error;
        ASSERT_TRUE(eng::Settings::load(std::string(SWERVE_DATA_DIR) + "/settings.json",
                                        std::string(SWERVE_DATA_DIR) + "/settings.none.json", &error))
            << error;
        before_load();
        scene.make_current();
        ASSERT_TRUE(scene.load_file(std::string(SWERVE_DATA_DIR) + "/scenes/test_drive.json", &error)) << error;
        player = scene.find("Player");
        ASSERT_NE(player, nullptr);
        pc = player->get_component<PlayerController>();
        car = player->get_component<Car>();
        ASSERT_TRUE(pc && car);
        car->topSpeed += 10; // as the gameplay manager makes the player's copy, faster than its traffic
        frames(60); // up to speed a little
    }
    void TearDown() override {
        reset_process_state();
    }
    virtual void before_load() {}
    void frames(int n) {
        for (int i = 0; i < n; ++i) scene.frame(1.0f / 60);
    }
    float x() const { return player->position().x; }
    eng::Rigidbody2D* body() const { return car->rb.get(); }
    // Runs frames until the lane change is over; returns the frames it took (or `limit`), noting how far
    // past the target lane the car went.
    int settle(int limit, float* overshoot = nullptr) {
        float worst = 0;
        for (int i = 1; i <= limit; ++i) {
            frames(1);
            float past = (x() - static_cast<float>(pc->targetLane)) * (pc->str < 0 ? -1.0f : 1.0f);
            worst = std::max(worst, std::fabs(x() - static_cast<float>(pc->targetLane)) * (past > 0 ? 1.0f : 0.0f));
            if (!pc->laneSwitching) {
                if (overshoot) *overshoot = worst;
                return i;
            }
        }
        if (overshoot) *overshoot = worst;
        return limit;
    }

    eng::Scene scene;
    eng::Object* player = nullptr;
    PlayerController* pc = nullptr;
    Car* car = nullptr;
};

TEST_F(DriveTest, SceneDrivesOnItsOwnWithTheEffectsHolderInPlace) {
    EXPECT_FLOAT_EQ(car->throttle, 1);
    EXPECT_GT(car->velocity.y, 5);
    EXPECT_EQ(car->hitSounds.size(), 2u);
    EXPECT_TRUE(car->carRunning.is_playing());
    EXPECT_EQ(player->child(1)->name(), "EffectsHolder");
    EXPECT_EQ(pc->curLane, 0);
    // The touch input and the camera agree on the screen.
    ASSERT_TRUE(Util_TouchInput::instance);
    EXPECT_NEAR(Util_TouchInput::instance->pixel2unit.x, 0.0052083f, 1e-6f);
}

TEST_F(DriveTest, SwipeBeyondFiftyPixelsChangesTheTargetLaneOncePerTouch) {
    eng::Input& in = eng::input();
    in.touch_down(0, {540, 900});
    frames(1);
    in.touch_move(0, {570, 900});
    frames(1);
    in.touch_move(0, {620, 905});
    frames(2);
    EXPECT_EQ(pc->targetLane, 1);
    EXPECT_TRUE(pc->laneSwitching);
    EXPECT_EQ(eng::Log::count("SwipeRight"), 1u);
    in.touch_move(0, {900, 905}); // the same touch, further: no second lane
    frames(2);
    in.touch_up(0, {900, 905});
    frames(2);
    EXPECT_EQ(pc->targetLane, 1);

    in.touch_down(0, {540, 900});
    frames(1);
    in.touch_move(0, {489, 900});
    frames(2);
    EXPECT_EQ(pc->targetLane, 0);
    EXPECT_EQ(eng::Log::count("SwipeLeft"), 1u);

    // Straight up the screen: nothing.
    pc->OnSwipe({0, 300}, 300);
    EXPECT_EQ(pc->targetLane, 0);
    EXPECT_EQ(eng::Log::count("SwipeLeft") + eng::Log::count("SwipeRight"), 2u);
}

TEST_F(DriveTest, LaneChangeSettlesInsideTheBandAndStraightens) {
    struct Case {
        int lane;
        int frames; // at most
    };
    // One lane in well under a second; two lanes at once in a little more.
    for (const Case& c : {Case{1, 60}, Case{0, 60}, Case{-1, 60}, Case{1, 90}}) {
        int lane = c.lane;
        SCOPED_TRACE(lane);
        pc->Set_Lane(lane);
        float overshoot = 0;
        int took = settle(120, &overshoot);
        EXPECT_LT(took, c.frames);
        EXPECT_LE(overshoot, 0.15f);
        EXPECT_NEAR(x(), static_cast<float>(lane), 0.15f);
        EXPECT_EQ(pc->curLane, lane);
        EXPECT_EQ(car->steer, 0);
        EXPECT_EQ(body()->velocity().x, 0);
        frames(60);
        EXPECT_NEAR(body()->rotation(), 0, 0.01f);
        EXPECT_NEAR(x(), static_cast<float>(lane), 0.15f) << "stays in the lane";
    }
}

TEST_F(DriveTest, BarrierDuringALaneChangeSendsTheCarBackTowardTheMiddle) {
    pc->Set_Lane(1);
    settle(120);
    pc->Switch_Lane(1); // toward lane 2, beyond the barrier
    EXPECT_EQ(pc->targetLane, 2);
    int hits = 0;
    for (int i = 0; i < 120 && pc->targetLane == 2; ++i) frames(1);
    EXPECT_EQ(pc->targetLane, 1);
    for (auto& h : car->hitSounds) hits += h->play_count();
    EXPECT_GE(hits, 1);
    settle(120);
    EXPECT_FALSE(pc->laneSwitching);
    EXPECT_NEAR(x(), 1, 0.15f);

    // Steering freely into the barrier is no lane change: only the hit sound.
    pc->Set_Steer(1);
    for (int i = 0; i < 60; ++i) frames(1);
    EXPECT_EQ(pc->targetLane, 1);
    EXPECT_FALSE(pc->laneSwitching);
    int later = 0;
    for (auto& h : car->hitSounds) later += h->play_count();
    EXPECT_GT(later, hits);
    EXPECT_FALSE(pc->isDirty);
}

// Free steering from another lane into a barrier, then letting go: the next lane change counts from the
// lane the car ended up in, not from the one it steered away from.
TEST_F(DriveTest, ALaneChangeAfterFreeSteeringIntoABarrierStartsFromTheLaneTheCarIsIn) {
    const struct {
        int from;
        float steer;
        int then; // the lane change asked for afterwards
        int lands;
    } cases[] = {{0, 1, -1, 0}, {0, -1, 1, 0}, {-1, 1, -1, 0}, {1, -1, 1, 0}};
    for (auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " steered " + std::to_string(c.steer));
        pc->Set_Lane(c.from);
        settle(120);
        ASSERT_EQ(pc->curLane, c.from);
        int hits = 0;
        for (auto& h : car->hitSounds) hits -= h->play_count();
        pc->Set_Steer(c.steer);
        frames(90); // across the road and into the barrier
        for (auto& h : car->hitSounds) hits += h->play_count();
        ASSERT_GE(hits, 1) << "it reached the barrier";
        pc->Set_Steer(0);
        frames(30);
        const int in = pc->curLane;
        ASSERT_EQ(in, c.steer > 0 ? 1 : -1) << "the outer lane on that side";
        pc->Switch_Lane(c.then);
        EXPECT_EQ(pc->targetLane, in + c.then);
        settle(120);
        EXPECT_EQ(pc->curLane, c.lands);
        EXPECT_NEAR(x(), static_cast<float>(c.lands), 0.15f);
    }
}

// With the SDK stand-ins running, so that the crash report reaches the analytics sink.
class CrashTest : public DriveTest {
protected:
    void before_load() override {
        namespace fs = std::filesystem;
        std::string tmpl = (fs::temp_directory_path() / "swerve-crash-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        sdk::Settings settings = eng::Settings::root()["sdk"].get<sdk::Settings>();
        settings.analytics.dependency_check_seconds = 0.1;
        Util_FirebaseAnalytics::isReady = false;
        ASSERT_TRUE(sdk::start(settings, dir + "/sdk", sdk::ClockMode::Virtual));
        sdk::attach(scene.main_queue());
    }
    void TearDown() override {
        DriveTest::TearDown();
        sdk::shutdown();
        Util_FirebaseAnalytics::isReady = false;
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string dir;
};

TEST_F(CrashTest, TrafficCarWrecksThePlayerOnceAndTheDelayedCallsRunAfterTheContact) {
    ASSERT_TRUE(Util_FirebaseAnalytics::isReady.load());
    std::vector<std::string> handoffs;
    PlayerController::gameOverHandoff = [&] {
        // By now the contact handling is over: the controller is off and the wreck not shown yet.
        handoffs.push_back(std::string(pc->enabled() ? "enabled" : "disabled") + (car->deadBody->active_self() ? " wreck" : " intact"));
    };
    eng::Object* traffic = scene.instantiate(scene.find_template("Vehicle01"));
    ASSERT_NE(traffic, nullptr);
    traffic->set_position({0, player->position().y + 12, 0});
    auto explodes = [] {
        std::vector<nlohmann::json> out;
        for (auto& e : sdk::analytics::events())
            if (e["name"] == "IG_Explode") out.push_back(e["params"]);
        return out;
    };

    int frame = 0;
    while (!pc->isDirty && frame < 300) {
        frames(1);
        ++frame;
    }
    ASSERT_TRUE(pc->isDirty);
    EXPECT_FALSE(pc->enabled());
    EXPECT_TRUE(pc->steerLock);
    EXPECT_EQ(car->steer, 0);
    EXPECT_EQ(car->throttle, 0);
    EXPECT_EQ(car->breaks, 1);
    auto reports = explodes();
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_EQ(reports[0].size(), 4u);
    EXPECT_EQ(reports[0][0]["value"], "Player->Sedan");
    EXPECT_NEAR(reports[0][1]["value"].get<double>(), player->position().y, 0.5);
    EXPECT_GT(reports[0][2]["value"].get<double>(), 5);
    EXPECT_EQ(reports[0][3]["value"], 0);
    // Both delayed calls ran in the frame of the contact, after it: hand-off first, then the wreck.
    EXPECT_EQ(handoffs, std::vector<std::string>{"disabled intact"});
    EXPECT_TRUE(car->deadBody->active_self());
    EXPECT_FALSE(car->visualBody->active_self());

    // Another contact only plays a hit sound.
    int hits = car->hitSounds[0]->play_count() + car->hitSounds[1]->play_count();
    eng::Contact again;
    again.other = traffic;
    pc->on_contact_enter(again);
    EXPECT_EQ(car->hitSounds[0]->play_count() + car->hitSounds[1]->play_count(), hits + 1);
    frames(5);
    EXPECT_EQ(explodes().size(), 1u);
    EXPECT_EQ(handoffs.size(), 1u);

    // The wreck comes to rest under full brakes.
    frames(180);
    EXPECT_NEAR(car->velocity.y, 0, 1e-3f);
}

TEST_F(DriveTest, ResetPutsTheCarBackOnTheRoadReadyToDrive) {
    struct Case {
        int lane;
        float x;
    };
    for (const Case& c : {Case{3, 1}, Case{-2, -1}, Case{0, 0}}) {
        SCOPED_TRACE(c.lane);
        GV::Set_Value("Score", GV::Float(42), false);
        pc->isDirty = pc->steerLock = true;
        car->throttle = 0;
        car->breaks = 1;
        pc->curLane = c.lane;
        pc->Reset();
        EXPECT_FLOAT_EQ(score(), 0);
        EXPECT_EQ(pc->ttlDist, 0);
        EXPECT_FALSE(pc->isDirty);
        EXPECT_FALSE(pc->steerLock);
        EXPECT_EQ(car->throttle, 1);
        EXPECT_EQ(car->breaks, 0);
        frames(2); // the move happens at the next physics step
        EXPECT_NEAR(x(), c.x, 0.05f);
        pc->Set_Lane(c.x == 0 ? 0 : static_cast<int>(c.x));
        settle(120);
    }
}

TEST_F(DriveTest, BoostPushesPastTopSpeedUpToItsLimit) {
    // The controller's rule on a light car that the boost's force takes to its limit (the shipped
    // vehicles are heavy enough to top out well below it: VehicleTest).
    car->mas = 200;
    car->frx = 0.07f;
    car->Get_Ready(); // mass and thrust taken again, as at the first frame
    frames(300);
    float top = car->topSpeed;
    EXPECT_NEAR(car->velocity.y, top, 0.5f);
    pc->Set_Boost(1);
    float fastest = 0;
    int frames_to_plus5 = -1;
    for (int i = 0; i < 180; ++i) {
        frames(1);
        fastest = std::max(fastest, car->velocity.y);
        if (frames_to_plus5 < 0 && car->velocity.y > top + 5) frames_to_plus5 = i;
    }
    EXPECT_GE(frames_to_plus5, 0);
    EXPECT_LT(frames_to_plus5, 30) << "boost is felt within half a second";
    // The limit is checked each frame against the speed of the last physics step, and a frame without
    // a step leaves its push to the next one, so the light car passes it by a few units at most.
    EXPECT_LT(fastest, top + pc->boostAddSpeed + 4);
    EXPECT_GT(fastest, top + pc->boostAddSpeed - 0.5f);
    pc->Set_Boost(0);
    frames(300);
    EXPECT_LT(car->velocity.y, top + 5) << "rolling drag brings it back within seconds";
    EXPECT_GE(car->velocity.y, top - 0.5f);
}

TEST(PlayerScore, CountsWholeUnitsInSeparateWrites) {
    eng::Log::set_console(false);
    GV::Reset_For_Tests();
    GV::Add_Value("Score", GV::Float(0), GV::ValueType::Float, false);
    std::vector<float> writes;
    auto listen = eng::make_action<GValue>([&](GValue v) { writes.push_back(*GV::As_Float(v)); });
    GV::Add_Listener("Score", listen, false);
    eng::Scene scene;
    scene.make_current();
    eng::Object* o = scene.create_object("Player");
    auto* pc = o->add_component<PlayerController>();
    scene.frame(1.0f / 60);
    o->set_position({0, 3.7f, 0});
    scene.frame(1.0f / 60);
    EXPECT_EQ(writes, (std::vector<float>{1, 2, 3}));
    EXPECT_FLOAT_EQ(pc->oldDist, 3);
    EXPECT_FLOAT_EQ(pc->ttlDist, 3);
    o->set_position({0, 4.1f, 0}); // the 0.7 left over counts toward the next unit
    scene.frame(1.0f / 60);
    EXPECT_EQ(writes.size(), 4u);
    o->set_position({0, -10, 0}); // backwards counts nothing
    scene.frame(1.0f / 60);
    o->set_position({0, 4.9f, 0});
    scene.frame(1.0f / 60);
    EXPECT_EQ(writes.size(), 4u);
    GV::Reset_For_Tests();
}

TEST(PlayerHandoff, OnGameOverGoesToTheGameFlowWhenItIsThere) {
    eng::Log::set_console(false);
    eng::Log::clear();
    eng::Scene scene;
    scene.make_current();
    auto* pc = scene.create_object("Player")->add_component<PlayerController>();
    pc->OnGameOver();
    EXPECT_EQ(eng::Log::count("OnGameOver: no gameplay manager to end the run"), 1u);
    int calls = 0;
    PlayerController::gameOverHandoff = [&] { ++calls; };
    pc->OnGameOver();
    EXPECT_EQ(calls, 1);
    PlayerController::gameOverHandoff = nullptr;
}

} // namespace
