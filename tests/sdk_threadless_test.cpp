// The SDK stand-ins without threads (the browser build): the main thread runs each event from the
// barrier, in the order and at the times the stand-ins' own threads would have run it.
#include "engine/log.h"
#include "engine/main_queue.h"
#include "sdk/ads.h"
#include "sdk/analytics.h"
#include "sdk/event_thread.h"
#include "sdk/games.h"
#include "sdk/sdk.h"

#include "sdk_trace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {


// Puts the mode back whatever a test does.
struct Threadless {
    explicit Threadless(bool on) { sdk::EventThread::set_threadless(on); }
    ~Threadless() { sdk::EventThread::set_threadless(false); }
};

// Same-time ties, chains timed from their event's due time, events scheduled between advances: what one
// thread's events look like after a few advances.
std::vector<std::string> one_thread_story(bool threadless, std::vector<std::thread::id>* ran_on) {
    Threadless mode(threadless);
    sdk::EventThread thread("story");
    thread.start(sdk::ClockMode::Virtual);
    Trace trace;
    thread.schedule_after(1.0, [&] {
        trace.add("a@" + std::to_string(thread.now()));
        thread.schedule_after(0.5, [&] {
            trace.add("b@" + std::to_string(thread.now()));
            thread.advance_to(100); // from inside an event: must not run anything, nor hang
        });
        thread.schedule_after(5.0, [&] { trace.add("late"); });
    });
    thread.schedule_after(1.0, [&] { trace.add("same-time-second"); });
    thread.schedule_after(0, [&] { trace.add("zero"); });
    std::vector<std::string> seen;
    auto mark = [&](const char* at) { seen.push_back(std::string("|") + at + ":" + std::to_string(trace.get().size())); };
    mark("start");
    thread.advance_to(0.9);
    mark("0.9");
    thread.advance_to(2.0);
    mark("2.0");
    thread.schedule_after(0.25, [&] { trace.add("c@" + std::to_string(thread.now())); });
    thread.advance_to(2.25);
    mark("2.25");
    thread.stop();
    seen.push_back("pending:" + std::to_string(thread.pending()));
    if (ran_on) *ran_on = trace.threads;
    auto items = trace.get();
    items.insert(items.end(), seen.begin(), seen.end());
    return items;
}

TEST(ThreadlessEventThread, RunsWhatTheThreadWouldHaveInTheSameOrderOnTheCallersThread) {
    std::vector<std::thread::id> threaded_on, inline_on;
    auto threaded = one_thread_story(false, &threaded_on);
    auto inlined = one_thread_story(true, &inline_on);
    EXPECT_EQ(inlined, threaded);
    EXPECT_EQ(inlined, (std::vector<std::string>{"zero", "a@1.000000", "same-time-second", "b@1.500000",
                                                 "c@2.250000", "|start:0", "|0.9:1", "|2.0:4", "|2.25:5",
                                                 "pending:0"}));
    ASSERT_FALSE(inline_on.empty());
    for (auto id : inline_on) EXPECT_EQ(id, std::this_thread::get_id());
    for (auto id : threaded_on) EXPECT_NE(id, std::this_thread::get_id());
}

class ThreadlessStandIns : public ::testing::TestWithParam<sdk::ClockMode> {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "sdk-threadless-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        eng::Log::set_console(false);
        eng::Log::clear();
        sdk::EventThread::set_threadless(true);
        // The real clock's latencies are short, so the test does not wait long for them.
        settings_.ads.load_seconds_min = settings_.ads.load_seconds_max = 0.15;
        settings_.ads.fill_rate = 1.0;
        settings_.analytics.dependency_check_seconds = 0.1;
        settings_.games.signin_seconds = 0.05;
    }
    void TearDown() override {
        sdk::shutdown();
        sdk::EventThread::set_threadless(false);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
    sdk::Settings settings_;
};

// The three stand-ins interleave by due time across them, and nothing runs except at the barrier (the
// main-thread queue's drain), on the main thread; on the real clock, only once that time has passed.
TEST_P(ThreadlessStandIns, BarrierDeliversTheThreeInTimeOrderOnTheMainThread) {
    sdk::ClockMode mode = GetParam();
    ASSERT_TRUE(sdk::start(settings_, dir_.string(), mode));
    eng::MainThreadQueue queue;
    sdk::attach(queue);
    Trace trace;
    auto ad = sdk::ads::InterstitialAd::make("unit");
    ad->on_loaded.subscribe([&](auto&, auto&) { queue.post([&] { trace.add("ads-posted"); }); trace.add("ads"); });
    ad->load_ad(sdk::ads::AdRequestBuilder().build());
    sdk::analytics::check_and_fix_dependencies_async()->continue_with([&](auto&) { trace.add("analytics"); });
    sdk::games::Platform::activate();
    sdk::games::social::authenticate_local_user([&](bool) { trace.add("games"); });

    if (mode == sdk::ClockMode::Real) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(trace.get().empty()) << "due, but waits for the main loop";
        queue.drain(0); // the real clock, not the number passed, says what is due
    } else {
        queue.drain(0.12);
        EXPECT_EQ(trace.get(), (std::vector<std::string>{"games", "analytics"}));
        queue.drain(1.0);
    }
    EXPECT_EQ(trace.get(), (std::vector<std::string>{"games", "analytics", "ads", "ads-posted"}))
        << "posted by the barrier's event and drained in the same pass";
    for (auto id : trace.threads) EXPECT_EQ(id, std::this_thread::get_id());
}

INSTANTIATE_TEST_SUITE_P(Clocks, ThreadlessStandIns,
                         ::testing::Values(sdk::ClockMode::Virtual, sdk::ClockMode::Real),
                         [](const auto& p) { return std::string(sdk::clock_mode_name(p.param)); });

} // namespace
