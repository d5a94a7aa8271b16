// Lossy exports of a hot mix: every file decodes at or under full scale, and
// an export whose file had to be turned down for that says so.
#include "engine/wav_reader.h"
#include "services/audio_files/lame_library.h"
#include "services/render/render_files.h"
#include "tests/core/temp_folder.h"
#include "tests/services/audio_files/tool_support.h"
#include "tests/services/render/render_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace vireon::services {
namespace {

using services::testing::quoted;
using services::testing::run_tool;
using testing::audio_track;
using testing::project_of;
using testing::SamplesFolder;

// A hard-clipped tone with a bright partial: square edges that every lossy
// codec rebuilds with overshoots.
std::vector<float> clipped_tone(int frames, double hz, double bright) {
    std::vector<float> out(static_cast<std::size_t>(frames));
    for (int n = 0; n < frames; ++n) {
        const double t = n / 48000.0;
        const double v = 1.6 * std::sin(2 * M_PI * hz * t) + 0.6 * std::sin(2 * M_PI * bright * t);
        out[static_cast<std::size_t>(n)] = static_cast<float>(std::clamp(v, -1.0, 1.0));
    }
    return out;
}

struct LossyExport {
    std::string name;
    double levelLoweredDb = 0.0;
    std::vector<std::string> warnings;
};

// The master raised 6 dB into its limiter, and the mix normalised to 0 dBFS
// with the limiter off: at 44.1 and 48 kHz, each lossy container at its low
// and medium quality. Every file is decoded by ffmpeg to float.
TEST(LossyExport, HotMixFilesDecodeWithinFullScaleAndALoweredLevelIsReported) {
    SamplesFolder samples;
    samples.write("a.wav", clipped_tone(12000, 997.0, 11025.3));
    samples.write("b.wav", clipped_tone(12000, 331.0, 13001.7));
    const model::Project base =
        project_of({audio_track("A", "a.wav", 0.0, 0.5), audio_track("B", "b.wav", 0.0, 0.5)});

    core::testing::TempFolder dir;
    std::vector<LossyExport> exports;
    std::string inputs, outputs;
    for (const bool normalised : {false, true}) {
        model::Project project = base;
        RenderSettings settings;
        settings.samplesDir = samples.path();
        engine::ExportAudioOptions processing;
        if (normalised) {
            settings.masterLimiter = false;
            processing.normalise = true;
            processing.normalisePeakDb = 0.0;
        } else {
            project.masterVolume = 2.0;
        }
        for (const double rate : {44100.0, 48000.0}) {
            settings.sampleRate = rate;
            for (const auto& [name, container] :
                 {std::pair{"ogg", AudioContainer::ogg}, std::pair{"opus", AudioContainer::opus},
                  std::pair{"mp3", AudioContainer::mp3}}) {
                if (container == AudioContainer::opus && rate != 48000.0) continue;
                if (container == AudioContainer::mp3 && !lame_library_complete(lame_library()))
                    continue;
                for (const int quality : {kQualityLow, kQualityMedium}) {
                    LossyExport out;
                    out.name = std::string(name) + (normalised ? " normalised " : " +6 dB ") +
                               std::to_string(int(rate)) + " q" + std::to_string(quality);
                    const auto file = dir / (std::to_string(exports.size()) + "." + name);
                    StreamedExport report;
                    std::string error;
                    ASSERT_TRUE(export_project_streamed(project, settings, file, container,
                                                        EncodingSpec::quality(quality), &processing,
                                                        nullptr, report, &error))
                        << out.name << ": " << error;
                    out.levelLoweredDb = report.levelLoweredDb;
                    out.warnings = report.warnings;
                    inputs += " -i " + quoted(file.string());
                    outputs += " -map " + std::to_string(exports.size()) + " -c:a pcm_f32le " +
                               quoted((dir / (std::to_string(exports.size()) + ".wav")).string());
                    exports.push_back(out);
                }
            }
        }
    }
    const auto run = run_tool("ffmpeg -v error -y" + inputs + outputs);
    ASSERT_EQ(run.status, 0) << run.output;
    int lowered = 0;
    for (std::size_t i = 0; i < exports.size(); ++i) {
        const LossyExport& e = exports[i];
        engine::AudioData back;
        std::string error;
        ASSERT_TRUE(engine::load_wav_file(dir / (std::to_string(i) + ".wav"), back, &error))
            << error;
        float peak = 0.0f;
        for (const float v : back.samples) peak = std::max(peak, std::fabs(v));
        EXPECT_LE(peak, 1.0f) << e.name;
        const bool warned =
            e.levelLoweredDb > 0.0 && std::count(e.warnings.begin(), e.warnings.end(),
                                                 level_lowered_sentence(e.levelLoweredDb)) == 1;
        EXPECT_EQ(warned, e.levelLoweredDb > 0.0) << e.name;
        EXPECT_LT(e.levelLoweredDb, 4.0) << e.name;
        lowered += e.levelLoweredDb > 0.0 ? 1 : 0;
    }
    // The normalised mixes peak at full scale: their guards must act.
    EXPECT_GE(lowered, 4);
}

// A guard that lowered the level by a hair said "0.0 dB", as if nothing had
// changed.
TEST(LossyExport, LoweredLevelSentence) {
    const std::pair<double, const char*> cases[] = {
        {1.163, "1.2"}, {0.05, "0.1"}, {0.049, "less than 0.1"}, {0.0087, "less than 0.1"}};
    for (const auto& [db, amount] : cases)
        EXPECT_EQ(level_lowered_sentence(db), "the level was lowered by " + std::string(amount) +
                                                  " dB so that the file does not decode above "
                                                  "full scale")
            << db;
}

} // namespace
} // namespace vireon::services
