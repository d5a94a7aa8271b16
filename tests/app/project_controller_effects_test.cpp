/*
 * Drives the controller's calls for track effects, master effects and note effects, and compares
 * the rows, menus and ids it hands to QML with the stored document. Most documents are built by
 * hand with fresh ids and installed by `resetDocument`, so their tests begin without undo steps.
 * Signal counts show whether an accepted master edit was announced and a refused one stayed
 * silent. `undoSteps` undoes what it counts, so it stands at the end of a test, sometimes followed
 * by a check of the restored state.
 */
#include "app/project_controller.h"

#include "engine/effects/effect_catalogue.h"
#include "engine/instruments/device_registry.h"
#include "engine/node.h"
#include "model/records.h"
#include "services/render/note_effects.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/qml_values.h"
#include "tests/support/signal_log.h"

#include <QSet>
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The facade's side of effect chains: rows for QML, ids as text, the key
// menus and the master chain's signal. The rules are tested in
// tests/app/project/effects_test.cpp.
namespace vireon::app {
namespace {

using vireon::testing::ProjectFixture;
using vireon::testing::SignalLog;

using vireon::testing::kInf;
using vireon::testing::kNaN;

using vireon::testing::textOf;

// Makes a device with a fresh id and no stored knob values, unlike one added through the
// controller, which stores a value for each knob. Without a name it takes its type id as the name.
model::Device device(const std::string& typeId, const std::string& name = "") {
    model::Device d;
    d.id = model::generate_uuid();
    d.typeId = typeId;
    d.name = name.empty() ? typeId : name;
    return d;
}

// An empty name is kept as it is, unlike in `device`, which lets tests build the track that menus
// show as "(unnamed track)".
model::Track track(const std::string& name, model::TrackKind kind = model::TrackKind::Midi) {
    model::Track t;
    t.id = model::generate_uuid();
    t.name = name;
    t.kind = kind;
    return t;
}

class EffectsTest : public ::testing::Test, protected ProjectFixture {
protected:
    // The id must belong to a track in the current document, since the result is dereferenced
    // unchecked. Copy the track if its state is needed after an edit.
    model::Track& trackOf(const QString& id) { return *project->findTrack(id); }
    const model::Device& deviceOf(const QString& track_id, const QString& device_id) {
        return *project->findDevice(trackOf(track_id), device_id);
    }
    std::vector<std::string> chainTypes(const QString& track_id) {
        std::vector<std::string> types;
        for (const model::Device& d : trackOf(track_id).devices) types.push_back(d.typeId);
        return types;
    }
    // Types come back in chain order, so one comparison checks both which devices are present and
    // how they are arranged.
    std::vector<std::string> masterTypes() {
        std::vector<std::string> types;
        for (const model::Device& d : project->document().masterDevices) types.push_back(d.typeId);
        return types;
    }
};

// ---- Track chains ----

TEST_F(EffectsTest, CatalogueRowsCarryIdsNamesAndPresetTags) {
    const QVariantList rows = project->effectCatalogue();
    ASSERT_EQ(rows.size(), 33);
    EXPECT_EQ(rows[0].toMap()["id"], "vireon.delay");
    EXPECT_EQ(rows[0].toMap()["name"], "Delay");
    bool slapback = false;
    // Looks through the presets by name instead of position, so their order may change, but the
    // one named "Slapback" must carry at least one tag.
    for (const QVariant& preset : rows[0].toMap()["presets"].toList())
        slapback = slapback || (preset.toMap()["name"] == "Slapback" &&
                                !preset.toMap()["tags"].toStringList().isEmpty());
    EXPECT_TRUE(slapback);
}

TEST_F(EffectsTest, DeviceKnobsDescribeAnyRegisteredType) {
    const QVariantList fm = project->deviceKnobs("vireon.mod.fm");
    ASSERT_FALSE(fm.isEmpty());
    const QVariantMap first = fm[0].toMap();
    for (const char* key : {"key", "name", "unit", "min", "max", "def", "kind", "help"})
        EXPECT_TRUE(first.contains(key)) << key;
    // Kinds go out as the words every other knob row uses.
    QSet<QString> kinds;
    QVariantMap units;
    // The sampler is used because its knobs cover all three kinds. Comparing whole sets also fails
    // if a kind goes out under some other word.
    for (const QVariant& knob : project->deviceKnobs("vireon.mod.sampler")) {
        kinds.insert(knob.toMap().value("kind").toString());
        units.insert(knob.toMap().value("key").toString(), knob.toMap().value("unit"));
    }
    EXPECT_EQ(kinds, (QSet<QString>{"continuous", "stepped", "toggle"}));
    // The units the values read in: a sampler's root key is a note, its choke a group.
    EXPECT_EQ(units.value("gain"), "%");
    EXPECT_EQ(units.value("root_note"), "note");
    EXPECT_EQ(units.value("choke"), "group");
    EXPECT_EQ(units.value("start"), "s");
    // An unknown type gives an empty list, so a caller can ask without checking the type first.
    EXPECT_TRUE(project->deviceKnobs("vireon.nothing").isEmpty());
}

// Sets up five tracks that differ in how they may serve as a sidechain key: a MIDI track with a
// compressor and a delay, an unnamed MIDI track, a group, a return, and an audio track that is
// also called "A". The compressor accepts a key and the delay does not.
class EffectsKeyTest : public EffectsTest {
protected:
    void SetUp() override {
        model::Project doc;
        doc.tracks = {track("A"), track(""), track("G", model::TrackKind::Group),
                      track("R", model::TrackKind::Return), track("A", model::TrackKind::Audio)};
        doc.tracks[0].devices = {device("vireon.compressor"), device("vireon.delay")};
        project->resetDocument(doc, "");
        // The ids were made before the reset and the installed document keeps them, so they can be
        // read from the local copy.
        a = textOf(doc.tracks[0].id);
        b = textOf(doc.tracks[1].id);
        g = textOf(doc.tracks[2].id);
        r = textOf(doc.tracks[3].id);
        a2 = textOf(doc.tracks[4].id);
        comp = textOf(doc.tracks[0].devices[0].id);
        delay = textOf(doc.tracks[0].devices[1].id);
    }
    QString a, b, g, r, a2, comp, delay;
};

TEST_F(EffectsKeyTest, KeyMenusListNamesAndIdsInOneOrder) {
    // The compressor's own track is left out, as are the group and the return, leaving the unnamed
    // track and the second "A". The name and id lists must line up row by row, because a menu
    // position is turned into an id through them.
    EXPECT_EQ(project->sidechainKeyChoices(a, comp),
              (QStringList{"No key (listen to itself)", "(unnamed track)", "A"}));
    // Two tracks named "A": only the ids tell them apart.
    EXPECT_EQ(project->sidechainKeyChoiceIds(a, comp), (QStringList{"", b, a2}));
    // A device that takes no key still gets the "No key" row, so the menu has at least one entry.
    // An unknown track gets the same row.
    EXPECT_EQ(project->sidechainKeyChoices(a, delay), QStringList{"No key (listen to itself)"});
    EXPECT_EQ(project->sidechainKeyChoiceIds(a, delay), QStringList{""});
    EXPECT_EQ(project->sidechainKeyChoiceIds("nonsense", comp), QStringList{""});
}

TEST_F(EffectsKeyTest, SidechainSourceIsFoundOnAnyChainByDevice) {
    const QVariantMap none{{"id", ""}, {"name", ""}};
    EXPECT_EQ(project->sidechainSource(comp), none);
    project->setDeviceSidechain(a, comp, b);
    // The lookup needs just the device id and no track, so the same call serves track chains and,
    // further down, the master chain. An unnamed key track is reported by its placeholder name.
    EXPECT_EQ(project->sidechainSource(comp), (QVariantMap{{"id", b}, {"name", "(unnamed track)"}}));
    EXPECT_EQ(project->sidechainSource(delay), none);
    const QString master = project->addMasterDevice("vireon.compressor", "");
    ASSERT_FALSE(master.isEmpty());
    EXPECT_EQ(project->sidechainSource(master), none);
    project->setMasterDeviceSidechain(master, a2);
    EXPECT_EQ(project->sidechainSource(master), (QVariantMap{{"id", a2}, {"name", "A"}}));
    EXPECT_EQ(project->sidechainSource("nonsense"), none);
}

TEST_F(EffectsTest, RemovalTakesTheLanesAndOneUndoBringsBothBack) {
    model::Project doc;
    doc.tracks = {track("T")};
    model::Track& t = doc.tracks[0];
    t.devices = {device("vireon.delay"), device("vireon.eq"), device("vireon.reverb")};
    // Both lane keys come from the type's own knob list, so the lanes point at knobs the equalizer
    // really has.
    const std::string key = engine::create_device("vireon.eq")->knobs.specs()[0].id;
    const std::string other = engine::create_device("vireon.eq")->knobs.specs()[1].id;
    model::AutomationLane lane;
    lane.deviceId = t.devices[1].id;
    lane.key = key;
    lane.points = {{0.0, 0.5, {}}, {4.0, 0.7, {}}};
    // The second lane targets another knob but has no points. It must not mark that knob as
    // automated, which is why one row is counted below although the device has two lanes. Removing
    // the device must still take both.
    model::AutomationLane empty = lane;
    empty.key = other;
    empty.points.clear();
    t.automation = {lane, empty};
    project->resetDocument(doc, "");
    const QString tid = textOf(t.id);
    const QString eq = textOf(t.devices[1].id);

    int marked = 0;
    for (const QVariant& row : project->deviceParameters(tid, eq)) {
        const QVariantMap m = row.toMap();
        if (m["automated"].toBool()) {
            ++marked;
            EXPECT_EQ(m["key"].toString().toStdString(), key);
        }
    }
    EXPECT_EQ(marked, 1);

    // A full copy, not a reference, because it has to keep the state from before the removal for
    // comparison after the undo.
    const model::Track before = trackOf(tid);
    project->removeDevice(tid, eq);
    EXPECT_EQ(trackOf(tid).devices.size(), 2u);
    EXPECT_TRUE(trackOf(tid).automation.empty());
    EXPECT_EQ(project->undoText(), "Remove device");
    project->undo();
    EXPECT_EQ(trackOf(tid), before);
    // One undo has emptied the history, so the device and its lanes were removed as a single step.
    EXPECT_FALSE(project->canUndo());
}

// ---- Master chain ----

TEST_F(EffectsTest, MasterDevicesStoreEveryKnob) {
    SignalLog log(project.get());
    const QString eq = project->addMasterDevice("vireon.eq", "");
    ASSERT_FALSE(eq.isEmpty());
    EXPECT_EQ(log.count("masterChainChanged"), 1);
    const auto specs = engine::create_device("vireon.eq")->knobs.specs();
    // Read before the next device is added, since a reference into the chain should not be relied
    // on after an edit.
    const model::Device& stored = project->document().masterDevices[0];
    ASSERT_EQ(stored.parameters.size(), specs.size());
    for (const engine::KnobSpec& spec : specs)
        EXPECT_EQ(stored.parameters.at(spec.id), static_cast<double>(spec.defaultValue));

    project->addMasterDevice("vireon.delay", "Slapback");
    // The device is named after its type, "Delay", and not after the preset that set its knobs.
    const model::Device& slap = project->document().masterDevices[1];
    EXPECT_EQ(slap.name, "Delay");
    for (const engine::EffectPreset& preset : engine::builtin_effect_presets())
        if (preset.deviceId == "vireon.delay" && preset.name == "Slapback") {
            // Just the knobs listed by the preset are compared; it need not name each knob of the
            // device.
            for (const auto& [key, value] : preset.knobs) EXPECT_EQ(slap.parameters.at(key), value);
        }
    EXPECT_EQ(project->undoText(), "Add master device");

    log.clear();
    // This type is registered but not allowed on the master chain. The refusal shows as an empty
    // id and no signal, and clearing the log first keeps the earlier additions out of the count.
    EXPECT_EQ(project->addMasterDevice("vireon.mod.vco", ""), "");
    EXPECT_EQ(log.count("masterChainChanged"), 0);

    // Ids are matched without regard to letter case, and the rows carry the id in the caller's
    // spelling. A caller can therefore compare it directly with the text it passed in.
    const QVariantList knobs = project->masterDeviceKnobs(eq.toUpper());
    ASSERT_EQ(knobs.size(), static_cast<qsizetype>(specs.size()));
    EXPECT_EQ(knobs[0].toMap()["deviceId"], eq.toUpper());
    EXPECT_EQ(knobs[0].toMap()["value"].toDouble(), static_cast<double>(specs[0].defaultValue));
}

TEST_F(EffectsTest, MasterEditsAreStepsOfTheirOwn) {
    const QString eq = project->addMasterDevice("vireon.eq", "");
    const QString lim = project->addMasterDevice("vireon.limiter", "");
    const engine::KnobSpec spec = engine::create_device("vireon.eq")->knobs.specs()[0];
    SignalLog log(project.get());

    project->setMasterDeviceEnabled(eq, true); // already on: still a step
    // A value far outside the range still counts as an edit and is announced. With the enable call
    // and the return to the minimum, that makes the three signals expected below.
    project->setMasterDeviceParameter(eq, spec.id, 1e9);
    project->setMasterDeviceParameter(eq, spec.id, spec.min);
    EXPECT_EQ(project->document().masterDevices[0].parameters.at(spec.id),
              static_cast<double>(spec.min));
    EXPECT_EQ(log.count("masterChainChanged"), 3);

    // Refusals: same position, non-finite values, unknown keys and ids.
    project->moveMasterDevice(lim, 7);
    project->setMasterDeviceParameter(eq, spec.id, kNaN);
    project->setMasterDeviceParameter(eq, spec.id, -kInf);
    project->setMasterDeviceParameter(eq, "no_such_knob", 1.0);
    project->removeMasterDevice(textOf(model::generate_uuid()));
    EXPECT_EQ(log.count("masterChainChanged"), 3);
    EXPECT_EQ(project->document().masterDevices[0].parameters.at(spec.id),
              static_cast<double>(spec.min));

    // A negative position becomes 0, so the limiter goes to the front.
    project->moveMasterDevice(lim, -3);
    EXPECT_EQ(masterTypes(), (std::vector<std::string>{"vireon.limiter", "vireon.eq"}));
    EXPECT_EQ(project->undoText(), "Move master device");
    project->removeMasterDevice(eq);
    EXPECT_EQ(masterTypes(), std::vector<std::string>{"vireon.limiter"});
    // Seven steps: two additions, the enable call, two knob values, the move and the removal.
    // Undoing them all leaves the empty chain checked next.
    EXPECT_EQ(undoSteps(), 7);
    EXPECT_TRUE(project->document().masterDevices.empty());
}

TEST_F(EffectsTest, TemplatesReplaceTheChainInOneStep) {
    const std::vector<std::string> five{"vireon.delay", "vireon.reverb", "vireon.chorus",
                                        "vireon.gate", "vireon.utility"};
    for (const std::string& type : five) project->addMasterDevice(QString::fromStdString(type), "");
    const int steps = 5;
    SignalLog log(project.get());
    EXPECT_FALSE(project->applyMasteringTemplate("nothing"));
    EXPECT_EQ(log.count("masterChainChanged"), 0);

    EXPECT_TRUE(project->applyMasteringTemplate("starter"));
    EXPECT_EQ(masterTypes(),
              (std::vector<std::string>{"vireon.eq", "vireon.compressor", "vireon.limiter"}));
    EXPECT_EQ(project->undoText(), "Apply mastering template");
    EXPECT_EQ(log.count("masterChainChanged"), 1);
    // Copied by value because applying the template again replaces the devices, and the old id is
    // needed to show that the new ones get ids of their own.
    const model::Device first = project->document().masterDevices[0];
    EXPECT_TRUE(project->applyMasteringTemplate("starter"));
    EXPECT_EQ(masterTypes().size(), 3u);
    EXPECT_NE(project->document().masterDevices[0].id, first.id);
    // Two undos cancel the two template uses, whatever number of devices each replaced. The five
    // original devices return in order, with their five addition steps still to undo.
    project->undo();
    project->undo();
    EXPECT_EQ(masterTypes(), five);
    EXPECT_EQ(undoSteps(), steps);

    const QVariantList templates = project->masteringTemplates();
    ASSERT_EQ(templates.size(), 3);
    EXPECT_EQ(templates[1].toMap()["name"], "Mastering Glue");
    const QVariantList steps3 = templates[2].toMap()["steps"].toList();
    ASSERT_EQ(steps3.size(), 2);
    EXPECT_EQ(steps3[1].toMap()["name"], "Limiter");
}

TEST_F(EffectsKeyTest, MasterKeysNameTracksAndForgetRemovedOnes) {
    model::Project doc = project->document();
    // The custom name is there to show that `masterChain` rows use the type's name: this device
    // appears as "Compressor" below.
    model::Device renamed = device("vireon.compressor", "My squash");
    doc.masterDevices = {renamed, device("vireon.limiter")};
    project->resetDocument(doc, "");
    const QString mc = textOf(renamed.id);
    const QString ml = textOf(doc.masterDevices[1].id);

    EXPECT_EQ(project->masterSidechainKeyChoices(ml), QStringList{"No key (listen to itself)"});
    // No track owns the master chain, so unlike the track menu nothing is left out as the device's
    // own track and both "A" tracks appear. The group and the return are still missing.
    EXPECT_EQ(project->masterSidechainKeyChoices(mc),
              (QStringList{"No key (listen to itself)", "A", "(unnamed track)", "A"}));
    EXPECT_EQ(project->masterSidechainKeyChoiceIds(mc), (QStringList{"", a, b, a2}));

    SignalLog log(project.get());
    // Two different refusals: a group cannot be a key, and a limiter takes none. Neither sends a
    // signal.
    project->setMasterDeviceSidechain(mc, g);
    project->setMasterDeviceSidechain(ml, b);
    EXPECT_EQ(log.count("masterChainChanged"), 0);
    project->setMasterDeviceSidechain(mc, b);
    EXPECT_EQ(log.count("masterChainChanged"), 1);
    QVariantMap row = project->masterChain()[0].toMap();
    EXPECT_EQ(row["name"], "Compressor");
    EXPECT_EQ(row["sidechainSource"], "(unnamed track)");
    EXPECT_EQ(row["sidechainSourceId"], b);
    EXPECT_EQ(project->undoText(), "Key master device to a track");

    // Once the key track is gone, the row shows no source, so the chain does not go on naming a
    // track that no longer exists.
    project->removeTrack(b);
    EXPECT_EQ(project->masterChain()[0].toMap()["sidechainSource"], "");
    // The second "A" by its id: the name alone would mean the first.
    project->setMasterDeviceSidechain(mc, a2);
    EXPECT_EQ(project->masterChain()[0].toMap()["sidechainSourceId"], a2);
    EXPECT_EQ(project->masterChain()[0].toMap()["sidechainSource"], "A");
}

TEST_F(EffectsKeyTest, MasterChainRevisionMovesOnlyWithWhatTheChainShows) {
    // This local name hides the fixture's `comp`, which is the compressor on track `a`. That one
    // is reached as `this->comp` below.
    const QString comp = project->addMasterDevice("vireon.compressor", "");
    project->setMasterDeviceSidechain(comp, b);
    int seen = project->masterChainRevision();
    // Each call compares with the revision seen by the previous call and then remembers the new
    // one, so an answer covers just the edits in between. Calling it twice in a row also shows
    // that reading the revision does not move it.
    const auto moved = [&] {
        const int now = project->masterChainRevision();
        const bool changed = now != seen;
        seen = now;
        return changed;
    };
    EXPECT_FALSE(moved());

    // Edits the chain does not show.
    project->setTrackVolume(a, 0.5);
    project->renameTrack(a, "Lead");
    project->setDeviceEnabled(a, this->comp, false);
    EXPECT_FALSE(moved());

    // The key track's name is shown; a master knob, undo and another document too.
    project->renameTrack(b, "Kick");
    EXPECT_TRUE(moved());
    EXPECT_EQ(project->masterChain()[0].toMap()["sidechainSource"], "Kick");
    project->setMasterDeviceParameter(comp, "threshold_db", -30.0);
    EXPECT_TRUE(moved());
    project->undo();
    EXPECT_TRUE(moved());
    EXPECT_FALSE(moved());
    project->resetDocument(model::Project(), "");
    EXPECT_TRUE(moved());
}

// ---- Note effects ----

TEST_F(EffectsTest, NoteEffectsShowDeclaredDefaults) {
    const QString t = project->addTrack();
    const QString arp = project->addNoteEffect(t, "vireon.note.arp");
    // An id in its usual text form has 36 characters: 32 hex digits and four hyphens.
    ASSERT_EQ(arp.size(), 36);
    const model::NoteEffect& stored = trackOf(t).noteEffects[0];
    // A new note effect is stored without name or values, unlike a master device, which stores its
    // knobs. The rows fill both in from the type's declaration, so display code should read the
    // rows and not the stored effect.
    EXPECT_TRUE(stored.name.empty());
    EXPECT_TRUE(stored.parameters.empty());
    const QVariantMap row = project->noteEffects(t)[0].toMap();
    EXPECT_EQ(row["name"], "Arpeggiator");
    EXPECT_EQ(row["id"], arp);
    const QVariantMap values = row["parameters"].toMap();
    const auto& declared = services::note_effect_parameters("vireon.note.arp");
    ASSERT_EQ(values.size(), static_cast<qsizetype>(declared.size()));
    for (const services::NoteEffectParameter& p : declared)
        EXPECT_EQ(values[QString::fromStdString(p.key)].toDouble(), p.defaultValue);

    EXPECT_EQ(project->noteEffectCatalogue().size(), 6);
    EXPECT_EQ(project->noteEffectParameters("vireon.note.chord").size(), 2);
    EXPECT_TRUE(project->noteEffectParameters("vireon.note.none").isEmpty());
    EXPECT_EQ(project->addNoteEffect(t, "vireon.note.none"), "");
    // An audio effect's type is refused here just like an unknown one, so the two kinds of effect
    // cannot be mixed up.
    EXPECT_EQ(project->addNoteEffect(t, "vireon.delay"), "");
    // The two steps are the new track and the arpeggiator; the refused additions leave none.
    EXPECT_EQ(undoSteps(), 2);
}

} // namespace
} // namespace vireon::app
