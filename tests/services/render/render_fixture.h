/*
 * Supplies the pieces a render test is put together from. The device, track and clip builders give
 * each record a fresh id; groups and sends are linked by id, so a target has to exist before
 * something points at it. Clips name files in a SamplesFolder, whose path goes into the render
 * settings and which has to outlive the renders that read from it. The level helpers then work on
 * the interleaved result.
 */
#pragma once

// Small projects for the render tests: DC and sine sound files in a temporary
// samples folder, audio tracks that play them, and helpers to read levels back.

#include "engine/offline_render.h"
#include "model/ids.h"
#include "model/records.h"
#include "services/audio_files/audio_writers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vireon::services::testing {

inline model::Device device(const std::string& type, model::ParameterMap parameters = {}) {
    model::Device out;
    out.id = model::generate_uuid();
    out.typeId = type;
    out.parameters = std::move(parameters);
    return out;
}

inline model::Track track(const std::string& name, model::TrackKind kind) {
    model::Track out;
    out.id = model::generate_uuid();
    out.name = name;
    out.kind = kind;
    return out;
}

inline model::Clip audio_clip(const std::string& source, double startBeats, double lengthBeats) {
    model::Clip clip;
    clip.id = model::generate_uuid();
    clip.audioSource = source;
    clip.startBeats = startBeats;
    clip.lengthBeats = lengthBeats;
    return clip;
}

// An audio track playing `source` from beat `start` for `length` beats.
inline model::Track audio_track(const std::string& name, const std::string& source,
                                double start = 0.0, double length = 4.0) {
    model::Track out = track(name, model::TrackKind::Audio);
    out.clips.push_back(audio_clip(source, start, length));
    return out;
}

// The order given here sets the index by which render_clip, the peaks and the stems address a
// track. Named tracks listed in braces are copied, so later changes to those variables do not
// reach the project.
inline model::Project project_of(std::vector<model::Track> tracks) {
    model::Project project;
    project.tracks = std::move(tracks);
    return project;
}

inline model::Send send_to(const model::Track& target, double level, bool pre, double pan = 0.0) {
    model::Send send;
    send.target = target.id;
    send.level = level;
    send.pre = pre;
    send.pan = pan;
    return send;
}

// A samples folder of its own, removed with the fixture.
class SamplesFolder {
public:
    // Needs a running test: current_test_info() returns null outside one. Test name and process id
    // keep parallel runs apart, but two folders alive within one test would share a path, and the
    // first to go would remove it for both.
    SamplesFolder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::temp_directory_path() /
                ("vireon-render-" + std::string(info->test_suite_name()) + "-" + info->name() +
                 "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path_);
    }
    ~SamplesFolder() {
        // With an error code, a failed delete is not thrown; an exception leaving a destructor
        // would end the program.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // A copy's destructor would delete the folder the other object still uses.
    SamplesFolder(const SamplesFolder&) = delete;
    SamplesFolder& operator=(const SamplesFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // A float WAV file holding `samples` (interleaved).
    void write(const std::string& name, const std::vector<float>& samples, int channels = 1,
               int sampleRate = 48000) const {
        std::string error;
        // A failed ASSERT returns from this function only, so the calling test runs on.
        ASSERT_TRUE(services::write_wav(path_ / name, samples, channels, sampleRate,
                                        engine::SampleFormat::float32, &error))
            << error;
    }
    void write_dc(const std::string& name, std::int64_t frames, float value, int channels = 1,
                  int sampleRate = 48000) const {
        write(name, std::vector<float>(static_cast<std::size_t>(frames * channels), value),
              channels, sampleRate);
    }
    void write_sine(const std::string& name, std::int64_t frames, double hz, float amplitude,
                    int sampleRate = 48000) const {
        std::vector<float> samples(static_cast<std::size_t>(frames));
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] =
                amplitude *
                static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(i) / sampleRate));
        write(name, samples, 1, sampleRate);
    }

private:
    std::filesystem::path path_;
};

// Largest absolute sample of channel `channel` over frames [from, to).
inline float peak_of(const std::vector<float>& samples, int channels, int channel,
                     std::int64_t from, std::int64_t to) {
    float peak = 0.0f;
    // Cuts the range to the whole frames there are: 192000 stereo samples give 96000. An empty
    // range reads 0.0, the same as silence, so check the length as well where that matters.
    to = std::min<std::int64_t>(to, static_cast<std::int64_t>(samples.size()) / channels);
    for (std::int64_t f = std::max<std::int64_t>(from, 0); f < to; ++f)
        peak = std::max(peak, std::fabs(samples[static_cast<std::size_t>(f * channels + channel)]));
    return peak;
}

inline double rms_of(const std::vector<float>& samples, int channels, int channel,
                     std::int64_t from, std::int64_t to) {
    double sum = 0.0;
    std::int64_t count = 0;
    to = std::min<std::int64_t>(to, static_cast<std::int64_t>(samples.size()) / channels);
    // Counts the frames visited, not to - from, so a range cut short still gives a true mean.
    for (std::int64_t f = std::max<std::int64_t>(from, 0); f < to; ++f, ++count) {
        const double v = samples[static_cast<std::size_t>(f * channels + channel)];
        sum += v * v;
    }
    // DC at 0.5 gives 0.5; no frames give 0 instead of a division by zero.
    return count > 0 ? std::sqrt(sum / static_cast<double>(count)) : 0.0;
}

} // namespace vireon::services::testing
