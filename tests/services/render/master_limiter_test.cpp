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

// Noise at `level` over [from, to) of interleaved `samples`.
void fill_noise(std::vector<float>& samples, std::uint32_t channels, std::size_t from,
                std::size_t to, float level, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (std::size_t i = from * channels; i < to * channels; ++i)
        samples[i] = level * noise(random);
}

// Songs where passes rest and wake: each comes out of the stream in any
// pieces with the bytes of the whole-song limiter.
TEST(MasterLimiter, PassesThatRestAndWakeGiveTheWholeSongBytes) {
    struct Case {
        const char* name;
        float thresholdDb, ceilingDb;
        std::vector<float> (*song)(std::uint32_t channels);
        std::size_t quietFrom; // the limiter must still act after this frame
    };
    const Case cases[] = {
        // Every pass sleeps through a long quiet start until a hot passage,
        // which needs the further passes, wakes them.
        {"late loud passage", -6.0f, -3.0f,
         [](std::uint32_t channels) {
             std::vector<float> s(40000 * channels);
             fill_noise(s, channels, 0, 25000, 0.2f, 1);
             fill_noise(s, channels, 25000, 31000, 2.5f, 2);
             fill_noise(s, channels, 31000, 40000, 0.2f, 3);
             return s;
         },
         31000},
        // The signal falls from hot to under the threshold, and to silence:
        // the gain is still recovering over the quiet frames.
        {"drop while recovering", -6.0f, -3.0f,
         [](std::uint32_t channels) {
             std::vector<float> s(30000 * channels);
             fill_noise(s, channels, 0, 8000, 3.0f, 4);
             fill_noise(s, channels, 8000, 12000, 0.1f, 5);
             fill_noise(s, channels, 15000, 16000, 1.5f, 6);
             return s;
         },
         8000},
        // The defaults: a threshold above the ceiling.
        {"threshold above ceiling", 0.0f, -1.0f,
         [](std::uint32_t channels) {
             std::vector<float> s(30000 * channels);
             fill_noise(s, channels, 0, 10000, 0.5f, 7);
             fill_noise(s, channels, 10000, 13000, 1.8f, 8);
             fill_noise(s, channels, 13000, 30000, 0.6f, 9);
             return s;
         },
         13000},
    };
    for (const Case& c : cases) {
        for (const std::uint32_t channels : {2u, 1u}) {
            SCOPED_TRACE(::testing::Message() << c.name << ", " << channels << " channels");
            RenderSettings settings;
            settings.limiterThresholdDb = c.thresholdDb;
            settings.limiterCeilingDb = c.ceilingDb;
            const std::vector<float> in = c.song(channels);
            std::vector<float> whole = in;
            limit_master(settings, channels, whole);
            // The limiter acts on the quiet frames after the loud ones.
            ASSERT_NE(std::memcmp(in.data() + c.quietFrom * channels,
                                  whole.data() + c.quietFrom * channels, 64 * sizeof(float)),
                      0);
            for (const std::size_t piece : {1u, 7u, 512u, 8192u, 40000u}) {
                SCOPED_TRACE(piece);
                const std::vector<float> out = streamed(in, channels, settings, piece);
                ASSERT_EQ(out.size(), whole.size());
                EXPECT_EQ(std::memcmp(out.data(), whole.data(), out.size() * sizeof(float)), 0);
            }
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
