// The course of a run: the start with its empty road, the difficulty steps, pause and resume, the crash
// and the game-over screen four seconds later, the one revive offer of the level, revives by video,
// coins and gems, restart, return to the menu, the road themes, the music blend and the forwarders.
#include "driving/TrafficSpawner.h"
#include "engine/log.h"

#include "flow_gameplay_fixture.h"

namespace gameplay_test {
namespace {

Util_Spawner* spawner(eng::Scene& s, const char* name) {
    return s.find(std::string("Spawners/") + name)->get_component<Util_Spawner>();
}

float theme_y(eng::Scene& s, int i) { return s.find("Themes/T" + std::to_string(i))->position().y; }

TEST_F(GamePlayTest, RunStartsWithFourSecondsOfEmptyRoad) {
    launch();
    scene().find("Follower")->set_position({0, 12, 0});
    play();
    EXPECT_EQ(text("GameState"), "IG");
    EXPECT_TRUE(GamePlayManager::isPlaying);
    EXPECT_TRUE(gpm()->follower->follow);
    EXPECT_TRUE(player()->active_self());
    EXPECT_TRUE(pc()->enabled());
    EXPECT_EQ(pc()->targetLane, 0);
    EXPECT_FLOAT_EQ(value_float("Score"), 0);
    // The end-of-run ads are asked for at every run start: the interstitial, then the revive video.
    auto requests = ads()["requests"];
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[requests.size() - 2]["unit"], GameManager::ADMOB_INTER());
    EXPECT_EQ(requests[requests.size() - 1]["unit"], GameManager::ADMOB_REVIV());
    // The car starts where the follower is, and the physics step keeps it there.
    float start = gpm()->follower->object()->position().y;
    run(1.0 / 60);
    EXPECT_NEAR(player()->position().y, start, 1.0);
    EXPECT_EQ(player()->position().x, 0);

    run(3.85);
    EXPECT_FALSE(spawner(scene(), "A")->canSpawn);
    EXPECT_FALSE(spawner(scene(), "B")->canSpawn);
    EXPECT_EQ(scene().find("Traffic")->child_count(), 0);
    run(0.2);
    EXPECT_TRUE(spawner(scene(), "A")->canSpawn);
    EXPECT_TRUE(spawner(scene(), "B")->canSpawn);
    EXPECT_GT(scene().find("Traffic")->child_count(), 0);
}

TEST_F(GamePlayTest, DifficultyStepsEveryFiveSecondsOnTheFirstSpawnerOnly) {
    launch();
    spawner(scene(), "A")->difficulty_Adder = 0.4f;
    spawner(scene(), "B")->difficulty_Adder = 0.4f;
    play(); // clears both terms
    EXPECT_EQ(spawner(scene(), "A")->difficulty_Adder, 0);
    EXPECT_EQ(spawner(scene(), "B")->difficulty_Adder, 0);
    run(4.9);
    EXPECT_EQ(spawner(scene(), "A")->difficulty_Adder, 0);
    run(0.2);
    EXPECT_FLOAT_EQ(spawner(scene(), "A")->difficulty_Adder, -0.05f);
    run(5);
    EXPECT_FLOAT_EQ(spawner(scene(), "A")->difficulty_Adder, -0.1f);
    EXPECT_EQ(spawner(scene(), "B")->difficulty_Adder, 0);
}

TEST_F(GamePlayTest, PauseHoldsTheRunAndResumeGivesItBack) {
    launch();
    play();
    run(1); // still in the empty first seconds
    float started = gpm()->startingTime;
    gpm()->OnGamePause();
    EXPECT_FLOAT_EQ(scene().time().time_scale, 0.001f);
    EXPECT_FALSE(scene().auto_simulation);
    EXPECT_FALSE(spawner(scene(), "A")->canSpawn);
    EXPECT_EQ(eng::AudioListener::volume, 0);
    EXPECT_EQ(text("GameState"), "IG");
    float y = player()->position().y;
    run(2);
    EXPECT_EQ(player()->position().y, y);
    float paused_for = scene().time().time - gpm()->pauseTime;
    EXPECT_NEAR(paused_for, 0.002f, 1e-4);
    eng::Log::clear();
    gpm()->OnGameResume();
    EXPECT_FLOAT_EQ(gpm()->startingTime, started + paused_for);
    EXPECT_EQ(scene().time().time_scale, 1);
    EXPECT_TRUE(scene().auto_simulation);
    EXPECT_EQ(eng::AudioListener::volume, 1);
    // Resuming in the first seconds switches spawning on at once.
    EXPECT_TRUE(spawner(scene(), "A")->canSpawn);
    EXPECT_TRUE(spawner(scene(), "B")->canSpawn);
    EXPECT_EQ(eng::Log::count("GameState : Have same value > IG"), 1);
    run(0.5);
    EXPECT_GT(player()->position().y, y + 5);
}

TEST_F(GamePlayTest, CrashHandsOverAndTheGameOverComesFourSecondsLater) {
    struct Case {
        const char* name;
        float score, best, best_after;
        int submitted;
    };
    const Case cases[] = {
        {"NewBest", 99.9f, 50.0f, 99.9f, 99},
        {"EqualToTheBest", 99.9f, 99.9f, 99.9f, 99},
        {"BelowTheBest", 42.0f, 99.9f, 99.9f, 42},
    };
    launch();
    play();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run(4.5);
        crash();
        EXPECT_FALSE(GamePlayManager::isPlaying);
        EXPECT_FALSE(spawner(scene(), "A")->canSpawn);
        EXPECT_EQ(text("GameState"), "IG");
        GV::Set_Value("Score", GV::Float(c.score), false);
        GV::Set_Value("BestScore", GV::Float(c.best), false);
        size_t submissions = games()["submissions"].size();
        run(3.9);
        EXPECT_EQ(text("GameState"), "IG");
        run(0.15);
        EXPECT_EQ(text("GameState"), "GG");
        EXPECT_FLOAT_EQ(value_float("BestScore"), c.best_after);
        if (c.score > c.best) {
            EXPECT_FLOAT_EQ(prefs_.get_float("BestScore", -1), c.best_after) << "written with saving";
        }
        auto subs = games()["submissions"];
        ASSERT_EQ(subs.size(), submissions + 1) << "submitted at every game over";
        EXPECT_EQ(subs.back()["score"], c.submitted);
        EXPECT_EQ(subs.back()["leaderboard"], GameManager::LEADERBOARD_ID());
        gpm()->Restart();
    }
}

TEST_F(GamePlayTest, GameOverOffersTheOneReviveOfItsLevel) {
    struct Case {
        const char* name;
        bool video_ready;
        int level, level_after;
        const char* offer;
    };
    const Case cases[] = {
        {"VideoReady", true, 0, 0, "Revive/ReviveVideo"},
        {"NoVideo", false, 0, 1, "Revive/ReviveCoin"},
        {"AfterAVideoRevive", true, 1, 1, "Revive/ReviveCoin"},
        {"AtTheTop", true, 2, 2, "Revive/ReviveGem"},
    };
    launch();
    play();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sdk::set_ads_fill(c.video_ready);
        gpm()->Restart(); // a new run asks for the revive video again
        gpm()->reviveCount = c.level;
        set_int("RevCoin", 1);
        set_int("RevGem", 1);
        run(4.5);
        crash();
        run(4.1);
        ASSERT_EQ(text("GameState"), "GG");
        EXPECT_EQ(gpm()->reviveCount, c.level_after);
        for (const char* o : {"Revive/ReviveVideo", "Revive/ReviveCoin", "Revive/ReviveGem"})
            EXPECT_EQ(shown(o), std::string(o) == c.offer) << o;
        EXPECT_EQ(value_int("RevCoin"), c.level_after == 1 ? 200 : 1);
        EXPECT_EQ(value_int("RevGem"), c.level_after == 2 ? 5 : 1);
    }
}

TEST_F(GamePlayTest, CoinReviveGoesOnWhereTheCarCrashedWithTheTrafficCleared) {
    launch(false); // no video: coins are offered
    play();
    run(4.5);
    ASSERT_GT(scene().find("Traffic")->child_count(), 0);
    crash();
    float crash_y = player()->position().y;
    run(4.1);
    ASSERT_TRUE(shown("Revive/ReviveCoin"));
    set_int("Coin", 500);
    gpm()->Revive();
    EXPECT_EQ(events("GG_Revive").back()["params"][0]["value"], "ReviveCoin");
    EXPECT_EQ(value_int("Coin"), 300);
    EXPECT_EQ(prefs_.get_int("Coin", -1), 300) << "written with saving";
    EXPECT_EQ(text("GameState"), "IG");
    EXPECT_EQ(gpm()->reviveCount, 1);
    run(1.0 / 60);
    EXPECT_EQ(scene().find("Traffic")->child_count(), 0);
    EXPECT_GT(player()->position().y, crash_y - 1);
    EXPECT_LT(player()->position().y, crash_y + 20);
    EXPECT_EQ(player()->position().x, 0);
    EXPECT_FALSE(pc()->isDirty);

    // Too few coins: the event, and nothing else.
    run(4.5);
    crash();
    run(4.1);
    ASSERT_TRUE(shown("Revive/ReviveCoin")) << "coins again after a coin revive";
    set_int("Coin", 150);
    size_t sent = events("GG_Revive").size();
    gpm()->Revive();
    EXPECT_EQ(events("GG_Revive").size(), sent + 1);
    EXPECT_EQ(value_int("Coin"), 150);
    EXPECT_EQ(text("GameState"), "GG");
}

// A revive costs exactly its price: one short is refused with nothing taken, the price itself leaves
// nothing, and the new balance is on the disk when the run goes on.
TEST_F(GamePlayTest, ARevivePaidWithExactlyItsPriceOrOneShort) {
    const struct {
        int revive_count; // 0: the coin offer comes next, 2: the gem offer
        const char* key;
        int balance;
        bool revived;
    } cases[] = {
        {0, "Coin", 199, false}, {0, "Coin", 200, true}, {2, "Gem", 4, false}, {2, "Gem", 5, true},
    };
    launch(false); // no video: coins, then gems, are offered
    play();
    run(4.5);
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.balance));
        gpm()->reviveCount = c.revive_count;
        crash();
        run(4.1);
        ASSERT_EQ(text("GameState"), "GG");
        GV::Set_Value(c.key, GV::Int(c.balance), true);
        ASSERT_TRUE(prefs_.commit());
        gpm()->Revive();
        EXPECT_EQ(text("GameState"), c.revived ? "IG" : "GG");
        EXPECT_EQ(value_int(c.key), c.revived ? 0 : c.balance);
        EXPECT_EQ(on_disk_int(c.key, -1), c.revived ? 0 : c.balance);
        if (!c.revived) gpm()->Restart();
        run(4.5);
    }
}

TEST_F(GamePlayTest, GemReviveAtTheTopLevelAndNoLevelBeyondIt) {
    launch();
    play();
    run(4.5);
    gpm()->reviveCount = 2;
    crash();
    run(4.1);
    ASSERT_TRUE(shown("Revive/ReviveGem"));
    set_int("Gem", 4);
    gpm()->Revive();
    EXPECT_EQ(text("GameState"), "GG");
    EXPECT_EQ(value_int("Gem"), 4);
    set_int("Gem", 12);
    gpm()->Revive();
    EXPECT_EQ(text("GameState"), "IG");
    EXPECT_EQ(value_int("Gem"), 7);
    EXPECT_EQ(prefs_.get_int("Gem", -1), 7) << "written with saving";
    EXPECT_EQ(events("GG_Revive").back()["params"][0]["value"], "ReviveGem");

    // A revive reward that comes in at the top level keeps it there: there is no offer above it.
    run(4.5);
    crash();
    run(4.1);
    ASSERT_EQ(text("GameState"), "GG");
    GameManager::onReviveReward();
    EXPECT_EQ(gpm()->reviveCount, 2);
    EXPECT_EQ(text("GameState"), "IG");
    run(4.5);
    crash();
    run(4.1);
    EXPECT_TRUE(shown("Revive/ReviveGem"));
}

TEST_F(GamePlayTest, VideoOfferSendsTheEventAndRevivesOnlyWhenTheRewardComes) {
    launch();
    play();
    run(4.5);
    crash();
    run(4.1);
    ASSERT_TRUE(shown("Revive/ReviveVideo"));
    gpm()->Revive();
    EXPECT_EQ(events("GG_Revive").back()["params"][0]["value"], "ReviveVideo");
    EXPECT_EQ(ads()["shows"].size(), 1u);
    run(1);
    EXPECT_EQ(text("GameState"), "GG") << "the video is still playing";
    EXPECT_EQ(gpm()->reviveCount, 0);
    run(2.5); // the video ends and pays "Review"
    EXPECT_EQ(text("GameState"), "IG");
    EXPECT_EQ(gpm()->reviveCount, 1);
}

// A revive must not meet what ended the run. A UI press lands between frames, so the traffic it clears
// has to be out of the world before the next physics step; the crash's timing (how far the car had
// sped up, which car it hit and how fast that one went) varies with the seed.
TEST_F(GamePlayTest, ReviveOfEveryKindNeverMeetsTheOldRunsTraffic) {
    struct Kind {
        const char* name;
        int level;
    };
    const Kind kinds[] = {{"Video", 0}, {"Coins", 1}, {"Gems", 2}};
    constexpr int kSeeds = 200;
    launch();
    set_int("Coin", kPrice);
    gpm()->OnSelectVehicle(0); // the Hatchback, the car that met its wreck most often
    run(1.0 / 60);
    gpm()->OnGamePlay();
    for (const Kind& k : kinds) {
        std::vector<int> crashed_again;
        for (int seed = 1; seed <= kSeeds; ++seed) {
            eng::Random::seed(static_cast<uint64_t>(seed));
            run(eng::Random::range(0.5f, 2.5f));
            // A slow traffic car ahead in the player's lane, set up as the traffic spawner does.
            eng::Object* hit = gpm()->Get_Vehicle(eng::Random::range(0, 16));
            eng::Vec3 p = player()->position();
            hit->set_position({p.x, p.y + eng::Random::range(6.0f, 14.0f), 0});
            hit->set_parent(scene().find("Traffic"), true);
            hit->add_component<AIController>();
            hit->get_component<Car>()->topSpeed *= eng::Random::range(0.2f, 0.6f);
            for (int i = 0; i < 900 && !pc()->isDirty; ++i) run(1.0 / 60);
            ASSERT_TRUE(pc()->isDirty) << k.name << " seed " << seed << ": no crash";
            gpm()->reviveCount = k.level;
            run(4.1);
            ASSERT_EQ(text("GameState"), "GG") << k.name << " seed " << seed;
            ASSERT_TRUE(shown(k.level == 0 ? "Revive/ReviveVideo" : k.level == 1 ? "Revive/ReviveCoin" : "Revive/ReviveGem"))
                << k.name << " seed " << seed;
            set_int("Coin", 1000);
            set_int("Gem", 100);
            gpm()->Revive(); // as a press does: between frames
            for (int i = 0; i < 600 && text("GameState") != "IG"; ++i) run(1.0 / 60); // the video plays first
            ASSERT_EQ(text("GameState"), "IG") << k.name << " seed " << seed << ": no revive";
            run(0.5);
            if (pc()->isDirty) {
                crashed_again.push_back(seed);
                run(4.1); // the next seed starts from a fresh run
                gpm()->Restart();
            }
        }
        EXPECT_TRUE(crashed_again.empty()) << k.name << ": the revived car crashed again with seeds "
                                           << testing::PrintToString(crashed_again);
    }
}

TEST_F(GamePlayTest, RestartStartsANewRunFromTheOrigin) {
    launch(false);
    play();
    run(4.5);
    crash();
    run(4.1);
    ASSERT_EQ(gpm()->reviveCount, 1);
    scene().find("First")->set_active(false);
    float duration = gpm()->endingTime - gpm()->startingTime;
    float distance = player()->position().y;
    gpm()->Restart();
    auto report = events("GG_Restart");
    ASSERT_EQ(report.size(), 1u);
    EXPECT_NEAR(report[0]["params"][0]["value"].get<double>(), duration, 1e-4);
    EXPECT_NEAR(report[0]["params"][1]["value"].get<double>(), distance, 1e-3);
    EXPECT_EQ(report[0]["params"][2]["value"], 0);
    EXPECT_EQ(gpm()->reviveCount, 0);
    EXPECT_TRUE(shown("First"));
    EXPECT_EQ(text("GameState"), "IG");
    run(2.0 / 60);
    // From the origin, although the controller's reset had asked the body to stay where it crashed; and
    // the old run's traffic is gone with it.
    EXPECT_LT(player()->position().y, 2);
    EXPECT_EQ(scene().find("Traffic")->child_count(), 0);
}

// Restart and quit show an interstitial only once more than 300 s of scaled time have passed.
TEST_F(GamePlayTest, InterstitialOnlyAfterThreeHundredSeconds) {
    struct Case {
        float time;
        size_t shows;
    };
    const Case cases[] = {{299.9f, 0}, {300.0f, 0}, {300.1f, 1}};
    launch();
    play();
    for (bool quit : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (quit ? "quit" : "restart") << " at " << c.time);
            if (quit) gpm()->OnGamePlay();
            run(1.5); // the interstitial asked for at the run start has loaded
            size_t before = ads()["shows"].size();
            scene().time().time = c.time;
            if (quit) gpm()->OnQuit();
            else gpm()->Restart();
            EXPECT_EQ(ads()["shows"].size() - before, c.shows);
        }
    }
}

TEST_F(GamePlayTest, QuitReturnsToTheMenuWhereTheRoadDrifts) {
    launch();
    play();
    run(4.5);
    crash();
    run(4.1);
    gpm()->UpdateThemePos(0);
    gpm()->OnQuit();
    EXPECT_EQ(text("GameState"), "MM");
    EXPECT_EQ(events("GG_Restart").size(), 1u);
    EXPECT_FALSE(GamePlayManager::isPlaying);
    EXPECT_FALSE(gpm()->follower->follow);
    EXPECT_FALSE(player()->active_self());
    EXPECT_FALSE(pc()->enabled());
    EXPECT_FALSE(spawner(scene(), "A")->canSpawn);
    EXPECT_FALSE(spawner(scene(), "B")->canSpawn);
    EXPECT_EQ(theme_y(scene(), 0), 40);
    run(1.0 / 60);
    EXPECT_EQ(scene().find("Traffic")->child_count(), 0);
    float y = gpm()->follower->object()->position().y;
    run(1);
    EXPECT_NEAR(gpm()->follower->object()->position().y - y, 2, 0.05);
}

TEST_F(GamePlayTest, ThemesComeRoundLoopAfterLoop) {
    launch();
    play();
    EXPECT_EQ(theme_y(scene(), 1), 904);
    for (int k = 1; k <= 3; ++k) {
        gpm()->UpdateThemePos(1);
        EXPECT_EQ(theme_y(scene(), 1), 904 + k * 2593.0f) << "call " << k;
    }
    gpm()->UpdateThemePos(7);
    EXPECT_EQ(eng::Log::count("UpdateThemePos: no theme 7"), 1);
    gpm()->OnGamePlay(); // a run start from the origin starts them over
    EXPECT_EQ(theme_y(scene(), 1), 904);

    // A run that starts far up the road (a revive) finds every theme on the loop that ends ahead of it.
    gpm()->OnQuit();
    gpm()->follower->object()->set_position({0, 5000, 0});
    gpm()->OnGamePlay();
    EXPECT_EQ(theme_y(scene(), 0), 40 + 2 * 2593.0f);
    EXPECT_EQ(theme_y(scene(), 1), 904 + 2 * 2593.0f);
    EXPECT_EQ(theme_y(scene(), 2), 1768 + 2593.0f); // under the player: 4361 to 5226
    gpm()->UpdateThemePos(2);
    EXPECT_EQ(theme_y(scene(), 2), 1768 + 2 * 2593.0f);
}

TEST_F(GamePlayTest, MusicBlendsForwardAtBlendSpeedAndJumpsBack) {
    launch();
    eng::AudioSequenceRef music = gpm()->bgBlender->at(0);
    music.set_time_position(0);
    gpm()->BG_BlendTime(40);
    run(1);
    EXPECT_NEAR(music.time_position(), 20, 0.5);
    run(1.5);
    EXPECT_GE(music.time_position(), 40);
    EXPECT_LT(music.time_position(), 41);
    gpm()->BG_BlendTime(5);
    EXPECT_NEAR(music.time_position(), 5, 1e-4) << "already past: at once";
}

TEST_F(GamePlayTest, ForwardersReachTheControllerOfTheMoment) {
    launch();
    gpm()->OnSelectVehicle(8);
    gpm()->X_Switch_Lane(1);
    EXPECT_EQ(pc()->targetLane, 1);
    EXPECT_TRUE(pc()->laneSwitching);
    gpm()->X_OnSwipe({-80, 3}, 80);
    EXPECT_EQ(pc()->targetLane, 0);
    gpm()->X_Set_Boost(1);
    EXPECT_EQ(pc()->bst, 1);
    set_int("Coin", kPrice);
    gpm()->OnSelectVehicle(3);
    PlayerController* fresh = pc();
    gpm()->X_Set_Lane(-1);
    gpm()->X_Set_Throttle(0.7f);
    gpm()->X_Set_Breaks(0.3f);
    EXPECT_EQ(fresh->targetLane, -1);
    EXPECT_EQ(fresh->acc, 0.7f);
    EXPECT_EQ(fresh->car->breaks, 0.3f);
    EXPECT_EQ(fresh->bst, 0) << "a new controller starts from its defaults";
    gpm()->X_Set_Steer(0.5f);
    EXPECT_EQ(fresh->str, 0.5f);
}

// Driving reaches the managers only through the hooks they install: while they live a crash is reported
// and a traffic spot gets its car; once they are gone the hooks are gone with them (a spawner then logs
// that no manager copies its cars, and places none).
TEST_F(GamePlayTest, TheHooksDrivingCallsGoWithTheManagersThatInstalledThem) {
    launch();
    ASSERT_TRUE(PlayerController::crashReport);
    ASSERT_TRUE(TrafficSpawner::vehicleSource);
    size_t seen = sdk::analytics::events().size();
    PlayerController::crashReport("Player->Car2", 321.5f, 17.25f, -1);
    auto events = sdk::analytics::events();
    ASSERT_EQ(events.size(), seen + 1);
    EXPECT_EQ(events.back()["name"], "IG_Explode");
    eng::Object* car = TrafficSpawner::vehicleSource(8);
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(car->name(), vehicles_name(8));

    scene().destroy(scene().find("Managers"));
    run(1.0 / 60);
    EXPECT_FALSE(PlayerController::crashReport);
    EXPECT_FALSE(TrafficSpawner::vehicleSource);
    eng::Object* road = scene().create_object("Road");
    auto* spawn = road->add_component<TrafficSpawner>();
    spawn->tSpots.resize(1);
    spawn->tSpots[0].reference = {8};
    eng::Log::clear();
    run(1.0 / 60);
    bool said = false;
    for (auto& l : eng::Log::lines())
        said = said || l.text.find("TrafficSpawner: no gameplay manager to copy vehicles from") != std::string::npos;
    EXPECT_TRUE(said);
    EXPECT_EQ(scene().find("Road"), nullptr) << "the spawner removes itself either way";
}

} // namespace
} // namespace gameplay_test
