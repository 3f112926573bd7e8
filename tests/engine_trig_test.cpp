// The game's own sine and cosine: close to the true values everywhere a game angle goes, exact where
// the answer is, and the ones the whole program (Box2D too) calls.
#include "engine/trig.h"

#include <gtest/gtest.h>

#include <box2d/b2_math.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Distance in units in the last place between two floats of the same sign.
int64_t ulps(float a, float b) {
    int32_t ia, ib;
    std::memcpy(&ia, &a, 4);
    std::memcpy(&ib, &b, 4);
    if ((ia < 0) != (ib < 0)) return (a == b) ? 0 : INT32_MAX;
    return std::llabs(static_cast<int64_t>(ia) - ib);
}

TEST(DetTrig, WithinOneUlpOfTheTrueValueOverGameAngles) {
    // Degrees and radians well past a few turns, in small steps and at the awkward points (multiples
    // of pi/4, where the reduction changes quadrant).
    int64_t worst = 0;
    for (int i = -200000; i <= 200000; ++i) {
        float x = static_cast<float>(i) * 0.00137f;
        float s = std::sin(static_cast<double>(x)) == 0 ? 0.0f : static_cast<float>(std::sin(static_cast<double>(x)));
        float c = static_cast<float>(std::cos(static_cast<double>(x)));
        if (std::fabs(s) > 1e-6f) worst = std::max(worst, ulps(eng::det_sin(x), s));
        if (std::fabs(c) > 1e-6f) worst = std::max(worst, ulps(eng::det_cos(x), c));
        ASSERT_LE(worst, 1) << "at x = " << x;
    }
    for (int k = -64; k <= 64; ++k) {
        float x = static_cast<float>(k * 0.78539816339744830962);
        EXPECT_NEAR(eng::det_sin(x), std::sin(static_cast<double>(x)), 1e-7) << k;
        EXPECT_NEAR(eng::det_cos(x), std::cos(static_cast<double>(x)), 1e-7) << k;
    }
}

TEST(DetTrig, ExactValuesSignsAndNonFinite) {
    EXPECT_EQ(eng::det_sin(0.0f), 0.0f);
    EXPECT_TRUE(std::signbit(eng::det_sin(-0.0f)));
    EXPECT_EQ(eng::det_cos(0.0f), 1.0f);
    EXPECT_EQ(eng::det_sin(1e-20f), 1e-20f);
    EXPECT_TRUE(std::isnan(eng::det_sin(INFINITY)));
    EXPECT_TRUE(std::isnan(eng::det_cos(NAN)));
    EXPECT_GE(eng::det_sin(1e30f), -1.0f); // huge arguments: still a sine-sized answer
    EXPECT_LE(eng::det_sin(1e30f), 1.0f);
}

// The C library's names are the game's own in this program, for Box2D's rotations as much as ours.
TEST(DetTrig, TheProgramsSinfAndBox2dsRotationsAreTheseOnes) {
    volatile float x = 0.7123f; // not folded at compile time
    EXPECT_EQ(sinf(x), eng::det_sin(x));
    EXPECT_EQ(cosf(x), eng::det_cos(x));
    b2Rot q(x);
    EXPECT_EQ(q.s, eng::det_sin(x));
    EXPECT_EQ(q.c, eng::det_cos(x));
    // sincosf reduces once for both: the same bits as each alone, every quadrant, signs, 0 and beyond.
    for (float a : {0.0f, -0.0f, 1e-20f, 0.5f, -0.78539818f, 1.5707964f, 2.5f, -3.1415927f, 4.0f, -5.5f, 100.25f, -7777.7f, 2e5f,
                    INFINITY, NAN}) {
        float sv = 0, cv = 0;
        volatile float va = a;
        sincosf(va, &sv, &cv);
        float ws = eng::det_sin(a), wc = eng::det_cos(a);
        EXPECT_TRUE(std::memcmp(&sv, &ws, sizeof sv) == 0) << a;
        EXPECT_TRUE(std::memcmp(&cv, &wc, sizeof cv) == 0) << a;
    }
}

} // namespace
