/*
 * Checks how a song becomes a WAV or MIDI file: the frame range worked out from bars, the messages
 * a finished or refused export returns, the counting of background batches, and named export
 * setups. The fixture gives each test its own temporary folder, settings and logger. Most tests
 * build a small song with exportSong, change settings through set or setRange, call the export
 * function and compare its Result with exact text. Settings are read at the time of that call, so
 * they have to be set first.
 */
#include "app/project/export.h"

#include "core/settings.h"
#include "core/settings_registry.h"
#include "engine/wav_reader.h"
#include "services/render/render_files.h"
#include "tests/app/project/feature_fixture.h"
#include "tests/app/project/file_documents.h"
#include "tests/core/log_capture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vireon::app::project {
namespace {

using testing::FeatureFolder;
using testing::fileBytes;
using testing::writeFileBytes;

// Expected from both render_to_wav and export_outcome, so the two routes have to word a silent
// song identically.
constexpr const char* kSilentExport = "Nothing to hear yet: give a track an instrument (the "
                                      "button on the track) and add a pattern.";

// A lead that plays one short note on every beat of the first `beats` beats.
model::Project exportSong(const std::string& name, int beats,
                          std::vector<model::TempoEvent> tempo = {{0, 120.0}},
                          std::vector<model::TimeSignatureEvent> metre = {{0, 4, 4}}) {
    // The tempo list must hold at least one event, because the project tempo is taken from its
    // first entry. That read also has to come before the list is moved into the document.
    model::Project doc;
    doc.name = name;
    doc.tempoBpm = tempo.front().bpm;
    doc.tempoEvents = std::move(tempo);
    doc.timeSignatureEvents = std::move(metre);
    model::Track track;
    track.id = model::generate_uuid();
    track.name = "Keys";
    track.instrumentPatch = "Modular Lead";
    model::Clip clip;
    clip.id = model::generate_uuid();
    clip.lengthBeats = beats;
    for (int i = 0; i < beats; ++i) {
        model::Note note;
        note.id = model::generate_uuid();
        // Pitches cycle through 60 to 64, so note 5 is back at 60. Each note lasts half a beat,
        // which keeps the last one inside the clip: with 3 beats it starts at 2 and ends at 2.5.
        note.pitch = 60 + (i % 5);
        note.startBeats = i;
        note.lengthBeats = 0.5;
        clip.notes.push_back(note);
    }
    // push_back stores a copy, so the clip needs all its notes before this line, and the track
    // needs its clip before the next one.
    track.clips.push_back(clip);
    doc.tracks.push_back(track);
    return doc;
}

// GoogleTest builds a new fixture for each test, so changed settings and written files do not
// carry over from one test to another.
class ExportFeatureTest : public ::testing::Test {
protected:
    ExportFeatureTest() : settings(registry) {}

    // Only names the path. The fixture creates the parent folder but not this one, so an export
    // that succeeds has made it itself.
    std::string exports() const { return folder.file("exports"); }
    std::string setups() const { return folder.file("export-setups"); }
    std::string exported(const std::string& name) const {
        return (std::filesystem::path(exports()) / name).string();
    }
    // Takes a failed ASSERT as a reason to leave this helper only; the calling test goes on, with
    // the failure recorded under the key and the reason the settings gave.
    void set(const char* key, core::SettingValue value) {
        std::string why;
        ASSERT_TRUE(settings.setValue(key, std::move(value), &why)) << key << ": " << why;
    }
    void setRange(std::int64_t start, std::int64_t end) {
        set("export.range_enabled", true);
        set("export.range_start_bar", start);
        set("export.range_end_bar", end);
    }
    services::RenderSettings renderOf(const model::Project& song) {
        return export_render_settings(song, default_export_variant(settings),
                                      folder.file("samples"), settings);
    }

    FeatureFolder folder;
    core::Logger logger;
    // Has to stay declared before the settings, which are constructed from it: members are built
    // in declaration order and destroyed in reverse.
    core::SettingsRegistry registry;
    core::Settings settings;
};

TEST_F(ExportFeatureTest, TheRangeCountsBarsByTheTempoAndSignatureMarkers) {
    struct Case {
        const char* what;
        std::vector<model::TempoEvent> tempo;
        std::vector<model::TimeSignatureEvent> metre;
        std::int64_t start, end, trim, frames;
    };
    // At 120 bpm and 48000 Hz a quarter note is 24000 frames, so a 4/4 bar is 96000 and bars 9 to
    // 16 start at 8 * 96000 = 768000. A 6/8 bar is 72000. Marker positions use 960 per quarter
    // note: 7680 is the start of bar 3 in 4/4, where 60 bpm doubles the bar to 192000. In the last
    // case one 4/4 bar is skipped, then two 3/4 bars give 144000.
    const Case cases[] = {
        {"bars 9 to 16 of 4/4 at 120", {{0, 120.0}}, {{0, 4, 4}}, 9, 16, 768000, 768000},
        {"bars 1 and 2", {{0, 120.0}}, {{0, 4, 4}}, 1, 2, 0, 192000},
        {"a 6/8 bar is three quarters long", {{0, 120.0}}, {{0, 6, 8}}, 2, 3, 72000, 144000},
        {"a tempo marker at bar 3", {{0, 120.0}, {7680, 60.0}}, {{0, 4, 4}}, 3, 3, 192000, 192000},
        {"a signature marker at bar 2",
         {{0, 120.0}},
         {{0, 4, 4}, {3840, 3, 4}},
         2,
         3,
         96000,
         144000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setRange(c.start, c.end);
        // The song is 16 quarter notes long, just four 4/4 bars, so the first case asks for bars
        // past its last note and still expects their full length.
        const services::RenderSettings render = renderOf(exportSong("Range", 16, c.tempo, c.metre));
        EXPECT_EQ(render.sampleRate, 48000.0);
        EXPECT_EQ(render.channels, 2);
        EXPECT_EQ(render.trimStartFrames, c.trim);
        // lengthFrames is counted from the start of the song, not from the trim point, so the trim
        // is subtracted to get the length of the range itself.
        EXPECT_EQ(render.lengthFrames - render.trimStartFrames, c.frames);
    }
}

TEST_F(ExportFeatureTest, OpenEndedWholeSongAndSwitchedOffRanges) {
    const model::Project song = exportSong("Whole", 12);
    struct Case {
        bool enabled;
        std::int64_t start, end, trim;
    };
    // An end of 0, or before the start, runs to the end of the song.
    const Case cases[] = {
        {true, 1, 0, 0}, {true, 3, 0, 192000}, {true, 3, 2, 192000}, {false, 3, 4, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start * 100 + c.end);
        // setRange also switches the range on, so the case's own enabled flag has to be set after
        // it. In the other order the switched-off case would run with its range on.
        setRange(c.start, c.end);
        set("export.range_enabled", c.enabled);
        const services::RenderSettings render = renderOf(song);
        EXPECT_EQ(render.trimStartFrames, c.trim);
        // A length of 0 stands for rendering to the end of the song.
        EXPECT_EQ(render.lengthFrames, 0);
    }
}

TEST_F(ExportFeatureTest, RenderToWavWritesTheDefaultVariantNamedAfterTheBase) {
    set("export.sample_rate", std::string("44.1k"));
    const Result<std::string> written = render_to_wav(
        exportSong("Loud", 2), settings, folder.file("samples"), exports(), "Loud", logger);
    ASSERT_TRUE(written.ok()) << written.message();
    EXPECT_EQ(written.value(), exported("Loud.wav"));
    engine::AudioData audio;
    ASSERT_TRUE(engine::load_wav_file(written.value(), audio, nullptr));
    EXPECT_EQ(audio.sampleRate, 44100.0);
    // The expected duration comes from the frames in the file just written, so the test does not
    // depend on how long the sound rings after the last note.
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f",
                  static_cast<double>(audio.frames) / audio.sampleRate);
    EXPECT_EQ(written.message(),
              "Rendered " + std::string(seconds) + " seconds to " + exported("Loud.wav"));
}

TEST_F(ExportFeatureTest, ASilentSongWritesNothing) {
    model::Project silent = exportSong("Quiet", 2);
    silent.tracks[0].instrumentPatch.clear();
    silent.tracks[0].clips[0].notes.clear();
    const Result<std::string> written =
        render_to_wav(silent, settings, folder.file("samples"), exports(), "Quiet", logger);
    EXPECT_FALSE(written.ok());
    EXPECT_TRUE(written.problem());
    EXPECT_EQ(written.message(), kSilentExport);
    EXPECT_FALSE(std::filesystem::exists(exported("Quiet.wav")));
}

TEST_F(ExportFeatureTest, FinishedExportsAreWorded) {
    const Result<> written = export_outcome(true, "", 2.25, "/tmp/a.wav", logger);
    EXPECT_TRUE(written.ok());
    // 2.25 is exact in binary and lies halfway between two one-decimal values; the expected text
    // takes the even digit, 2.2.
    EXPECT_EQ(written.message(), "Rendered 2.2 seconds to /tmp/a.wav");
    const Result<> silent = export_outcome(false, kNothingToHear, 0.0, "", logger);
    EXPECT_EQ(silent.message(), kSilentExport);
    EXPECT_TRUE(silent.problem());
    EXPECT_EQ(export_outcome(false, "the disk is full", 0.0, "", logger).message(),
              "Could not render: the disk is full");
}

// A background export whose lossy file was turned down says so on the status
// line, after the path, and its warnings go to the log.
TEST_F(ExportFeatureTest, ALoweredLevelIsOnTheStatusLineAndInTheLog) {
    auto sink = std::make_shared<core::testing::CaptureSink>();
    // The sink has to be attached before export_outcome runs, or the warning would not be
    // captured. The test keeps its own shared pointer to read the records afterwards.
    logger.addSink(sink);
    const std::string lowered = services::level_lowered_sentence(1.16);
    // The warning text goes to the log as given, while the last argument is the decibel figure for
    // the status line, where 1.16 appears as 1.2.
    const Result<> written = export_outcome(true, "", 2.25, "/tmp/a.ogg", logger, {lowered}, 1.16);
    EXPECT_TRUE(written.ok());
    EXPECT_EQ(written.message(), "Rendered 2.2 seconds to /tmp/a.ogg; the level was lowered by "
                                 "1.2 dB so that the file does not decode above full scale");
    ASSERT_EQ(sink->records.size(), 1u);
    EXPECT_EQ(sink->records[0].level, core::LogLevel::Warn);
    EXPECT_EQ(sink->records[0].message, lowered);
}

TEST(ExportBatchTest, OnlyTheCurrentBatchCountsAndNeverPastItsTotal) {
    ExportBatch batches;
    EXPECT_FALSE(batches.running());
    const std::uint64_t first = batches.start(2);
    // An id of 0 is what a single render reports, so a batch must never be given it.
    EXPECT_NE(first, 0u);
    EXPECT_TRUE(batches.running());
    // Starting a second batch replaces the first while it is still unfinished. From here a late
    // report carrying the first id is refused and leaves the count alone.
    const std::uint64_t second = batches.start(2);
    EXPECT_FALSE(batches.finished(first)) << "an earlier batch";
    EXPECT_FALSE(batches.finished(0)) << "a single render";
    EXPECT_TRUE(batches.finished(second));
    EXPECT_TRUE(batches.finished(second));
    EXPECT_FALSE(batches.finished(second)) << "past the total";
    EXPECT_EQ(batches.done(), 2);
    EXPECT_EQ(batches.total(), 2);
    EXPECT_FALSE(batches.running());
    EXPECT_FALSE(batches.start(0) == second);
    EXPECT_FALSE(batches.running()) << "an empty batch runs nothing";
}

TEST(ExportBatchTest, TheStartedSentenceCountsTheFiles) {
    EXPECT_EQ(export_started_sentence(1),
              "Rendering in the background; a message will say where it saved.");
    EXPECT_EQ(export_started_sentence(3),
              "Exporting 3 file(s) in the background; a message will say where they saved.");
}

TEST_F(ExportFeatureTest, TheMidiFileHoldsTheNotes) {
    const Result<std::string> written =
        export_midi(exportSong("Song", 3), exports(), "Song", logger);
    ASSERT_TRUE(written.ok()) << written.message();
    EXPECT_EQ(written.value(), exported("Song.mid"));
    // MThd is the tag that opens a standard MIDI file's header chunk.
    EXPECT_EQ(fileBytes(written.value()).substr(0, 4), "MThd");
    EXPECT_EQ(written.message(),
              "Exported 3 note(s) in 1 track(s) to MIDI. A MIDI file holds the notes, not the "
              "sound: it will play with the other program's own instruments.");

    const Result<std::string> empty = export_midi(model::Project{}, exports(), "Empty", logger);
    EXPECT_FALSE(empty.ok());
    EXPECT_EQ(empty.message(), "Could not export MIDI: there are no notes to export yet");
}

TEST_F(ExportFeatureTest, AnExportsFolderThatCannotBeMadeStopsTheExport) {
    // A regular file now occupies the folder's path, so no directory can be created there. The
    // three calls below must give the same refusal.
    ASSERT_TRUE(writeFileBytes(exports(), "a file where the folder should be"));
    const std::string refusal = "Vireon could not create the export folder.";
    EXPECT_EQ(make_exports_folder(exports()).message(), refusal);
    EXPECT_EQ(export_midi(exportSong("Song", 3), exports(), "Song", logger).message(), refusal);
    EXPECT_EQ(render_to_wav(exportSong("Song", 2), settings, folder.file("samples"), exports(),
                            "Song", logger)
                  .message(),
              refusal);
}

TEST_F(ExportFeatureTest, ExportSetupsAreSavedListedAppliedAndRemoved) {
    // No setting has been changed yet either, so this also shows that the missing name is reported
    // ahead of having nothing to save.
    EXPECT_EQ(save_export_setup(setups(), "", registry, settings, logger).message(),
              "Give the export setup a name.");
    EXPECT_EQ(save_export_setup(setups(), "Plain", registry, settings, logger).message(),
              "Nothing to save yet: change an export setting first, then save the setup.");

    set("export.format", std::string("flac"));
    set("export.dither", false);
    const Result<> saved = save_export_setup(setups(), "Loud mix", registry, settings, logger);
    ASSERT_TRUE(saved.ok()) << saved.message();
    EXPECT_EQ(saved.message(), "Saved the export setup \"Loud mix\".");
    const std::vector<services::ExportSetup> listed =
        export_setup_catalog(setups(), registry, logger);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "Loud mix");
    // A setup stores just the settings that differ from their defaults, here the format and the
    // dither switch.
    EXPECT_EQ(listed[0].values.size(), 2u);

    set("export.format", std::string("wav"));
    set("export.dither", true);
    // Names are matched with case. The settings were put back just above so that this miss can be
    // seen to change nothing, and the later match to restore both values.
    const Result<> missing = apply_export_setup(setups(), "loud mix", registry, settings, logger);
    EXPECT_FALSE(missing.ok());
    EXPECT_EQ(missing.message(), "There is no export setup called \"loud mix\".");
    EXPECT_EQ(settings.textValue("export.format"), "wav");
    const Result<> applied = apply_export_setup(setups(), "Loud mix", registry, settings, logger);
    EXPECT_TRUE(applied.ok());
    EXPECT_FALSE(applied.problem());
    EXPECT_EQ(applied.message(), "Applied the export setup \"Loud mix\".");
    EXPECT_EQ(settings.textValue("export.format"), "flac");
    EXPECT_FALSE(settings.boolValue("export.dither"));

    EXPECT_TRUE(remove_export_setup(setups(), "Loud mix", logger).ok());
    EXPECT_FALSE(remove_export_setup(setups(), "Loud mix", logger).ok());
    EXPECT_TRUE(export_setup_catalog(setups(), registry, logger).empty());
}

TEST_F(ExportFeatureTest, ASetupWithAnUnknownSettingIsAppliedInPart) {
    // The setup is written by hand because it needs a key the registry does not know. Its folder
    // must be created first, since opening a file for writing does not create directories.
    std::filesystem::create_directories(setups());
    ASSERT_TRUE(
        writeFileBytes((std::filesystem::path(setups()) / "Future.virexport").string(),
                       R"({"format": "vireon-export-setup", "format_version": 1, "name": "Future",
            "values": {"export.format": "flac", "export.spatial": true}})"));
    const Result<> applied = apply_export_setup(setups(), "Future", registry, settings, logger);
    // Being ok and being a problem are separate answers: the known format is applied, so the call
    // succeeds, while the unknown key is named in the message as a problem.
    EXPECT_TRUE(applied.ok());
    EXPECT_TRUE(applied.problem());
    EXPECT_NE(applied.message().find("export.spatial"), std::string::npos) << applied.message();
    EXPECT_EQ(settings.textValue("export.format"), "flac");
}

} // namespace
} // namespace vireon::app::project
