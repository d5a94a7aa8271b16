#include "services/render/master_limiter.h"

#include "engine/dsp/dsp_math.h"
#include "engine/dsp/true_peak.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace vireon::services {
namespace {

// Loud noise with sharp steps: one pass leaves interpolated points above the ceiling.
std::vector<float> hot_signal(std::size_t frames, std::uint32_t channels) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> samples(frames * channels);
    for (std::size_t f = 0; f < frames; ++f) {
        const float level = (f / 3000) % 2 == 0 ? 2.5f : 0.3f;
        for (std::uint32_t c = 0; c < channels; ++c)
            samples[f * channels + c] = level * noise(random);
    }
    return samples;
}

std::vector<float> streamed(const std::vector<float>& in, std::uint32_t channels,
                            const RenderSettings& settings, std::size_t pieceFrames) {
    StreamedMasterLimiter limiter(settings, channels);
    std::vector<float> out;
    const std::size_t step = pieceFrames * channels;
    for (std::size_t at = 0; at < in.size(); at += step)
        limiter.push(std::span<const float>(in).subspan(at, std::min(step, in.size() - at)), out);
    limiter.finish(out);
    return out;
}

TEST(MasterLimiter, StreamedInAnyPiecesItGivesTheWholeSongBytes) {
    RenderSettings settings;
    settings.limiterCeilingDb = -3.0f;
    settings.limiterThresholdDb = -6.0f;
    for (const std::uint32_t channels : {2u, 1u}) {
        SCOPED_TRACE(channels);
        const std::vector<float> in = hot_signal(20000, channels);
        const auto ceiling = engine::dsp::db_to_gain(-3.0);
        // One pass is not enough here: the further passes take part.
        std::vector<float> once = in;
        limit_pass(once, channels, -6.0f, -3.0f, settings.limiterReleaseMs, settings.sampleRate);
        ASSERT_GT(engine::dsp::true_peak(once, static_cast<int>(channels)), ceiling);

        std::vector<float> whole = in;
        limit_master(settings, channels, whole);
        EXPECT_LE(engine::dsp::true_peak(whole, static_cast<int>(channels)), ceiling * 1.0001);
        for (const std::size_t piece : {1u, 5u, 13u, 512u, 8192u, 40000u}) {
            SCOPED_TRACE(piece);
            const std::vector<float> out = streamed(in, channels, settings, piece);
            ASSERT_EQ(out.size(), whole.size());
            EXPECT_EQ(std::memcmp(out.data(), whole.data(), out.size() * sizeof(float)), 0);
        }
    }
}

// A song that never reaches the threshold comes out untouched, however short.
TEST(MasterLimiter, QuietAndShortSongsPassUnchanged) {
    RenderSettings settings;
    for (const std::size_t frames : {0u, 1u, 7u, 300u}) {
        std::vector<float> in(frames * 2);
        for (std::size_t i = 0; i < in.size(); ++i) in[i] = 0.3f * std::sin(0.01f * i);
        const std::vector<float> out = streamed(in, 2, settings, 4);
        EXPECT_EQ(out, in) << frames;
    }
}

} // namespace
} // namespace vireon::services
