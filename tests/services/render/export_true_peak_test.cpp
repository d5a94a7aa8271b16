// An export of a dense, loud mix with the master limiter on: the file's true
// peak stays at the ceiling, and every lossy file decodes within full scale.
#include "engine/wav_reader.h"
#include "services/analysis/loudness.h"
#include "services/audio_files/audio_writers.h"
#include "services/audio_files/lame_library.h"
#include "services/render/render_files.h"
#include "services/render/render_project.h"
#include "tests/core/temp_folder.h"
#include "tests/services/audio_files/tool_support.h"
#include "tests/services/render/render_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

namespace vireon::services {
namespace {

using services::testing::quoted;
using services::testing::run_tool;
using services::AudioContainer;
using services::EncodingSpec;
using testing::audio_track;
using testing::project_of;
using testing::SamplesFolder;

// The floor keeps silence finite: a peak of 0 gives -240 dB instead of minus infinity. It is used
// for the printed figures only.
double db(double v) {
    return 20.0 * std::log10(std::max(v, 1e-12));
}

// Hard-clipped tones and a bright partial near a quarter of the rate: square
// edges that overshoot between the samples once the limiter turns them down.
std::vector<float> dense(int frames, double hz, double bright, double phase) {
    std::vector<float> out(static_cast<std::size_t>(frames));
    for (int n = 0; n < frames; ++n) {
        // Time is counted at 48 kHz, so 96000 frames make two seconds and the tones have the
        // wanted pitch only when played at that rate.
        const double t = n / 48000.0;
        // The three amplitudes add up to 2.5, well past the clamp below, which is what cuts the
        // square edges. The factor 3.01 is not a whole harmonic, so the clipping changes from
        // cycle to cycle.
        const double v = 1.6 * std::sin(2 * M_PI * hz * t + phase) +
                         0.6 * std::sin(2 * M_PI * bright * t) +
                         0.3 * std::sin(2 * M_PI * 3.01 * hz * t);
        out[static_cast<std::size_t>(n)] = static_cast<float>(std::clamp(v, -1.0, 1.0));
    }
    return out;
}

// The name serves both as the label in messages and as the file extension, so it has to be one
// ffmpeg can recognise.
struct LossyCase {
    const char* name;
    AudioContainer container;
    int quality;
};

TEST(ExportTruePeak, LimitedExportStaysUnderTheCeilingInEveryFormat) {
    SamplesFolder samples;
    samples.write("a.wav", dense(96000, 997.0, 11025.3, 0.0));
    samples.write("b.wav", dense(96000, 331.0, 13001.7, 1.0));
    samples.write("c.wav", dense(96000, 58.0, 9011.1, 2.0));
    model::Project project = project_of(
        {audio_track("A", "a.wav"), audio_track("B", "b.wav"), audio_track("C", "c.wav")});
    // Doubles the sum of three tracks that each reach full scale, so the limiter has to work hard.
    // The settings below leave the limiter and its ceiling at their defaults.
    project.masterVolume = 2.0;

    std::vector<LossyCase> lossy;
    for (const auto& [name, container] :
         {std::pair{"ogg", AudioContainer::ogg}, std::pair{"opus", AudioContainer::opus},
          std::pair{"mp3", AudioContainer::mp3}}) {
        // Without a complete LAME library only the MP3 cases drop out; Ogg and Opus are still
        // tested.
        if (container == AudioContainer::mp3 &&
            !services::lame_library_complete(services::lame_library()))
            continue;
        for (const int quality :
             {services::kQualityLow, services::kQualityMedium, services::kQualityHigh})
            lossy.push_back({name, container, quality});
    }

    core::testing::TempFolder dir;
    for (const double rate : {48000.0, 44100.0}) {
        SCOPED_TRACE(rate);
        RenderSettings settings;
        settings.sampleRate = rate;
        settings.lengthFrames = static_cast<std::int64_t>(rate); // one second
        settings.samplesDir = samples.path();
        RenderResult render;
        std::string error;
        ASSERT_TRUE(render_project(project, settings, render, &error)) << error;

        // The WAV, measured by the loudness meter's 4x true peak.
        const auto wav = dir / "mix.wav";
        // A float file neither rounds nor clips, so a peak above the ceiling would survive to be
        // measured. The null options leave the level as rendered.
        ASSERT_TRUE(write_render_to_file(render, wav, AudioContainer::wav,
                                         EncodingSpec::bit_depth(engine::SampleFormat::float32),
                                         &error, nullptr, nullptr))
            << error;
        engine::AudioData written;
        ASSERT_TRUE(engine::load_wav_file(wav, written, &error)) << error;
        const LoudnessReading reading = measure_loudness(
            written.samples, static_cast<std::size_t>(written.frames), written.channels, rate);
        // The slack of 0.001 dB is about 0.01 % in amplitude, enough for rounding only.
        EXPECT_LE(reading.interSamplePeakDb, settings.limiterCeilingDb + 0.001);
        // Without this lower bound, a silent or much too quiet render would pass the ceiling
        // check.
        EXPECT_GT(reading.samplePeakDb, settings.limiterCeilingDb - 1.0); // it is loud
        std::cout << rate << " Hz: WAV true peak " << reading.interSamplePeakDb
                  << " dBTP, sample peak " << reading.samplePeakDb << " dBFS\n";

        // Every lossy file, decoded by ffmpeg to float (one run for them all).
        std::vector<std::string> names;
        std::string inputs;
        std::string outputs;
        for (const LossyCase& c : lossy) {
            if (c.container == AudioContainer::opus && rate != 48000.0) continue; // Opus is 48 kHz
            const std::string name = std::string(c.name) + " quality " + std::to_string(c.quality);
            // The number keeps the three qualities of one format apart. It is names.size() and not
            // the loop index because skipped Opus cases would leave gaps, and it must equal the
            // input's position on the ffmpeg command line. The first file is 0.ogg, read by -map 0
            // and decoded to 0.wav.
            const auto file = dir / (std::to_string(names.size()) + "." + c.name);
            ASSERT_TRUE(write_render_to_file(render, file, c.container,
                                             EncodingSpec::quality(c.quality), &error, nullptr,
                                             nullptr))
                << name << ": " << error;
            inputs += " -i " + quoted(file.string());
            // Output options apply to the next output file, so each output carries its own map and
            // codec. Float samples keep decoded peaks above 1.0, which an integer format would
            // clip and so hide from the check below.
            outputs += " -map " + std::to_string(names.size()) + " -c:a pcm_f32le " +
                       quoted((dir / (std::to_string(names.size()) + ".wav")).string());
            // Must come after the file, map and output names are built, as it moves the shared
            // number on.
            names.push_back(name);
        }
        // All inputs go before all outputs, as ffmpeg expects. The -y flag is needed because the
        // second rate reuses the folder and the file numbers of the first.
        const auto run = run_tool("ffmpeg -v error -y" + inputs + outputs);
        // Stops here on failure, since decoded files from the earlier rate may still be in the
        // folder and would be measured instead.
        ASSERT_EQ(run.status, 0) << run.output;
        for (std::size_t i = 0; i < names.size(); ++i) {
            engine::AudioData back;
            ASSERT_TRUE(engine::load_wav_file(dir / (std::to_string(i) + ".wav"), back, &error))
                << error;
            float peak = 0.0f;
            for (const float v : back.samples) peak = std::max(peak, std::fabs(v));
            // The limit is full scale and not the limiter's ceiling, because lossy coding changes
            // the waveform and can raise its peaks a little.
            EXPECT_LE(peak, 1.0f) << names[i];
            std::cout << "  " << names[i] << ": decoded peak " << db(peak) << " dBFS\n";
        }
    }
}

} // namespace
} // namespace vireon::services
