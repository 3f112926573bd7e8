// The benchmark program: every bench/*.cpp adds its benchmarks; this runs them.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
