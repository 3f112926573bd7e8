#include "engine/trig.h"

#include <cmath>
#include <cstdint>

namespace eng {
namespace {

// pi/2 in three parts: the first two have few enough bits that k times them is exact for any k a
// float argument gives below 2^20; beyond that the result is still the same everywhere, only less
// close to the true value (no angle in the game comes near).
constexpr double kTwoOverPi = 0.63661977236758134308;
constexpr double kPio2Hi = 1.57079632673412561417;    // first 33 bits of pi/2
constexpr double kPio2Mid = 6.07710050630396597660e-11; // next 33 bits
constexpr double kPio2Lo = 2.02226624879595063154e-21;

// Taylor series on [-pi/4, pi/4]; the first term left out is below 2^-60 of the result there.
double sin_poly(double r) {
    double r2 = r * r;
    double p = 1.0 / 355687428096000.0; // 1/17!
    p = p * r2 - 1.0 / 1307674368000.0;  // 1/15!
    p = p * r2 + 1.0 / 6227020800.0;     // 1/13!
    p = p * r2 - 1.0 / 39916800.0;       // 1/11!
    p = p * r2 + 1.0 / 362880.0;         // 1/9!
    p = p * r2 - 1.0 / 5040.0;           // 1/7!
    p = p * r2 + 1.0 / 120.0;            // 1/5!
    p = p * r2 - 1.0 / 6.0;              // 1/3!
    return r + r * r2 * p;
}

double cos_poly(double r) {
    double r2 = r * r;
    double p = 1.0 / 20922789888000.0; // 1/16!
    p = p * r2 - 1.0 / 87178291200.0;  // 1/14!
    p = p * r2 + 1.0 / 479001600.0;    // 1/12!
    p = p * r2 - 1.0 / 3628800.0;      // 1/10!
    p = p * r2 + 1.0 / 40320.0;        // 1/8!
    p = p * r2 - 1.0 / 720.0;          // 1/6!
    p = p * r2 + 1.0 / 24.0;           // 1/4!
    p = p * r2 - 0.5;                  // 1/2!
    return 1.0 + r2 * p;
}

// x = k * pi/2 + r with |r| <= pi/4 (about); the quadrant is k mod 4.
double reduce(float x, int& quadrant) {
    double d = x;
    // Far out, a remainder first (exact, so the same everywhere); the game's angles never get here.
    if (std::fabs(d) > 1e5) d = std::remainder(d, 6.28318530717958647692);
    double k = std::nearbyint(d * kTwoOverPi); // exact, rounding to even, on every machine
    double r = ((d - k * kPio2Hi) - k * kPio2Mid) - k * kPio2Lo;
    // k is a whole number: its low two bits are its quadrant, negative ones included (two's complement).
    quadrant = static_cast<int>(static_cast<int64_t>(k) & 3);
    return r;
}

// Both from one reduction: a rotation asks for the two of the same angle.
void sin_cos(float x, float& s, float& c) {
    if (!std::isfinite(x)) {
        s = c = x - x;
        return;
    }
    if (x == 0) { // most rotations in the game: straight ahead
        s = x;
        c = 1.0f;
        return;
    }
    int q = 0;
    double r = reduce(x, q);
    double sv = sin_poly(r), cv = cos_poly(r);
    double so = (q & 1) ? cv : sv, co = (q & 1) ? sv : cv;
    s = static_cast<float>((q & 2) ? -so : so);
    c = static_cast<float>(((q + 1) & 2) ? -co : co);
}

} // namespace

float det_sin(float x) {
    if (!std::isfinite(x)) return x - x; // NaN, as the C library gives
    if (x == 0) return x;                // keeps the sign of -0
    int q = 0;
    double r = reduce(x, q);
    double v = (q & 1) ? cos_poly(r) : sin_poly(r);
    return static_cast<float>((q & 2) ? -v : v);
}

float det_cos(float x) {
    if (!std::isfinite(x)) return x - x;
    if (x == 0) return 1.0f; // what the series gives at 0, without the reduction
    int q = 0;
    double r = reduce(x, q);
    double v = (q & 1) ? sin_poly(r) : cos_poly(r);
    return static_cast<float>(((q + 1) & 2) ? -v : v);
}

} // namespace eng

// The C library's names, for every caller in the program (ours, Box2D's inline rotations, and the
// sincosf a compiler makes of a sinf and a cosf of the same angle).
// (glibc declares them noexcept, musl, the browser's, does not.)
#ifdef __GLIBC__
#define ENG_LIBM_NOEXCEPT noexcept
#else
#define ENG_LIBM_NOEXCEPT
#endif
extern "C" {
float sinf(float x) ENG_LIBM_NOEXCEPT { return eng::det_sin(x); }
float cosf(float x) ENG_LIBM_NOEXCEPT { return eng::det_cos(x); }
void sincosf(float x, float* s, float* c) ENG_LIBM_NOEXCEPT { eng::sin_cos(x, *s, *c); }
}
