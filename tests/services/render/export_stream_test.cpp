#include "services/render/render_files.h"

#include "services/audio_files/audio_file_stream.h"
#include "services/audio_files/lame_library.h"
#include "services/render/render_project.h"
#include "tests/core/temp_folder.h"
#include "tests/services/render/render_fixture.h"
#include "tests/support/memory_limit.h"
#include "tests/support/write_fault.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <string>
#include <vector>

namespace vireon::services {
namespace {

using core::testing::read_file;
using core::testing::TempFolder;
using engine::SampleFormat;
using testing::audio_track;
using testing::project_of;
using testing::SamplesFolder;

// Three tracks of tones (two share a name), two seconds long.
struct ToneSong {
    SamplesFolder samples;
    model::Project project;
    RenderSettings settings;

    ToneSong() {
        samples.write_sine("low.wav", 96000, 110.0, 0.5f);
        samples.write_sine("high.wav", 96000, 1250.0, 0.3f);
        samples.write_sine("mid.wav", 60000, 440.0, 0.2f);
        project = project_of({audio_track("Bass: low", "low.wav", 0.0, 4.0),
                              audio_track("Lead", "high.wav", 0.0, 4.0),
                              audio_track("Lead", "mid.wav", 1.0, 2.0)});
        settings.samplesDir = samples.path();
    }
};

// The whole-song export as it was made before streaming: one render, the
// processing of a copy of the whole mix, then each stem from a second render
// with its own processing.
void export_whole(const model::Project& project, const RenderSettings& settings,
                  const std::filesystem::path& path, AudioContainer container,
                  const EncodingSpec& encoding, const engine::ExportAudioOptions& options,
                  const StemExport* stems) {
    RenderResult result;
    std::string error;
    ASSERT_TRUE(render_project(project, settings, result, &error)) << error;
    ASSERT_TRUE(write_render_to_file(result, path, container, encoding, &error, &options, nullptr))
        << error;
    if (!stems) return;
    const auto sink = [&](std::size_t index, const std::string& name,
                          const std::vector<float>& audio) {
        RenderResult stem;
        stem.samples = audio;
        stem.channels = result.channels;
        stem.sampleRate = result.sampleRate;
        stem.frames = static_cast<std::int64_t>(audio.size()) / result.channels;
        const auto file = stems->folder / (stems->baseName + " - " + stem_file_name(name, index) +
                                           (index == 2 ? " 3" : "") + ".wav");
        ASSERT_TRUE(write_render_to_file(stem, file, AudioContainer::wav, stems->encoding, &error,
                                         &options, nullptr))
            << error;
    };
    RenderResult second;
    ASSERT_TRUE(render_project(project, settings, second, &error, nullptr, nullptr, sink));
}

// Streamed, the export makes the files the whole-song export made, byte for
// byte: dither going on across pieces, normalise from a first pass, stems
// from the same render; the encoders are deterministic, so the lossy files
// are the same too.
TEST(ExportStreamed, FilesEqualTheWholeSongExport) {
    const ToneSong song;
    TempFolder dir;
    struct Case {
        const char* name;
        AudioContainer container;
        EncodingSpec encoding;
        bool normalise;
        bool dither;
    };
    const Case cases[] = {
        {"mix.wav", AudioContainer::wav, EncodingSpec::bit_depth(SampleFormat::pcm16), false, true},
        {"mix.aiff", AudioContainer::aiff, EncodingSpec::bit_depth(SampleFormat::pcm24), true,
         true},
        {"mix.flac", AudioContainer::flac, EncodingSpec::bit_depth(SampleFormat::pcm16), true,
         true},
        {"mix.flac", AudioContainer::flac, EncodingSpec::bit_depth(SampleFormat::pcm24), false,
         false},
        {"float.wav", AudioContainer::wav, EncodingSpec::bit_depth(SampleFormat::float32), true,
         true},
        {"mix.ogg", AudioContainer::ogg, EncodingSpec::quality(kQualityMedium), true, true},
        {"mix.opus", AudioContainer::opus, EncodingSpec::quality(kQualityHigh), false, false},
        {"mix.mp3", AudioContainer::mp3, EncodingSpec::quality(kQualityLow), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.container == AudioContainer::mp3 && !lame_library_complete(lame_library())) continue;
        engine::ExportAudioOptions options;
        options.normalise = c.normalise;
        options.normalisePeakDb = -2.0;
        options.dither = c.dither;
        options.ditherSeed = 7;
        const StemExport wholeStems{dir / "whole", "song",
                                    EncodingSpec::bit_depth(SampleFormat::pcm24)};
        const StemExport streamedStems{dir / "streamed", "song", wholeStems.encoding};
        std::filesystem::create_directories(wholeStems.folder);
        export_whole(song.project, song.settings, wholeStems.folder / c.name, c.container,
                     c.encoding, options, &wholeStems);

        StreamedExport report;
        std::string error;
        ASSERT_TRUE(export_project_streamed(song.project, song.settings,
                                            streamedStems.folder / c.name, c.container, c.encoding,
                                            &options, &streamedStems, report, &error))
            << error;
        EXPECT_FALSE(report.silent);
        EXPECT_DOUBLE_EQ(report.seconds, 2.0);
        EXPECT_TRUE(read_file(wholeStems.folder / c.name) ==
                    read_file(streamedStems.folder / c.name));
        ASSERT_EQ(report.stemFiles.size(), 3u);
        for (const auto& stem : report.stemFiles) {
            const auto name = std::filesystem::path(stem).filename();
            EXPECT_EQ(std::filesystem::path(stem).parent_path(), streamedStems.folder);
            EXPECT_TRUE(read_file(stem) == read_file(wholeStems.folder / name)) << name;
        }
        EXPECT_EQ(std::filesystem::path(report.stemFiles[2]).filename(), "song - Lead 3.wav");
        std::filesystem::remove_all(wholeStems.folder);
        std::filesystem::remove_all(streamedStems.folder);
    }
}

// The notes of an export with dither asked for name only what happened to
// its file: nothing for the lossy files, which are encoded from the float
// mix, and the skip for a float file.
TEST(ExportStreamed, NotesNameOnlyWhatHappenedToTheFile) {
    const ToneSong song;
    TempFolder dir;
    engine::ExportAudioOptions options;
    options.dither = true;
    const std::string skipped = "export: dither does nothing for a 32-bit float file (nothing is "
                                "rounded), so it was skipped";
    struct Case {
        const char* name;
        AudioContainer container;
        EncodingSpec encoding;
        std::vector<std::string> notes;
    };
    const Case cases[] = {
        {"mix.ogg", AudioContainer::ogg, EncodingSpec::quality(kQualityLow), {}},
        {"mix.opus", AudioContainer::opus, EncodingSpec::quality(kQualityMedium), {}},
        {"mix.mp3", AudioContainer::mp3, EncodingSpec::quality(kQualityHigh), {}},
        {"mix.wav", AudioContainer::wav, EncodingSpec::bit_depth(SampleFormat::pcm16), {}},
        {"float.wav",
         AudioContainer::wav,
         EncodingSpec::bit_depth(SampleFormat::float32),
         {skipped}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.container == AudioContainer::mp3 && !lame_library_complete(lame_library())) continue;
        StreamedExport report;
        std::string error;
        ASSERT_TRUE(export_project_streamed(song.project, song.settings, dir / c.name, c.container,
                                            c.encoding, &options, nullptr, report, &error))
            << error;
        EXPECT_EQ(report.warnings, c.notes);
        EXPECT_EQ(report.levelLoweredDb, 0.0);
    }
}

// An Opus file that would decode above full scale is rendered again turned
// down, as the whole-song writer encodes again: the same file, and not the
// one a single encoding makes.
TEST(ExportStreamed, OpusThatWouldOvershootIsRenderedAgain) {
    ToneSong song;
    std::vector<float> square(16000);
    for (std::size_t i = 0; i < square.size(); ++i) square[i] = (i / 20) % 2 ? 0.999f : -0.999f;
    song.samples.write("square.wav", square, 1, 16000);
    song.project = project_of({audio_track("Square", "square.wav", 0.0, 2.0)});
    song.settings.sampleRate = 16000.0;
    song.settings.masterLimiter = false;
    TempFolder dir;
    const auto encoding = EncodingSpec::quality(kQualityLow);
    const engine::ExportAudioOptions none;
    export_whole(song.project, song.settings, dir / "whole.opus", AudioContainer::opus, encoding,
                 none, nullptr);
    StreamedExport report;
    std::string error;
    ASSERT_TRUE(export_project_streamed(song.project, song.settings, dir / "streamed.opus",
                                        AudioContainer::opus, encoding, &none, nullptr, report,
                                        &error))
        << error;
    EXPECT_TRUE(read_file(dir / "whole.opus") == read_file(dir / "streamed.opus"));

    RenderResult result;
    ASSERT_TRUE(render_project(song.project, song.settings, result, &error)) << error;
    AudioStreamOptions once;
    once.attempt = kLossyAttempts - 1;
    auto stream = open_audio_file_stream(dir / "once.opus", AudioContainer::opus, encoding, 2,
                                         16000, &error, once);
    ASSERT_TRUE(stream) << error;
    stream->write(result.samples);
    ASSERT_TRUE(stream->finish(&error)) << error;
    EXPECT_FALSE(read_file(dir / "once.opus") == read_file(dir / "streamed.opus"));
}

// A disk that fails part-way, or a folder that cannot be made: the reason
// given, and no file of the export left, stems included.
TEST(ExportStreamed, WriteFailuresLeaveNoFile) {
    const ToneSong song;
    TempFolder dir;
    const StemExport stems{dir / "stems", "song", EncodingSpec::bit_depth(SampleFormat::pcm16)};
    StreamedExport report;
    std::string error;
    // The mix's first write: the stems are open by then and get none of theirs.
    vireon::testing::fail_nth_write(1, ENOSPC);
    EXPECT_FALSE(export_project_streamed(
        song.project, song.settings, dir / "mix.wav", AudioContainer::wav,
        EncodingSpec::bit_depth(SampleFormat::float32), nullptr, &stems, report, &error));
    vireon::testing::clear_write_faults();
    EXPECT_EQ(error.rfind("cannot write " + (dir / "mix.wav").string() + ".tmp-", 0), 0u) << error;
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
    EXPECT_FALSE(report.silent);
    EXPECT_TRUE(report.stemFiles.empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "mix.wav"));
    EXPECT_TRUE(std::filesystem::is_empty(stems.folder));

    core::testing::write_file(dir / "taken", "a file where the folder should be");
    EXPECT_FALSE(export_project_streamed(
        song.project, song.settings, dir / "taken" / "mix.flac", AudioContainer::flac,
        EncodingSpec::bit_depth(SampleFormat::pcm16), nullptr, nullptr, report, &error));
    EXPECT_EQ(error.rfind("cannot create folder " + (dir / "taken").string(), 0), 0u) << error;
    EXPECT_EQ(read_file(dir / "taken"), "a file where the folder should be");
}

// Nothing to hear: no file, no stems, with or without the first pass of a
// normalise.
TEST(ExportStreamed, SilentSongWritesNothing) {
    ToneSong song;
    song.samples.write_dc("quiet.wav", 48000, 5e-7f);
    song.project = project_of({audio_track("Quiet", "quiet.wav", 0.0, 2.0)});
    TempFolder dir;
    const StemExport stems{dir / "stems", "song", EncodingSpec::bit_depth(SampleFormat::pcm16)};
    for (const bool normalise : {false, true}) {
        engine::ExportAudioOptions options;
        options.normalise = normalise;
        StreamedExport report;
        std::string error = "untouched";
        EXPECT_FALSE(export_project_streamed(
            song.project, song.settings, dir / "mix.wav", AudioContainer::wav,
            EncodingSpec::bit_depth(SampleFormat::pcm16), &options, &stems, report, &error));
        EXPECT_TRUE(report.silent);
        EXPECT_EQ(error, "untouched");
        EXPECT_DOUBLE_EQ(report.seconds, 1.0);
        EXPECT_FALSE(std::filesystem::exists(dir / "mix.wav"));
        EXPECT_TRUE(!std::filesystem::exists(stems.folder) ||
                    std::filesystem::is_empty(stems.folder));
    }
}

// An export's memory does not grow with the song: three audio tracks looping a
// one-second sound (one of them warped), whose whole-track layouts alone would
// take 415 MiB, export under a 160 MiB cap, six minutes at 48 kHz and three at
// 96 kHz.
TEST(ExportStreamed, ALongSongOfAudioTracksExportsUnderAMemoryCap) {
    if (!test_support::kMemoryLimitApplies) GTEST_SKIP() << "no memory cap under a sanitizer";
    SamplesFolder samples;
    samples.write_sine("loop.wav", 48000, 220.0, 0.2f);
    struct Case {
        double sampleRate;
        double beats; // at 120 BPM
    };
    for (const Case c : {Case{48000.0, 720.0}, Case{96000.0, 360.0}}) {
        SCOPED_TRACE(c.sampleRate);
        std::vector<model::Track> tracks;
        for (int t = 0; t < 3; ++t) {
            model::Track track =
                testing::track("Loop " + std::to_string(t), model::TrackKind::Audio);
            for (double beat = 0.0; beat < c.beats; beat += 2.0) {
                model::Clip clip = testing::audio_clip("loop.wav", beat, 2.0);
                clip.warp = t == 2;
                track.clips.push_back(std::move(clip));
            }
            tracks.push_back(std::move(track));
        }
        const model::Project project = project_of(std::move(tracks));
        RenderSettings settings;
        settings.samplesDir = samples.path();
        settings.sampleRate = c.sampleRate;
        settings.renderThreads = 1;
        TempFolder dir;
        const auto run = test_support::run_with_memory_limit(std::uint64_t{160} << 20, [&] {
            StreamedExport report;
            std::string error;
            if (!export_project_streamed(project, settings, dir / "long.wav", AudioContainer::wav,
                                         EncodingSpec::bit_depth(SampleFormat::pcm16), nullptr,
                                         nullptr, report, &error))
                return 2;
            return report.seconds == c.beats / 2.0 ? 0 : 3;
        });
        EXPECT_TRUE(run.result.exited) << "signal " << run.result.signal;
        EXPECT_EQ(run.result.code, 0);
    }
}

// Exports the project at 96 kHz on one thread into a 16-bit WAV in a child
// process that may take 160 MiB more than this one: it must give `seconds` of
// song.
void expect_export_under_160_mib(const model::Project& project, const SamplesFolder& samples,
                                 double seconds) {
    RenderSettings settings;
    settings.samplesDir = samples.path();
    settings.sampleRate = 96000.0;
    settings.renderThreads = 1;
    TempFolder dir;
    const auto run = test_support::run_with_memory_limit(std::uint64_t{160} << 20, [&] {
        StreamedExport report;
        std::string error;
        if (!export_project_streamed(project, settings, dir / "take.wav", AudioContainer::wav,
                                     EncodingSpec::bit_depth(SampleFormat::pcm16), nullptr, nullptr,
                                     report, &error))
            return 2;
        return report.seconds == seconds ? 0 : 3;
    });
    EXPECT_TRUE(run.result.exited) << "signal " << run.result.signal;
    EXPECT_EQ(run.result.code, 0);
}

// Nor with the recordings' length: two tracks playing a four-minute recording
// at 44.1 kHz, which loaded and converted to 96 kHz would take 268 MiB, export
// under a 160 MiB cap, as the sound is read from its file as it plays.
TEST(ExportStreamed, ALongRecordingExportsUnderAMemoryCap) {
    if (!test_support::kMemoryLimitApplies) GTEST_SKIP() << "no memory cap under a sanitizer";
    SamplesFolder samples;
    constexpr double kSeconds = 240.0;
    samples.write_sine("take.wav", static_cast<std::int64_t>(44100 * kSeconds), 330.0, 0.3f, 44100);
    std::vector<model::Track> tracks;
    for (int t = 0; t < 2; ++t) {
        model::Track track = testing::track("Take " + std::to_string(t), model::TrackKind::Audio);
        track.clips.push_back(testing::audio_clip("take.wav", 0.0, kSeconds * 2.0));
        tracks.push_back(std::move(track));
    }
    expect_export_under_160_mib(project_of(std::move(tracks)), samples, kSeconds);
}

// A warped recording is stretched as it plays: a stereo recording of 100 s
// loaded whole at 96 kHz, a copy of its region and its stretch (73 + 73 + 77
// MiB) would not fit.
TEST(ExportStreamed, ALongWarpedRecordingExportsUnderAMemoryCap) {
    if (!test_support::kMemoryLimitApplies) GTEST_SKIP() << "no memory cap under a sanitizer";
    SamplesFolder samples;
    constexpr double kSeconds = 100.0;
    {
        std::vector<float> take(static_cast<std::size_t>(2 * 48000 * kSeconds));
        for (std::size_t i = 0; i < take.size(); ++i)
            take[i] = 0.3f * static_cast<float>(std::sin(0.0431 * static_cast<double>(i / 2)));
        samples.write("take.wav", take, 2);
    }
    model::Track track = testing::track("Take", model::TrackKind::Audio);
    track.clips.push_back(testing::audio_clip("take.wav", 0.0, 2.0 * kSeconds * 1.05));
    track.clips[0].warp = true;
    expect_export_under_160_mib(project_of({track}), samples, kSeconds * 1.05);
}

} // namespace
} // namespace vireon::services
