// Tests for the ads, analytics and game-services wrappers against the local SDK stand-ins: defaults
// and test mode, the exact log lines, what reaches the SDKs, rewards and sign-in results arriving on
// the SDK threads.
#include "engine/log.h"
#include "sdk/ads.h"
#include "sdk/analytics.h"
#include "sdk/games.h"
#include "sdk/sdk.h"
#include "services/Util_AdMob.h"
#include "services/Util_FirebaseAnalytics.h"
#include "services/Util_GooglePlayServices.h"

#include "process_state.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

class WrapperTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so it needs a writable buffer, and dir_ may only
        // be set from tmpl after the call.
        std::string tmpl = (fs::temp_directory_path() / "services-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        eng::Log::set_console(false);
        eng::Log::clear();
        // The wrappers are process-wide statics; every test starts them as a fresh process would.
        reset_process_state();
        // Equal bounds leave no spread in the load time, and a fill rate of 1 makes loads succeed,
        // so a request made at time t is loaded at exactly t + 1. The waits in the ad tests are
        // worked out from this.
        settings_.ads.load_seconds_min = settings_.ads.load_seconds_max = 1.0;
        settings_.ads.fill_rate = 1.0;
    }
    void TearDown() override {
        sdk::shutdown();
        reset_process_state();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Settings are passed on here, so a test has to change settings_ before this call. Tests that
    // loop over cases call it once per row, which is why it also sets the running clock back.
    void start() {
        now_ = 0; // a started stand-in's clock begins at 0
        ASSERT_TRUE(sdk::start(settings_, dir_.string()));
    }
    // Moves virtual time on by `dt` and lets the SDK threads deliver what is due.
    void wait(double dt) { sdk::advance_all(now_ += dt); }
    // Each call takes a fresh dump and returns a copy, so a json value kept in a test does not
    // follow later changes in the SDK.
    json ads() { return sdk::dump_state()["ads"]; }
    json games() { return sdk::dump_state()["games"]; }
    // The texts logged so far, in order, with their level.
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        // An entry comes out as level name, colon and text, for example "info: HandleAdLoaded
        // event received". Comparing the whole vector therefore checks level, wording, order and
        // the absence of extra lines at once.
        for (auto& l : eng::Log::lines())
            out.push_back(std::string(eng::log_level_name(l.level)) + ": " + l.text);
        return out;
    }

    fs::path dir_;
    sdk::Settings settings_;
    // Running total of the waits, since advance_all is given a point in time and not a step: two
    // calls of wait(0.5) pass 0.5 and then 1.0.
    double now_ = 0;
};

// ---- Ads -------------------------------------------------------------------------------------

TEST_F(WrapperTest, InitializeAndTestModeFallBackToTheirDefaults) {
    start();
    struct Case {
        std::string app, device, expect_app, expect_device;
    };
    const Case cases[] = {
        {"", "", sdk::ads::kSampleAppId, "SIMULATOR"},
        {"app-prod-1", "0123456789ABCDEF0123456789ABCDEF", "app-prod-1", "0123456789ABCDEF0123456789ABCDEF"}};
    // Both rows run against the same started SDK, so the second one also shows that a later
    // Initialize replaces the app id and a later EnableTestMode replaces the device.
    for (const Case& c : cases) {
        Util_AdMob::Initialize(c.app);
        Util_AdMob::EnableTestMode(c.device);
        EXPECT_EQ(ads()["app_id"], c.expect_app);
        EXPECT_TRUE(Util_AdMob::testModeEnabled);
        EXPECT_EQ(Util_AdMob::testDeviceID, c.expect_device);
    }
}

TEST_F(WrapperTest, TestModeAddsTheDeviceToLaterRequestsAndKeepsTheCallersUnit) {
    start();
    // Requested before test mode goes on. Its entry must still show no test devices at the end,
    // although test mode is enabled before this banner has loaded.
    auto before = Util_AdMob::Request_Banner(sdk::ads::AdPosition::Bottom, sdk::ads::AdSize::large_banner());
    Util_AdMob::EnableTestMode("DEVICE-1");
    auto banner =
        Util_AdMob::Request_Banner(sdk::ads::AdPosition::Top, sdk::ads::AdSize::banner(), "unit-prod-banner");
    EXPECT_EQ(Util_AdMob::lastReq_Banner, banner);
    EXPECT_EQ(banner->position(), sdk::ads::AdPosition::Top);
    EXPECT_EQ(banner->size().height, 50);
    // The dump lists requests in the order they were made: index 0 is the banner from before test
    // mode with the sample unit, index 1 the one with the caller's unit.
    auto requests = ads()["requests"];
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0]["unit"], sdk::ads::kSampleBannerUnitId);
    EXPECT_EQ(requests[0]["test_devices"], json::array());
    EXPECT_EQ(requests[1]["unit"], "unit-prod-banner");
    EXPECT_EQ(requests[1]["test_devices"], json::array({"DEVICE-1"}));
    // No virtual time passed between the two requests, so both are due at 1.0 and a single wait
    // brings both loaded lines.
    wait(1.0);
    EXPECT_EQ(eng::Log::count("HandleAdLoaded event received"), 2u);
}

TEST_F(WrapperTest, CloseBannerDestroysTheGivenOrLastBannerAndLogsWhenThereIsNone) {
    start();
    Util_AdMob::Close_Banner();
    EXPECT_EQ(lines(), std::vector<std::string>{"error: Unable to close Banner, No banner reference"});

    // Two live banners tell the two forms of Close_Banner apart: the first is closed by argument
    // while the second is still the last one requested, so the call without an argument must then
    // hit the second.
    auto first = Util_AdMob::Request_Banner(sdk::ads::AdPosition::Top, sdk::ads::AdSize::banner());
    auto second = Util_AdMob::Request_Banner(sdk::ads::AdPosition::Top, sdk::ads::AdSize::banner());
    Util_AdMob::Close_Banner(first);
    EXPECT_TRUE(first->is_destroyed());
    EXPECT_FALSE(second->is_destroyed());
    Util_AdMob::Close_Banner();
    EXPECT_TRUE(second->is_destroyed());
    EXPECT_EQ(Util_AdMob::lastReq_Banner, second) << "keeps its reference";
    // Two seconds is past the one-second load time of both banners, so a count of 0 means the
    // events were suppressed and not merely still pending.
    wait(2.0);
    EXPECT_EQ(eng::Log::count("HandleAdLoaded event received"), 0u) << "destroyed banners raise nothing";
}

TEST_F(WrapperTest, ShowIntertitialWorksOnTheLatestRequestOnly) {
    settings_.ads.interstitial_show_seconds = 4;
    start();
    EXPECT_FALSE(Util_AdMob::Show_Intertitial());
    EXPECT_EQ(lines(), std::vector<std::string>{
                           "warning: No Intertitial Request found, Unable to Show Intertitital."});

    // The first request is made at 0 and loads at 1.0; the second is made at 0.5 and loads at 1.5.
    // The check at 1.0 thus falls where an older ad is ready and the latest is not, and showing
    // must refuse instead of falling back to the older one.
    auto first = Util_AdMob::Request_Intertitial();
    wait(0.5);
    auto second = Util_AdMob::Request_Intertitial("unit-prod-inter");
    EXPECT_EQ(Util_AdMob::lastReq_Intertitial, second);
    eng::Log::clear();
    wait(0.5); // the first has loaded, the second has not
    ASSERT_TRUE(first->is_loaded());
    EXPECT_FALSE(Util_AdMob::Show_Intertitial());
    // The extra parentheses are needed because the preprocessor splits macro arguments at commas
    // inside braces. The one-element vectors in this file have no such comma and do without them.
    EXPECT_EQ(lines(), (std::vector<std::string>{"info: HandleAdLoaded event received",
                                                 "info: Intertitial is Not Loaded Yet."}));

    // The clock reaches 1.5 and the second ad loads. Clearing the log afterwards drops its loaded
    // line, so the next comparison holds just the opened and closed events of the show.
    wait(0.5);
    eng::Log::clear();
    EXPECT_TRUE(Util_AdMob::Show_Intertitial());
    wait(4.0);
    EXPECT_EQ(lines(), (std::vector<std::string>{"info: HandleAdOpened event received",
                                                 "info: HandleAdClosed event received"}));
    // A single entry, carrying the second request's unit, proves that the refused calls never
    // reached the SDK and that the first ad was not shown in place of the second.
    auto shows = ads()["shows"];
    ASSERT_EQ(shows.size(), 1u);
    EXPECT_EQ(shows[0]["unit"], "unit-prod-inter");
    EXPECT_FALSE(Util_AdMob::Show_Intertitial()) << "an interstitial shows once";
}

TEST_F(WrapperTest, RewardAdChecksBeforeAnyRequestAndWhileLoading) {
    start();
    // Showing and asking whether a show is possible go through the same check and log the same
    // warning, hence the two identical lines below.
    EXPECT_FALSE(Util_AdMob::Show_RewardAd());
    EXPECT_FALSE(Util_AdMob::Can_Show_RewardAd());
    EXPECT_EQ(lines(),
              (std::vector<std::string>{"warning: No Reward Ad Request found, Unable to Show Reward Ad.",
                                        "warning: No Reward Ad Request found, Unable to Show Reward Ad."}));
    EXPECT_TRUE(ads()["rewarded_video"].is_null()) << "the SDK object was not even taken";

    eng::Log::clear();
    // The request hands back the SDK's one shared object. Until the load is done both calls
    // refuse, each logging its own line, which gives the count of 2.
    EXPECT_EQ(Util_AdMob::Request_RewardAd(), sdk::ads::RewardBasedVideoAd::instance());
    EXPECT_FALSE(Util_AdMob::Can_Show_RewardAd());
    EXPECT_FALSE(Util_AdMob::Show_RewardAd());
    EXPECT_EQ(eng::Log::count("Reward Ad is Not Loaded Yet."), 2u);
    EXPECT_TRUE(ads()["shows"].empty());
    wait(1.0);
    EXPECT_TRUE(Util_AdMob::Can_Show_RewardAd());
}

TEST_F(WrapperTest, RewardReachesEachListenerOnceInOrderOnTheSdkThread) {
    // The reward is set up per ad unit, so it is the second request below, made with
    // "unit-revive", that decides what the listeners receive.
    settings_.ads.rewards = {{"unit-revive", {"Review", 1}}};
    settings_.ads.rewarded_show_seconds = 30;
    start();
    // The listeners run on an SDK thread while the vectors belong to the test's thread, so both
    // sides take this mutex.
    std::mutex m;
    std::vector<std::string> calls;
    std::vector<std::thread::id> threads;
    for (const char* who : {"first", "second"})
        Util_AdMob::onRewarded += [&, who](const std::string& type, double amt) {
            // The listener captures who by value because the loop variable is gone by the time the
            // reward arrives; everything else is captured by reference and outlives the show.
            std::lock_guard lock(m);
            calls.push_back(std::string(who) + " " + type + " " + std::to_string(amt));
            threads.push_back(std::this_thread::get_id());
        };

    Util_AdMob::Request_RewardAd();
    wait(1.0);
    Util_AdMob::Request_RewardAd("unit-revive"); // the same shared object: no second subscription
    wait(1.0);
    // One loaded line per load. Had the second request subscribed again, the second load would log
    // twice and the count would be 3; the reward would likewise reach the log twice.
    EXPECT_EQ(eng::Log::count("HandleAdLoaded event received"), 2u);
    eng::Log::clear();
    ASSERT_TRUE(Util_AdMob::Show_RewardAd());
    wait(30.0);
    EXPECT_EQ(lines(),
              (std::vector<std::string>{"info: HandleAdOpened event received",
                                        "info: HandleRewardBasedVideoStarted event received",
                                        "info: HandleRewardBasedVideoRewarded event received for 1 Review",
                                        "info: HandleAdClosed event received"}));
    std::lock_guard lock(m);
    // std::to_string writes six decimals, so the listeners' text has 1.000000 where the wrapper's
    // log line has a plain 1. Both come from the same amount.
    EXPECT_EQ(calls, (std::vector<std::string>{"first Review 1.000000", "second Review 1.000000"}));
    for (auto id : threads)
        EXPECT_NE(id, std::this_thread::get_id());
}

TEST_F(WrapperTest, RewardLogLineWritesTheAmountAsDecimalText) {
    struct Case {
        double amount;
        const char* line;
    };
    // The amounts rule out the simple ways of formatting: std::to_string would turn 10 into
    // 10.000000, and a default output stream would write 1e6 as 1e+06.
    const Case cases[] = {{10, "HandleRewardBasedVideoRewarded event received for 10 coins"},
                          {2.5, "HandleRewardBasedVideoRewarded event received for 2.5 coins"},
                          {0, "HandleRewardBasedVideoRewarded event received for 0 coins"},
                          {1e6, "HandleRewardBasedVideoRewarded event received for 1000000 coins"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The request below names no unit, so the reward is attached to the sample rewarded unit
        // that it falls back to.
        settings_.ads.rewards = {{sdk::ads::kSampleRewardedUnitId, {"coins", c.amount}}};
        start();
        // Every row starts the SDK anew, while the wrapper's static would carry the object of the
        // previous row across. Dropping it makes the request take the instance again.
        Util_AdMob::rewardedADsInst.reset();
        eng::Log::clear();
        Util_AdMob::Request_RewardAd(); // no listener: the reward is only logged
        wait(1.0);
        ASSERT_TRUE(Util_AdMob::Show_RewardAd());
        wait(settings_.ads.rewarded_show_seconds);
        EXPECT_EQ(eng::Log::count(c.line), 1u);
        // Ends this row's SDK before the next row starts one. After the last row TearDown calls
        // shutdown once more, so a repeated shutdown has to be harmless.
        sdk::shutdown();
    }
}

TEST_F(WrapperTest, FailedLoadLogsTheSdkMessage) {
    settings_.ads.fill_rate = 0;
    start();
    Util_AdMob::Request_RewardAd();
    wait(1.0);
    // The log is compared before Can_Show_RewardAd is called, because that check can add a line of
    // its own when no ad is loaded.
    EXPECT_EQ(lines(),
              std::vector<std::string>{"info: HandleFailedToReceiveAd event received with message: No fill"});
    EXPECT_FALSE(Util_AdMob::Can_Show_RewardAd());
}

// ---- Analytics -------------------------------------------------------------------------------

TEST_F(WrapperTest, AnalyticsDropsEventsUntilTheCheckSucceedsThenPassesThemUnchanged) {
    settings_.analytics.dependency_check_seconds = 0.4;
    start();
    Util_FirebaseAnalytics::Initialize();
    // These two events are sent before the dependency check has finished and must be lost, not
    // queued: only the six sent later may turn up in the count further down.
    Util_FirebaseAnalytics::LogEvent("MM_Leaderboard");
    Util_FirebaseAnalytics::LogEvent("Test_Event", "FPS", int32_t{60});
    wait(0.3);
    EXPECT_FALSE(Util_FirebaseAnalytics::isReady);
    EXPECT_TRUE(sdk::analytics::events().empty());
    EXPECT_TRUE(lines().empty());

    // 0.3 + 0.1 brings the clock to the 0.4 seconds the check takes, so readiness flips at the due
    // time itself and not some time after it.
    wait(0.1);
    EXPECT_TRUE(Util_FirebaseAnalytics::isReady);
    EXPECT_EQ(Util_FirebaseAnalytics::app, sdk::analytics::App::default_instance());
    EXPECT_EQ(lines(), std::vector<std::string>{"info: Firebase dependencies resolved and isAvailable"});

    Util_FirebaseAnalytics::LogEvent("MM_Leaderboard");
    Util_FirebaseAnalytics::LogEvent("Test_Event", "FPS", int32_t{60});
    // 5000000000 does not fit in 32 bits (the largest int32_t is 2147483647), so a narrowing
    // anywhere on the way would change the recorded value.
    Util_FirebaseAnalytics::LogEvent("big", "n", int64_t{5000000000});
    Util_FirebaseAnalytics::LogEvent("MM_Exit", "Stay", 12.5);
    Util_FirebaseAnalytics::LogEvent("MM_SETTINGS", "MUSIC", std::string("On"));
    Util_FirebaseAnalytics::LogEvent(
        "IG_Explode",
        {{"Collision", "Player->Car"}, {"Distance", 40.0}, {"Speed", 9.5}, {"Lane", int64_t{-2}}});
    auto events = sdk::analytics::events();
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[0]["params"], json::array());
    // Both integer widths are recorded under the type name "int": the int32_t here and the int64_t
    // lane of the last event.
    EXPECT_EQ(events[1]["params"], (json::array({{{"name", "FPS"}, {"type", "int"}, {"value", 60}}})));
    EXPECT_EQ(events[2]["params"][0]["value"], int64_t{5000000000});
    EXPECT_EQ(events[3]["params"][0], (json{{"name", "Stay"}, {"type", "double"}, {"value", 12.5}}));
    EXPECT_EQ(events[4]["params"][0], (json{{"name", "MUSIC"}, {"type", "string"}, {"value", "On"}}));
    EXPECT_EQ(events[5]["params"],
              (json::array({{{"name", "Collision"}, {"type", "string"}, {"value", "Player->Car"}},
                            {{"name", "Distance"}, {"type", "double"}, {"value", 40.0}},
                            {{"name", "Speed"}, {"type", "double"}, {"value", 9.5}},
                            {{"name", "Lane"}, {"type", "int"}, {"value", -2}}})));
    EXPECT_EQ(lines().size(), 1u) << "passing events on logs nothing";
}

TEST_F(WrapperTest, AnalyticsAfterAFailedCheckDropsEverythingForGood) {
    settings_.analytics.dependency_status = "UnavailableUpdateRequired";
    start();
    Util_FirebaseAnalytics::Initialize();
    wait(1.0);
    EXPECT_EQ(lines(), std::vector<std::string>{
                           "error: Could not resolve all Firebase dependencies: UnavailableUpdateRequired"});
    EXPECT_FALSE(Util_FirebaseAnalytics::isReady);
    EXPECT_EQ(Util_FirebaseAnalytics::app, nullptr);
    Util_FirebaseAnalytics::LogEvent("MM_AboutGame");
    Util_FirebaseAnalytics::LogEvent("IG_Pickup", "Name", std::string("Coin"));
    // A long wait with nothing due gives a retry of the check the time to show itself, either as a
    // second log line or as events getting through.
    wait(10.0);
    EXPECT_TRUE(sdk::analytics::events().empty());
    EXPECT_EQ(lines().size(), 1u) << "no retry, no further line";
}

// ---- Game services ---------------------------------------------------------------------------

TEST_F(WrapperTest, SignInReportsItsOutcomeOnTheSdkThread) {
    struct Case {
        const char* name;
        bool signin_ok;
        bool offline;
        bool success;
    };
    const Case cases[] = {
        {"success", true, false, true}, {"refused", false, false, false}, {"offline", true, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings_.games.signin_ok = c.signin_ok;
        settings_.games.offline = c.offline;
        settings_.games.signin_seconds = 1.0;
        // The fixture resets process state between tests, not between rows, so the flags left by
        // the previous row are cleared by hand. Otherwise the success row would leave isConnected
        // true for the refused one.
        Util_GooglePlayServices::isAuthAttemped = false;
        Util_GooglePlayServices::isConnected = false;
        start();
        eng::Log::clear();
        // -1 stands for "not called yet" and differs from both outcomes, which arrive as 0 or 1.
        // That lets the check at 0.9 seconds tell a pending sign-in from a failed one.
        int result = -1;
        std::thread::id on;
        Util_GooglePlayServices::Authenticate([&](bool ok) {
            result = ok;
            on = std::this_thread::get_id();
        });
        EXPECT_TRUE(Util_GooglePlayServices::isAuthAttemped);
        wait(0.9);
        EXPECT_EQ(result, -1);
        wait(0.1);
        EXPECT_EQ(result, c.success);
        EXPECT_EQ(Util_GooglePlayServices::isConnected, c.success);
        // A default-constructed id also differs from this thread's, so this check means something
        // only together with the result check above, which proves that the callback ran.
        EXPECT_NE(on, std::this_thread::get_id());
        EXPECT_EQ(lines(), std::vector<std::string>{std::string("info: ") +
                                                    Util_GooglePlayServices::GPS_AUTH_LOG_PREFIX +
                                                    (c.success ? "True" : "False")});
        // Read before shutdown, and expected to be the same in all three rows: setting up the
        // platform does not depend on how the sign-in ends.
        auto g = games();
        EXPECT_TRUE(g["initialized"]);
        EXPECT_TRUE(g["debug_log"]);
        EXPECT_TRUE(g["activated"]);
        sdk::shutdown();
    }
}

TEST_F(WrapperTest, AchievementScreenLogsWhileSignedOutAndIsRequestedEitherWay) {
    start();
    Util_GooglePlayServices::Achievement_ShowUI();
    EXPECT_EQ(lines(), std::vector<std::string>{"info: Gameplay Service not Connected"});
    Util_GooglePlayServices::Authenticate();
    wait(1.0);
    eng::Log::clear();
    Util_GooglePlayServices::Achievement_ShowUI();
    Util_GooglePlayServices::Leaderboard_ShowUI();
    Util_GooglePlayServices::Leaderboard_ShowUI("board-1");
    EXPECT_TRUE(lines().empty());
    // Four entries: the achievements screen asked for while signed out, then the three asked for
    // after sign-in. The log line for the missing connection is a notice and does not stop the
    // request.
    auto screens = games()["screens"];
    ASSERT_EQ(screens.size(), 4u);
    EXPECT_EQ(screens[0]["screen"], "achievements");
    EXPECT_EQ(screens[0]["signed_in"], false);
    EXPECT_EQ(screens[1]["screen"], "achievements");
    EXPECT_EQ(screens[2]["screen"], "leaderboards");
    // The time is 1.0 because virtual time stands still after the sign-in wait. Comparing the
    // whole object also makes sure that no other field is present.
    EXPECT_EQ(screens[3], (json{{"screen", "leaderboard"},
                                {"id", "board-1"},
                                {"time", 1.0},
                                {"activated", true},
                                {"signed_in", true}}));
}

TEST_F(WrapperTest, AchievementsReportExactProgressAndStepsAndCallBack) {
    settings_.games.achievement_steps = {{"ach-steps", 5}};
    start();
    Util_GooglePlayServices::Authenticate();
    wait(1.0);
    std::vector<int> results;
    auto keep = [&](bool ok) { results.push_back(ok); };
    Util_GooglePlayServices::Achievement_Reveal("ach-hidden", keep);
    Util_GooglePlayServices::Achievement_Unlock("ach-done", keep);
    // With five steps set for this achievement, 2 + 3 reaches the total exactly, so it unlocks
    // through increments alone. The second call also shows that leaving out the callback does not
    // lose the steps.
    Util_GooglePlayServices::Achievement_Increment("ach-steps", 2, keep);
    Util_GooglePlayServices::Achievement_Increment("ach-steps", 3); // no callback
    wait(1.0);
    // Four requests but three results, since the last increment was given no callback.
    EXPECT_EQ(results, (std::vector<int>{1, 1, 1}));
    auto requests = games()["requests"];
    // Revealing is reported as 0 percent and unlocking as 100, both through the same kind of
    // progress request.
    EXPECT_EQ(requests[0]["percent"].get<double>(), 0.0);
    EXPECT_EQ(requests[1]["percent"].get<double>(), 100.0);
    auto list = sdk::games::achievements();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_TRUE(list[1].revealed); // "ach-hidden", sorted by id
    EXPECT_FALSE(list[1].unlocked);
    EXPECT_TRUE(list[0].unlocked); // "ach-done"
    EXPECT_EQ(list[2].steps, 5);
    EXPECT_TRUE(list[2].unlocked);
}

// An increment moves an achievement forwards only: zero or fewer steps are refused and change nothing;
// one step is the least that counts.
TEST_F(WrapperTest, AnIncrementOfNoStepsOrFewerIsRefused) {
    settings_.games.achievement_steps = {{"ach-steps", 5}};
    start();
    Util_GooglePlayServices::Authenticate();
    wait(1.0);
    const struct {
        int32_t steps;
        bool ok;
        int total;
    } cases[] = {{0, false, 0}, {-1, false, 0}, {INT32_MIN, false, 0}, {1, true, 1}, {-3, false, 1}};
    // The rows build on each other within one sign-in: after the accepted single step the total is
    // 1, and the final -3 must leave it at 1 instead of taking steps back. INT32_MIN is there
    // because it cannot be negated in 32 bits.
    for (auto& c : cases) {
        SCOPED_TRACE(c.steps);
        int result = -1;
        Util_GooglePlayServices::Achievement_Increment("ach-steps", c.steps, [&](bool ok) { result = ok; });
        wait(1.0);
        EXPECT_EQ(result, c.ok ? 1 : 0);
        auto list = sdk::games::achievements();
        // The list may still be empty while no step has been accepted, and that counts as 0 steps.
        int steps = list.empty() ? 0 : list[0].steps;
        EXPECT_EQ(steps, c.total);
        EXPECT_FALSE(!list.empty() && list[0].unlocked);
    }
}

TEST_F(WrapperTest, LeaderboardSubmitStoresTheScoreWithOrWithoutACallback) {
    start();
    int before_signin = -1;
    // Submitted while signed out, so the callback must get false, and the score of 100 must not be
    // stored.
    Util_GooglePlayServices::Leaderboard_Submit("board-1", 100, [&](bool ok) { before_signin = ok; });
    Util_GooglePlayServices::Authenticate();
    wait(1.0);
    EXPECT_EQ(before_signin, 0) << "the SDK, not the wrapper, reports the signed-out failure";
    Util_GooglePlayServices::Leaderboard_Submit("board-1", 250);
    wait(1.0);
    EXPECT_EQ(sdk::games::best_score("board-1"), 250);
    // A single entry with 250 as the best score confirms that the submit without a callback was
    // stored and that the earlier 100 left no trace.
    EXPECT_EQ(sdk::games::top_scores("board-1", 10).size(), 1u);
    EXPECT_TRUE(lines().size() == 1u) << "only the sign-in line";
}

} // namespace
