/*
 * Sweeps each approximation over its working range and compares it with the standard library, then
 * pins down exact values, limits and NaN handling. Scalar, block and vector forms are held to the
 * same references. Tolerances are relative where results span many magnitudes and absolute where
 * they pass through zero.
 */
#include "engine/dsp/fast_math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vireon::engine::dsp {
namespace {

TEST(FastTanh, MatchesTanhAcrossAndBeyondTheRange) {
    std::vector<float> xs;
    for (float x = -20.0f; x <= 20.0f; x += 0.001f) xs.push_back(x);
    std::vector<float> block = xs;
    // The block form overwrites its buffer, so the inputs stay in xs for the reference and the
    // scalar call.
    fast_tanh_block(block.data(), static_cast<int>(block.size()));
    for (size_t i = 0; i < xs.size(); ++i) {
        const double exact = std::tanh(static_cast<double>(xs[i]));
        ASSERT_NEAR(fast_tanh(xs[i]), exact, 1e-6) << xs[i];
        ASSERT_NEAR(block[i], exact, 1e-6) << xs[i];
    }
    EXPECT_EQ(fast_tanh(0.0f), 0.0f);
    // Exact equality: the sign must not change the magnitude by even one bit.
    EXPECT_EQ(fast_tanh(-3.0f), -fast_tanh(3.0f));
}

TEST(AccurateExp2, MatchesExp2WithinAFewUlps) {
    for (double x = -40.0; x <= 40.0; x += 0.0137) {
        const double exact = std::exp2(x);
        // The bound is relative, since results run from 2^-40 to 2^40; 4e-16 is just under two
        // double epsilons.
        ASSERT_NEAR(exp2_accurate(x), exact, 4e-16 * exact) << x;
    }
    EXPECT_EQ(exp2_accurate(0.0), 1.0);
    EXPECT_EQ(exp2_accurate(3.0), 8.0);
    EXPECT_EQ(exp2_accurate(-2.0), 0.25);
    // Limited to ±1000; NaN reads as the lower limit.
    EXPECT_EQ(exp2_accurate(5000.0), std::exp2(1000.0));
    EXPECT_EQ(exp2_accurate(std::nan("")), std::exp2(-1000.0));
    // Each lane must equal the scalar result bit for bit, so callers can mix both forms.
    const Double2 pair = exp2_accurate(Double2{1.5, -0.25});
    EXPECT_EQ(pair[0], exp2_accurate(1.5));
    EXPECT_EQ(pair[1], exp2_accurate(-0.25));
}

TEST(AccurateSinCos, MatchesSinAndCosUpToAQuarterTurn) {
    for (double x = -1.5707963267948966; x <= 1.5707963267948966; x += 0.000731) {
        double s, c;
        sin_cos_accurate(x, s, c);
        // The bound is absolute because sine crosses zero at 0 and cosine nears it at both ends,
        // where a relative error would blow up.
        ASSERT_NEAR(s, std::sin(x), 6e-16) << x;
        ASSERT_NEAR(c, std::cos(x), 6e-16) << x;
    }
    double s, c;
    sin_cos_accurate(0.0, s, c);
    EXPECT_EQ(s, 0.0);
    EXPECT_EQ(c, 1.0);
}

TEST(FloatLogExp, MatchWithinTwoUlps) {
    for (float x = 1e-6f; x < 1e6f; x *= 1.0173f) {
        // Different values per lane reveal mixed-up lanes, and the constant 1 must give exactly 0
        // whatever its neighbours hold.
        const Float4 v = log4(Float4{x, 2.0f * x, 0.5f * x, 1.0f});
        const float exact[3] = {std::log(x), std::log(2.0f * x), std::log(0.5f * x)};
        for (int lane = 0; lane < 3; ++lane)
            ASSERT_NEAR(v[lane], exact[lane], 2.5e-7f * std::max(1.0f, std::fabs(exact[lane])))
                << x;
        EXPECT_EQ(v[3], 0.0f);
    }
    for (float x = -87.0f; x <= 88.0f; x += 0.0931f) {
        const float exact = std::exp(x);
        ASSERT_NEAR(exp4(Float4{x, x, x, x})[0], exact, 2.5e-7f * exact) << x;
    }
    EXPECT_EQ(exp4(Float4{})[0], 1.0f);
    // Limited to −87 .. 88: far outside stays finite and positive.
    const Float4 far = exp4(Float4{-1000.0f, 1000.0f, 0.0f, 0.0f});
    EXPECT_GT(far[0], 0.0f);
    EXPECT_TRUE(std::isfinite(far[1]));
}

TEST(SinTurns, MatchesSinOverManyTurns) {
    double worst = 0.0;
    for (double t = -9.0; t <= 9.0; t += 0.0000731) {
        const double exact = std::sin(2.0 * M_PI * t);
        worst = std::max(worst, std::fabs(sin_turns(t) - exact));
    }
    EXPECT_LT(worst, 1e-8);
    // Whole and half turns and quarter turns land on the exact values.
    for (double t : {0.0, 1.0, -3.0, 0.5, -0.5, 2.5})
        EXPECT_NEAR(sin_turns(t), 0.0, 1e-15) << t;
    EXPECT_NEAR(sin_turns(0.25), 1.0, 1e-8);
    EXPECT_NEAR(sin_turns(-1.75), 1.0, 1e-8);
    // Odd symmetry must hold exactly, not just within the tolerance.
    EXPECT_EQ(sin_turns(-0.1), -sin_turns(0.1));
    EXPECT_TRUE(std::isnan(sin_turns(std::nan(""))));
    EXPECT_TRUE(std::isnan(sin_turns(INFINITY)));
}

TEST(TanPi, MatchesTanUpToJustUnderHalf) {
    double worst = 0.0;
    // Starts above zero because the error is a ratio to the exact value, and tan(0) would divide
    // by zero.
    for (double u = 1e-6; u < 0.5; u += 0.0000317) {
        const double exact = std::tan(M_PI * u);
        worst = std::max(worst, std::fabs(tan_pi(u) / exact - 1.0));
    }
    // Close to the pole the result grows steeply: at 0.4999999 it is about 3.2 million.
    for (double u : {0.49, 0.499, 0.4999, 0.49999, 0.4999999})
        worst = std::max(worst, std::fabs(tan_pi(u) / std::tan(M_PI * u) - 1.0));
    EXPECT_LT(worst, 2e-8);
    EXPECT_EQ(tan_pi(0.0), 0.0);
    // Outside [0, 1/2) it is std::tan itself.
    for (double u : {-0.1, 0.5, 0.75, 3.2}) EXPECT_EQ(tan_pi(u), std::tan(M_PI * u)) << u;
    EXPECT_TRUE(std::isnan(tan_pi(std::nan(""))));
}

} // namespace
} // namespace vireon::engine::dsp
