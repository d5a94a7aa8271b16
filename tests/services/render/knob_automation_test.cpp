// Knob lanes heard in a render: a lane drawn from beat 4 to beat 12 moves the
// sound from beat 4 to beat 12, in a line, without the steps of a block.
#include "engine/instruments/instrument_kind.h"
#include "services/render/render_project.h"
#include "tests/services/render/render_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace vireon::services {
namespace {

using testing::audio_track;
using testing::device;
using testing::project_of;
using testing::rms_of;
using testing::SamplesFolder;

constexpr double kLaneRate = 48000.0;
constexpr std::int64_t kLaneSongFrames = 8 * 48000; // 16 beats at 120 BPM

double lane_db(double v) {
    return 20.0 * std::log10(std::max(v, 1e-12));
}

// The level of the left channel around second `t`, over 20 cycles of the tone.
double lane_level_db(const std::vector<float>& samples, double t) {
    const auto centre = static_cast<std::int64_t>(t * kLaneRate);
    return lane_db(rms_of(samples, 2, 0, centre - 480, centre + 480));
}

// The loudest sideband of a 1 kHz tone at whole multiples of 93.75 Hz (the
// rate over 512 frames, and so of any power-of-two block) from it, up to
// eight, against the tone, over 32768 frames from second 2.5 (Blackman-Harris
// window, Goertzel).
double lane_sideband_db(const std::vector<float>& samples) {
    constexpr int n = 32768;
    const auto first = static_cast<std::size_t>(2.5 * kLaneRate);
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i) {
        const double w = 2.0 * M_PI * i / (n - 1);
        const double window =
            0.35875 - 0.48829 * std::cos(w) + 0.14128 * std::cos(2 * w) - 0.01168 * std::cos(3 * w);
        x[static_cast<std::size_t>(i)] =
            window * samples[(first + static_cast<std::size_t>(i)) * 2];
    }
    const auto magnitude = [&](double hz) {
        const double coefficient = 2.0 * std::cos(2.0 * M_PI * hz / kLaneRate);
        double s1 = 0.0, s2 = 0.0;
        for (const double v : x) {
            const double s = v + coefficient * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        return std::sqrt(s1 * s1 + s2 * s2 - coefficient * s1 * s2);
    };
    const double tone = magnitude(1000.0);
    double loudest = -400.0;
    for (int k = 1; k <= 8; ++k)
        for (const int side : {-1, 1})
            loudest = std::max(loudest, lane_db(magnitude(1000.0 + side * k * 93.75) / tone));
    return loudest;
}

model::AutomationLane knob_lane(model::AutomationTargetKind kind, const model::Uuid& deviceId,
                                const std::string& key, double from, double to) {
    model::AutomationLane out;
    out.kind = kind;
    out.deviceId = deviceId;
    out.key = key;
    out.points.push_back({4.0, from, {}});
    out.points.push_back({12.0, to, {}});
    return out;
}

struct KnobLaneCase {
    const char* name;
    // The track, with its lane from beat 4 to beat 12 and its knob at the
    // lane's first value before it.
    std::function<model::Track()> track;
    // The level the lane gives over the level at its end, at a fraction of the lane.
    std::function<double(double)> expectedDb;
    double sidebandLimitDb;
};

TEST(KnobAutomation, LanesMoveTheSoundFromTheirFirstPointToTheirLastSmoothly) {
    SamplesFolder folder;
    folder.write_sine("tone.wav", kLaneSongFrames + 48000, 1000.0, 0.25f);
    const KnobLaneCase cases[] = {
        {"utility level",
         [] {
             model::Track track = audio_track("Tone", "tone.wav", 0.0, 16.0);
             model::Device utility = device("vireon.utility", {{"level", -24.0}});
             track.automation.push_back(
                 knob_lane(model::AutomationTargetKind::Device, utility.id, "level", -24.0, 0.0));
             track.devices.push_back(utility);
             return track;
         },
         [](double f) { return -24.0 * (1.0 - f); }, -85.0},
        {"EQ bell gain",
         [] {
             model::Track track = audio_track("Tone", "tone.wav", 0.0, 16.0);
             model::Device eq =
                 device("vireon.eq", {{"mid1_freq", 1000.0}, {"mid1_gain", 0.0}, {"mid1_q", 1.0}});
             track.automation.push_back(
                 knob_lane(model::AutomationTargetKind::Device, eq.id, "mid1_gain", 0.0, 12.0));
             track.devices.push_back(eq);
             return track;
         },
         [](double f) { return -12.0 * (1.0 - f); }, -85.0},
        {"Sampler gain",
         [] {
             model::Track track = testing::track("Sampler", model::TrackKind::Midi);
             track.instrumentPatch = engine::instrument_name(engine::InstrumentKind::Sampler);
             track.instrumentConfig = model::JsonValue(nlohmann::json{
                 {"sample", "tone.wav"}, {"root_note", 60}, {"gain", 0.1}, {"release_ms", 80.0}});
             model::Clip clip;
             clip.id = model::generate_uuid();
             clip.lengthBeats = 16.0;
             model::Note note;
             note.id = model::generate_uuid();
             note.pitch = 60;
             note.velocity = 127;
             note.lengthBeats = 16.0;
             clip.notes.push_back(note);
             track.clips.push_back(clip);
             track.automation.push_back(
                 knob_lane(model::AutomationTargetKind::Instrument, {}, "gain", 0.1, 1.0));
             return track;
         },
         [](double f) { return lane_db(0.1 + 0.9 * f); }, -85.0},
    };
    for (const KnobLaneCase& c : cases) {
        SCOPED_TRACE(c.name);
        RenderSettings settings;
        settings.samplesDir = folder.path();
        settings.lengthFrames = kLaneSongFrames;
        settings.masterLimiter = false;
        RenderResult render;
        std::string error;
        ASSERT_TRUE(render_project(project_of({c.track()}), settings, render, &error)) << error;
        ASSERT_TRUE(render.warnings.empty()) << render.warnings.front();
        // Beat 4 is second 2, beat 12 second 6.
        const double end = lane_level_db(render.samples, 7.0);
        for (const double t : {1.0, 1.9, 2.5, 3.0, 4.0, 5.0, 5.5, 6.5, 7.5}) {
            const double f = std::clamp((t - 2.0) / 4.0, 0.0, 1.0);
            EXPECT_NEAR(lane_level_db(render.samples, t) - end, c.expectedDb(f), 0.2)
                << "at " << t << " s";
        }
        const double sidebands = lane_sideband_db(render.samples);
        std::cout << c.name << ": sidebands " << sidebands << " dB\n";
        EXPECT_LT(sidebands, c.sidebandLimitDb);
    }
}

} // namespace
} // namespace vireon::services
