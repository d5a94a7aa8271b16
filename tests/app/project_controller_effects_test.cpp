#include "app/project_controller.h"

#include "engine/effects/effect_catalogue.h"
#include "engine/instruments/device_registry.h"
#include "engine/node.h"
#include "model/records.h"
#include "services/render/note_effects.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/qml_values.h"
#include "tests/support/signal_log.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vireon::app {
namespace {

using vireon::testing::ProjectFixture;
using vireon::testing::SignalLog;

using vireon::testing::kInf;
using vireon::testing::kNaN;

using vireon::testing::textOf;

model::Device device(const std::string& typeId, const std::string& name = "") {
    model::Device d;
    d.id = model::generate_uuid();
    d.typeId = typeId;
    d.name = name.empty() ? typeId : name;
    return d;
}

model::Track track(const std::string& name, const std::string& kind = "midi") {
    model::Track t;
    t.id = model::generate_uuid();
    t.name = name;
    t.kind = kind;
    return t;
}

// A knob of some effect type that matches `pick`, with its type id.
struct FoundKnob {
    std::string typeId;
    std::string key;
    double min = 0.0;
    double max = 0.0;
};

template <typename Pick>
std::optional<FoundKnob> findKnob(Pick pick) {
    for (const std::string& id : engine::effect_device_ids()) {
        std::unique_ptr<engine::DeviceNode> node = engine::create_device(id);
        for (const engine::KnobSpec& spec : node->knobs.specs())
            if (pick(spec)) return FoundKnob{id, spec.id, spec.min, spec.max};
    }
    return std::nullopt;
}

class EffectsTest : public ::testing::Test, protected ProjectFixture {
protected:
    model::Track& trackOf(const QString& id) { return *project->findTrack(id); }
    const model::Device& deviceOf(const QString& track_id, const QString& device_id) {
        return *project->findDevice(trackOf(track_id), device_id);
    }
    std::vector<std::string> chainTypes(const QString& track_id) {
        std::vector<std::string> types;
        for (const model::Device& d : trackOf(track_id).devices) types.push_back(d.typeId);
        return types;
    }
    std::vector<std::string> masterTypes() {
        std::vector<std::string> types;
        for (const model::Device& d : project->document().masterDevices) types.push_back(d.typeId);
        return types;
    }
};

// ---- Track chains ----

TEST_F(EffectsTest, CatalogueListsTheEffectsWithNamesAndPresets) {
    const QVariantList rows = project->effectCatalogue();
    ASSERT_EQ(rows.size(), 33);
    EXPECT_EQ(rows[0].toMap()["id"], "vireon.delay");
    EXPECT_EQ(rows[0].toMap()["name"], "Delay");
    EXPECT_EQ(rows[6].toMap()["name"], "De-Esser");
    EXPECT_EQ(rows[32].toMap()["id"], "vireon.granular");
    EXPECT_EQ(rows[32].toMap()["name"], "Granular Delay");
    bool slapback = false;
    for (const QVariant& preset : rows[0].toMap()["presets"].toList())
        slapback = slapback || (preset.toMap()["name"] == "Slapback" &&
                                !preset.toMap()["tags"].toStringList().isEmpty());
    EXPECT_TRUE(slapback);
    for (const QVariant& row : rows) EXPECT_FALSE(row.toMap()["id"].toString().contains(".mod."));
}

TEST_F(EffectsTest, DeviceKnobsDescribeAnyRegisteredType) {
    const QVariantList fm = project->deviceKnobs("vireon.mod.fm");
    ASSERT_FALSE(fm.isEmpty());
    const QVariantMap first = fm[0].toMap();
    for (const char* key : {"key", "name", "unit", "min", "max", "def", "kind", "help"})
        EXPECT_TRUE(first.contains(key)) << key;
    EXPECT_TRUE(project->deviceKnobs("vireon.nothing").isEmpty());
}

TEST_F(EffectsTest, AddingTakesExactlyThePresetKnobs) {
    const QString t = project->addTrack();
    const QString slap = project->addDevice(t, "vireon.delay", "Slapback");
    ASSERT_EQ(slap.size(), 36);
    const model::Device& d = deviceOf(t, slap);
    EXPECT_EQ(d.name, "Delay - Slapback");
    std::map<std::string, double> expected;
    for (const engine::EffectPreset& preset : engine::builtin_effect_presets())
        if (preset.deviceId == "vireon.delay" && preset.name == "Slapback") expected = preset.knobs;
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(d.parameters, expected);
    EXPECT_EQ(project->undoText(), "Add device");

    const QString plain = project->addDevice(t, "vireon.delay", "slapback");
    EXPECT_EQ(deviceOf(t, plain).name, "Delay");
    EXPECT_TRUE(deviceOf(t, plain).parameters.empty());
    EXPECT_TRUE(deviceOf(t, plain).enabled);

    // Group and return tracks take effects too.
    EXPECT_FALSE(project->addDevice(project->addGroupTrack(), "vireon.eq", "").isEmpty());
}

TEST_F(EffectsTest, RefusedAdditionsLeaveNoStep) {
    const QString t = project->addTrack();
    const int revision = project->revision();
    for (const char* type : {"vireon.mod.vco", "vireon.nothing", ""})
        EXPECT_EQ(project->addDevice(t, type, ""), "") << type;
    EXPECT_EQ(project->addDevice("nonsense", "vireon.delay", ""), "");
    EXPECT_EQ(project->addDevice(textOf(model::generate_uuid()), "vireon.delay", ""), "");
    EXPECT_EQ(project->revision(), revision);
    EXPECT_EQ(undoSteps(), 1);
}

TEST_F(EffectsTest, MovesClampToTheChain) {
    const QString t = project->addTrack();
    const QString a = project->addDevice(t, "vireon.delay", "");
    project->addDevice(t, "vireon.reverb", "");
    project->addDevice(t, "vireon.eq", "");
    project->moveDevice(t, a, 99);
    EXPECT_EQ(chainTypes(t),
              (std::vector<std::string>{"vireon.reverb", "vireon.eq", "vireon.delay"}));
    project->moveDevice(t, a, -5);
    EXPECT_EQ(chainTypes(t),
              (std::vector<std::string>{"vireon.delay", "vireon.reverb", "vireon.eq"}));
    const int revision = project->revision();
    project->moveDevice(t, a, 0);
    project->setDeviceEnabled(t, a, true);
    EXPECT_EQ(project->revision(), revision);
    project->setDeviceEnabled(t, a.toUpper(), false);
    EXPECT_FALSE(deviceOf(t, a).enabled);
    EXPECT_EQ(project->undoText(), "Bypass device");
    EXPECT_EQ(undoSteps(), 7);
}

TEST_F(EffectsTest, KnobValuesAreClampedAndNonFiniteOnesRefused) {
    const QString t = project->addTrack();
    const QString d = project->addDevice(t, "vireon.delay", "");
    const engine::KnobSpec spec = engine::create_device("vireon.delay")->knobs.specs()[0];
    const QString key = QString::fromLatin1(spec.id);
    struct Case {
        double value;
        std::optional<double> stored;
    } cases[] = {{1e9, spec.max},
                 {-1e9, spec.min},
                 {kNaN, std::nullopt},
                 {kInf, std::nullopt},
                 {-kInf, std::nullopt}};
    for (const Case& c : cases) {
        while (project->undoText() != "Add device") project->undo();
        project->setDeviceParameter(t, d, key, c.value);
        const model::ParameterMap& stored = deviceOf(t, d).parameters;
        if (c.stored) {
            ASSERT_EQ(stored.count(spec.id), 1u) << c.value;
            EXPECT_EQ(stored.at(spec.id), *c.stored);
        } else {
            EXPECT_EQ(stored.count(spec.id), 0u) << c.value;
            EXPECT_EQ(project->undoText(), "Add device");
        }
    }
    project->setDeviceParameter(t, d, "no_such_knob", 0.5);
    EXPECT_EQ(deviceOf(t, d).parameters.count("no_such_knob"), 0u);
}

TEST_F(EffectsTest, RunsOfOneKnobMergeIntoOneStep) {
    const QString t = project->addTrack();
    const QString d = project->addDevice(t, "vireon.delay", "");
    const auto specs = engine::create_device("vireon.delay")->knobs.specs();
    const QString a = QString::fromLatin1(specs[0].id);
    const QString b = QString::fromLatin1(specs[1].id);
    const double lo = specs[0].min;
    const double hi = specs[0].max;
    project->setDeviceParameter(t, d, a, lo);
    project->setDeviceParameter(t, d, a, (lo + hi) / 2);
    project->setDeviceParameter(t, d, a, hi);
    EXPECT_EQ(project->undoText(), "Set " + a);
    project->undo();
    EXPECT_EQ(deviceOf(t, d).parameters.count(specs[0].id), 0u);
    EXPECT_EQ(project->undoText(), "Add device");

    project->setDeviceParameter(t, d, a, lo);
    project->setDeviceParameter(t, d, b, specs[1].min);
    project->setDeviceParameter(t, d, a, hi);
    EXPECT_EQ(undoSteps(), 5); // track, device, A, B, A
}

TEST_F(EffectsTest, NormalisedPositionsMapOntoTheRange) {
    const auto toggle = findKnob([](const engine::KnobSpec& s) {
        return s.kind == engine::KnobKind::Toggle && s.min != s.max;
    });
    const auto wide = findKnob([](const engine::KnobSpec& s) {
        return s.kind == engine::KnobKind::Continuous && s.min == 20.0f && s.max == 20000.0f;
    });
    ASSERT_TRUE(toggle && wide);
    const QString t = project->addTrack();
    const QString td = project->addDevice(t, QString::fromStdString(toggle->typeId), "");
    const QString wd = project->addDevice(t, QString::fromStdString(wide->typeId), "");
    struct Case {
        const FoundKnob* knob;
        const QString* device;
        double position;
        double stored;
    } cases[] = {
        {&*toggle, &td, 0.5, toggle->max}, {&*toggle, &td, 0.49, toggle->min},
        {&*wide, &wd, 0.5, 10010.0},       {&*wide, &wd, 2.0, 20000.0},
        {&*wide, &wd, -1.0, 20.0},         {&*wide, &wd, 0.0, 20.0},
    };
    for (const Case& c : cases) {
        project->setDeviceParameterNormalized(t, *c.device, QString::fromStdString(c.knob->key),
                                              c.position);
        EXPECT_DOUBLE_EQ(deviceOf(t, *c.device).parameters.at(c.knob->key), c.stored)
            << c.knob->key << " at " << c.position;
    }
    project->setDeviceParameterNormalized(t, wd, QString::fromStdString(wide->key), kNaN);
    EXPECT_DOUBLE_EQ(deviceOf(t, wd).parameters.at(wide->key), 20.0);
}

class EffectsKeyTest : public EffectsTest {
protected:
    void SetUp() override {
        model::Project doc;
        doc.tracks = {track("A"), track(""), track("G", "group"), track("R", "return"),
                      track("A", "audio")};
        doc.tracks[0].devices = {device("vireon.compressor"), device("vireon.delay")};
        project->resetDocument(doc, "");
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
    EXPECT_EQ(project->sidechainKeyChoices(a, comp),
              (QStringList{"No key (listen to itself)", "(unnamed track)", "A"}));
    // Two tracks named "A": only the ids tell them apart.
    EXPECT_EQ(project->sidechainKeyChoiceIds(a, comp), (QStringList{"", b, a2}));
    EXPECT_EQ(project->sidechainKeyChoices(a, delay), QStringList{"No key (listen to itself)"});
    EXPECT_EQ(project->sidechainKeyChoiceIds(a, delay), QStringList{""});
    EXPECT_EQ(project->sidechainKeyChoiceIds("nonsense", comp), QStringList{""});
}

TEST_F(EffectsKeyTest, OnlyOtherPlayingTracksKeyADevice) {
    project->setDeviceSidechain(a, comp, a2.toUpper());
    EXPECT_EQ(model::sidechain_source(deviceOf(a, comp)), a2.toStdString());
    EXPECT_EQ(project->undoText(), "Key device to another track");
    const int revision = project->revision();
    for (const QString& source : {a, g, r, textOf(model::generate_uuid()), QString("x")})
        project->setDeviceSidechain(a, comp, source);
    project->setDeviceSidechain(a, delay, b);
    EXPECT_EQ(project->revision(), revision);
    EXPECT_EQ(model::sidechain_source(deviceOf(a, comp)), a2.toStdString());
    project->setDeviceSidechain(a, comp, "");
    EXPECT_EQ(model::sidechain_source(deviceOf(a, comp)), "");
    EXPECT_EQ(project->undoText(), "Clear device sidechain");
}

TEST_F(EffectsKeyTest, UnchangedKnobsAndKeysMakeNoStep) {
    const engine::KnobSpec delayKnob = engine::create_device("vireon.delay")->knobs.specs()[0];
    const QString key = QString::fromLatin1(delayKnob.id);
    const int start = project->revision();
    // A knob let go where it stood: its default, then the same value again.
    project->setDeviceParameter(a, delay, key, delayKnob.defaultValue);
    project->setDeviceSidechain(a, comp, "");
    EXPECT_EQ(project->revision(), start);
    EXPECT_FALSE(project->canUndo());
    EXPECT_FALSE(project->dirty());

    project->setDeviceParameter(a, delay, key, delayKnob.max);
    project->setDeviceParameter(a, delay, key, delayKnob.max + 1.0); // clamps to the same value
    project->setDeviceSidechain(a, comp, b);
    project->setDeviceSidechain(a, comp, b.toUpper());
    EXPECT_EQ(project->revision(), start + 2);
    EXPECT_EQ(undoSteps(), 2);
}

TEST_F(EffectsTest, RemovalTakesTheLanesAndOneUndoBringsBothBack) {
    model::Project doc;
    doc.tracks = {track("T")};
    model::Track& t = doc.tracks[0];
    t.devices = {device("vireon.delay"), device("vireon.eq"), device("vireon.reverb")};
    const std::string key = engine::create_device("vireon.eq")->knobs.specs()[0].id;
    const std::string other = engine::create_device("vireon.eq")->knobs.specs()[1].id;
    model::AutomationLane lane;
    lane.deviceId = t.devices[1].id;
    lane.key = key;
    lane.points = {{0.0, 0.5, {}}, {4.0, 0.7, {}}};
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

    const model::Track before = trackOf(tid);
    project->removeDevice(tid, eq);
    EXPECT_EQ(trackOf(tid).devices.size(), 2u);
    EXPECT_TRUE(trackOf(tid).automation.empty());
    EXPECT_EQ(project->undoText(), "Remove device");
    project->undo();
    EXPECT_EQ(trackOf(tid), before);
    EXPECT_FALSE(project->canUndo());
}

TEST_F(EffectsTest, UnknownStoredTypesCanOnlyBeMovedBypassedAndRemoved) {
    model::Project doc;
    doc.tracks = {track("T"), track("K")};
    doc.tracks[0].devices = {device("vireon.future"), device("vireon.delay")};
    project->resetDocument(doc, "");
    const QString t = textOf(doc.tracks[0].id);
    const QString k = textOf(doc.tracks[1].id);
    const QString future = textOf(doc.tracks[0].devices[0].id);
    EXPECT_TRUE(project->deviceParameters(t, future).isEmpty());
    project->setDeviceParameter(t, future, "time", 0.1);
    project->setDeviceSidechain(t, future, k);
    EXPECT_EQ(project->sidechainKeyChoices(t, future).size(), 1);
    EXPECT_FALSE(project->canUndo());
    project->moveDevice(t, future, 1);
    project->setDeviceEnabled(t, future, false);
    project->removeDevice(t, future);
    EXPECT_EQ(chainTypes(t), std::vector<std::string>{"vireon.delay"});
    EXPECT_EQ(undoSteps(), 3);
}

// ---- Master chain ----

TEST_F(EffectsTest, MasterDevicesStoreEveryKnob) {
    SignalLog log(project.get());
    const QString eq = project->addMasterDevice("vireon.eq", "");
    ASSERT_FALSE(eq.isEmpty());
    EXPECT_EQ(log.count("masterChainChanged"), 1);
    const auto specs = engine::create_device("vireon.eq")->knobs.specs();
    const model::Device& stored = project->document().masterDevices[0];
    ASSERT_EQ(stored.parameters.size(), specs.size());
    for (const engine::KnobSpec& spec : specs)
        EXPECT_EQ(stored.parameters.at(spec.id), static_cast<double>(spec.defaultValue));

    project->addMasterDevice("vireon.delay", "Slapback");
    const model::Device& slap = project->document().masterDevices[1];
    EXPECT_EQ(slap.name, "Delay");
    for (const engine::EffectPreset& preset : engine::builtin_effect_presets())
        if (preset.deviceId == "vireon.delay" && preset.name == "Slapback") {
            for (const auto& [key, value] : preset.knobs) EXPECT_EQ(slap.parameters.at(key), value);
        }
    EXPECT_EQ(project->undoText(), "Add master device");

    log.clear();
    EXPECT_EQ(project->addMasterDevice("vireon.mod.vco", ""), "");
    EXPECT_EQ(log.count("masterChainChanged"), 0);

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

    project->moveMasterDevice(lim, -3);
    EXPECT_EQ(masterTypes(), (std::vector<std::string>{"vireon.limiter", "vireon.eq"}));
    EXPECT_EQ(project->undoText(), "Move master device");
    project->removeMasterDevice(eq);
    EXPECT_EQ(masterTypes(), std::vector<std::string>{"vireon.limiter"});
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
    const model::Device first = project->document().masterDevices[0];
    EXPECT_TRUE(project->applyMasteringTemplate("starter"));
    EXPECT_EQ(masterTypes().size(), 3u);
    EXPECT_NE(project->document().masterDevices[0].id, first.id);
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
    model::Device renamed = device("vireon.compressor", "My squash");
    doc.masterDevices = {renamed, device("vireon.limiter")};
    project->resetDocument(doc, "");
    const QString mc = textOf(renamed.id);
    const QString ml = textOf(doc.masterDevices[1].id);

    EXPECT_EQ(project->masterSidechainKeyChoices(ml), QStringList{"No key (listen to itself)"});
    EXPECT_EQ(project->masterSidechainKeyChoices(mc),
              (QStringList{"No key (listen to itself)", "A", "(unnamed track)", "A"}));
    EXPECT_EQ(project->masterSidechainKeyChoiceIds(mc), (QStringList{"", a, b, a2}));

    SignalLog log(project.get());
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

    project->removeTrack(b);
    EXPECT_EQ(project->masterChain()[0].toMap()["sidechainSource"], "");
    // The second "A" by its id: the name alone would mean the first.
    project->setMasterDeviceSidechain(mc, a2);
    EXPECT_EQ(project->masterChain()[0].toMap()["sidechainSourceId"], a2);
    EXPECT_EQ(project->masterChain()[0].toMap()["sidechainSource"], "A");
}

// ---- Note effects ----

TEST_F(EffectsTest, NoteEffectsShowDeclaredDefaults) {
    const QString t = project->addTrack();
    const QString arp = project->addNoteEffect(t, "vireon.note.arp");
    ASSERT_EQ(arp.size(), 36);
    const model::NoteEffect& stored = trackOf(t).noteEffects[0];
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
    EXPECT_EQ(project->addNoteEffect(t, "vireon.delay"), "");
    EXPECT_EQ(undoSteps(), 2);
}

TEST_F(EffectsTest, NoteEffectIdsMatchInLowerCaseOnly) {
    const QString t = project->addTrack();
    const QString arp = project->addNoteEffect(t, "vireon.note.arp");
    const QString upper = arp.toUpper();
    const int revision = project->revision();
    project->moveNoteEffect(t, upper, 0);
    project->setNoteEffectEnabled(t, upper, false);
    project->setNoteEffectParameter(t, upper, "rate", 1.0);
    project->removeNoteEffect(t, upper);
    EXPECT_EQ(project->revision(), revision);

    // Edits that change nothing add no step and leave the document clean.
    const QString chord = project->addNoteEffect(t, "vireon.note.chord");
    const int before = project->revision();
    project->moveNoteEffect(t, arp, 0);
    project->moveNoteEffect(t, chord, 3); // clamps to where it stands
    project->setNoteEffectEnabled(t, arp, true);
    project->setNoteEffectParameter(t, chord, "nonsense", 1.0);
    const services::NoteEffectParameter first =
        services::note_effect_parameters("vireon.note.chord").at(0);
    project->setNoteEffectParameter(t, chord, QString::fromStdString(first.key),
                                    first.defaultValue);
    EXPECT_EQ(project->revision(), before);
    EXPECT_EQ(project->undoText(), "Add note effect");
    project->moveNoteEffect(t, chord, 0);
    EXPECT_EQ(project->undoText(), "Move note effect");
    project->setNoteEffectEnabled(t, arp, false);
    EXPECT_EQ(project->undoText(), "Bypass note effect");
    project->removeNoteEffect(t, arp);
    EXPECT_EQ(trackOf(t).noteEffects.size(), 1u);
    EXPECT_EQ(undoSteps(), 6);
}

TEST_F(EffectsTest, NoteEffectValuesKeepToTheirDeclaredRange) {
    const QString t = project->addTrack();
    const QString arp = project->addNoteEffect(t, "vireon.note.arp");
    services::NoteEffectParameter rate;
    for (const services::NoteEffectParameter& p :
         services::note_effect_parameters("vireon.note.arp"))
        if (p.key == "rate") rate = p;
    ASSERT_EQ(rate.key, "rate");
    struct Case {
        const char* key;
        double value;
        std::optional<double> stored;
    } cases[] = {{"rate", 1e12, rate.max},          {"rate", -5.0, rate.min},
                 {"rate", kNaN, std::nullopt},      {"rate", kInf, std::nullopt},
                 {"undeclared", 3.0, std::nullopt}, {"RATE", 3.0, std::nullopt}};
    for (const Case& c : cases) {
        while (project->undoText() != "Add note effect") project->undo();
        project->setNoteEffectParameter(t, arp, c.key, c.value);
        const model::ParameterMap& stored = trackOf(t).noteEffects[0].parameters;
        if (c.stored) {
            ASSERT_EQ(stored.size(), 1u) << c.key << " " << c.value;
            EXPECT_EQ(stored.at(c.key), *c.stored);
        } else {
            EXPECT_TRUE(stored.empty()) << c.key << " " << c.value;
        }
    }
    // A held beat under the fastest rate plays at most that many steps.
    project->setNoteEffectParameter(t, arp, "rate", 1e12);
    const std::vector<services::EffectNote> held{{0, 960, 60, 100, 0}};
    const services::NoteEffectSpec spec{"vireon.note.arp", true, "",
                                        trackOf(t).noteEffects[0].parameters};
    const std::size_t played = services::apply_note_effects({spec}, held, 960).size();
    EXPECT_GE(played, 1u);
    EXPECT_LE(static_cast<double>(played), rate.max);
}

TEST_F(EffectsTest, ADragOfANoteEffectKnobIsOneStep) {
    const QString t = project->addTrack();
    const QString vel = project->addNoteEffect(t, "vireon.note.velocity");
    const services::NoteEffectParameter amount =
        services::note_effect_parameters("vireon.note.velocity")[0];
    for (int i = 0; i < 10; ++i)
        project->setNoteEffectParameter(t, vel, QString::fromStdString(amount.key),
                                        amount.min + (amount.max - amount.min) * i / 9.0);
    EXPECT_EQ(trackOf(t).noteEffects[0].parameters.at(amount.key), amount.max);
    project->undo();
    EXPECT_TRUE(trackOf(t).noteEffects[0].parameters.empty());
    EXPECT_EQ(project->undoText(), "Add note effect");
}

} // namespace
} // namespace vireon::app
