/*
 * Checks what the controller returns and changes when library content is listed or loaded: sounds,
 * kits, presets and demo projects. Most tests first write content files and an index.json that
 * maps a category and a key to a name and to file paths relative to the content folder. They then
 * call the controller with the key and compare the returned sentence with the status line, the
 * track, or the bytes on disk. Sounds are copied into the samples folder, and demos open as
 * documents without a path, so the library's own files stay as they were.
 */
#include "app/project_controller.h"

#include "engine/instruments/factory/builtin_patches.h"
#include "engine/instruments/patch_file.h"
#include "engine/sample_format.h"
#include "model/project_file.h"
#include "model/records.h"
#include "services/audio_files/audio_writers.h"
#include "services/content/kit_manifest.h"
#include "tests/support/controller_fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The facade's side of the Content Library: rows for QML, the returned
// sentences, the samples list, presets and demos. The library's rules are
// tested in tests/app/project/content_test.cpp.
namespace vireon::app {
namespace {

using nlohmann::json;
using vireon::testing::ProjectFixture;

// A file that cannot be opened gives the marker and not an empty array, so it cannot pass for an
// empty file.
QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Creates the folders on the way, so a test can write nested content directly. A failed assertion
// here leaves just this helper, not the calling test.
void writeText(const QString& path, const std::string& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(text.data(), static_cast<qint64>(text.size()));
}

// A short mono sound whose content depends on `level`.
void writeLevelSound(const QString& path, float level) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    // 480 samples at 48000 Hz are 10 ms. Length and format are the same for each call, so the
    // level is what makes two files differ.
    const std::vector<float> samples(480, level);
    ASSERT_TRUE(services::write_wav(path.toStdString(), samples, 1, 48000,
                                    engine::SampleFormat::pcm16, nullptr));
}

class ProjectContentTest : public ::testing::Test, protected ProjectFixture {
protected:
    QString lib(const QString& name) const { return QDir(data.folder("content")).filePath(name); }
    QString sample(const QString& name) const {
        return QDir(data.folder("samples")).filePath(name);
    }
    // Replaces the whole index, so one call has to hold each category the test needs.
    void writeIndex(const json& index) { writeText(lib("index.json"), index.dump()); }
    QStringList sampleFiles() const {
        return QDir(data.folder("samples")).entryList(QDir::Files, QDir::Name);
    }
    // A kit "808" in kits/808/ whose pads play the given sounds.
    void writeKit(const std::vector<std::pair<int, std::string>>& pads) {
        json list = json::array();
        for (const auto& [note, file] : pads)
            list.push_back({{"note", note}, {"sample", file}, {"gain", 0.5}, {"choke_group", 2}});
        writeText(lib("kits/808/808.virkit"),
                  json{{"format", "vireon-kit"}, {"format_version", 1}, {"pads", list}}.dump());
    }
    // The track pointer is used unchecked, so the id must exist; at() throws if the instrument
    // configuration has no pads.
    json padsOf(const QString& track) const {
        return project->findTrack(track)->instrumentConfig.get().at("pads");
    }

    QTemporaryDir outside;
};

TEST_F(ProjectContentTest, WithoutAnIndexTheLibraryIsEmptyAndEveryOperationSaysWhy) {
    EXPECT_TRUE(project->contentLibrary().isEmpty());
    // The sentence names the full path where the index was expected. The demo, the sample and the
    // kit call must give the same one, whichever key they ask for.
    const QString expected =
        QString("No Content Library is set up (the Content Library folder has no index.json (%1)).")
            .arg(lib("index.json"));
    EXPECT_EQ(project->openContentDemo("demo"), expected);
    EXPECT_EQ(project->message(), expected);
    EXPECT_TRUE(project->problem());
    EXPECT_EQ(project->loadContentSample("kick"), expected);
    EXPECT_EQ(project->loadContentKit(project->addTrack(), "808"), expected);
}

TEST_F(ProjectContentTest, RowsGoByCategoryThenKey) {
    // Parts of the index are malformed on purpose: presets is a list and not an object, bad is a
    // text, and the files and tags lists each hold a number. These are left out and the rest is
    // still listed, which gives three rows.
    writeIndex({{"kits",
                 {{"zebra", {{"name", "A kit"}, {"files", {"z.virkit", 3}}}},
                  {"alpha", {{"name", ""}, {"license", "CC0"}, {"tags", {"dry", 1, "808"}}}}}},
                {"presets", json::array({{{"name", "p"}}})},
                {"one-shots", {{"kick", {{"name", "Kick"}}}, {"bad", "not an object"}}}});
    const QVariantList rows = project->contentLibrary();
    ASSERT_EQ(rows.size(), 3);
    // alpha comes first although zebra's display name, A kit, would sort ahead of it: within a
    // category the key decides.
    const QVariantMap alpha = rows[0].toMap();
    EXPECT_EQ(alpha.value("category"), "kits");
    EXPECT_EQ(alpha.value("key"), "alpha");
    EXPECT_EQ(alpha.value("name"), "alpha");
    EXPECT_EQ(alpha.value("license"), "CC0");
    EXPECT_EQ(alpha.value("tags").toStringList(), (QStringList{"dry", "808"}));
    EXPECT_EQ(rows[1].toMap().value("key"), "zebra");
    EXPECT_EQ(rows[1].toMap().value("files").toStringList(), QStringList{"z.virkit"});
    EXPECT_EQ(rows[2].toMap().value("category"), "one-shots");
}

TEST_F(ProjectContentTest, AOneShotIsCopiedOnceAndADifferentNamesakeTakesAFreeName) {
    writeLevelSound(lib("sounds/Riser.wav"), 0.5f);
    writeLevelSound(lib("loops/Kick.wav"), 0.125f); // the ready-made kit has another Kick.wav
    writeIndex({{"one-shots", {{"riser", {{"name", "Riser"}, {"files", {"sounds/Riser.wav"}}}}}},
                {"loops", {{"kick", {{"name", "Kick loop"}, {"files", {"loops/Kick.wav"}}}}}}});
    // Taken before the loads, to show later that the ready-made kit's sound was not overwritten.
    const QByteArray readyKick = bytesOf(sample("Kick.wav"));

    // The argument is the key in the index, while the sentence shows the name of the copied file.
    EXPECT_EQ(project->loadContentSample("riser"), "Added “Riser.wav” to your samples folder.");
    EXPECT_FALSE(project->problem());
    EXPECT_EQ(bytesOf(sample("Riser.wav")), bytesOf(lib("sounds/Riser.wav")));
    EXPECT_TRUE(project->sampleFiles().contains("Riser.wav"));
    // The file there already has the same content, so nothing is added, and this is not a problem
    // either.
    EXPECT_EQ(project->loadContentSample("riser"),
              "“Riser.wav” is already in your samples folder.");
    EXPECT_FALSE(project->problem());

    // A loop goes through the same call as a one-shot. Kick.wav is taken by other content, so the
    // copy gets the first free name, Kick (2).wav.
    EXPECT_EQ(project->loadContentSample("kick"),
              "Added “Kick (2).wav” to your samples folder; a different “Kick.wav” is already "
              "there.");
    EXPECT_EQ(bytesOf(sample("Kick.wav")), readyKick);
    EXPECT_EQ(bytesOf(sample("Kick (2).wav")), bytesOf(lib("loops/Kick.wav")));
    // The numbered copy has to be recognised too; otherwise each further press would add another
    // one, starting with Kick (3).wav.
    EXPECT_EQ(project->loadContentSample("kick"),
              "“Kick (2).wav” is already in your samples folder.");
}

TEST_F(ProjectContentTest, BothKitDoorsGiveTheSamePadsStartAndEndIncluded) {
    writeLevelSound(lib("kits/808/Trim.wav"), 0.5f);
    writeLevelSound(lib("kits/808/Whole.wav"), 0.25f);
    const std::string kit = lib("kits/808/808.virkit").toStdString();
    // The first pad is written with gain 0.5, start 0.125, end 0.75 and choke 1, which are read
    // back below. The second gives nothing after its sound and relies on the defaults, with start
    // and end at 0.
    ASSERT_TRUE(services::write_kit(
        kit, "Eight",
        {{38, "", "Trim.wav", 0.5, 25.0, 60.0, 0.125, 0.75, 1}, {40, "", "Whole.wav"}}, nullptr));
    writeIndex({{"kits", {{"808", {{"name", "Eight"}, {"files", {"kits/808/808.virkit"}}}}}}});
    // One track for each way of loading, so both configurations exist side by side for the
    // comparison.
    const QString fromLibrary = project->addTrack();
    const QString fromFile = project->addTrack();

    EXPECT_EQ(project->loadContentKit(fromLibrary, "808"), "The track now plays the “Eight” kit.");
    // Returns the number of pads, where the library call returns a sentence.
    EXPECT_EQ(project->loadKitFromFile(fromFile, lib("kits/808/808.virkit")), 2);
    EXPECT_FALSE(project->problem()) << project->message().toStdString();
    const json pads = padsOf(fromFile);
    // Compares the complete pads, so a value that one of the two ways drops shows up even if it is
    // not checked by name below.
    EXPECT_EQ(padsOf(fromLibrary), pads);
    ASSERT_EQ(pads.size(), 2u);
    EXPECT_EQ(pads[0]["start"], 0.125);
    EXPECT_EQ(pads[0]["end"], 0.75);
    EXPECT_EQ(pads[0]["gain"], 0.5);
    EXPECT_EQ(pads[0]["choke"], 1);
    EXPECT_EQ(pads[1]["start"], 0.0);
    EXPECT_EQ(pads[1]["end"], 0.0);
}

TEST_F(ProjectContentTest, APresetBecomesTheTracksCustomInstrumentInOneStep) {
    // This is a copy, so renaming it leaves the built-in patch alone. Its new name differs from
    // the index entry's name, Lead, so the checks can tell the two apart.
    engine::Patch lead = engine::builtin_patches().front();
    lead.name = "Library Lead";
    ASSERT_TRUE(engine::save_patch_file(lib("presets/lead.virpatch").toStdString(), lead, nullptr));
    engine::Patch silent; // no modules: it cannot play
    ASSERT_TRUE(
        engine::save_patch_file(lib("presets/silent.virpatch").toStdString(), silent, nullptr));
    writeText(lib("presets/broken.virpatch"), "{ nope");
    writeIndex({{"presets",
                 {{"lead", {{"name", "Lead"}, {"files", {"presets/lead.virpatch"}}}},
                  {"silent", {{"name", "Silent"}, {"files", {"presets/silent.virpatch"}}}},
                  {"broken", {{"name", "Broken"}, {"files", {"presets/broken.virpatch"}}}},
                  {"none", {{"name", "None"}, {"files", {"presets/lead.zano"}}}}}}});
    const QString track = project->addTrack();

    // The feature's answers as the status line and the return value.
    EXPECT_EQ(project->setContentPreset(project->addAudioTrack(), "lead"),
              "Pick a MIDI track to put the preset on.");
    // The refusal sets the flag, and the successful call that follows has to clear it again.
    EXPECT_TRUE(project->problem());
    EXPECT_EQ(project->setContentPreset(track, "lead"),
              "The track now plays “Lead” from the Content Library.");
    EXPECT_EQ(project->message(), "The track now plays “Lead” from the Content Library.");
    EXPECT_FALSE(project->problem());
    // The instrument takes the name stored in the patch file, while the sentence above uses the
    // name from the index.
    EXPECT_EQ(project->findTrack(track)->instrumentPatch, "Custom: Library Lead");
}

TEST_F(ProjectContentTest, ADemoOpensWithoutAFileSoSavingLeavesTheLibraryAlone) {
    model::Project demo;
    // Differs from the index entry's name, Song: the message shows the entry's name, and the
    // opened document keeps this one.
    demo.name = "Demo Song";
    ASSERT_TRUE(
        model::save_project_file(lib("demos/song.virproj").toStdString(), demo, nullptr, {}));
    writeIndex(
        {{"demo-projects", {{"song", {{"name", "Song"}, {"files", {"demos/song.virproj"}}}}}}});
    const QByteArray library = bytesOf(lib("demos/song.virproj"));

    project->setDiscardClock(clock.function());
    project->addTrack(); // unsaved changes
    // An empty answer means that the press was held back; the reason is left in the status line.
    EXPECT_EQ(project->openContentDemo("song"), "");
    EXPECT_TRUE(project->problem());
    // The added track is still there, so the first press did not replace the document.
    EXPECT_EQ(project->document().tracks.size(), 1u);
    // 600 ms is late enough to count as a separate press and still well inside the window.
    clock.advance(600);
    EXPECT_EQ(project->openContentDemo("song"), "Opened Song");
    EXPECT_EQ(project->name(), "Demo Song");
    // The library path is not kept as the document's file. The save() below therefore has no path
    // to write back to and picks a file in the projects folder.
    EXPECT_EQ(project->filePath(), "");
    EXPECT_FALSE(project->dirty());

    project->addTrack();
    ASSERT_TRUE(project->save());
    EXPECT_EQ(bytesOf(lib("demos/song.virproj")), library);
    EXPECT_EQ(QFileInfo(project->filePath()).absolutePath(),
              QFileInfo(data.folder("projects")).absoluteFilePath());

    // The document has just been saved, so the guard for unsaved changes does not step in and
    // these calls reach their own refusals.
    EXPECT_EQ(project->openContentDemo(""), "Pick a demo project to open.");
    EXPECT_EQ(project->openContentDemo("other"),
              "The Content Library has no demo project named \"other\".");
}

TEST_F(ProjectContentTest, ADemoNeedsAConsideredSecondPressOverUnsavedWork) {
    model::Project demo;
    demo.name = "Demo Song";
    ASSERT_TRUE(
        model::save_project_file(lib("demos/song.virproj").toStdString(), demo, nullptr, {}));
    writeIndex(
        {{"demo-projects", {{"song", {{"name", "Song"}, {"files", {"demos/song.virproj"}}}}}}});
    project->setDiscardClock(clock.function());
    project->addTrack(); // unsaved changes
    const QString ask =
        "There are unsaved changes. Press the button again to discard them, or press Save first.";

    // A double-click and a quick repeat: never a confirmation.
    EXPECT_EQ(project->openContentDemo("song"), "");
    // The presses fall at 0, 120 and 420 ms, and all three are held back. The one that goes ahead
    // comes at 820 ms, which is 400 ms after the latest.
    clock.advance(120);
    EXPECT_EQ(project->openContentDemo("song"), "");
    clock.advance(300);
    EXPECT_EQ(project->openContentDemo("song"), "");
    EXPECT_EQ(project->message(), ask);
    EXPECT_EQ(project->document().tracks.size(), 1u);

    // A separate press within the 6 s window goes ahead.
    clock.advance(400);
    // The opened demo has no tracks, so the track added next accounts for the count of 1 at the
    // end.
    EXPECT_EQ(project->openContentDemo("song"), "Opened Song");

    // A press of New does not confirm a demo.
    project->addTrack();
    project->newProject();
    // A second would be long enough for a confirming press, so the refusal comes from the earlier
    // press having been New and not from the timing. The track must survive both calls.
    clock.advance(1000);
    EXPECT_EQ(project->openContentDemo("song"), "");
    EXPECT_EQ(project->document().tracks.size(), 1u);
}

} // namespace
} // namespace vireon::app
