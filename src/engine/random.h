// The shared random generator. Float ranges include both ends, integer ranges exclude the top.
#pragma once

#include <cstdint>
#include <random>

namespace eng {

class Random {
public:
    static void seed(uint64_t s);
    static float range(float min_inclusive, float max_inclusive);
    static int range(int min_inclusive, int max_exclusive);
    static float value(); // [0, 1], both ends included

private:
    static std::mt19937_64& engine();
};

} // namespace eng
