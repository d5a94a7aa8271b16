// The master safety limiter holds the true peak, as libebur128 reads it, within
// the ceiling: live and in exports, at 44.1, 48 and 96 kHz, on a normal mix
// and on one raised 6 dB.
#include "engine/dsp/true_peak_limiter.h"
#include "engine/song_palette.h"
#include "services/render/render_project.h"
#include "tests/services/render/render_fixture.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace vireon::services {
namespace {

using testing::audio_track;
using testing::project_of;
using testing::SamplesFolder;

double limit_db(double v) {
    return 20.0 * std::log10(std::max(v, 1e-12));
}

// libebur128's true peak of interleaved stereo, in dBTP.
double ebur128_true_peak_db(const std::vector<float>& samples, double rate) {
    std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> state(
        ebur128_init(2, static_cast<unsigned long>(rate), EBUR128_MODE_TRUE_PEAK),
        [](ebur128_state* p) { ebur128_destroy(&p); });
    EXPECT_EQ(ebur128_add_frames_float(state.get(), samples.data(), samples.size() / 2),
              EBUR128_SUCCESS);
    double peak = 0.0;
    for (unsigned c = 0; c < 2; ++c) {
        double p = 0.0;
        ebur128_true_peak(state.get(), c, &p);
        peak = std::max(peak, p);
    }
    return limit_db(peak);
}

// A loud, bright mix: hard-clipped tones with a partial high in the band,
// swelling and falling, so that the limiter both holds and lets go.
float dense_mix(std::int64_t n, double rate, int channel) {
    const double t = static_cast<double>(n) / rate;
    const double swell = 0.6 + 0.5 * std::sin(2 * M_PI * 0.7 * t);
    const double v = swell * (1.6 * std::sin(2 * M_PI * 997.0 * t + channel) +
                              0.6 * std::sin(2 * M_PI * 11025.3 * t) +
                              0.4 * std::sin(2 * M_PI * 16001.7 * t + 2.0 * channel) +
                              0.3 * std::sin(2 * M_PI * 3.01 * 331.0 * t));
    return static_cast<float>(std::clamp(v, -1.0, 1.0));
}

// Plays dense_mix() into the song mix.
class DenseMixNode : public engine::Node {
public:
    explicit DenseMixNode(double rate) : rate_(rate) {}
    void process(const engine::ProcessContext& ctx, std::span<engine::AudioBuffer* const>,
                 engine::AudioBuffer& out) override {
        const int n = std::min(ctx.frames, out.frames);
        for (int c = 0; c < out.channels; ++c)
            for (int i = 0; i < n; ++i) out.channel(c)[i] = dense_mix(ctx.position + i, rate_, c);
    }

private:
    double rate_;
};

constexpr double kLimitRates[] = {44100.0, 48000.0, 96000.0};
constexpr double kLimitMasterGains[] = {1.0, 2.0}; // normal, +6 dB
constexpr double kLimitCeilingDb = -1.0;
constexpr double kLimitSlackDb = 0.1;

TEST(TruePeakLimit, LiveOutputStaysWithinTheCeiling) {
    for (const double rate : kLimitRates) {
        for (const double gain : kLimitMasterGains) {
            SCOPED_TRACE(::testing::Message() << rate << " Hz, master x" << gain);
            engine::NodeGraph graph;
            graph.output = graph.add_shared_node(std::make_shared<DenseMixNode>(rate));
            auto palette = std::make_shared<engine::SongPalette>();
            palette->sampleRate = rate;
            palette->masterGain = static_cast<float>(gain);
            palette->limiterCeilingDb = static_cast<float>(kLimitCeilingDb);
            engine::SongTrack track;
            track.graph = graph.compile(rate, 512, 2, nullptr);
            ASSERT_TRUE(track.graph);
            track.output.resize(2, 512);
            track.sampleRate = rate;
            palette->tracks.push_back(std::move(track));
            engine::SongPalettePlayer player;
            player.prepare(2, rate);
            player.set_palette(palette);
            // Two seconds in blocks of a sound card's size.
            std::vector<float> out;
            engine::AudioBuffer mix(2, 441);
            const auto frames = static_cast<std::int64_t>(2 * rate);
            for (std::int64_t at = 0; at < frames; at += 441) {
                mix.clear(441);
                player.render(mix, 2, 441, at, 120.0, 4);
                for (int i = 0; i < 441; ++i)
                    for (int c = 0; c < 2; ++c) out.push_back(mix.channel(c)[i]);
            }
            const double peak = ebur128_true_peak_db(out, rate);
            std::cout << rate << " Hz, master x" << gain << ": live true peak " << peak
                      << " dBTP\n";
            EXPECT_LE(peak, kLimitCeilingDb + kLimitSlackDb);
            EXPECT_GT(peak, kLimitCeilingDb - 1.0); // limited, not silenced
        }
    }
}

TEST(TruePeakLimit, ExportsStayWithinTheCeiling) {
    SamplesFolder folder;
    for (const double rate : kLimitRates) {
        const auto frames = static_cast<std::int64_t>(2 * rate);
        std::vector<float> left(static_cast<std::size_t>(frames)),
            right(static_cast<std::size_t>(frames));
        for (std::int64_t n = 0; n < frames; ++n) {
            left[static_cast<std::size_t>(n)] = dense_mix(n, rate, 0);
            right[static_cast<std::size_t>(n)] = dense_mix(n, rate, 1);
        }
        const std::string tag = std::to_string(static_cast<int>(rate));
        folder.write("left" + tag + ".wav", left, 1, static_cast<int>(rate));
        folder.write("right" + tag + ".wav", right, 1, static_cast<int>(rate));
        for (const double gain : kLimitMasterGains) {
            SCOPED_TRACE(::testing::Message() << rate << " Hz, master x" << gain);
            model::Track l = audio_track("L", "left" + tag + ".wav", 0.0, 4.0);
            l.pan = -1.0;
            model::Track r = audio_track("R", "right" + tag + ".wav", 0.0, 4.0);
            r.pan = 1.0;
            model::Project project = project_of({l, r});
            project.masterVolume = gain;
            RenderSettings settings;
            settings.sampleRate = rate;
            settings.samplesDir = folder.path();
            settings.lengthFrames = frames;
            settings.limiterCeilingDb = static_cast<float>(kLimitCeilingDb);
            RenderResult render;
            std::string error;
            ASSERT_TRUE(render_project(project, settings, render, &error)) << error;
            ASSERT_EQ(render.frames, frames);
            const double peak = ebur128_true_peak_db(render.samples, rate);
            std::cout << rate << " Hz, master x" << gain << ": export true peak " << peak
                      << " dBTP\n";
            EXPECT_LE(peak, kLimitCeilingDb + kLimitSlackDb);
            EXPECT_GT(peak, kLimitCeilingDb - 1.0);
        }
    }
}

} // namespace
} // namespace vireon::services
