// How fast this machine is right now. The host's speed moves by a third or more from one quarter of an
// hour to the next (other guests on it), so a figure in seconds means little without it: this times a
// fixed piece of arithmetic, the same instructions every time, and gives the median in microseconds.
// Compare two measurements by their figures divided by this one.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace host_speed {

inline double loop_us() {
    std::vector<double> us;
    us.reserve(201);
    for (int rep = 0; rep < 201; ++rep) {
        auto t0 = std::chrono::steady_clock::now();
        double x = 0;
        for (int k = 0; k < 2000; ++k) {
            x += k * 0.5;
            benchmark::DoNotOptimize(x); // keeps the loop as written: one dependent add per step
        }
        auto t1 = std::chrono::steady_clock::now();
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    std::nth_element(us.begin(), us.begin() + 100, us.end());
    return us[100];
}

} // namespace host_speed
