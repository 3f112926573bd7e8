#include "sdk/sdk.h"

#include "engine/files.h"

#include "engine/log.h"
#include "engine/main_queue.h"
#include "sdk/ads.h"
#include "sdk/analytics.h"
#include "sdk/games.h"

#include <nlohmann/json.hpp>

#include <array>
#include <filesystem>
#include <mutex>

namespace sdk {
namespace {

struct Runtime {
    std::mutex mutex;
    bool running = false;
    ClockMode mode = ClockMode::Virtual;
    uint64_t seed = 0;
    std::string data_dir;
};

Runtime& runtime() {
    static Runtime r;
    return r;
}

// The order here settles ties in advance_all: at the same moment ads go before analytics, and
// analytics before games.
std::array<EventThread*, 3> threads() {
    return {&ads::thread(), &analytics::thread(), &games::thread()};
}

} // namespace

bool start(const Settings& settings, const std::string& data_dir, ClockMode mode) {
    shutdown();
    std::string why;
    bool ok = eng::make_private_dir(data_dir, &why);
    if (!ok) eng::Log::error("sdk stand-ins: cannot make the data directory " + data_dir);
    // One epoch for all three, so that a time means the same on each clock; advance_all relies on
    // it when it takes the ads thread's time for the others.
    auto epoch = std::chrono::steady_clock::now();
    ads::start(settings.ads, settings.seed, mode, epoch);
    analytics::start(settings.analytics, data_dir, mode, epoch);
    // The call stands before && so that games starts even when the directory could not be made.
    ok = games::start(settings.games, data_dir, mode, epoch) && ok;
    auto& r = runtime();
    std::lock_guard lock(r.mutex);
    r.running = true;
    r.mode = mode;
    r.seed = settings.seed;
    r.data_dir = data_dir;
    return ok;
}

void shutdown() {
    ads::stop();
    analytics::stop();
    games::stop();
    auto& r = runtime();
    std::lock_guard lock(r.mutex);
    r.running = false;
}

bool running() {
    auto& r = runtime();
    std::lock_guard lock(r.mutex);
    return r.running;
}

void advance_all(double unscaled_now) {
    {
        // The lock is let go before events run, so one that calls running() cannot deadlock.
        auto& r = runtime();
        std::lock_guard lock(r.mutex);
        if (!r.running) return;
        // Threadless, the real clock's events are run here too: by the stand-ins' shared clock.
        if (r.mode != ClockMode::Virtual) {
            if (!EventThread::threadless()) return;
            unscaled_now = ads::thread().now();
        }
    }
    // Earliest event first across the three threads, so that what they raise interleaves as it would
    // in time; ties go to the thread listed first.
    auto all = threads();
    // Most frames nothing is due anywhere: the clocks move on and nothing else is looked at.
    bool any_due = false;
    for (auto* t : all) any_due = any_due || t->next_due_hint() <= unscaled_now;
    if (!any_due) {
        for (auto* t : all) t->advance_to(unscaled_now);
        return;
    }
    // Asks all three again after each step, since an event may have scheduled another. With
    // analytics due at 1.5, ads at 2.0 and now at 3.0, analytics advances to 1.5, then ads to 2.0.
    for (;;) {
        EventThread* next = nullptr;
        double earliest = 0;
        for (auto* t : all) {
            double due = 0;
            if (t->next_due(due) && due <= unscaled_now && (!next || due < earliest)) {
                next = t;
                earliest = due;
            }
        }
        if (!next) break;
        next->advance_to(earliest);
    }
    // Brings the clocks level at now, including those that had nothing due.
    for (auto* t : all)
        t->advance_to(unscaled_now);
}

void attach(eng::MainThreadQueue& queue) {
    queue.add_barrier([](double now) { advance_all(now); });
}

nlohmann::json dump_state() {
    nlohmann::json out;
    {
        auto& r = runtime();
        std::lock_guard lock(r.mutex);
        out = {{"running", r.running},
               {"mode", clock_mode_name(r.mode)},
               {"seed", r.seed},
               {"data_dir", r.data_dir}};
    }
    out["ads"] = ads::dump();
    out["analytics"] = analytics::dump();
    out["games"] = games::dump();
    return out;
}

void set_ads_fill(bool on) {
    ads::set_fill(on);
}
void set_ads_latency(double seconds) {
    ads::set_latency(seconds);
}
void set_signin_ok(bool ok) {
    games::set_signin_ok(ok);
}
void set_offline(bool offline) {
    games::set_offline(offline);
}

} // namespace sdk
