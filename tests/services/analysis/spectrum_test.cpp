#include "services/analysis/spectrum.h"

#include "tests/services/analysis/signals.h"

#include <gtest/gtest.h>

namespace vireon::services {
namespace {

using testing::sine;

// The band whose edges hold `hz`.
const SpectrumBand& band_at(const std::vector<SpectrumBand>& bands, double hz) {
    for (const SpectrumBand& b : bands)
        if (hz >= b.lowHz && hz < b.highHz) return b;
    return bands.back();
}

TEST(Spectrum, BandEdgesAreLogarithmicFromTwentyHertzToNyquist) {
    const auto bands = analyse_spectrum({}, 0, 2, 48000, 48, 2048);
    ASSERT_EQ(bands.size(), 48u);
    EXPECT_DOUBLE_EQ(bands.front().lowHz, 20.0);
    EXPECT_NEAR(bands[0].highHz, 23.18, 0.01);
    EXPECT_NEAR(bands[1].highHz, 26.87, 0.01);
    EXPECT_NEAR(bands.back().highHz, 24000.0, 1e-6);
    for (size_t i = 1; i < bands.size(); ++i) EXPECT_DOUBLE_EQ(bands[i].lowHz, bands[i - 1].highHz);
    for (const auto& b : bands) EXPECT_EQ(b.db, -120.0);

    EXPECT_EQ(analyse_spectrum({}, 0, 2, 48000, 0, 2048).size(), 1u);
    EXPECT_EQ(analyse_spectrum({}, 0, 2, 48000, 1000, 2048).size(), 256u);
    // A rate too low to reach 40 Hz still spans 20..40 Hz.
    EXPECT_DOUBLE_EQ(analyse_spectrum({}, 0, 2, 10, 4, 2048).back().highHz, 40.0);
    // Without a rate no bin has a frequency: nothing is measured.
    const auto tone = sine(1000, 0.0, 0.1, 48000, 1);
    for (const auto& b : analyse_spectrum(tone.samples, tone.frames, 1, 0.0, 8, 2048))
        EXPECT_EQ(b.db, -120.0);
}

TEST(Spectrum, FullScaleSineAtABinCentreReadsZeroDb) {
    const double hz = 48000.0 * 64 / 2048; // bin 64 of 2048
    const auto s = sine(hz, 0.0, 0.5, 48000, 2);
    const auto bands = analyse_spectrum(s.samples, s.frames, 2, 48000, 48, 2048);
    EXPECT_NEAR(band_at(bands, hz).db, 0.0, 0.01);
    // Far from the tone the Hann window's leakage is deep down.
    EXPECT_LT(band_at(bands, 100.0).db, -90.0);
    EXPECT_LT(band_at(bands, 15000.0).db, -90.0);

    const auto quiet = sine(hz, -30.0, 0.5, 48000, 1);
    EXPECT_NEAR(band_at(analyse_spectrum(quiet.samples, quiet.frames, 1, 48000, 48, 2048), hz).db,
                -30.0, 0.01);
}

TEST(Spectrum, OnlyTheFirstChannelIsAnalysed) {
    const double hz = 48000.0 * 64 / 2048;
    const auto s = sine(hz, 0.0, 0.5, 48000, 2, 0.0, {0.0, 1.0});
    for (const auto& b : analyse_spectrum(s.samples, s.frames, 2, 48000, 48, 2048))
        EXPECT_EQ(b.db, -120.0);
}

TEST(Spectrum, ShortRendersUseASmallerTransform) {
    // 100 frames: a 64-point transform, so 3 kHz (bin 4 of 64) reads 0 dB.
    const auto s = sine(3000, 0.0, 100.0 / 48000, 48000, 1);
    ASSERT_EQ(s.frames, 100u);
    EXPECT_NEAR(band_at(analyse_spectrum(s.samples, 100, 1, 48000, 48, 2048), 3000).db, 0.0, 0.01);

    for (size_t frames : {1u, 7u}) {
        const auto tiny = sine(3000, 0.0, double(frames) / 48000, 48000, 1);
        for (const auto& b : analyse_spectrum(tiny.samples, frames, 1, 48000, 48, 2048))
            EXPECT_EQ(b.db, -120.0);
    }
    // Fewer samples than frames x channels: nothing is measured.
    for (const auto& b : analyse_spectrum(s.samples, 100, 2, 48000, 48, 2048))
        EXPECT_EQ(b.db, -120.0);
}

TEST(Spectrum, LooksOnlyAtTheFirstSixteenWindows) {
    // Sixteen 2048-point windows at a 1024 hop cover the first 17408 frames.
    const double hz = 48000.0 * 64 / 2048;
    auto late = sine(hz, 0.0, 1.0, 48000, 1);
    std::fill(late.samples.begin(), late.samples.begin() + 17408, 0.0f);
    for (const auto& b : analyse_spectrum(late.samples, late.frames, 1, 48000, 48, 2048))
        EXPECT_EQ(b.db, -120.0);
    auto inLastWindow = sine(hz, 0.0, 1.0, 48000, 1);
    std::fill(inLastWindow.samples.begin(), inLastWindow.samples.begin() + 16000, 0.0f);
    EXPECT_GT(
        band_at(analyse_spectrum(inLastWindow.samples, inLastWindow.frames, 1, 48000, 48, 2048), hz)
            .db,
        -20.0);
}

} // namespace
} // namespace vireon::services
