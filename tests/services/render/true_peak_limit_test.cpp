// The master safety limiter holds the true peak within the ceiling, as
// libebur128 and a 32x reference meter read it: live and in exports, at 44.1,
// 48 and 96 kHz, on material with its peaks between the samples at its own
// level and raised 6 dB, and on hot drums and clipped noise raised 6 and 12 dB.
#include "engine/dsp/true_peak_limiter.h"
#include "engine/song_palette.h"
#include "services/content/one_shot_library.h"
#include "services/render/render_project.h"
#include "services/render/song_palette_build.h"
#include "services/render/track_instrument.h"
#include "tests/services/render/render_fixture.h"
#include "tests/support/true_peak_readings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace vireon::services {
namespace {

using testing::audio_track;
using testing::project_of;
using testing::SamplesFolder;

// The material of the limiter tests, channel `channel` at frame `n`.
float limiter_material(std::int64_t n, double rate, int channel) {
    return vireon::testing::inter_sample_peak_material(n, rate, channel);
}

// Both meters' readings of interleaved stereo, each at most the ceiling.
void expect_true_peak_within(const std::vector<float>& samples, double rate, double ceilingDb,
                             const char* path) {
    const double ebur = vireon::testing::ebur128_true_peak_db(samples, 2, rate);
    const double reference = vireon::testing::reference_true_peak_db(samples, 2);
    std::cout << path << ": libebur128 " << ebur << " dBTP, 32x " << reference << " dBTP\n";
    EXPECT_LE(ebur, ceilingDb);
    EXPECT_LE(reference, ceilingDb);
    EXPECT_GT(reference, ceilingDb - 1.0); // limited, not silenced
}

// Plays limiter_material() into the song mix for `frames`, then silence.
class LimiterMaterialNode : public engine::Node {
public:
    LimiterMaterialNode(double rate, std::int64_t frames) : rate_(rate), frames_(frames) {}
    void process(const engine::ProcessContext& ctx, std::span<engine::AudioBuffer* const>,
                 engine::AudioBuffer& out) override {
        const int n = std::min(ctx.frames, out.frames);
        for (int c = 0; c < out.channels; ++c)
            for (int i = 0; i < n; ++i)
                out.channel(c)[i] = ctx.position + i < frames_
                                        ? limiter_material(ctx.position + i, rate_, c)
                                        : 0.0f;
    }

private:
    double rate_;
    std::int64_t frames_;
};

constexpr double kLimitRates[] = {44100.0, 48000.0, 96000.0};
constexpr double kLimitMasterGains[] = {1.0, 2.0}; // normal, +6 dB
constexpr double kLimitCeilingDb = -1.0;

TEST(TruePeakLimit, LiveOutputStaysWithinTheCeiling) {
    for (const double rate : kLimitRates) {
        for (const double gain : kLimitMasterGains) {
            SCOPED_TRACE(::testing::Message() << rate << " Hz, master x" << gain);
            engine::NodeGraph graph;
            const auto frames = static_cast<std::int64_t>(rate / 2); // every part of the material
            graph.output =
                graph.add_shared_node(std::make_shared<LimiterMaterialNode>(rate, frames));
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
            // The material and what the limiter holds of it, in blocks of a
            // sound card's size.
            std::vector<float> out;
            engine::AudioBuffer mix(2, 441);
            for (std::int64_t at = 0; at < frames + rate / 10; at += 441) {
                mix.clear(441);
                player.render(mix, 2, 441, at, 120.0, 4);
                for (int i = 0; i < 441; ++i)
                    for (int c = 0; c < 2; ++c) out.push_back(mix.channel(c)[i]);
            }
            expect_true_peak_within(out, rate, kLimitCeilingDb, "live");
        }
    }
}

TEST(TruePeakLimit, ExportsStayWithinTheCeiling) {
    SamplesFolder folder;
    for (const double rate : kLimitRates) {
        const auto frames = static_cast<std::int64_t>(rate / 2); // every part of the material
        std::vector<float> left(static_cast<std::size_t>(frames)),
            right(static_cast<std::size_t>(frames));
        for (std::int64_t n = 0; n < frames; ++n) {
            left[static_cast<std::size_t>(n)] = limiter_material(n, rate, 0);
            right[static_cast<std::size_t>(n)] = limiter_material(n, rate, 1);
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
            expect_true_peak_within(render.samples, rate, kLimitCeilingDb, "export");
        }
    }
}

// Transient material: a drum-kit loop at full velocity, on the factory
// "Modular Drums" or on a "Drum Rack" with the ready-made kit's recorded
// sounds, and on an audio track hard-clipped noise hits and abrupt bursts of a
// tone near the top of the band, each starting and stopping in one sample.
model::Track drum_loop_track(const std::string& instrument) {
    model::Track drums = testing::track(instrument, model::TrackKind::Midi);
    drums.instrumentPatch = instrument;
    drums.instrumentConfig = default_instrument_config(instrument);
    model::Clip clip;
    clip.id = model::generate_uuid();
    clip.lengthBeats = 8.0;
    const auto hit = [&clip](int pitch, double start) {
        model::Note note;
        note.id = model::generate_uuid();
        note.pitch = pitch;
        note.velocity = 127;
        note.startBeats = start;
        note.lengthBeats = 0.25;
        clip.notes.push_back(note);
    };
    for (int beat = 0; beat < 8; ++beat) {
        hit(36, beat);
        if (beat % 2 == 1) {
            hit(38, beat);
            hit(39, beat);
        }
        hit(42, beat);
        hit(beat % 4 == 3 ? 46 : 42, beat + 0.5);
        hit(51, beat + 0.25);
    }
    hit(49, 0.0);
    hit(49, 4.0);
    hit(41, 3.75);
    hit(45, 7.625);
    drums.clips.push_back(clip);
    return drums;
}

std::vector<float> noise_hits(double rate, std::int64_t frames) {
    std::vector<float> sound(static_cast<std::size_t>(frames), 0.0f);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    const auto period = static_cast<std::int64_t>(rate * 0.15);
    const auto length = static_cast<std::int64_t>(rate * 0.04);
    for (std::int64_t n = 0; n < frames; ++n) {
        const std::int64_t hit = n / period, into = n % period;
        if (into >= length) continue;
        float v = 0.0f;
        if (hit % 2 == 0) {
            v = std::clamp(4.0f * noise(random), -1.0f, 1.0f);
        } else {
            const double t = static_cast<double>(into) / rate;
            v = static_cast<float>(
                std::clamp(1.5 * std::sin(2.0 * M_PI * 0.41 * rate * t + 0.3 * hit), -1.0, 1.0));
        }
        sound[static_cast<std::size_t>(n)] = v;
    }
    return sound;
}

// The loops' song raised 6 and 12 dB by the master volume, and 12 dB by the
// master volume and a "+6 dB" utility on the master chain, both as exported and
// as played block by block.
TEST(TruePeakLimit, HotDrumsAndClippedNoiseStayWithinTheCeiling) {
    SamplesFolder folder;
    std::string error;
    ASSERT_TRUE(write_default_kit_samples(folder.path(), &error)) << error;
    for (const double rate : kLimitRates) {
        const auto frames = static_cast<std::int64_t>(rate * 4.0); // the clips' eight beats
        const std::string name = "hits" + std::to_string(static_cast<int>(rate)) + ".wav";
        folder.write(name, noise_hits(rate, frames), 1, static_cast<int>(rate));
        struct Raise {
            double masterVolume;
            bool utility; // "+6 dB" on the master chain
        };
        for (const Raise raise : {Raise{2.0, false}, Raise{4.0, false}, Raise{2.0, true}}) {
            SCOPED_TRACE(::testing::Message() << rate << " Hz, master x" << raise.masterVolume
                                              << (raise.utility ? " and +6 dB utility" : ""));
            model::Project project =
                project_of({drum_loop_track("Modular Drums"), drum_loop_track("Drum Rack"),
                            audio_track("Hits", name, 0.0, 8.0)});
            project.masterVolume = raise.masterVolume;
            if (raise.utility)
                project.masterDevices = {testing::device("vireon.utility", {{"level", 6.0}})};
            RenderSettings settings;
            settings.sampleRate = rate;
            settings.samplesDir = folder.path();
            settings.limiterCeilingDb = static_cast<float>(kLimitCeilingDb);
            RenderResult render;
            ASSERT_TRUE(render_project(project, settings, render, &error)) << error;
            expect_true_peak_within(render.samples, rate, kLimitCeilingDb, "export");

            auto palette = std::make_shared<engine::SongPalette>();
            engine::NodeCache cache;
            ASSERT_TRUE(build_song_palette(project, settings, *palette, &error, &cache)) << error;
            engine::SongPalettePlayer player;
            player.prepare(2, rate);
            player.set_palette(palette);
            std::vector<float> out;
            engine::AudioBuffer mix(2, 441);
            for (std::int64_t at = 0; at < frames; at += 441) {
                mix.clear(441);
                player.render(mix, 2, 441, at, 120.0, 4);
                for (int i = 0; i < 441; ++i)
                    for (int c = 0; c < 2; ++c) out.push_back(mix.channel(c)[i]);
            }
            expect_true_peak_within(out, rate, kLimitCeilingDb, "live");
        }
    }
}

} // namespace
} // namespace vireon::services
