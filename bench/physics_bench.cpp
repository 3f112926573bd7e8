// The physics step of a road of cars through the engine (per-step calls, Box2D step, transforms
// following the bodies, contact bookkeeping) against a plain Box2D world with the same bodies.
// Counters: vs_plain = engine time / plain time per step, measured side by side in the same run;
// allocs_per_step = operator new calls per step once warmed up (must be 0); mallocs_per_step = C heap
// allocations per step, Box2D's own included.
#include "alloc_counter.h"
#include "road_world.h"

#include "engine/scene.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr int kWarmupSteps = 120;
constexpr int kSideBySideSteps = 200;

struct EngineRoad {
    eng::Scene scene;
    explicit EngineRoad(int cars) {
        scene.make_current();
        road_world::build_engine(scene, cars);
        scene.frame(0); // first-frame steps: the drivers join the physics steps
        for (int i = 0; i < kWarmupSteps; ++i) scene.run_physics_step();
    }
    void step() { scene.run_physics_step(); }
};

template <class F>
double seconds_for(int steps, F&& step) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < steps; ++i) step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_RoadStep_Engine(benchmark::State& state) {
    int cars = static_cast<int>(state.range(0));
    EngineRoad road(cars);
    road_world::PlainRoad plain(cars);
    float dt = road.scene.time().fixed_delta_time;
    for (int i = 0; i < kWarmupSteps; ++i) plain.step(dt);

    // Side by side, in alternating rounds, so both see the same machine state.
    double engine_s = 0, plain_s = 0;
    for (int round = 0; round < 4; ++round) {
        engine_s += seconds_for(kSideBySideSteps / 4, [&] { road.step(); });
        plain_s += seconds_for(kSideBySideSteps / 4, [&] { plain.step(dt); });
    }

    uint64_t before = alloc_counter::count(), mallocs_before = alloc_counter::malloc_count();
    for (int i = 0; i < kSideBySideSteps; ++i) road.step();
    uint64_t allocs = alloc_counter::count() - before, mallocs = alloc_counter::malloc_count() - mallocs_before;

    for (auto _ : state) road.step();

    state.counters["cars"] = cars;
    state.counters["vs_plain"] = plain_s > 0 ? engine_s / plain_s : 0;
    state.counters["allocs_per_step"] = static_cast<double>(allocs) / kSideBySideSteps;
    state.counters["mallocs_per_step"] = static_cast<double>(mallocs) / kSideBySideSteps;
    state.SetItemsProcessed(state.iterations() * cars);
}

void BM_RoadStep_PlainBox2D(benchmark::State& state) {
    int cars = static_cast<int>(state.range(0));
    road_world::PlainRoad plain(cars);
    for (int i = 0; i < kWarmupSteps; ++i) plain.step(0.02f);
    uint64_t before = alloc_counter::count(), mallocs_before = alloc_counter::malloc_count();
    for (int i = 0; i < kSideBySideSteps; ++i) plain.step(0.02f);
    uint64_t allocs = alloc_counter::count() - before, mallocs = alloc_counter::malloc_count() - mallocs_before;
    for (auto _ : state) plain.step(0.02f);
    state.counters["cars"] = cars;
    state.counters["allocs_per_step"] = static_cast<double>(allocs) / kSideBySideSteps;
    state.counters["mallocs_per_step"] = static_cast<double>(mallocs) / kSideBySideSteps;
    state.SetItemsProcessed(state.iterations() * cars);
}

} // namespace

BENCHMARK(BM_RoadStep_Engine)->Arg(10)->Arg(50)->Arg(200)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RoadStep_PlainBox2D)->Arg(10)->Arg(50)->Arg(200)->Arg(1000)->Unit(benchmark::kMicrosecond);
