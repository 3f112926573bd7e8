// The application manager against a real preference store and the SDK stand-ins on the virtual clock:
// first and later starts, commits, leaving the game, banners, rewards and sign-in carried out on the
// main thread, and the analytics events exactly as the analytics sink receives them.
#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/scene.h"
#include "engine/settings.h"
#include "flow/GameManager.h"
#include "scene_utils/Util_FPS.h"
#include "sdk/analytics.h"
#include "sdk/sdk.h"
#include "services/Util_AdMob.h"
#include "services/Util_FirebaseAnalytics.h"
#include "services/Util_GooglePlayServices.h"
#include "values/Util_GlobalValues.h"

#include "game_session_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

using nlohmann::json;
using GV = Util_GlobalValues;

class GameManagerTest : public GameSessionTest {
protected:
    void SetUp() override {
        GameSessionTest::SetUp();
        sdk_.analytics.dependency_check_seconds = 0.5;
        sdk_.games.signin_seconds = 1.0;
    }

    // Starts the stand-ins and a scene holding the manager, as the game does; its creation step has run.
    GameManager* launch() {
        // A braced list of string-keyed pairs turns into a JSON object, so the lists of components
        // and children are spelled out with json::array.
        json game = {{"name", "Game"}, {"components", json::array({{{"type", "GameManager"}}})}};
        json doc = {{"objects", json::array({{{"name", "Managers"}, {"children", json::array({game})}}})}};
        load_scene(doc, "game_manager.json");
        return GameManager::inst;
    }
    // The next application start: the scene goes, the store commits, the process-wide store is new.
    GameManager* relaunch() {
        // The order matters: scene and SDK go first, the store finishes saving while the
        // preferences are still open, and the same directory is then opened again. Resetting the
        // value store afterwards means that what the next start shows comes from disk and not from
        // memory.
        scene_.reset(); // may be gone already
        sdk::shutdown();
        GV::Save_Finish();
        prefs_.close();
        // An ASSERT cannot stand here, because it returns without a value and this function
        // returns a pointer.
        EXPECT_TRUE(prefs_.open((dir_ / "prefs").string()));
        GV::Reset_For_Tests();
        // Log counts taken after a relaunch therefore cover the new start alone.
        eng::Log::clear();
        return launch();
    }
    static std::string text(const char* key) { return GV::To_Text(GV::Get_Value(key)); }
    // The result is dereferenced unchecked, so the manager must already have put an integer under
    // the coin key, which launch() sees to.
    static int coins() { return *GV::As_Int(GV::Get_Value(GameManager::GV_COIN)); }
    // Writes the state straight into the store, so a test can be at game over without playing a
    // run.
    static void set_state(const char* state) { GV::Set_Value(GameManager::GV_GAMESTATE, GV::Text(state), false); }
    // Records on which thread, and how often, an entry's change event fires.
    struct Watch {
        int changes = 0;
        // Until the event fires this is the id of no thread, so comparing it with the current
        // thread also fails when nothing was delivered.
        std::thread::id thread;
    };
    std::shared_ptr<Watch> watch(const char* key) {
        // The callback holds its own share of the counter, so the counter stays valid for as long
        // as either the test or the action keeps it.
        auto w = std::make_shared<Watch>();
        actions_.push_back(eng::make_action<GValue>([w](GValue) {
            ++w->changes;
            w->thread = std::this_thread::get_id();
        }));
        // Adding the listener must not count as a change itself: the failed sign-in below expects
        // exactly 0.
        GV::Add_Listener(key, actions_.back(), false);
        return w;
    }
    // A snapshot: call it again after each step, since an earlier result does not follow later
    // changes.
    json dump() { return sdk::dump_state(); }

    std::vector<eng::SceneAction<GValue>> actions_;
};

// ---- Start-up, commits, leaving ---------------------------------------------------------------

TEST_F(GameManagerTest, FirstStartWritesTheDefaultsAndLaterStartsKeepOnlyTheLoadedKeys) {
    GameManager* gm = launch();
    ASSERT_NE(gm, nullptr);
    EXPECT_EQ(scene_->time().target_frame_rate, 60);
    EXPECT_EQ(dump()["ads"]["app_id"], GameManager::ADMOB_APPID());
    EXPECT_EQ(Util_AdMob::testDeviceID, GameManager::TEST_DEVICE_ID());
    EXPECT_EQ(dump()["analytics"]["checks"].size(), 1u);

    const char* loaded[] = {"Controls", "BestScore", "Coin", "Gem", "CarOwn"};
    for (const char* key : loaded) {
        // On an empty store each loaded key is missed once, and its default is then written back,
        // which has_key confirms. The spelling has to match the logged text letter for letter.
        EXPECT_EQ(eng::Log::count(std::string("Requested Key is not avaiable in Database ") + key), 1u) << key;
        EXPECT_TRUE(prefs_.has_key(key)) << key;
    }
    // Five keys, five lines: the first start logs nothing besides the misses.
    EXPECT_EQ(eng::Log::lines().size(), 5u);

    // Whatever the last run left, only the loaded keys come back.
    prefs_.set_string("PlayService", "CN");
    prefs_.set_string("GameState", "GG");
    prefs_.set_float("Score", 12.5f);
    prefs_.set_int("RevCoin", 1);
    prefs_.set_int("RevGem", 1);
    prefs_.set_string("Controls", "T");
    prefs_.set_float("BestScore", 42.5f);
    prefs_.set_int("Coin", 77);
    prefs_.set_int("Gem", 3);
    prefs_.set_string("CarOwn", "1000000010000000");
    // The first column is the text after the first start, the second after the relaunch. Coin goes
    // from its default 500 to the stored 77, while Score falls back to 0 although 12.5 was left in
    // the store.
    const struct {
        const char* key;
        const char* first;
        const char* second;
    } cases[] = {
        {"PlayService", "DC", "DC"}, {"Controls", "S", "T"},     {"GameState", "MM", "MM"},
        {"BestScore", "0", "42.5"},  {"Score", "0", "0"},        {"Coin", "500", "77"},
        {"Gem", "10", "3"},          {"RevCoin", "200", "200"},  {"RevGem", "5", "5"},
        {"CarOwn", "0000000010000000", "1000000010000000"},
    };
    // The preferences already hold the new values here, so this also shows that the running store
    // does not pick up such edits before the next start.
    for (auto& c : cases) EXPECT_EQ(text(c.key), c.first) << c.key;
    relaunch();
    for (auto& c : cases) EXPECT_EQ(text(c.key), c.second) << c.key;
    EXPECT_EQ(eng::Log::count("Requested Key is not avaiable in Database Coin"), 0u);
}

TEST_F(GameManagerTest, EveryPauseResumeFocusChangeAndQuitCommits) {
    launch();
    run(0.1);
    const struct {
        const char* what;
        std::function<void(eng::Scene&)> notify;
    } cases[] = {
        {"pause", [](eng::Scene& s) { s.application_pause(true); }},
        {"resume", [](eng::Scene& s) { s.application_pause(false); }},
        {"focus lost", [](eng::Scene& s) { s.application_focus(false); }},
        {"focus gained", [](eng::Scene& s) { s.application_focus(true); }},
        {"quit", [](eng::Scene& s) { s.application_quit(); }},
    };
    // The number grows with each case, so a value committed by an earlier notification cannot pass
    // for this one.
    int probe = 0;
    for (auto& c : cases) {
        prefs_.set_int("probe", ++probe);
        c.notify(*scene_);
        // Nothing may be left waiting, and the loop below then looks for the value itself among
        // the committed entries.
        EXPECT_EQ(prefs_.pending_count(), 0u) << c.what;
        bool committed = false;
        for (auto& e : prefs_.committed_entries())
            if (e.key == "probe") committed = e.i == probe;
        EXPECT_TRUE(committed) << c.what;
    }
}

TEST_F(GameManagerTest, ExitGameReportsTheStayWhenAnalyticsIsReadyAndQuitsEitherWay) {
    for (bool ready : {false, true}) {
        SCOPED_TRACE(ready ? "analytics ready" : "analytics not ready yet");
        // The first pass stops at 0.1 s, before the 0.5 s analytics check is over; the second
        // starts afresh and runs well past it.
        GameManager* gm = ready ? relaunch() : launch();
        scene_->time().time_scale = 0.5f; // the stay is scaled time
        run(ready ? 2.0 : 0.1);
        ASSERT_EQ(Util_FirebaseAnalytics::isReady.load(), ready);
        gm->Exit_Game();
        EXPECT_TRUE(scene_->time().quit_requested);
        auto events = sdk::analytics::events();
        if (!ready) {
            EXPECT_TRUE(events.empty());
            continue;
        }
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0]["name"], "MM_Exit");
        // The expected stay is read from the same clock the manager uses, so the comparison can be
        // exact. The check against 1.0 below pins the figure independently: 2.0 s at half speed
        // make 1.0 s of scaled time.
        json want = json::array({{{"name", "Method"}, {"type", "string"}, {"value", "Btn_Quit"}},
                                 {{"name", "Stay"}, {"type", "double"}, {"value", double{scene_->time().time}}}});
        EXPECT_EQ(events[0]["params"], want);
        EXPECT_NEAR(events[0]["params"][1]["value"].get<double>(), 1.0, 1e-3);
    }
}

// ---- Ads, rewards, game services -------------------------------------------------------------

TEST_F(GameManagerTest, ShowingABannerReplacesTheHeldOneAndClosingTwiceLogs) {
    GameManager* gm = launch();
    gm->Show_AD_Banner();
    // Keeping the first banner in a variable lets its destruction be checked once the manager
    // holds another.
    auto first = gm->topBnr;
    gm->Show_AD_Banner();
    ASSERT_TRUE(first && gm->topBnr);
    EXPECT_TRUE(first->is_destroyed());
    EXPECT_FALSE(gm->topBnr->is_destroyed());
    EXPECT_NE(first, gm->topBnr);
    auto requests = dump()["ads"]["requests"];
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1]["unit"], GameManager::ADMOB_BANER());
    EXPECT_EQ(requests[1]["test_devices"], json::array({GameManager::TEST_DEVICE_ID()}));
    EXPECT_EQ(gm->topBnr->position(), sdk::ads::AdPosition::Top);

    // Held for the same reason: closing clears the manager's own pointer.
    auto second = gm->topBnr;
    eng::Log::clear();
    gm->Close_AD_Banner();
    EXPECT_TRUE(second->is_destroyed());
    EXPECT_EQ(gm->topBnr, nullptr);
    EXPECT_TRUE(eng::Log::lines().empty());
    gm->Close_AD_Banner();
    ASSERT_EQ(eng::Log::lines().size(), 1u);
    EXPECT_EQ(eng::Log::lines()[0].level, eng::LogLevel::Error);
    EXPECT_EQ(eng::Log::lines()[0].text, "Close : Banner not Found");
}

TEST_F(GameManagerTest, RewardsByTypeAndGameState) {
    GameManager* gm = launch();
    int revives = 0;
    GameManager::onReviveReward = [&] { ++revives; };
    // Types are matched with regard to case, so "review" and "REWARD" earn nothing, and neither
    // does an unknown type.
    const struct {
        const char* type;
        const char* state;
        int coins_added;
        int revived;
    } cases[] = {
        {"Reward", "MM", 30, 0},  {"Reward", "GG", 30, 0},  {"Review", "GG", 0, 1},
        {"review", "GG", 0, 0},   {"REWARD", "MM", 0, 0},   {"coins", "MM", 0, 0},
        // Outside game over there is no run to revive: the video was the menu's coin video.
        {"Review", "MM", 30, 0},  {"Review", "IG", 30, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " in " + c.state);
        set_state(c.state);
        int before = coins();
        revives = 0;
        // The amount passed is 7, yet a paying case adds 30: the sum does not come from the
        // reward's amount.
        gm->OnRewareded(c.type, 7.0);
        EXPECT_EQ(coins(), before + c.coins_added);
        EXPECT_EQ(on_disk_int("Coin", -1), coins()) << "the balance is committed at once";
        EXPECT_EQ(revives, c.revived);
    }
    // A balance near the top of its range stops there rather than wrapping round to a debt.
    set_state("MM");
    for (int before : {INT32_MAX - 30, INT32_MAX - 29, INT32_MAX}) { // reaching the top, one past it, at it
        SCOPED_TRACE(before);
        GV::Set_Value(GameManager::GV_COIN, GV::Int(before), true);
        gm->OnRewareded("Reward", 7.0);
        // Adding 30 to 2147483617 gives exactly 2147483647, the largest int32; from 2147483618 it
        // would be one too many, and the balance stays at the top.
        EXPECT_EQ(coins(), INT32_MAX);
        EXPECT_EQ(on_disk_int("Coin", -1), INT32_MAX);
    }
    // A game over without a gameplay manager to revive.
    GameManager::onReviveReward = nullptr;
    set_state("GG");
    eng::Log::clear();
    int before = coins();
    gm->OnRewareded("Review", 1);
    EXPECT_EQ(coins(), before);
    EXPECT_EQ(eng::Log::count("OnRewareded : GamePlayManager not Found"), 1u);
}

TEST_F(GameManagerTest, AWatchedVideoPaysOnTheMainThreadAndSurvivesARestart) {
    GameManager* gm = launch();
    run(0.1); // first frame: the handler is subscribed
    // Subscribed before the video is loaded, so every coin change from here on is counted.
    auto coin = watch(GameManager::GV_COIN);
    gm->Load_AD_Reward();
    run(1.1);
    ASSERT_TRUE(Util_AdMob::Can_Show_RewardAd());
    gm->Show_AD_Reward();
    run(3.1);
    // One video, one change, delivered on the thread that runs the frames: 500 coins and 30 more
    // make 530.
    EXPECT_EQ(coin->changes, 1);
    EXPECT_EQ(coin->thread, std::this_thread::get_id());
    EXPECT_EQ(coins(), 530);
    auto rewards = dump()["ads"]["rewards"];
    ASSERT_EQ(rewards.size(), 1u);
    EXPECT_EQ(rewards[0]["unit"], GameManager::ADMOB_REWRD());
    relaunch();
    EXPECT_EQ(coins(), 530);
}

TEST_F(GameManagerTest, ARevivingVideoAtGameOverReachesTheGameplayHookOnTheMainThread) {
    GameManager* gm = launch();
    run(0.1);
    std::thread::id hook_thread;
    int revives = 0;
    GameManager::onReviveReward = [&] {
        ++revives;
        hook_thread = std::this_thread::get_id();
    };
    // The state has to be game over by the time the reward arrives; in the menu the same video
    // would pay coins instead.
    set_state("GG");
    gm->Load_AD_Revive();
    run(1.1);
    gm->Show_AD_Reward();
    run(3.1);
    EXPECT_EQ(revives, 1);
    EXPECT_EQ(hook_thread, std::this_thread::get_id());
    // The starting 500 are untouched: a revive is not paid in coins as well.
    EXPECT_EQ(coins(), 500);
}

TEST_F(GameManagerTest, ARewardArrivingAfterTheManagerOrItsSceneIsGoneIsDropped) {
    for (bool whole_scene : {false, true}) {
        SCOPED_TRACE(whole_scene ? "the scene went" : "the manager went");
        GameManager* gm = whole_scene ? relaunch() : launch();
        run(0.1);
        gm->Load_AD_Reward();
        run(1.1);
        gm->Show_AD_Reward();
        // Read before the scene goes, because its clock goes with it. advance_all takes a point in
        // time and not a length, hence now + 3.1.
        double now = scene_->time().unscaled_time;
        if (whole_scene) {
            scene_.reset();
            sdk::advance_all(now + 3.1); // the SDK pays into a scene that is no more
        } else {
            // Here the scene lives on and run() still works, but the object that would take the
            // reward is gone before the video ends.
            scene_->destroy(gm->object());
            run(3.1);
        }
        EXPECT_EQ(dump()["ads"]["rewards"].size(), 1u) << "the SDK paid";
        // The value store belongs to the process, so the balance can be read even with no scene
        // left.
        EXPECT_EQ(coins(), 500);
    }
}

TEST_F(GameManagerTest, SignInMarksTheServiceConnectedOnceOnTheMainThread) {
    for (bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "sign-in succeeds" : "sign-in fails");
        // Set before the start, since the sign-in attempt begins by itself during the run.
        sdk_.games.signin_ok = ok;
        if (scene_) relaunch();
        else launch();
        auto play = watch(GameManager::GV_PLAYSERV);
        run(3.0);
        EXPECT_TRUE(Util_GooglePlayServices::isAuthAttemped);
        EXPECT_EQ(Util_GooglePlayServices::isConnected.load(), ok);
        // The failing pass follows a successful one, yet reads "DC": the connected mark is not
        // carried over a restart.
        EXPECT_EQ(text(GameManager::GV_PLAYSERV), ok ? "CN" : "DC");
        EXPECT_EQ(play->changes, ok ? 1 : 0);
        if (ok) {
            EXPECT_EQ(play->thread, std::this_thread::get_id());
        }
        EXPECT_EQ(dump()["games"]["signed_in"], ok);
    }
}

TEST_F(GameManagerTest, ScreensAndTheLeaderboardEventGoToTheServices) {
    GameManager* gm = launch();
    run(0.2); // analytics not ready yet, sign-in pending
    // Sign-in is still pending, so the call logs the refusal text, and yet its screen is the first
    // of the two listed at the end.
    gm->Show_AchievementUI();
    EXPECT_EQ(eng::Log::count("Gameplay Service not Connected"), 1u);
    run(2.0);
    gm->Show_LeaderBoardUI();
    auto events = sdk::analytics::events();
    // The one event belongs to the leaderboard; the achievements call adds none.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["name"], "MM_Leaderboard");
    EXPECT_EQ(events[0]["params"], json::array());
    auto screens = dump()["games"]["screens"];
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0]["screen"], "achievements");
    EXPECT_EQ(screens[1]["id"], GameManager::LEADERBOARD_ID());
}

// ---- Analytics events ------------------------------------------------------------------------

TEST_F(GameManagerTest, EveryEventReachesTheSinkWithItsNamesTypesAndOrder) {
    GameManager* gm = launch();
    run(1.0);
    ASSERT_TRUE(Util_FirebaseAnalytics::isReady.load());
    // SendEvent_Controls takes no argument and reports the stored setting, so the "T" expected
    // below has to be put there first.
    GV::Set_Value(GameManager::GV_CNTRLS, GV::Text("T"), false);
    // The frame rate is a process-wide static that the test event reports; it is put back at the
    // end for the tests that follow.
    int fps = Util_FPS::curFPS;
    Util_FPS::curFPS = 57;
    // JSON numbers compare by value, so 57 equals 57.0; the separate type text is what tells an
    // int parameter from a double.
    auto p = [](const char* name, const char* type, json value) {
        return json{{"name", name}, {"type", type}, {"value", value}};
    };
    // The fractions are quarters and halves, which a float holds exactly, so they still compare
    // equal once widened to double.
    const struct {
        std::function<void()> send;
        const char* name;
        json params;
    } cases[] = {
        {[&] { gm->SendEvent_Exit("Btn_Quit", 12.25f); }, "MM_Exit",
         json::array({p("Method", "string", "Btn_Quit"), p("Stay", "double", 12.25)})},
        {[&] { gm->SendEvent_LeaderBoard(); }, "MM_Leaderboard", json::array()},
        {[&] { gm->SendEvent_SelectedCar("Vehicle03"); }, "MM_SelectCar",
         json::array({p("Vehicle", "string", "Vehicle03")})},
        {[&] { gm->SendEvent_Music(true); }, "MM_SETTINGS", json::array({p("MUSIC", "string", "On")})},
        {[&] { gm->SendEvent_Music(false); }, "MM_SETTINGS", json::array({p("MUSIC", "string", "Off")})},
        {[&] { gm->SendEvent_Controls(); }, "MM_SETTINGS", json::array({p("CNTRLS", "string", "T")})},
        {[&] { gm->SendEvent_AboutGame(); }, "MM_AboutGame", json::array()},
        {[&] { gm->SendEvent_Pickup("Gem"); }, "IG_Pickup", json::array({p("Name", "string", "Gem")})},
        {[&] { gm->SendEvent_Explode("Player->Car2", 321.5f, 17.25f, -2); }, "IG_Explode",
         json::array({p("Collision", "string", "Player->Car2"), p("Distance", "double", 321.5),
                      p("Speed", "double", 17.25), p("Lane", "int", -2)})},
        {[&] { gm->SendEvent_Depleted("Vehicle01", 88.5f, 30.75f); }, "IG_Depleted",
         json::array({p("Vehicle", "string", "Vehicle01"), p("Distance", "double", 88.5), p("Time", "double", 30.75)})},
        {[&] { gm->SendEvent_Revive("Revive_Coin"); }, "GG_Revive",
         json::array({p("Method", "string", "Revive_Coin")})},
        {[&] { gm->SendEvent_Restart(45.5f, 900.25f, -200); }, "GG_Restart",
         json::array({p("Duration", "double", 45.5), p("Distance", "double", 900.25), p("Collection", "int", -200)})},
        {[&] { gm->Send_TestEvent(); }, "Test_Event", json::array({p("FPS", "int", 57)})},
    };
    size_t seen = sdk::analytics::events().size();
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.send();
        auto events = sdk::analytics::events();
        // A fatal check, because events.back() on an empty list would be undefined.
        ASSERT_EQ(events.size(), seen + 1) << "one event per send";
        seen = events.size();
        EXPECT_EQ(events.back()["name"], c.name);
        // Whole arrays are compared, so a parameter that is missing, added or out of order fails
        // the case.
        EXPECT_EQ(events.back()["params"], c.params);
    }
    Util_FPS::curFPS = fps;
}

} // namespace
