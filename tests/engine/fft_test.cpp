#include "engine/fft.h"

#include "engine/aligned_vector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

namespace vireon::engine {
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

// Bin k of the direct transform of x, summed in long double with the angle
// reduced exactly, so that it is an independent reference for every size.
std::complex<double> direct_bin(const Vec& x, size_t k, bool inverse) {
    const size_t n = x.size();
    const long double sign = inverse ? 1.0L : -1.0L;
    long double re = 0.0L, im = 0.0L;
    for (size_t t = 0; t < n; ++t) {
        const long double angle =
            sign * 2.0L * 3.14159265358979323846264338327950288L * (long double)(k * t % n) / n;
        const long double c = std::cos(angle), s = std::sin(angle);
        re += x[t].real() * c - x[t].imag() * s;
        im += x[t].real() * s + x[t].imag() * c;
    }
    const long double scale = inverse ? 1.0L / (long double)n : 1.0L;
    return {double(re * scale), double(im * scale)};
}

// Bins spread over the spectrum: the edges, the quarter turns and their
// neighbours, and a few odd ones between.
std::vector<size_t> probe_bins(size_t n) {
    std::vector<size_t> bins{0,         1,     2,         3,         n / 4 - 1, n / 4, n / 4 + 1,
                             n / 2 - 1, n / 2, n / 2 + 1, 3 * n / 4, n - 2,     n - 1};
    for (size_t k = 5; k < n; k += n / 7 + 3) bins.push_back(k);
    return bins;
}

// The root mean square of x's values.
double rms(const Vec& x) {
    double sum = 0.0;
    for (auto v : x) sum += std::norm(v);
    return std::sqrt(sum / double(x.size()));
}

// Every size the engine uses, past the small ones the test above sums whole:
// forward and inverse against the direct transform at the probed bins, to
// 1e-12 of the bins' root mean square (the errors are below 1e-13 up to 8192
// points; a twiddle in single precision would be off by 1e-7).
TEST(Fft, LargeSizesMatchTheDirectTransform) {
    for (size_t n : {512u, 1024u, 2048u, 4096u, 8192u, 16384u, 32768u}) {
        std::mt19937 rng{static_cast<unsigned>(n)};
        std::uniform_real_distribution<double> dist(-1.0, 1.0);
        Vec x(n);
        for (auto& v : x) v = {dist(rng), dist(rng)};
        for (bool inverse : {false, true}) {
            Vec y = x;
            fft(y, inverse);
            // By Parseval the bins' root mean square is √n·rms(x), over n
            // for the inverse.
            const double binRms = rms(x) * std::sqrt(double(n)) / (inverse ? double(n) : 1.0);
            const double tolerance = 1e-12 * binRms;
            for (size_t k : probe_bins(n))
                ASSERT_LT(std::abs(y[k] - direct_bin(x, k, inverse)), tolerance)
                    << n << " " << k << " " << inverse;
        }
    }
}

// The packed half spectrum of a real signal, read from the complex transform.
std::vector<double> packed_from_complex(const std::vector<double>& x) {
    const size_t n = x.size();
    Vec z(n);
    for (size_t i = 0; i < n; ++i) z[i] = x[i];
    fft(z, false);
    std::vector<double> packed(n);
    packed[0] = z[0].real();
    packed[1] = z[n / 2].real();
    for (size_t k = 1; k < n / 2; ++k) {
        packed[2 * k] = z[k].real();
        packed[2 * k + 1] = z[k].imag();
    }
    return packed;
}

std::vector<double> real_noise(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> x(n);
    for (auto& v : x) v = dist(rng);
    return x;
}

double max_difference(const std::vector<double>& a, const std::vector<double>& b) {
    double err = 0.0;
    for (size_t i = 0; i < a.size(); ++i) err = std::max(err, std::abs(a[i] - b[i]));
    return err;
}

// A complex tone on bin f transforms to n on that bin and nothing elsewhere,
// for sizes both within and past the precomputed twiddles, both directions.
TEST(Fft, TonesLandOnTheirBin) {
    for (size_t n = 4; n <= 65536; n *= 2) {
        for (bool inverse : {false, true}) {
            const size_t f = n / 3 + 1;
            Vec v(n);
            const double sign = inverse ? 1.0 : -1.0;
            for (size_t t = 0; t < n; ++t)
                v[t] = std::polar(1.0, -sign * 2.0 * M_PI * double(f * t % n) / double(n));
            fft(v, inverse);
            const double expected = inverse ? 1.0 : double(n);
            double worst = 0.0;
            for (size_t k = 0; k < n; ++k)
                worst =
                    std::max(worst, std::abs(v[k] - std::complex<double>(k == f ? expected : 0.0)));
            EXPECT_LT(worst, 1e-12 * expected * std::log2(double(n)) + 1e-13)
                << n << " " << inverse;
        }
    }
}

TEST(RealFft, MatchesTheComplexTransformAndRoundTrips) {
    for (size_t n = 2; n <= 65536; n *= 2) {
        const auto x = real_noise(n, unsigned(n));
        auto y = x;
        real_fft(y, false);
        EXPECT_LT(max_difference(y, packed_from_complex(x)), 1e-12 * double(n)) << n;
        real_fft(y, true);
        EXPECT_LT(max_difference(y, x), 1e-13 * std::log2(double(n)) + 1e-15) << n;
    }
}

// The packed half spectrum against the direct transform of the real signal,
// to 1e-12 of the bins' root mean square.
TEST(RealFft, MatchesTheDirectTransform) {
    for (size_t n : {16u, 64u, 1024u, 2048u, 8192u, 16384u, 32768u, 65536u}) {
        const auto x = real_noise(n, unsigned(n) + 1);
        Vec complexX(x.begin(), x.end());
        auto y = x;
        real_fft(y, false);
        const double tolerance = 1e-12 * rms(complexX) * std::sqrt(double(n));
        for (size_t k : probe_bins(n)) {
            if (k > n / 2) continue;
            const std::complex<double> expected = direct_bin(complexX, k, false);
            const std::complex<double> got = k == 0 ? std::complex<double>(y[0])
                                             : k == n / 2
                                                 ? std::complex<double>(y[1])
                                                 : std::complex<double>(y[2 * k], y[2 * k + 1]);
            ASSERT_LT(std::abs(got - expected), tolerance) << n << " " << k;
        }
    }
}

TEST(RealFft, SizesThatAreNotPowersOfTwoAreUntouched) {
    for (size_t n : {0u, 1u, 6u, 24u}) {
        const auto x = real_noise(n, 3);
        auto y = x;
        real_fft(y, false);
        EXPECT_EQ(y, x);
        real_fft(y, true);
        EXPECT_EQ(y, x);
    }
}

TEST(RealFft, PartsInOrderGiveTheWholeTransform) {
    struct Case {
        size_t n;
        int parts;
    };
    for (const Case c : {Case{64, 3}, Case{1024, 1}, Case{4096, 4}, Case{16384, 16},
                         Case{65536, 64}, Case{128, 16}}) {
        for (bool inverse : {false, true}) {
            const auto x = real_noise(c.n, unsigned(c.parts));
            auto whole = x, parted = x;
            real_fft(whole, inverse);
            for (int p = 0; p < c.parts; ++p)
                real_fft_part(parted.data(), c.n, inverse, p, c.parts);
            const double scale = inverse ? 1.0 / double(c.n) : 1.0;
            EXPECT_LT(max_difference(whole, parted), 1e-11 * double(c.n) * scale)
                << c.n << " " << c.parts << " " << inverse;
        }
    }
}

// Data off a 64-byte boundary, 16 bytes as a std::vector's often is or 32 as
// some aligned allocators give, goes through the thread's aligned copy: the
// result is the aligned transform's to the bit, and nothing beside the data
// is touched.
TEST(Fft, DataOffABoundaryGivesTheAlignedResult) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    for (size_t n = 2; n <= 16384; n *= 2) {
        for (size_t offset : {2u, 4u}) { // doubles
            for (bool inverse : {false, true}) {
                for (bool real : {false, true}) {
                    const size_t doubles = real ? n : 2 * n;
                    AlignedVector<double> aligned(doubles), off(doubles + 2 * offset, -7.0);
                    for (double& v : aligned) v = dist(rng);
                    std::copy(aligned.begin(), aligned.end(), off.begin() + long(offset));
                    double* at = off.data() + offset;
                    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(at) % 64, offset * sizeof(double));
                    if (real) {
                        real_fft(aligned.data(), n, inverse);
                        real_fft(at, n, inverse);
                    } else {
                        fft(reinterpret_cast<std::complex<double>*>(aligned.data()), n, inverse);
                        fft(reinterpret_cast<std::complex<double>*>(at), n, inverse);
                    }
                    EXPECT_TRUE(std::equal(aligned.begin(), aligned.end(), at))
                        << n << (real ? " real" : " complex") << (inverse ? " inverse" : "")
                        << " " << offset;
                    for (size_t i = 0; i < offset; ++i) {
                        EXPECT_EQ(off[i], -7.0) << n;
                        EXPECT_EQ(off[doubles + offset + i], -7.0) << n;
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace vireon::engine
