// What keeping frames for "watch the crash again" costs the in-run frame: the game's frame on the real
// level with the frames kept (as in the window) against the same frame without, side by side, once the
// ring of kept frames is full. Counters: p50/p99 in microseconds, allocs per frame once warm.
#include "alloc_counter.h"

#include "app/game.h"
#include "app/replay_view.h"
#include "engine/ui_system.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

// Seed 8 drives on in the middle lane until 21 s: every frame here is in the run.
std::unique_ptr<swerve::Game> start_run(bool keep) {
    ReplayView::keepFrames = keep;
    swerve::Options o;
    o.headless = true;
    o.scene_file = std::string(SWERVE_DATA_DIR) + "/scenes/gameplay.json";
    o.settings_file = std::string(SWERVE_DATA_DIR) + "/settings.json";
    o.data_dir = (std::filesystem::temp_directory_path() / "swerve-replay-view-bench").string();
    std::filesystem::remove_all(o.data_dir);
    o.seed = 8;
    auto g = std::make_unique<swerve::Game>(o);
    std::string err;
    if (!g->start(&err)) return nullptr;
    for (int i = 0; i < 2; ++i) g->frame();
    if (eng::Object* play = g->scene().find("UI/MM/Play")) g->scene().ensure_system<eng::UISystem>().press(play);
    // Five seconds of empty road, then seven of traffic: the ring (6.5 s) has filled and wrapped.
    for (int i = 0; i < 12 * 60; ++i) g->frame();
    return g;
}

void run(benchmark::State& state, bool keep) {
    auto game = start_run(keep);
    if (!game) {
        state.SkipWithError("cannot start the run");
        return;
    }
    uint64_t before = alloc_counter::count();
    for (int i = 0; i < 60; ++i) game->frame();
    double allocs = static_cast<double>(alloc_counter::count() - before) / 60;
    std::vector<double> us;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        game->frame();
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(us.begin(), us.end());
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    state.counters["allocs_per_frame"] = allocs;
    ReplayView::keepFrames = false;
}

void BM_RunFrame_KeepingCrashFrames(benchmark::State& state) { run(state, true); }
void BM_RunFrame_NotKeeping(benchmark::State& state) { run(state, false); }

BENCHMARK(BM_RunFrame_KeepingCrashFrames)->Iterations(240)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunFrame_NotKeeping)->Iterations(240)->Unit(benchmark::kMicrosecond);

} // namespace
