// A whole engine frame (physics steps due, input, first-frame steps, per-frame calls, delayed calls and
// routines, the main-thread queue, end-of-frame destruction) over a road of cars. Counter
// allocs_per_frame = operator new calls per frame once warmed up (must be 0 for the engine itself).
#include "alloc_counter.h"
#include "road_world.h"

#include "engine/scene.h"

#include <benchmark/benchmark.h>

namespace {

void BM_RoadFrame_Engine(benchmark::State& state) {
    int cars = static_cast<int>(state.range(0));
    eng::Scene scene;
    scene.make_current();
    road_world::build_engine(scene, cars);
    for (int i = 0; i < 120; ++i) scene.frame(1.0f / 60);

    constexpr int kFrames = 300;
    uint64_t before = alloc_counter::count();
    for (int i = 0; i < kFrames; ++i) scene.frame(1.0f / 60);
    uint64_t allocs = alloc_counter::count() - before;

    for (auto _ : state) scene.frame(1.0f / 60);
    state.counters["cars"] = cars;
    state.counters["allocs_per_frame"] = static_cast<double>(allocs) / kFrames;
}

BENCHMARK(BM_RoadFrame_Engine)->Arg(10)->Arg(200)->Unit(benchmark::kMicrosecond);

} // namespace
