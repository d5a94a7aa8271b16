/*
 * Checks how a render becomes a file: the name made from a track name, and write_render_to_file
 * with its containers, encodings, options and warnings. A sine built in memory is written to a
 * temporary folder and examined there, either by the engine's own WAV loader or by the
 * command-line tools sox and ffprobe, which those tests need on the machine. The failure test
 * checks the error texts and that no file is left behind.
 */
#include "services/render/render_files.h"

#include "engine/wav_reader.h"
#include "tests/core/temp_folder.h"
#include "tests/services/audio_files/tool_support.h"

#include "engine/dsp/true_peak.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vireon::services {
namespace {

using core::testing::TempFolder;
using engine::SampleFormat;
using services::AudioContainer;
using services::EncodingSpec;
using services::testing::quoted;
using services::testing::run_tool;
using services::testing::stat_value;

const char* const kDitherSkipped =
    "export: dither does nothing for a 32-bit float file (nothing is rounded), so it was skipped";

// A stereo sine at `peak`, left and right a quarter period apart.
RenderResult sine_render(std::int64_t frames, float peak, double rate = 48000.0) {
    RenderResult r;
    r.channels = 2;
    r.sampleRate = rate;
    r.frames = frames;
    for (std::int64_t i = 0; i < frames; ++i) {
        // The divisor stays 48000 whatever `rate` says, so renders of the same length and peak
        // hold the same samples and differ only in their rate field.
        const double phase = 2.0 * M_PI * 441.0 * static_cast<double>(i) / 48000.0;
        r.samples.push_back(peak * static_cast<float>(std::sin(phase)));
        r.samples.push_back(peak * static_cast<float>(std::cos(phase)));
    }
    return r;
}

TEST(StemFileName, KeepsSafeBytesTrimsAndFallsBack) {
    const std::string seventy(70, 'a');
    // Cutting this at 60 bytes leaves 58 letters and two spaces; the expected 58 letters show that
    // trailing spaces are trimmed after the cut.
    const std::string cutBeforeSpaces = std::string(58, 'b') + "   tail";
    // The index counts from zero, so 4 falls back to "Track 5". Replacement works byte by byte:
    // the two UTF-8 bytes of the accented letter become two underscores. A name of unsafe bytes
    // still counts as a name, so "?" gives "_" and not the fallback.
    struct Case {
        std::string name;
        std::size_t index;
        std::string expected;
    } cases[] = {
        {"Lead: Synth/Pad", 0, "Lead_ Synth_Pad"},
        {"Drums-1_x", 0, "Drums-1_x"},
        {"  Bass  ", 1, "Bass"},
        {"", 4, "Track 5"},
        {"     ", 4, "Track 5"},
        {"Caf\xc3\xa9", 0, "Caf__"},
        {"?", 7, "_"},
        {seventy, 0, std::string(60, 'a')},
        {cutBeforeSpaces, 0, std::string(58, 'b')},
    };
    for (const auto& c : cases) EXPECT_EQ(stem_file_name(c.name, c.index), c.expected) << c.name;
}

TEST(WriteRenderToFile, FloatWavReadsBackBitExactAtTheRoundedRate) {
    TempFolder dir;
    // Rates go to the nearest whole number, a half upwards: 44099.5 becomes 44100, while 47999.49
    // becomes 47999.
    struct Case {
        double rate;
        double written;
    } cases[] = {{48000.0, 48000.0}, {44100.4, 44100.0}, {44099.5, 44100.0}, {47999.49, 47999.0}};
    for (const auto& c : cases) {
        const auto render = sine_render(4800, 0.7f, c.rate);
        const auto path = dir / "mix.wav";
        std::string error;
        ASSERT_TRUE(write_render_to_file(render, path, AudioContainer::wav,
                                         EncodingSpec::bit_depth(SampleFormat::float32), &error,
                                         nullptr, nullptr))
            << error;
        engine::AudioData back;
        ASSERT_TRUE(engine::load_wav_file(path, back, &error)) << error;
        EXPECT_EQ(back.sampleRate, c.written) << c.rate;
        EXPECT_EQ(back.channels, 2);
        // Exact comparison works because float samples are stored as they are and the null options
        // ask for no processing.
        EXPECT_EQ(back.samples, render.samples);
    }
}

TEST(WriteRenderToFile, NormalisesACopyAndReportsTheProcessingNotes) {
    TempFolder dir;
    const auto render = sine_render(48000, 0.25f);
    const auto before = render.samples;
    engine::ExportAudioOptions options;
    options.normalise = true;
    options.normalisePeakDb = -6.0;
    options.dither = true;
    const auto path = dir / "mix.wav";
    std::vector<std::string> warnings{"earlier"};
    std::string error;
    ASSERT_TRUE(write_render_to_file(render, path, AudioContainer::wav,
                                     EncodingSpec::bit_depth(SampleFormat::pcm24), &error, &options,
                                     &warnings))
        << error;
    EXPECT_EQ(render.samples, before);
    // Dither applies to 24-bit, so no note beyond what was there.
    EXPECT_EQ(warnings, std::vector<std::string>{"earlier"});
    // sox prints its stat report on standard error, so the output read below has to include that
    // stream.
    const auto stat = run_tool("sox " + quoted(path.string()) + " -n stat");
    // The true peak lands on the target; the samples where they fall under it.
    float samplePeak = 0.0f;
    for (const float v : render.samples) samplePeak = std::max(samplePeak, std::fabs(v));
    const double truePeak = engine::dsp::true_peak(render.samples, render.channels);
    // The gain is the target over the true peak, so the sample peak ends at target × samplePeak /
    // truePeak. The target is 10^(-6/20), about 0.501; from a peak near 0.25 that is a gain of
    // about 2. The tolerance leaves room for dither and 24-bit rounding.
    EXPECT_NEAR(stat_value(stat.output, "Maximum amplitude:"),
                std::pow(10.0, -6.0 / 20.0) * samplePeak / truePeak, 1e-3)
        << stat.output;
    const auto probe = run_tool("ffprobe -v error -show_entries stream=codec_name,sample_rate "
                                "-of csv=p=0 " +
                                quoted(path.string()));
    EXPECT_EQ(probe.output, "pcm_s24le,48000\n");
}

// Dither is asked for; only a file it could apply to, or a float file that
// it was asked for, hears of it. Every lossy file said it skipped dither for
// "a 32-bit float file".
TEST(WriteRenderToFile, LossyContainersAreProcessedAsFloatAndTheirNotesNameOnlyThem) {
    TempFolder dir;
    const auto render = sine_render(24000, 0.5f);
    engine::ExportAudioOptions options;
    options.dither = true;
    struct Case {
        AudioContainer container;
        EncodingSpec encoding;
        const char* name;
        std::vector<std::string> notes;
    } cases[] = {
        {AudioContainer::ogg, EncodingSpec::quality(services::kQualityMedium), "a.ogg", {}},
        {AudioContainer::opus, EncodingSpec::quality(services::kQualityMedium), "a.opus", {}},
        {AudioContainer::flac, EncodingSpec::bit_depth(SampleFormat::pcm16), "a.flac", {}},
        {AudioContainer::wav,
         EncodingSpec::bit_depth(SampleFormat::float32),
         "a.wav",
         {kDitherSkipped}},
    };
    for (const auto& c : cases) {
        // Fresh for each case, so a note from one container cannot show up in the next.
        std::vector<std::string> warnings;
        std::string error;
        const auto path = dir / c.name;
        ASSERT_TRUE(write_render_to_file(render, path, c.container, c.encoding, &error, &options,
                                         &warnings))
            << error;
        EXPECT_EQ(warnings, c.notes) << c.name;
        const auto probe = run_tool("ffprobe -v error -show_entries stream=channels "
                                    "-of csv=p=0 " +
                                    quoted(path.string()));
        EXPECT_EQ(probe.output, "2\n") << c.name;
    }
}

TEST(WriteRenderToFile, WriterFailuresKeepTheirText) {
    TempFolder dir;
    auto render = sine_render(100, 0.5f);
    std::string error;
    // Rounds to 0, which has to be refused as not positive.
    render.sampleRate = 0.2;
    EXPECT_FALSE(write_render_to_file(render, dir / "a.wav", AudioContainer::wav,
                                      EncodingSpec::bit_depth(SampleFormat::pcm16), &error, nullptr,
                                      nullptr));
    EXPECT_EQ(error, "channels and sample rate must be positive");
    // NaN fails every ordered comparison and has no integer value, so it must end in the same
    // refusal.
    render.sampleRate = std::nan("");
    EXPECT_FALSE(write_render_to_file(render, dir / "a.wav", AudioContainer::wav,
                                      EncodingSpec::bit_depth(SampleFormat::pcm16), &error, nullptr,
                                      nullptr));
    EXPECT_EQ(error, "channels and sample rate must be positive");
    // A new result drops the samples and the NaN rate together, so the missing audio is what must
    // be reported.
    render = RenderResult{};
    EXPECT_FALSE(write_render_to_file(render, dir / "a.flac", AudioContainer::flac,
                                      EncodingSpec::bit_depth(SampleFormat::pcm16), &error, nullptr,
                                      nullptr));
    EXPECT_EQ(error, "there is no audio to write");
    // A refused render must leave nothing that could be taken for a finished export.
    EXPECT_FALSE(std::filesystem::exists(dir / "a.wav"));
    EXPECT_FALSE(std::filesystem::exists(dir / "a.flac"));
}

} // namespace
} // namespace vireon::services
