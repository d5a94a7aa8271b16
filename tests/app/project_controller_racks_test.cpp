/*
 * Drives the rack functions of the project controller against a small document with one rack track
 * and one plain MIDI track. The base fixture picks three instruments the controller offers, builds
 * the document from them and loads it with resetDocument, so a test starts with known layers and
 * no undo steps. Tests then act through the facade by track id and check the rows, messages, undo
 * state and document that result. A derived fixture adds rack files in the exports folder, where
 * effect chains are saved, loaded, named and listed.
 */
#include "app/project_controller.h"

#include "engine/instruments/patch.h"
#include "model/clip_file.h"
#include "model/records.h"
#include "services/render/track_instrument.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/qml_values.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The facade's side of racks: layer rows for QML, names trimmed, the status
// line, rack file names and the path check. The rules are tested in
// tests/app/project/racks_test.cpp.
namespace vireon::app {
namespace {

using nlohmann::json;
using vireon::testing::ProjectFixture;

using vireon::testing::kInf;
using vireon::testing::kNaN;

using vireon::testing::textOf;

model::Device effect(const std::string& typeId, model::ParameterMap parameters = {}) {
    model::Device d;
    // Each call makes a fresh id, so two effects of the same type remain distinct devices.
    d.id = model::generate_uuid();
    d.typeId = typeId;
    d.name = typeId;
    d.parameters = std::move(parameters);
    return d;
}

class RacksTest : public ::testing::Test, protected ProjectFixture {
protected:
    void SetUp() override {
        const QStringList choices = project->rackLayerChoices();
        // At least three choices are needed because the next lines index 0 to 2. A fatal failure
        // in SetUp makes GoogleTest skip the test body, so no test runs with empty instrument
        // names.
        ASSERT_GE(choices.size(), 3);
        a = choices[0].toStdString();
        b = choices[1].toStdString();
        c = choices[2].toStdString();
        installStart();
    }

    // Level 0.8 and the layers A (gain 0.5, with params), B and C (gain 1.5).
    void installStart() {
        install(json{{"level", 0.8},
                     {"layers",
                      {{{"instrument", a}, {"gain", 0.5}, {"params", {{"cutoff", 0.25}}}},
                       {{"instrument", b}},
                       {{"instrument", c}, {"gain", 1.5}}}}});
    }

    // A document with a rack track holding `config` and a plain MIDI track.
    void install(const json& config) {
        model::Project doc;
        model::Track rack;
        rack.id = model::generate_uuid();
        rack.name = "Rack";
        rack.instrumentPatch = "Instrument Rack";
        rack.instrumentConfig = config;
        model::Track plain;
        plain.id = model::generate_uuid();
        plain.name = "Bass";
        plain.instrumentPatch = a;
        doc.tracks = {rack, plain};
        // Loading a whole document replaces the tracks and starts a new undo history, which is why
        // a test can later expect canUndo() to be false after undoing its single edit.
        project->resetDocument(doc, "");
        // The ids are generated anew on each install, so both text forms are refreshed here. An id
        // kept from before a second install would no longer name a track.
        t = textOf(rack.id);
        other = textOf(plain.id);
    }

    const json& config() { return project->findTrack(t)->instrumentConfig.get(); }
    std::vector<std::string> layerNames() {
        std::vector<std::string> names;
        for (const QVariant& layer : project->rackLayers(t)["layers"].toList())
            names.push_back(layer.toMap()["instrument"].toString().toStdString());
        return names;
    }

    std::string a, b, c;
    QString t, other;
};

TEST_F(RacksTest, LayersReachQmlAsMaps) {
    // The list mixes a normal layer, a bare number and a layer without an instrument. The 7 is not
    // an object and is dropped, so three entries give two rows, and the gain of 0.3 moves up to
    // row 1.
    install(json{{"layers", {{{"instrument", a}}, 7, {{"gain", 0.3}}}}});
    const QVariantMap rack = project->rackLayers(t);
    // The config has no level, so the row map reports the default of 1.0.
    EXPECT_EQ(rack["level"].toDouble(), 1.0);
    const QVariantList layers = rack["layers"].toList();
    ASSERT_EQ(layers.size(), 2);
    EXPECT_EQ(layers[0].toMap()["instrument"].toString().toStdString(), a);
    EXPECT_EQ(layers[1].toMap()["gain"].toDouble(), 0.3);
    // A track whose instrument is not a rack gives an empty map, without even the level key.
    EXPECT_TRUE(project->rackLayers(other).isEmpty());
}

TEST_F(RacksTest, SavingAsACustomInstrumentIsOneStep) {
    // This is a copy on purpose: a reference would follow the edit, and the comparison after the
    // undo would then compare the track with itself.
    const model::Track before = *project->findTrack(t);
    // Names are trimmed before they are checked, so three spaces count as no name and the save is
    // refused.
    EXPECT_FALSE(project->saveRackAsZano(t, "   "));
    EXPECT_EQ(project->message(), "Give the rack a name first.");
    EXPECT_TRUE(project->problem());
    // The name is fine here, but the plain track holds no rack to save.
    EXPECT_FALSE(project->saveRackAsZano(other, "Stack"));

    ASSERT_TRUE(project->saveRackAsZano(t, "  Pad Stack  "));
    const model::Track& after = *project->findTrack(t);
    EXPECT_EQ(after.instrumentPatch, "Custom: Pad Stack");
    EXPECT_EQ(project->message(),
              "Saved the rack “Pad Stack” as a custom instrument on this track.");
    EXPECT_FALSE(project->problem());
    ASSERT_TRUE(after.instrumentConfig->contains("zano"));
    // The custom instrument replaces the rack config as a whole: one key remains, so level and
    // layers are gone from the top level.
    EXPECT_EQ(after.instrumentConfig->size(), 1u);
    engine::Patch patch;
    // Building a patch from the stored config shows that the saved instrument can really be turned
    // into nodes, beyond having the right key.
    ASSERT_TRUE(services::build_track_instrument(after.instrumentPatch,
                                                 after.instrumentConfig.get(), {}, patch));
    EXPECT_FALSE(patch.nodes.empty());
    EXPECT_EQ(project->undoText(), "Save rack as instrument");
    project->undo();
    EXPECT_EQ(*project->findTrack(t), before);
    // One undo empties the history, so the two refused saves above added no step of their own.
    EXPECT_FALSE(project->canUndo());
}

TEST_F(RacksTest, ARackChosenForATrackTakesLayerEdits) {
    const QString fresh = project->addTrack();
    project->setTrackInstrument(fresh, "Instrument Rack");
    ASSERT_EQ(project->trackInstrument(fresh), "Instrument Rack");
    // The number of layers in a newly chosen rack is read and not assumed. The added layer goes to
    // the end, so this count is also its index: with 2 layers before, the new one is layer 2 and
    // the total becomes 3.
    const qsizetype before = project->rackLayers(fresh)["layers"].toList().size();
    project->addRackLayer(fresh, QString::fromStdString(b));
    project->setRackLayerGain(fresh, static_cast<int>(before), 0.25);
    const QVariantList layers = project->rackLayers(fresh)["layers"].toList();
    ASSERT_EQ(layers.size(), before + 1);
    EXPECT_EQ(layers.back().toMap()["gain"].toDouble(), 0.25);
    const model::Track& track = *project->findTrack(fresh);
    engine::Patch patch;
    EXPECT_TRUE(services::build_track_instrument(track.instrumentPatch,
                                                 track.instrumentConfig.get(), {}, patch));
}

class RackFilesTest : public RacksTest {
protected:
    QString exports() const { return data.folder("exports"); }
    QString writeRack(const QString& name, std::vector<model::Device> devices) {
        const QString path = QDir(exports()).filePath(name);
        std::string error;
        // EXPECT is used because ASSERT cannot appear in a function that returns a value. The path
        // is returned even if the write failed.
        EXPECT_TRUE(model::save_rack_file(path.toStdString(), {"Saved", devices}, &error)) << error;
        return path;
    }
    std::vector<std::string> chain(const QString& track) {
        std::vector<std::string> types;
        for (const model::Device& d : project->findTrack(track)->devices) types.push_back(d.typeId);
        return types;
    }
};

TEST_F(RackFilesTest, AChainRoundTripsThroughAFile) {
    const QString path = QDir(exports()).filePath("chain.virrack");
    // The rack track has instrument layers but no effect devices, and a rack file stores effects,
    // so there is nothing to save.
    EXPECT_FALSE(project->saveRackToFile(t, path));
    EXPECT_EQ(project->message(), "Rack not saved: this track has no effects on it.");
    EXPECT_FALSE(project->saveRackToFile("nonsense", path));
    EXPECT_EQ(project->message(), "Rack not saved: no track with that id.");
    // Both refusals happen before anything is written, so no empty file is left at the path.
    EXPECT_FALSE(QFile::exists(path));

    project->addDevice(other, "vireon.delay", "Slapback");
    project->addDevice(other, "vireon.reverb", "");
    // Switching the second effect off gives the file a value that differs between the two devices,
    // so a loader that ignored the enabled flag would be caught below.
    project->setDeviceEnabled(other, textOf(project->findTrack(other)->devices[1].id), false);
    ASSERT_TRUE(project->saveRackToFile(other, path));
    EXPECT_EQ(project->message(), "Saved 2 effect(s) from \"Bass\" to " + path + ".");

    const std::vector<model::Device> source = project->findTrack(other)->devices;
    // Two added effects and one switched off make three steps. The two loads add one each, however
    // many effects they bring, so the history ends at five.
    const int steps = 3;
    EXPECT_EQ(project->loadRackFromFile(t, path), 2);
    EXPECT_EQ(project->message(), "Added 2 effect(s) from " + path + ".");
    EXPECT_FALSE(project->problem());
    // Loading the same file again appends to the chain and does not replace it: 2 effects become
    // 4, in the order of the file both times.
    EXPECT_EQ(project->loadRackFromFile(t, path), 2);
    const std::vector<model::Device>& loaded = project->findTrack(t)->devices;
    ASSERT_EQ(loaded.size(), 4u);
    std::set<model::Uuid> ids;
    for (std::size_t i = 0; i < 4; ++i) {
        // The index wraps over the two saved effects, so loaded devices 0 and 2 are compared with
        // the first and 1 and 3 with the second.
        const model::Device& want = source[i % 2];
        EXPECT_EQ(loaded[i].typeId, want.typeId);
        EXPECT_EQ(loaded[i].name, want.name);
        EXPECT_EQ(loaded[i].parameters, want.parameters);
        EXPECT_EQ(loaded[i].enabled, want.enabled);
        ids.insert(loaded[i].id);
        ids.insert(want.id);
    }
    // Four loaded ids and two source ids make six. The source ids are inserted twice but count
    // once in the set, so a smaller size means that a load reused an id.
    EXPECT_EQ(ids.size(), 6u);
    EXPECT_EQ(project->undoText(), "Load effect rack");
    EXPECT_EQ(undoSteps(), steps + 2);
}

TEST_F(RackFilesTest, CardsGetAFreePathNamedAfterTheTrack) {
    const QString first = project->freeRackFilePath(other);
    EXPECT_EQ(first, QDir(exports()).filePath("Bass.virrack"));
    // An effect is added first because a track without effects cannot be saved, and the file has
    // to exist for its name to be taken.
    project->addDevice(other, "vireon.eq", "");
    ASSERT_TRUE(project->saveRackToFile(other, first));
    EXPECT_EQ(project->freeRackFilePath(other), QDir(exports()).filePath("Bass 2.virrack"));
    project->renameTrack(other, "a/b");
    // The slash becomes an underscore, so the track name stays one file name and doesn't point
    // into a subfolder. No number is added, since no file has that name yet.
    EXPECT_EQ(project->freeRackFilePath(other), QDir(exports()).filePath("a_b.virrack"));
    EXPECT_EQ(project->freeRackFilePath("nonsense"), "");
}

TEST_F(RackFilesTest, EachTrackHasItsOwnRackFileAndTheFolderIsListed) {
    EXPECT_TRUE(project->rackFiles().isEmpty());
    EXPECT_EQ(project->rackFileTarget(other), QDir(exports()).filePath("Bass.virrack"));
    EXPECT_EQ(project->rackFileTarget(t), QDir(exports()).filePath("Rack.virrack"));
    project->renameTrack(other, "../up/..");
    // Dots and slashes are each replaced by an underscore: the three characters on either side of
    // up become three underscores, and the path stays directly in the exports folder.
    EXPECT_EQ(project->rackFileTarget(other), QDir(exports()).filePath("___up___.virrack"));
    EXPECT_EQ(project->rackFileTarget("nonsense"), "");

    // The file b is written before A, so the expected list shows sorting and not the order of
    // creation.
    writeRack("b.virrack", {effect("vireon.eq")});
    writeRack("A.virrack", {effect("vireon.eq")});
    QFile stray(QDir(exports()).filePath("notes.txt"));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();
    // A folder that carries the rack extension is left out of the list, just as the text file is.
    QDir(exports()).mkdir("folder.virrack");
    EXPECT_EQ(project->rackFiles(), (QStringList{"A.virrack", "b.virrack"}));
}

} // namespace
} // namespace vireon::app
