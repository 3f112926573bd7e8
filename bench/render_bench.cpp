// The in-run frame as the player sees it, drawn at 1080 x 1920 with SDL's software renderer on an
// image (no display): the draw list built from the scene, the world and the UI copied, the overlays.
// Side by side: the game's frame alone (no drawing) on the same run, so the ratio shows what drawing
// costs and that the front-end leaves the frame itself as it was. Counters: p50/p99 in ms over the
// measured frames, allocs per drawn frame once warm, the seed played (the first that keeps the player in
// the run to the end).
#include "alloc_counter.h"

#include "app/front_end.h"
#include "app/game.h"
#include "driving/PlayerController.h"
#include "engine/ui_system.h"
#include "flow/GamePlayManager.h"
#include "platform/offscreen.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

// Whether the player is still driving: a crash would make the measured frames the game over's.
bool in_run() {
    GamePlayManager* m = GamePlayManager::inst;
    return GamePlayManager::isPlaying && m && m->playerController && !m->playerController->isDirty;
}

// A run on the real level, five seconds in: traffic, coins and the HUD on the screen.
std::unique_ptr<swerve::Game> start_run(uint64_t seed) {
    swerve::Options o;
    o.headless = true;
    o.scene_file = std::string(SWERVE_DATA_DIR) + "/scenes/gameplay.json";
    o.settings_file = std::string(SWERVE_DATA_DIR) + "/settings.json";
    o.data_dir = (std::filesystem::temp_directory_path() / "swerve-render-bench").string();
    std::filesystem::remove_all(o.data_dir);
    o.seed = seed;
    auto g = std::make_unique<swerve::Game>(o);
    std::string err;
    if (!g->start(&err)) return nullptr;
    for (int i = 0; i < 2; ++i) g->frame();
    if (eng::Object* play = g->scene().find("UI/MM/Play")) g->scene().ensure_system<eng::UISystem>().press(play);
    for (int i = 0; i < 5 * 60; ++i) g->frame();
    return g;
}

// Frames a benchmark plays after start_run (eight seconds drawn first, 240 measured), and a second more.
constexpr int kFramesPlayed = 8 * 60 + 240 + 60;

// The first seed whose player, driving on in the middle lane, is still in the run a second after the last
// measured frame, so that every measured frame is a run's (a retuned level moves the first crash; the
// game alone plays the frames in milliseconds). 0: none of the first 64.
uint64_t surviving_seed() {
    static const uint64_t found = [] {
        for (uint64_t seed = 1; seed <= 64; ++seed) {
            auto g = start_run(seed);
            if (!g) return uint64_t{0};
            for (int i = 0; i < kFramesPlayed; ++i) g->frame();
            if (in_run()) return seed;
        }
        return uint64_t{0};
    }();
    return found;
}

void report(benchmark::State& state, std::vector<double>& ms) {
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) return;
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    state.counters["p99_over_p50"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)] / ms[ms.size() / 2];
}

void BM_InRunFrame_Draw(benchmark::State& state) {
    uint64_t seed = surviving_seed();
    auto game = seed ? start_run(seed) : nullptr;
    std::string err;
    auto canvas = plat::Offscreen::make(1080, 1920, &err);
    if (!game || !canvas) {
        state.SkipWithError(seed ? "cannot start the run or make the canvas" : "no seed of the first 64 keeps the player in the run");
        return;
    }
    eng::DrawList list;
    // Eight seconds of the run drawn first: the pictures of the cars and paints that come by are made once,
    // as they are in play, and the measured frames show the steady cost.
    for (int i = 0; i < 8 * 60; ++i) {
        game->frame();
        swerve::paint_frame(canvas->draw(), list, *game);
    }
    uint64_t before = alloc_counter::count();
    for (int i = 0; i < 60; ++i) swerve::paint_frame(canvas->draw(), list, *game);
    double allocs = static_cast<double>(alloc_counter::count() - before) / 60;
    std::vector<double> ms;
    for (auto _ : state) {
        // The scene moves on between pictures, as it does between frames, but off the clock.
        state.PauseTiming();
        game->frame();
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        swerve::paint_frame(canvas->draw(), list, *game);
        SDL_RenderFlush(canvas->draw().renderer()); // the software renderer draws what it batched
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    if (!in_run()) {
        state.SkipWithError("the player crashed before the last measured frame");
        return;
    }
    report(state, ms);
    state.counters["allocs_per_draw"] = allocs;
    state.counters["world_items"] = static_cast<double>(list.world.size());
    state.counters["ui_items"] = static_cast<double>(list.ui.size());
    state.counters["seed"] = static_cast<double>(seed);
}

void BM_InRunFrame_GameOnly(benchmark::State& state) {
    uint64_t seed = surviving_seed();
    auto game = seed ? start_run(seed) : nullptr;
    if (!game) {
        state.SkipWithError(seed ? "cannot start the run" : "no seed of the first 64 keeps the player in the run");
        return;
    }
    std::vector<double> ms;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        game->frame();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    if (!in_run()) {
        state.SkipWithError("the player crashed before the last measured frame");
        return;
    }
    report(state, ms);
}

BENCHMARK(BM_InRunFrame_Draw)->Iterations(240)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InRunFrame_GameOnly)->Iterations(240)->Unit(benchmark::kMicrosecond);

} // namespace
