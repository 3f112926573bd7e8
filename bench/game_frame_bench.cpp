// The real level, played by the autopilot for a few thousand frames: what a whole frame costs next to the
// Box2D step inside it, and what it allocates. Counters, all from the same frames of driving (menus, the
// wreck's seconds from the frame of the crash on, and the game-over screen left out; the bot restarts as
// often as it crashes):
//   frame_median_us, frame_p99_us   the whole frame (Game::frame: scene frame, overlays)
//   box2d_median_us                 Box2D's own step, in the frames that took one
//   box2d_p99_over_median           p99 of that step / its median: how much the physics alone varies
//   ratio_to_box2d                  median frame that took a step / median Box2D step of those frames
//   p99_over_median                 p99 frame / median frame
//   allocs_per_frame                operator new calls on the game's thread per frame, frames that copied
//                                   no object in
//   sdk_thread_allocs_per_frame     what the SDK stand-ins' own threads allocated meanwhile (they play
//                                   the remote services: ad loads, sign-in), per frame that copied no object in
//   allocs_per_spawn                operator new calls in frames that copied objects in, per object copied
//                                   (built then, or taken from the copies built ahead)
//   p99_plain_over_median           p99 of the frames that copied no object in / median frame
//   spawn_frames                    frames that copied objects in (traffic, coins), per 100 frames
//   spawn_over_plain                median frame that copied objects in / median frame that copied none
//   clean_p99_over_box2d_p99        frames that stepped, copied nothing and did not follow a frame that did:
//                                   their p99/median, divided by Box2D's own p99/median in the same frames
//   frames                          frames of driving measured
//   host_loop_us                    the machine's speed at the time (host_speed.h), to compare runs by
#include "alloc_counter.h"
#include "scratch_dir.h"
#include "host_speed.h"

#include "app/autopilot.h"
#include "app/game.h"
#include "engine/log.h"
#include "engine/physics_world.h"
#include "driving/PlayerController.h"
#include "flow/GameManager.h"
#include "flow/GamePlayManager.h"
#include "values/Util_GlobalValues.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kWarmupFrames = 900;   // menu, first run under way, pools filled
constexpr int kMeasuredFrames = 6000; // frames of driving: 100 s at 60 frames a second

bool driving() {
    const std::string* s = Util_GlobalValues::As_Text(Util_GlobalValues::Get_Value(GameManager::GV_GAMESTATE));
    if (!s || *s != "IG") return false;
    // A crash keeps the state in play for the wreck's seconds; those frames end the run, not drive it.
    GamePlayManager* m = GamePlayManager::inst;
    PlayerController* pc = m ? m->playerController.get() : nullptr;
    return pc && pc->is_active_and_enabled() && !pc->isDirty;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[i];
}

void BM_GameFrame(benchmark::State& state) {
    ScratchDir dir;
    if (!dir.ok()) {
        state.SkipWithError("cannot make a data directory");
        return;
    }
    eng::Log::set_console(false);
    swerve::Options o;
    o.headless = true;
    o.scene_file = std::string(SWERVE_DATA_DIR) + "/scenes/gameplay.json";
    o.settings_file = std::string(SWERVE_DATA_DIR) + "/settings.json";
    o.data_dir = dir.path();
    o.seed = 7;
    std::vector<double> frame_us, stepped_us, box2d_us, plain_us, spawn_us, clean_us, clean_box2d_us;
    double allocs_plain = 0, sdk_allocs_plain = 0, frames_plain = 0, allocs_spawn = 0, built = 0;
    {
        swerve::Game game(o);
        std::string error;
        if (!game.start(&error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        std::FILE* sink = std::getenv("SWERVE_BENCH_RUNS") ? stdout : std::fopen("/dev/null", "w");
        // SWERVE_BENCH_FRAMES=FILE: one line a measured frame (us, physics steps, Box2D us, objects copied in),
        // to see what the slow frames are.
        std::FILE* frames_out = std::getenv("SWERVE_BENCH_FRAMES") ? std::fopen(std::getenv("SWERVE_BENCH_FRAMES"), "w") : nullptr;
        swerve::AutopilotOptions pilot;
        pilot.enabled = true;
        swerve::Autopilot bot(game, pilot, o.seed, sink);
        auto& physics = game.scene().ensure_system<eng::PhysicsWorld>();
        physics.time_box2d = true;
        frame_us.reserve(kMeasuredFrames);
        stepped_us.reserve(kMeasuredFrames);
        box2d_us.reserve(kMeasuredFrames);
        for (int i = 0; i < kWarmupFrames; ++i) {
            bot.before_frame();
            game.frame();
            bot.after_frame();
        }
        bool built_last = false; // the frame before copied objects in (a frame out of driving counts as one)
        for (auto _ : state) {
            for (int i = 0; i < kMeasuredFrames;) {
                bot.before_frame();
                if (!driving()) {
                    game.frame();
                    bot.after_frame();
                    built_last = true;
                    continue;
                }
                ++i;
                uint64_t steps0 = physics.steps_taken();
                double box0 = physics.box2d_seconds();
                uint64_t built0 = game.scene().objects_copied();
                uint64_t allocs0 = alloc_counter::thread_count(), all0 = alloc_counter::count();
                auto t0 = std::chrono::steady_clock::now();
                game.frame();
                auto t1 = std::chrono::steady_clock::now();
                uint64_t allocs = alloc_counter::thread_count() - allocs0;
                uint64_t others = alloc_counter::count() - all0 - allocs;
                uint64_t made = game.scene().objects_copied() - built0;
                double us = std::chrono::duration<double, std::micro>(t1 - t0).count();
                if (!driving()) { // the crash: the first frame of the wreck, which copies it and ends the run
                    --i;
                    built_last = true;
                    bot.after_frame();
                    continue;
                }
                frame_us.push_back(us);
                if (physics.steps_taken() != steps0) {
                    stepped_us.push_back(us);
                    box2d_us.push_back((physics.box2d_seconds() - box0) * 1e6);
                }
                if (frames_out)
                    std::fprintf(frames_out, "%.3f %llu %.3f %llu\n", us,
                                 static_cast<unsigned long long>(physics.steps_taken() - steps0),
                                 (physics.box2d_seconds() - box0) * 1e6, static_cast<unsigned long long>(made));
                if (made == 0 && !built_last && physics.steps_taken() != steps0) {
                    clean_us.push_back(us);
                    clean_box2d_us.push_back((physics.box2d_seconds() - box0) * 1e6);
                }
                built_last = made != 0;
                if (made == 0) {
                    plain_us.push_back(us);
                    allocs_plain += static_cast<double>(allocs);
                    sdk_allocs_plain += static_cast<double>(others);
                    ++frames_plain;
                } else {
                    spawn_us.push_back(us);
                    allocs_spawn += static_cast<double>(allocs + others);
                    built += static_cast<double>(made);
                }
                bot.after_frame();
            }
        }
        if (sink != stdout) std::fclose(sink);
        if (frames_out) std::fclose(frames_out);
        game.quit();
    }
    double med = percentile(frame_us, 0.5);
    double box_med = percentile(box2d_us, 0.5);
    state.counters["frame_median_us"] = med;
    state.counters["host_loop_us"] = host_speed::loop_us();
    state.counters["frame_p99_us"] = percentile(frame_us, 0.99);
    state.counters["box2d_median_us"] = box_med;
    state.counters["box2d_p99_over_median"] = box_med > 0 ? percentile(box2d_us, 0.99) / box_med : 0;
    state.counters["ratio_to_box2d"] = box_med > 0 ? percentile(stepped_us, 0.5) / box_med : 0;
    state.counters["p99_over_median"] = med > 0 ? percentile(frame_us, 0.99) / med : 0;
    state.counters["allocs_per_frame"] = frames_plain > 0 ? allocs_plain / frames_plain : 0;
    state.counters["sdk_thread_allocs_per_frame"] = frames_plain > 0 ? sdk_allocs_plain / frames_plain : 0;
    state.counters["allocs_per_spawn"] = built > 0 ? allocs_spawn / built : 0;
    state.counters["frames"] = static_cast<double>(frame_us.size());
    state.counters["p99_plain_over_median"] = med > 0 ? percentile(plain_us, 0.99) / med : 0;
    double plain_med = percentile(plain_us, 0.5);
    state.counters["spawn_over_plain"] = plain_med > 0 ? percentile(spawn_us, 0.5) / plain_med : 0;
    double clean_med = percentile(clean_us, 0.5), clean_box_med = percentile(clean_box2d_us, 0.5);
    double clean_box_spread = clean_box_med > 0 ? percentile(clean_box2d_us, 0.99) / clean_box_med : 0;
    state.counters["clean_p99_over_box2d_p99"] =
        clean_med > 0 && clean_box_spread > 0 ? percentile(clean_us, 0.99) / clean_med / clean_box_spread : 0;
    state.counters["spawn_frames"] =
        frame_us.empty() ? 0 : 100.0 * static_cast<double>(frame_us.size() - plain_us.size()) / static_cast<double>(frame_us.size());
}

} // namespace

BENCHMARK(BM_GameFrame)->Iterations(1)->Unit(benchmark::kMillisecond);
