#include "engine/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace vireon::services {
namespace {

using Vec = std::vector<std::complex<double>>;

TEST(Fft, SizesThatAreNotPowersOfTwoAreUntouched) {
    for (size_t n : {0u, 1u, 6u, 12u}) {
        Vec v(n);
        for (size_t i = 0; i < n; ++i) v[i] = {double(i), -double(i)};
        const Vec before = v;
        fft(v, false);
        EXPECT_EQ(v, before);
        fft(v, true);
        EXPECT_EQ(v, before);
    }
}

TEST(Fft, SizeTwoAndImpulses) {
    Vec v{{3.0, 0.0}, {1.0, 0.0}};
    fft(v, false);
    EXPECT_EQ(v[0], std::complex<double>(4.0, 0.0));
    EXPECT_EQ(v[1], std::complex<double>(2.0, 0.0));
    fft(v, true);
    EXPECT_NEAR(v[0].real(), 3.0, 1e-15);
    EXPECT_NEAR(v[1].real(), 1.0, 1e-15);

    Vec impulse(64);
    impulse[0] = 1.0;
    fft(impulse, false);
    for (auto x : impulse) EXPECT_NEAR(std::abs(x - std::complex<double>(1.0, 0.0)), 0.0, 1e-12);
    Vec ones(64, {1.0, 0.0});
    fft(ones, false);
    EXPECT_NEAR(ones[0].real(), 64.0, 1e-12);
    for (size_t i = 1; i < ones.size(); ++i) EXPECT_NEAR(std::abs(ones[i]), 0.0, 1e-12);
}

TEST(Fft, RoundTripAndDirectDftAgreement) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    for (size_t n = 2; n <= 8192; n *= 2) {
        Vec x(n);
        for (auto& v : x) v = {dist(rng), dist(rng)};
        Vec y = x;
        fft(y, false);
        if (n <= 256) {
            for (size_t k = 0; k < n; ++k) {
                std::complex<double> sum = 0.0;
                for (size_t m = 0; m < n; ++m)
                    sum += x[m] * std::polar(1.0, -2.0 * M_PI * double(k * m % n) / double(n));
                ASSERT_NEAR(std::abs(sum - y[k]), 0.0, 1e-9 * double(n)) << n << " " << k;
            }
        }
        fft(y, true);
        double err = 0.0;
        for (size_t i = 0; i < n; ++i) err = std::max(err, std::abs(y[i] - x[i]));
        EXPECT_LT(err, 1e-12) << n;
    }
}

} // namespace
} // namespace vireon::services
