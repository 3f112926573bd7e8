// Tests for the SDK stand-ins: virtual time on the SDK threads, load latency and fill, reward items per
// unit, determinism by seed, the analytics sink file, leaderboards in SQLite, settings JSON, the
// main-thread queue barrier and the script controls.
#include "engine/log.h"
#include "engine/main_queue.h"
#include "sdk/ads.h"
#include "sdk/analytics.h"
#include "sdk/event_thread.h"
#include "sdk/games.h"
#include "sdk/kept_list.h"
#include "sdk/sdk.h"

#include "sdk_trace.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Each test gets its own data directory and a freshly started set of stand-ins.
class StandInTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters in place, so the pattern has to live in a writable
        // string. The name it leaves there is the directory's path.
        std::string tmpl = (fs::temp_directory_path() / "sdk-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        eng::Log::set_console(false);
        eng::Log::clear();
        // Equal bounds and a full fill rate make a load succeed exactly 1 s after its request,
        // which lets tests state due times as plain sums.
        settings_.ads.load_seconds_min = 1.0;
        settings_.ads.load_seconds_max = 1.0;
        settings_.ads.fill_rate = 1.0;
    }
    void TearDown() override {
        sdk::shutdown();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    void start() { ASSERT_TRUE(sdk::start(settings_, dir_.string())); }
    void advance(double t) { sdk::advance_all(t); }

    fs::path dir_;
    sdk::Settings settings_;
};


TEST(EventThreadTest, VirtualEventsRunOnlyWhenTimeReachesThemIncludingChainsOnTheirThread) {
    sdk::EventThread thread("test");
    thread.start(sdk::ClockMode::Virtual);
    Trace trace;
    thread.schedule_after(1.0, [&] {
        trace.add("a@" + std::to_string(thread.now()));
        // Chained work is timed from the event's due time, not from wherever the clock stands.
        thread.schedule_after(0.5, [&] { trace.add("b@" + std::to_string(thread.now())); });
        // Due at 1.0 + 5.0 = 6.0, beyond the last time this test advances to, so it is the one
        // event still pending later.
        thread.schedule_after(5.0, [&] { trace.add("late"); });
    });
    // Shares its due time with the first event and must run after it: ties keep the order of
    // scheduling. The chained event at 1.5 comes after both.
    thread.schedule_after(1.0, [&] { trace.add("same-time-second"); });
    // Even a delay of zero waits for the next advance; it never runs inside the scheduling call.
    thread.schedule_after(0, [&] { trace.add("zero"); });

    EXPECT_TRUE(trace.get().empty()) << "nothing runs before the main thread advances";
    thread.advance_to(0.9);
    // The trace is read with no further waiting, so advance_to must return after the due events
    // have finished on their own thread.
    EXPECT_EQ(trace.get(), std::vector<std::string>{"zero"});
    thread.advance_to(2.0);
    EXPECT_EQ(trace.get(),
              (std::vector<std::string>{"zero", "a@1.000000", "same-time-second", "b@1.500000"}));
    EXPECT_EQ(thread.pending(), 1u);
    for (auto id : trace.threads)
        EXPECT_NE(id, std::this_thread::get_id());

    // Work scheduled from the main thread counts from the time last advanced to.
    thread.schedule_after(0.25, [&] { trace.add("c@" + std::to_string(thread.now())); });
    thread.advance_to(2.25);
    EXPECT_EQ(trace.get().back(), "c@2.250000");
    thread.stop();
    EXPECT_EQ(thread.pending(), 0u) << "stopping drops what was not due";
}

TEST(EventThreadTest, JobsOfEverySizeRunOnceAndLetGoOfWhatTheyHold) {
    sdk::EventThread thread("test");
    thread.start(sdk::ClockMode::Virtual);
    auto held = std::make_shared<int>(0);
    std::array<char, 200> big{}; // more than a job keeps in place
    thread.schedule_after(1.0, [held] { ++*held; });
    thread.schedule_after(1.0, [held, big] { *held += 10 + big[0]; });
    thread.schedule_after(9.0, [held, big] { *held += 100 + big[0]; }); // never due
    thread.schedule_after(9.0, [held] { *held += 1000; });
    // One reference is the local pointer's and four belong to the waiting jobs. Two jobs run,
    // adding 1 and 10 and releasing two references; stopping releases the last two without adding
    // their 100 and 1000.
    EXPECT_EQ(held.use_count(), 5);
    thread.advance_to(2.0);
    EXPECT_EQ(*held, 11) << "each due job ran once";
    EXPECT_EQ(held.use_count(), 3) << "a job that ran let go of its captures";
    thread.stop();
    EXPECT_EQ(held.use_count(), 1) << "dropped jobs let go too";
    EXPECT_EQ(*held, 11);
}

TEST_F(StandInTest, LoadCompletesAfterItsLatencyInVirtualTime) {
    start();
    // Starting from 10 rather than 0 shows that the latency counts from the request: 10 + 1 = 11.
    // A due time measured from the start of the run would already have passed.
    advance(10.0);
    auto ad = sdk::ads::InterstitialAd::make("unit-a");
    Trace trace;
    ad->on_loaded.subscribe(
        [&](const sdk::ads::AdSender&, const sdk::ads::AdEventArgs&) { trace.add("loaded"); });
    ad->load_ad(sdk::ads::AdRequestBuilder().build());
    advance(10.999);
    EXPECT_FALSE(ad->is_loaded());
    EXPECT_TRUE(trace.get().empty());
    advance(11.0);
    EXPECT_TRUE(ad->is_loaded());
    EXPECT_EQ(trace.get(), std::vector<std::string>{"loaded"});
    // Listeners are called on an SDK thread, not on the thread that advances time, so they must
    // not assume they are on the main thread.
    EXPECT_NE(trace.threads[0], std::this_thread::get_id());
    auto request = sdk::dump_state()["ads"]["requests"][0];
    EXPECT_EQ(request["time"], 10.0);
    EXPECT_EQ(request["due"], 11.0);
    EXPECT_EQ(request["result"], "loaded");
}

// Identifiers are kept inline and ads in blocks of the stand-in's own, with the heap for the rest: many
// ads alive at once, with units short and long, each keep their own sender through the load, the event
// and the dump, and every handler of an event runs, in the order subscribed.
TEST_F(StandInTest, ManyAdsAliveKeepTheirOwnUnitsAndEveryHandlerRunsInOrder) {
    start();
    std::vector<std::shared_ptr<sdk::ads::InterstitialAd>> ads;
    std::vector<std::string> units;
    Trace trace;
    for (int i = 0; i < 12; ++i) {
        // Odd ads get short units such as "u3", even ones 100 or more letters, so both the inline
        // and the heap form of an identifier are alive at once.
        units.push_back(i % 2 ? "u" + std::to_string(i) : std::string(100 + i, static_cast<char>('a' + i)));
        ads.push_back(sdk::ads::InterstitialAd::make(units.back()));
        for (int h = 0; h < 4; ++h)
            ads.back()->on_loaded.subscribe([&trace, i, h](const sdk::ads::AdSender& from, const sdk::ads::AdEventArgs&) {
                trace.add(std::to_string(i) + "." + std::to_string(h) + " " + from.unit_id.str());
            });
        ads.back()->load_ad(sdk::ads::AdRequestBuilder().add_test_device(std::string(80, 'd')).build());
    }
    advance(5.0);
    std::vector<std::string> expected;
    // All twelve loads are due at 1.0, so the expected order comes from ties alone: ads by order
    // of request, then handlers by order of subscription, 48 entries in all.
    for (int i = 0; i < 12; ++i)
        for (int h = 0; h < 4; ++h)
            expected.push_back(std::to_string(i) + "." + std::to_string(h) + " " + units[i]);
    EXPECT_EQ(trace.get(), expected);
    auto dump = sdk::dump_state()["ads"];
    ASSERT_EQ(dump["requests"].size(), 12u);
    // An event is recorded once per ad, however many handlers it has: 12 entries here, not 48.
    ASSERT_EQ(dump["events"].size(), 12u);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(ads[i]->sender().unit_id, units[i]);
        EXPECT_EQ(dump["requests"][i]["unit"], units[i]);
        EXPECT_EQ(dump["requests"][i]["test_devices"], nlohmann::json::array({std::string(80, 'd')}));
        EXPECT_EQ(dump["events"][i]["unit"], units[i]);
    }
    // Blocks given back are taken again by later ads without mixing them up.
    ads.clear();
    auto again = sdk::ads::BannerView::make("again", {}, sdk::ads::AdPosition::Top);
    EXPECT_EQ(again->sender().unit_id, "again");
    // Memory may be reused but serials are not: twelve ads came before, and this one continues
    // with 13, so a serial still tells a new ad from an old one.
    EXPECT_EQ(again->sender().serial, 13);
}

TEST_F(StandInTest, UnfilledLoadFailsWithAMessageAndStaysUnloaded) {
    // Has to be set before start. A rate of zero makes a failed load certain, whatever the seed.
    settings_.ads.fill_rate = 0.0;
    start();
    auto ad = sdk::ads::BannerView::make("unit-b", sdk::ads::AdSize::banner(), sdk::ads::AdPosition::Top);
    std::string message;
    ad->on_failed_to_load.subscribe(
        [&](const sdk::ads::AdSender&, const sdk::ads::AdFailedToLoadEventArgs& args) {
            message = args.message;
        });
    ad->load_ad(sdk::ads::AdRequestBuilder().build());
    advance(2.0);
    EXPECT_EQ(message, sdk::ads::kNoFillMessage);
    EXPECT_FALSE(ad->is_loaded());
}

TEST_F(StandInTest, RewardItemComesFromTheLoadedUnitsConfiguration) {
    settings_.ads.rewards = {{"unit-revive", {"Review", 1}}, {"unit-coins", {"Reward", 30}}};
    settings_.ads.default_reward = {"coins", 10};
    settings_.ads.rewarded_show_seconds = 30;
    start();
    auto video = sdk::ads::RewardBasedVideoAd::instance();
    EXPECT_EQ(video, sdk::ads::RewardBasedVideoAd::instance()) << "one shared object";
    Trace trace;
    // Subscribed once, outside the loop, because the object is shared by all cases. Subscribing
    // per case would repeat the entries, so the trace is cleared instead.
    video->on_opening.subscribe([&](auto&, auto&) { trace.add("opening"); });
    video->on_started.subscribe([&](auto&, auto&) { trace.add("started"); });
    video->on_rewarded.subscribe([&](const sdk::ads::AdSender&, const sdk::ads::Reward& r) {
        trace.add(r.type + " " + std::to_string(static_cast<int>(r.amount)));
    });
    video->on_closed.subscribe([&](auto&, auto&) { trace.add("closed"); });

    struct Case {
        const char* unit;
        const char* reward;
    };
    const Case cases[] = {
        {"unit-revive", "Review 1"}, {"unit-coins", "Reward 30"}, {"unit-unknown", "coins 10"}};
    double t = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        trace.items.clear();
        video->load_ad(sdk::ads::AdRequestBuilder().build(), c.unit);
        advance(t += 1.0);
        ASSERT_TRUE(video->is_loaded());
        video->show();
        EXPECT_FALSE(video->is_loaded()) << "a shown video is used up";
        // In the first case the video loads at 1, shows until 31, and this step stops at 30:
        // nothing may be rewarded early. The last second brings the reward and then the close, in
        // that order.
        advance(t += 29.0);
        EXPECT_EQ(trace.get(), (std::vector<std::string>{"opening", "started"}));
        advance(t += 1.0);
        EXPECT_EQ(trace.get(), (std::vector<std::string>{"opening", "started", c.reward, "closed"}));
    }
}

// Runs the same calls under `seed` and returns every ad event with its time.
nlohmann::json ad_timeline(sdk::Settings settings, const std::string& dir, uint64_t seed) {
    // The settings are a copy, so the seed set here does not reach the caller's.
    settings.seed = seed;
    sdk::start(settings, dir);
    std::vector<std::shared_ptr<sdk::ads::InterstitialAd>> ads;
    for (int i = 0; i < 12; ++i) {
        // Requests go out at 0, 0.25 and so on up to 2.75. The final advance to 10 passes the
        // latest due time, so each request has ended before the events are read.
        sdk::advance_all(i * 0.25);
        ads.push_back(sdk::ads::InterstitialAd::make("unit-" + std::to_string(i)));
        ads.back()->load_ad(sdk::ads::AdRequestBuilder().build());
    }
    sdk::advance_all(10.0);
    // Read before the shutdown, while the run whose events are wanted is still going.
    auto events = sdk::dump_state()["ads"]["events"];
    sdk::shutdown();
    return events;
}

TEST_F(StandInTest, SameSeedSameCallsGiveTheSameEventTimes) {
    settings_.ads.load_seconds_min = 0.5;
    settings_.ads.load_seconds_max = 1.5;
    settings_.ads.fill_rate = 0.5;
    auto first = ad_timeline(settings_, dir_.string(), 7);
    auto again = ad_timeline(settings_, dir_.string(), 7);
    auto other = ad_timeline(settings_, dir_.string(), 8);
    // Failed loads are events too, so a fill rate of one half still gives twelve entries. Only
    // their kind and time depend on the seed.
    ASSERT_EQ(first.size(), 12u);
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
    for (auto& e : first) {
        double t = e["time"];
        // The earliest possible event is the first request, at 0, with the shortest latency of
        // 0.5. The latest is the last request, at 2.75, with the longest: 4.25.
        EXPECT_GE(t, 0.5);
        EXPECT_LE(t, 2.75 + 1.5);
    }
}

TEST_F(StandInTest, AdvanceRunsTheThreeStandInsInTimeOrder) {
    settings_.analytics.dependency_check_seconds = 0.4;
    settings_.ads.load_seconds_min = settings_.ads.load_seconds_max = 0.5;
    settings_.games.signin_seconds = 0.3;
    start();
    Trace trace;
    auto ad = sdk::ads::InterstitialAd::make("unit");
    ad->on_loaded.subscribe([&](auto&, auto&) { trace.add("ads"); });
    ad->load_ad(sdk::ads::AdRequestBuilder().build());
    sdk::analytics::check_and_fix_dependencies_async()->continue_with([&](auto&) { trace.add("analytics"); });
    sdk::games::Platform::activate();
    sdk::games::social::authenticate_local_user([&](bool) { trace.add("games"); });
    advance(1.0);
    EXPECT_EQ(trace.get(), (std::vector<std::string>{"games", "analytics", "ads"}));
}

TEST_F(StandInTest, BarrierOfTheMainQueueDeliversBeforeTheQueueDrains) {
    start();
    eng::MainThreadQueue queue;
    // Ties the SDK clock to the queue: from here on drain takes the place of advance and carries
    // the time to reach.
    sdk::attach(queue);
    auto ad = sdk::ads::InterstitialAd::make("unit");
    std::thread::id ran_on;
    // The listener hands over to the main thread, as the game does with rewards and sign-in.
    ad->on_loaded.subscribe([&](auto&, auto&) { queue.post([&] { ran_on = std::this_thread::get_id(); }); });
    ad->load_ad(sdk::ads::AdRequestBuilder().build());
    queue.drain(0.5);
    // A default thread id stands for no thread, so equality means the posted function has not run:
    // at 0.5 the load, due at 1.0, is still waiting.
    EXPECT_EQ(ran_on, std::thread::id());
    queue.drain(1.0);
    EXPECT_EQ(ran_on, std::this_thread::get_id())
        << "posted by the barrier's event and drained in the same frame";
}

TEST_F(StandInTest, AnalyticsSinkHoldsOneJsonObjectPerEventAndKeepsEarlierRuns) {
    start();
    advance(2.5);
    sdk::analytics::log_event("plain");
    sdk::analytics::log_event("ints", "small", int32_t{-3});
    // Needs more than 32 bits, so the value read back shows that nothing was cut to a smaller
    // integer on the way. Both integer widths are written with the type "int".
    sdk::analytics::log_event("ints", "big", int64_t{1} << 40);
    sdk::analytics::log_event("dbl", "speed", 12.0);
    sdk::analytics::log_event("text", "Method", std::string("Btn_Quit"));
    sdk::analytics::log_event("list", {{"Vehicle", "Jeep"}, {"Distance", 1.5}, {"Lane", int64_t{-1}}});
    sdk::shutdown();

    settings_.seed = 2;
    start();
    sdk::analytics::log_event("next-run");

    // Read while the second run is still going, so a line has to be in the file without waiting
    // for a shutdown. Six lines come from the first run and one from this.
    std::ifstream in(dir_ / "analytics.jsonl");
    std::vector<nlohmann::json> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(lines.size(), 7u);
    using nlohmann::json;
    EXPECT_EQ(lines[0], (json{{"name", "plain"}, {"params", json::array()}, {"time", 2.5}}));
    EXPECT_EQ(lines[1]["params"], (json::array({{{"name", "small"}, {"type", "int"}, {"value", -3}}})));
    EXPECT_EQ(lines[2]["params"][0]["value"], int64_t{1} << 40);
    EXPECT_EQ(lines[3]["params"][0]["type"], "double");
    EXPECT_EQ(lines[4]["params"][0], (json{{"name", "Method"}, {"type", "string"}, {"value", "Btn_Quit"}}));
    EXPECT_EQ(lines[5]["params"], (json::array({{{"name", "Vehicle"}, {"type", "string"}, {"value", "Jeep"}},
                                                {{"name", "Distance"}, {"type", "double"}, {"value", 1.5}},
                                                {{"name", "Lane"}, {"type", "int"}, {"value", -1}}})));
    EXPECT_EQ(lines[6]["name"], "next-run");
    // Each start sets the clock back to zero, so times in the file do not rise across runs; the
    // order of the lines is what tells the runs apart.
    EXPECT_EQ(lines[6]["time"], 0.0);
    EXPECT_EQ(sdk::analytics::events().size(), 1u) << "the in-memory copy is this run's";
    EXPECT_FALSE(fs::exists(dir_ / "analytics.jsonl.tmp"));
}

// The sink's lines are written by hand (no JSON objects built per event): each must be exactly what
// the JSON library writes for the same event, awkward text and numbers included.
TEST_F(StandInTest, AnalyticsLinesAreTheJsonLibrarysOwnForm) {
    start();
    // One third has no short decimal form, so the hand-written time field must find the same
    // digits as the library.
    advance(1.0 / 3);
    std::string awkward = "q\"b\\s/\n\t\x01\x1f \xc3\xa9 \x7f";
    sdk::analytics::log_event(awkward, "v", awkward);
    // Covers both exponent forms, negative zero, a whole number that must keep its ".0", and the
    // two values JSON cannot express, which the library writes as null.
    for (double d : {0.1, 1e21, 1e-7, -0.0, 123456789.125, 3.0, std::nan(""), std::numeric_limits<double>::infinity()})
        sdk::analytics::log_event("d", "v", d);
    sdk::analytics::log_event("i", "v", std::numeric_limits<int64_t>::min());
    sdk::analytics::log_event("list", {{"a", int64_t{7}}, {"b", 2.5}, {"c", "x"}});
    std::ifstream in(dir_ / "analytics.jsonl");
    auto events = sdk::analytics::events();
    size_t n = 0;
    for (std::string line; std::getline(in, line); ++n) {
        auto parsed = nlohmann::json::parse(line);
        // Parsing and writing again catches a form the library would not choose. It cannot catch 3
        // written for 3.0, since both survive the round trip; the comparison with the in-memory
        // event below does.
        EXPECT_EQ(parsed.dump(), line);
        ASSERT_LT(n, events.size());
        EXPECT_EQ(events[n].dump(), line) << "the in-memory copy holds the same event";
    }
    // One awkward text, eight doubles, one integer and one list. The count also guards against an
    // empty file, which would pass the loop unchecked.
    EXPECT_EQ(n, 11u);
}

TEST_F(StandInTest, AnalyticsSinkIsAppendedAndRotatedAtItsSizeCap) {
    settings_.analytics.sink_max_bytes = 4096;
    // A sink cut short mid-line by a killed run: the next event starts a line of its own.
    fs::create_directories(dir_);
    // The text has no closing newline, so an event appended straight after it would become part of
    // the broken line and be lost with it.
    std::ofstream(dir_ / "analytics.jsonl") << "{\"name\":\"cut";
    start();
    const int kEvents = 120; // about 9 KB of lines: two rotations
    for (int i = 0; i < kEvents; ++i) sdk::analytics::log_event("tick", "n", int32_t{i});
    sdk::shutdown();

    int last = -1, parsed = 0;
    // The rotated file holds the older lines and is read first. last carries over from it to the
    // current file, so the check for gaps also covers the seam between them.
    for (const char* name : {"analytics.jsonl.1", "analytics.jsonl"}) {
        SCOPED_TRACE(name);
        EXPECT_LE(fs::file_size(dir_ / name), 4096u);
        std::ifstream in(dir_ / name);
        for (std::string line; std::getline(in, line);) {
            // With exceptions turned off the parser returns a discarded value for bad text, so the
            // cut line can be skipped instead of ending the test.
            auto j = nlohmann::json::parse(line, nullptr, false);
            if (j.is_discarded()) continue; // the cut line, if it is still in this file
            int n = j["params"][0]["value"];
            // The first number found is not known beforehand, because the second rotation drops
            // the oldest lines. From there on each number must be one more than the last.
            if (parsed > 0) {
                EXPECT_EQ(n, last + 1) << "in order, none lost across a rotation";
            }
            last = n;
            ++parsed;
        }
    }
    EXPECT_EQ(last, kEvents - 1);
    // At about 75 bytes a line, a full file of 4096 bytes holds some 54 events, so the rotated
    // file alone passes this mark.
    EXPECT_GT(parsed, 40) << "the two newest files hold the latest events";
    EXPECT_FALSE(fs::exists(dir_ / "analytics.jsonl.2")) << "one old file is kept, no more";
}

TEST_F(StandInTest, LeaderboardKeepsEveryScoreInSqliteAndReportsBestAndTop) {
    settings_.games.request_seconds = 0.2;
    start();
    sdk::games::Platform::activate();
    sdk::games::social::authenticate_local_user({});
    advance(1.0);
    // A board id with a quote: identifiers reach SQLite as bound values, never as SQL text.
    const std::string board = "CgkI'board\"; DROP TABLE scores;--";
    int64_t scores[] = {120, 450, 300, 450, 7};
    for (int64_t s : scores)
        sdk::games::social::report_score(s, board, {});
    // Higher than any score on the first board, so a query that mixed up the boards would answer
    // 999 instead of 450.
    sdk::games::social::report_score(999, "other-board", {});
    EXPECT_FALSE(sdk::games::best_score(board)) << "stored when the request completes";
    // The reports were made at 1.0 and take 0.2, so this is the moment they are stored.
    advance(1.2);
    EXPECT_EQ(sdk::games::best_score(board), 450);
    auto top = sdk::games::top_scores(board, 3);
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(top[0].score, 450);
    // Equal scores are separate entries: 450 was reported twice and fills two of the three places.
    EXPECT_EQ(top[1].score, 450);
    EXPECT_EQ(top[2].score, 300);
    EXPECT_EQ(top[0].player_id, settings_.games.player_id);
    EXPECT_FALSE(sdk::games::best_score("missing"));

    sdk::shutdown();
    start();
    EXPECT_EQ(sdk::games::best_score(board), 450) << "the database outlives the run";
    EXPECT_EQ(sdk::games::top_scores(board, 10).size(), 5u);
}

TEST_F(StandInTest, ADamagedLeaderboardFileIsSetAsideOnceAndAFreshOneWorks) {
    {
        // The inner block closes the stream, so all 8192 bytes are on disk before the database is
        // opened.
        std::ofstream out(dir_ / "games.sqlite", std::ios::binary);
        out << std::string(8192, 'x');
    }
    settings_.games.request_seconds = 0.1;
    start();
    auto lines = eng::Log::lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].text.find("is damaged"), std::string::npos) << lines[0].text;
    sdk::games::Platform::activate();
    sdk::games::social::authenticate_local_user({});
    advance(1.0);
    sdk::games::social::report_score(42, "board", {});
    advance(2.0);
    EXPECT_EQ(sdk::games::best_score("board"), 42);

    sdk::shutdown();
    eng::Log::clear();
    start();
    EXPECT_EQ(eng::Log::lines().size(), 0u) << "no error at the next start";
    EXPECT_EQ(sdk::games::best_score("board"), 42);
    // Counts over both starts: the first sets the damaged file aside, the second finds a good
    // database and must not add another.
    int aside = 0;
    for (auto& f : fs::directory_iterator(dir_)) aside += f.path().filename().string().starts_with("games.sqlite.corrupt-");
    EXPECT_EQ(aside, 1);
}

TEST_F(StandInTest, DailyBoardKeepsItsDaysApartAndForgetsThemAfterThirtyDays) {
    settings_.games.request_seconds = 0.2;
    start();
    sdk::games::Platform::activate();
    sdk::games::social::authenticate_local_user({});
    double t = 1.0;
    advance(t);
    auto play_day = [&](const std::string& day, std::vector<int64_t> scores) {
        ASSERT_TRUE(sdk::games::set_daily(day));
        for (int64_t s : scores) sdk::games::social::report_score(s, "main-board", {});
        // One second is more than the 0.2 a request takes, so the scores are stored before the
        // next call changes the day.
        advance(t += 1.0);
    };
    play_day("2026-01-01", {50, 80});
    play_day("2026-01-30", {10}); // the 30th day counting the first: the first is still kept
    EXPECT_EQ(sdk::games::daily_days(), (std::vector<std::string>{"2026-01-01", "2026-01-30"}));
    // Counting both ends, January 1 to 31 is 31 days, one too many, so the first day goes. January
    // 30 is well inside and stays.
    play_day("2026-01-31", {70, 90, 20});
    EXPECT_EQ(sdk::games::daily_days(), (std::vector<std::string>{"2026-01-30", "2026-01-31"}));
    auto top = sdk::games::daily_scores("2026-01-31", 2);
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0].score, 90);
    EXPECT_EQ(top[1].score, 70);
    EXPECT_FALSE(sdk::games::best_score("main-board")) << "daily scores stay off the leaderboard";
    ASSERT_TRUE(sdk::games::set_daily(""));
    sdk::games::social::report_score(5, "main-board", {});
    advance(t += 1.0);
    EXPECT_EQ(sdk::games::best_score("main-board"), 5);
    EXPECT_EQ(sdk::games::daily_scores("2026-01-31", 10).size(), 3u);
    // The first has the right shape but names no calendar day, so checking the digits alone would
    // not do; the second has a short year and the third is no date.
    for (const char* bad : {"2026-02-30", "26-01-01", "yesterday"}) EXPECT_FALSE(sdk::games::set_daily(bad)) << bad;
}

TEST_F(StandInTest, RequestsFailWhileSignedOutOrOffline) {
    struct Case {
        const char* name;
        bool signin_ok;
        bool offline;
        bool signed_in;
    };
    const Case cases[] = {{"online", true, false, true},
                          {"sign-in refused", false, false, false},
                          {"offline", true, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings_.games.signin_ok = c.signin_ok;
        settings_.games.offline = c.offline;
        start();
        sdk::games::Platform::activate();
        // Neither true nor false, so a callback that never came shows up as -1 instead of passing
        // for a refusal.
        int signin = -1, score = -1;
        sdk::games::social::authenticate_local_user([&](bool ok) { signin = ok; });
        advance(1.0);
        sdk::games::social::report_score(10, "board", [&](bool ok) { score = ok; });
        advance(2.0);
        // Success needs both settings right: the offline case allows sign-in and still fails. A
        // report made while signed out must also call back, with false, and store nothing.
        EXPECT_EQ(signin, c.signed_in);
        EXPECT_EQ(score, c.signed_in);
        EXPECT_EQ(sdk::games::best_score("board").has_value(), c.signed_in);
        sdk::shutdown();
        std::error_code ec;
        // Without this the score stored by the online case would still be found in the later ones,
        // where none is expected. It follows the shutdown, when the database is no longer in use.
        fs::remove(dir_ / "games.sqlite", ec);
    }
}

TEST_F(StandInTest, ScriptControlsChangeLaterRequests) {
    start();
    // These calls come after the start and override the fixture's settings: the due time below is
    // 0 + 2.5, not the configured 1.0.
    sdk::set_ads_latency(2.5);
    sdk::set_ads_fill(false);
    sdk::set_signin_ok(false);
    auto ad = sdk::ads::InterstitialAd::make("unit");
    ad->load_ad(sdk::ads::AdRequestBuilder().build());
    sdk::games::Platform::activate();
    sdk::games::social::authenticate_local_user({});
    advance(3.0);
    auto state = sdk::dump_state();
    EXPECT_EQ(state["ads"]["requests"][0]["due"], 2.5);
    EXPECT_EQ(state["ads"]["requests"][0]["result"], "failed");
    EXPECT_EQ(state["games"]["signins"][0]["success"], false);
    sdk::set_ads_fill(true);
    // A failed ad can be loaded again. Asked at 3.0 with the latency still at 2.5, it is due at
    // 5.5, before the advance to 6.
    ad->load_ad(sdk::ads::AdRequestBuilder().build());
    advance(6.0);
    EXPECT_TRUE(ad->is_loaded());
}

TEST(SdkSettingsTest, JsonRoundTripsAndBadValuesKeepDefaults) {
    eng::Log::set_console(false);
    eng::Log::clear();
    sdk::Settings s;
    s.seed = 42;
    s.ads.fill_rate = 0.25;
    s.ads.rewards = {{"u1", {"Review", 1}}};
    s.analytics.dependency_status = "UnavailableMissing";
    s.games.offline = true;
    s.games.achievement_steps = {{"ach", 5}};
    nlohmann::json j = s;
    auto back = j.get<sdk::Settings>();
    // Compares the JSON forms, so a field counts as kept if it is written the same after being
    // read back.
    EXPECT_EQ(nlohmann::json(back), j);

    sdk::Settings d;
    auto bad = nlohmann::json::parse(R"({"seed": -1, "ads": {"fill_rate": "lots", "load_seconds_min": 0.1},
                                         "games": "nope"})");
    auto read = bad.get<sdk::Settings>();
    EXPECT_EQ(read.seed, d.seed);
    EXPECT_EQ(read.ads.fill_rate, d.ads.fill_rate);
    // A bad value costs only itself: fill_rate is refused, while its neighbour in the same object
    // is still read.
    EXPECT_EQ(read.ads.load_seconds_min, 0.1);
    EXPECT_EQ(read.games.signin_ok, d.games.signin_ok);
    EXPECT_EQ(eng::Log::count("sdk settings: ads.fill_rate ignored, expected a number"), 1u);
    EXPECT_EQ(eng::Log::count("sdk settings: games ignored, expected an object"), 1u);
}

} // namespace

namespace {

// Long play keeps bounded: the sink file is rotated, the in-memory lists keep their newest entries.
TEST_F(StandInTest, LongPlayRotatesTheSinkAndKeepsTheNewestEvents) {
    settings_.analytics.sink_max_bytes = 64 * 1024; // the cap the sizes below are checked against
    start();
    std::string filler(200, 'x');
    // The filler alone comes to 600 × 200 = 120,000 bytes, well over the 65,536 of the cap, so at
    // least one rotation is certain.
    for (int i = 0; i < 600; ++i) sdk::analytics::log_event("e" + std::to_string(i), "pad", filler);
    ASSERT_TRUE(fs::exists(dir_ / "analytics.jsonl.1"));
    EXPECT_LE(fs::file_size(dir_ / "analytics.jsonl.1"), 64u * 1024);
    EXPECT_LE(fs::file_size(dir_ / "analytics.jsonl"), 64u * 1024);
    // Nothing is lost between the two files: the rotated one ends where the current one begins.
    auto last_name = [](const fs::path& p) {
        std::ifstream in(p);
        std::string line, last;
        while (std::getline(in, line)) last = line;
        return nlohmann::json::parse(last)["name"].get<std::string>();
    };
    std::ifstream cur(dir_ / "analytics.jsonl");
    std::string first;
    std::getline(cur, first);
    // Drops the leading "e" to get the number, so "e123" gives 123 and the current file must begin
    // with "e124".
    int rotated_last = std::stoi(last_name(dir_ / "analytics.jsonl.1").substr(1));
    EXPECT_EQ(nlohmann::json::parse(first)["name"], "e" + std::to_string(rotated_last + 1));
    EXPECT_EQ(last_name(dir_ / "analytics.jsonl"), "e599");
    auto events = sdk::analytics::events();
    ASSERT_EQ(events.size(), sdk::kKeptEntries);
    EXPECT_EQ(events.front()["name"], "e" + std::to_string(600 - sdk::kKeptEntries));
    EXPECT_EQ(events.back()["name"], "e599");
}

TEST(KeptList, KeepsTheNewestAndTheNumbersOfAll) {
    sdk::KeptList list;
    // Five more than are kept: numbers 0 to 4 fall out and 5 becomes the oldest. Number 7 is
    // therefore found at position 2 of the kept items.
    for (size_t i = 0; i < sdk::kKeptEntries + 5; ++i) list.push_back(nlohmann::json{{"n", i}});
    EXPECT_EQ(list.size(), sdk::kKeptEntries + 5) << "numbers count every entry";
    EXPECT_EQ(list.items().size(), sdk::kKeptEntries);
    EXPECT_EQ(list.items().front()["n"], 5);
    list[7]["done"] = true; // still kept: its number finds it
    EXPECT_EQ(list.items()[2]["done"], true);
    list[2]["done"] = true; // gone: the write lands nowhere
    EXPECT_FALSE(list.items().front().contains("done"));
    // Assigning an empty array also resets the numbering, which would otherwise go on from the
    // entries counted so far.
    list = nlohmann::json::array();
    EXPECT_EQ(list.size(), 0u);
}

struct KeptEntry {
    size_t n = 0;
    bool done = false;
};
// Found by the JSON library through the namespace of its argument, so it must stay beside
// KeptEntry; it gives the records their form in dump.
void to_json(nlohmann::json& out, const KeptEntry& e) { out = nlohmann::json{{"n", e.n}, {"done", e.done}}; }

TEST(KeptRecords, KeepTheNewestOldestFirstAndFindOnlyWhatIsKept) {
    sdk::KeptRecords<KeptEntry> list;
    for (size_t i = 0; i < sdk::kKeptEntries + 5; ++i) list.push_back({i, false});
    EXPECT_EQ(list.size(), sdk::kKeptEntries + 5) << "numbers count every entry";
    ASSERT_NE(list.find(7), nullptr);
    // find gives access to the stored entry itself, not a copy: the change shows up in the dump
    // below.
    list.find(7)->done = true;
    // Number 4 is the newest entry already dropped, right at the edge of what is kept. A dropped
    // number and one never reached both give null, so callers must check before writing.
    EXPECT_EQ(list.find(4), nullptr) << "gone";
    EXPECT_EQ(list.find(sdk::kKeptEntries + 5), nullptr) << "never added";
    auto dump = list.dump();
    ASSERT_EQ(dump.size(), sdk::kKeptEntries);
    EXPECT_EQ(dump.front()["n"], 5) << "oldest first";
    EXPECT_EQ(dump.back()["n"], sdk::kKeptEntries + 4);
    EXPECT_EQ(dump[2], (nlohmann::json{{"n", 7}, {"done", true}}));
    list.clear();
    EXPECT_EQ(list.size(), 0u);
    EXPECT_EQ(list.find(0), nullptr);
    EXPECT_EQ(list.dump(), nlohmann::json::array());
}

} // namespace
