// The SDK stand-ins as one unit: start them with settings and a data directory, let virtual time
// reach them once a frame, dump what they saw, flip their failure switches from scripts, shut down.
//
// Typical headless use:
//   sdk::start(settings, data_dir, sdk::ClockMode::Virtual);
//   sdk::attach(main_queue);            // each drain first delivers every SDK event due by then
//   ... frames ...
//   nlohmann::json state = sdk::dump_state();
//   sdk::shutdown();                   // joins the SDK threads; start again for a fresh run
#pragma once

#include "sdk/event_thread.h"
#include "sdk/settings.h"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace eng {
class MainThreadQueue;
}

namespace sdk {

// Starts (or restarts, from a clean state) the three stand-ins and their threads. `data_dir` receives
// analytics.jsonl and games.sqlite and is made when missing. False when the data directory or the
// leaderboard database cannot be used; the stand-ins run all the same, without storing.
bool start(const Settings& settings, const std::string& data_dir, ClockMode mode = ClockMode::Virtual);
void shutdown();
bool running();

// The barrier: runs, on their own threads and in time order across the three, every SDK event due by
// `unscaled_now`, and returns when they are done. Call on the main thread only. Real mode: nothing, unless
// threadless (EventThread::set_threadless): then what the real clock has made due runs here, in the same order.
void advance_all(double unscaled_now);
// Adds advance_all as a barrier of the engine's main-thread queue.
void attach(eng::MainThreadQueue& queue);

// Ad requests, shows, rewards and events; analytics checks and events as the sink received them;
// sign-in state, achievements, leaderboard submissions and bests, screen requests; current settings.
nlohmann::json dump_state();

// Script controls: "ads fill on|off", "ads latency S", "signin ok|fail", and offline.
void set_ads_fill(bool on);
void set_ads_latency(double seconds);
void set_signin_ok(bool ok);
void set_offline(bool offline);

} // namespace sdk
