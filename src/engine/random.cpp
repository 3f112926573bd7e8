/*
 * Draws floats and ints from one shared generator that starts from a fixed seed, so a run repeats
 * its sequence unless seeded otherwise.
 */
#include "engine/random.h"

namespace eng {

std::mt19937_64& Random::engine() {
    static std::mt19937_64 e(0x5eed);
    return e;
}

void Random::seed(uint64_t s) { engine().seed(s); }

float Random::value() {
    // 24 random bits over 2^24 steps: 0 and 1 are both reachable, as the designers' ranges expect.
    uint64_t bits = engine()() >> 40;
    return static_cast<float>(static_cast<double>(bits) / static_cast<double>((1u << 24) - 1));
}

float Random::range(float min_inclusive, float max_inclusive) {
    return min_inclusive + (max_inclusive - min_inclusive) * value();
}

int Random::range(int min_inclusive, int max_exclusive) {
    if (max_exclusive <= min_inclusive) return min_inclusive;
    // Widened to 64 bits before subtracting, since INT_MIN to INT_MAX would overflow an int. For 3
    // to 6 the span is 3, giving 3, 4 or 5.
    uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(max_exclusive) - min_inclusive);
    return static_cast<int>(min_inclusive + static_cast<int64_t>(engine()() % span));
}

} // namespace eng
