#include "app/project_controller.h"

#include "model/records.h"
#include "services/content/kit_manifest.h"
#include "services/render/track_instrument.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/qml_values.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <limits>

// The facade's side of pads, kits and the Sampler: the samples folder's
// sound check and refresh, kit file names and the path check. The rules are
// tested in tests/app/project/drums_test.cpp.
namespace vireon::app {
namespace {

using nlohmann::json;
using vireon::testing::ProjectFixture;

using vireon::testing::kNaN;

class DrumsTest : public ::testing::Test, protected ProjectFixture {
protected:
    DrumsTest() {
        drums = project->addTrack();
        sampler = project->addTrack();
        audio = project->addAudioTrack();
        rewrite([&](model::Project& doc) {
            play(doc, drums, "Drum Rack", json{{"pads", json::array()}});
            play(doc, sampler, "Sampler", services::default_instrument_config("Sampler"));
        });
        writeSound("a.wav", 0.1);
        writeSound("b.wav", 0.1, 0.25f);
    }

    static void play(model::Project& doc, const QString& id, const std::string& name, json config) {
        for (model::Track& track : doc.tracks)
            if (QString::fromStdString(model::to_string(track.id)) == id) {
                track.instrumentPatch = name;
                track.instrumentConfig = std::move(config);
            }
    }
    // Installs a copy of the document changed by `edit` as a fresh document.
    template <typename Edit>
    void rewrite(Edit edit) {
        model::Project copy = project->document();
        edit(copy);
        project->resetDocument(std::move(copy), QString());
    }
    const model::Track& trackOf(const QString& id) { return *project->findTrack(id); }
    const json& config(const QString& id) { return trackOf(id).instrumentConfig.get(); }
    const json& pads() { return config(drums)["pads"]; }
    QString samplePath(const QString& name) {
        return QDir(project->samplesDirectory()).filePath(name);
    }
    int stepsAfter(const std::function<void()>& action) {
        const int before = project->revision();
        action();
        return project->revision() == before ? 0 : 1;
    }

    QString drums, sampler, audio;
};

TEST_F(DrumsTest, PadsTakeSoundsOnlyOnTheirSixteenNotes) {
    project->setPad(drums, 35, "a.wav");
    project->setPad(drums, 52, "a.wav");
    project->setPad(sampler, 36, "a.wav");
    EXPECT_TRUE(pads().empty());
    EXPECT_FALSE(project->canUndo());

    project->setPad(drums, 36, "a.wav");
    ASSERT_EQ(pads().size(), 1u);
    EXPECT_EQ(pads()[0], (json{{"note", 36},
                               {"sample", "a.wav"},
                               {"gain", 1.0},
                               {"tune_cents", 0.0},
                               {"release_ms", 80.0}}));
    project->setPadParameter(drums, 36, "gain", 0.5);
    project->setPad(drums, 36, "b.wav");
    EXPECT_EQ(pads()[0]["sample"], "b.wav");
    EXPECT_EQ(pads()[0]["gain"], 0.5) << "only the sound changes";
    // The same sound again changes nothing and adds no step.
    EXPECT_EQ(stepsAfter([&] { project->setPad(drums, 36, "b.wav"); }), 0);
    EXPECT_FALSE(project->problem());

    project->setPad(drums, 37, "missing.wav");
    EXPECT_TRUE(project->problem());
    EXPECT_TRUE(project->message().startsWith("The sound file missing.wav could not be read"));
    EXPECT_EQ(pads().size(), 1u);
    EXPECT_EQ(undoSteps(), 3);
}

TEST_F(DrumsTest, AKitSavedIntoTheSamplesFolderLoadsBackWithoutCopies) {
    project->setPad(drums, 36, "a.wav");
    project->setPad(drums, 38, "b.wav");
    project->setPadParameter(drums, 38, "choke", 2.0);
    project->renameTrack(drums, "Beat");
    const QString kit = project->kitFilePath(drums);
    EXPECT_EQ(kit, samplePath("Beat.virkit"));
    ASSERT_TRUE(project->saveKitToFile(drums, kit));
    EXPECT_EQ(project->message(), "Saved 2 pad(s) to " + kit + ".");
    EXPECT_EQ(project->kitFilePath(drums), samplePath("Beat 2.virkit")) << "never the saved kit";
    // The card's own file: named after the track, listed with the folder's kits.
    EXPECT_EQ(project->kitFileTarget(drums), kit);
    EXPECT_EQ(project->kitFiles(), QStringList{"Beat.virkit"});
    EXPECT_EQ(project->kitFileTarget("nonsense"), "");
    std::vector<services::KitPad> written;
    ASSERT_TRUE(services::read_kit(kit.toStdString(), written, nullptr));
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].sample, "a.wav");
    EXPECT_EQ(written[1].choke_group, 2);

    const auto filesBefore = QDir(project->samplesDirectory()).entryList(QDir::Files);
    project->clearPad(drums, 36);
    EXPECT_EQ(project->loadKitFromFile(drums, kit), 2);
    EXPECT_EQ(project->message(), "Loaded 2 pad(s) onto \"Beat\".");
    EXPECT_FALSE(project->problem());
    EXPECT_EQ(QDir(project->samplesDirectory()).entryList(QDir::Files), filesBefore);
    EXPECT_EQ(pads().size(), 2u);
    EXPECT_EQ(pads()[0]["sample"], "a.wav");
    EXPECT_EQ(pads()[1]["choke"], 2);
    EXPECT_EQ(project->undoText(), "Load drum kit");
}

TEST_F(DrumsTest, KitSoundsKeepApartFromOtherSoundsOfTheSameName) {
    const QString folder = data.folder("kit");
    QDir().mkpath(folder + "/one");
    QDir().mkpath(folder + "/two");
    writeSound(folder + "/one/snare.wav", 0.1, 0.1f);
    writeSound(folder + "/two/snare.wav", 0.1, 0.2f);
    writeSound(folder + "/a.wav", 0.1, 0.3f); // not the samples folder's a.wav
    const QString kit = folder + "/k.virkit";
    ASSERT_TRUE(services::write_kit(kit.toStdString(), "",
                                    {{38, "", "one/snare.wav"},
                                     {40, "", "two/snare.wav"},
                                     {41, "", "one/snare.wav"},
                                     {42, "", "a.wav"}},
                                    nullptr));
    EXPECT_EQ(project->loadKitFromFile(drums, kit), 4);
    EXPECT_EQ(pads()[0]["sample"], "snare.wav");
    EXPECT_EQ(pads()[1]["sample"], "40_snare.wav");
    EXPECT_EQ(pads()[2]["sample"], "snare.wav") << "one source, one file";
    // The samples folder's own a.wav is kept; the kit's lands beside it.
    EXPECT_EQ(pads()[3]["sample"], "a (2).wav");
    EXPECT_TRUE(project->message().contains("a.wav as a (2).wav"))
        << project->message().toStdString();
    EXPECT_EQ(project->sampleFile("a.wav")->seconds, 0.1);
    // A second load finds every sound in place and copies nothing.
    const auto files = QDir(project->samplesDirectory()).entryList(QDir::Files);
    EXPECT_EQ(project->loadKitFromFile(drums, kit), 4);
    EXPECT_EQ(pads()[3]["sample"], "a (2).wav");
    EXPECT_EQ(QDir(project->samplesDirectory()).entryList(QDir::Files), files);
}

TEST_F(DrumsTest, KitSoundsOutsideTheKitAndTheSamplesFolderAreRefused) {
    const QString folder = data.folder("kit");
    const QString secret = data.folder("secret");
    QDir().mkpath(folder);
    QDir().mkpath(secret);
    writeSound(secret + "/key.wav", 0.1);
    ASSERT_TRUE(QFile::link(secret + "/key.wav", folder + "/link.wav"));
    for (const char* sample : {"../secret/key.wav", "link.wav"}) {
        const QString kit = folder + "/k.virkit";
        ASSERT_TRUE(services::write_kit(kit.toStdString(), "", {{36, "", sample}}, nullptr));
        EXPECT_EQ(project->loadKitFromFile(drums, kit), -1) << sample;
        EXPECT_TRUE(project->problem());
        EXPECT_FALSE(QFileInfo::exists(samplePath("key.wav")));
        EXPECT_FALSE(QFileInfo::exists(samplePath("link.wav")));
    }
    EXPECT_FALSE(project->canUndo());
}

TEST_F(DrumsTest, TheSamplersSound) {
    project->setSamplerSample(sampler, "a.wav");
    EXPECT_EQ(config(sampler)["sample"], "a.wav");
    EXPECT_EQ(config(sampler)["root_note"],
              services::default_instrument_config("Sampler")["root_note"]);
    project->setSamplerSample(sampler, "../a.wav");
    EXPECT_EQ(project->message(), "../a.wav is not a plain file name.");
    EXPECT_EQ(config(sampler)["sample"], "a.wav");
    project->setSamplerSample(sampler, "");
    EXPECT_EQ(config(sampler)["sample"], "");
    EXPECT_EQ(stepsAfter([&] { project->setSamplerSample(sampler, ""); }), 0);
    EXPECT_EQ(stepsAfter([&] { project->setSamplerSample(drums, "a.wav"); }), 0);
    EXPECT_EQ(undoSteps(), 2);
}

} // namespace
} // namespace vireon::app
