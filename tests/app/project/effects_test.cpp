/*
 * Exercises the edits and listings for three kinds of chain: a track's devices, the master devices
 * and a track's note effects. Edits go through the fixture's editor; tests then read the document,
 * the change count and the undo labels, so that a refusal shows as no change and no step. The
 * chains differ on purpose in the expectations: track knobs merge runs and skip unchanged values,
 * while master edits each make a step, and note effect ids match in lower case only. Project
 * states that the edits cannot produce are set up through rewrite, which adds nothing to the
 * history.
 */
#include "app/project/effects.h"
#include "app/project/note_effects.h"

#include "engine/effects/effect_catalogue.h"
#include "engine/instruments/device_registry.h"
#include "engine/node.h"
#include "model/records.h"
#include "services/render/note_effects.h"
#include "tests/app/project/feature_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vireon::app::project {
namespace {

using testing::idText;
using testing::kInf;
using testing::kNaN;

// Builds a device without going through add_device, so a test can use a type the registry does not
// know. It has no stored knob values, and without a name it takes the raw type id, not the display
// name.
model::Device effectsDevice(const std::string& typeId, const std::string& name = "") {
    model::Device d;
    d.id = model::generate_uuid();
    d.typeId = typeId;
    d.name = name.empty() ? typeId : name;
    return d;
}

// Each track gets a fresh id, so two tracks may share a name and still be told apart. An empty
// name is kept as it is, which the key menu test relies on.
model::Track effectsTrack(const std::string& name, model::TrackKind kind = model::TrackKind::Midi) {
    model::Track t;
    t.id = model::generate_uuid();
    t.name = name;
    t.kind = kind;
    return t;
}

// Used to pass ids in another case than the document holds. The cast to unsigned char is needed
// because toupper is undefined for negative char values other than EOF.
std::string upperCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A knob of some effect type that matches `pick`, with its type id.
struct EffectsFoundKnob {
    std::string typeId;
    std::string key;
    double min = 0.0;
    double max = 0.0;
};

// Builds a device of each catalogue type in turn and returns the first knob that satisfies the
// predicate, or nullopt if none does. Id and range are copied out because the node that owns the
// specs is destroyed when its loop pass ends.
template <typename Pick>
std::optional<EffectsFoundKnob> findEffectsKnob(Pick pick) {
    for (const std::string& id : engine::effect_ids_in_catalogue_order()) {
        std::unique_ptr<engine::DeviceNode> node = engine::create_device(id);
        for (const engine::KnobSpec& entry : node->knobs.specs())
            if (pick(entry)) return EffectsFoundKnob{id, entry.id, entry.min, entry.max};
    }
    return std::nullopt;
}

// Shared helpers for the effect tests. The add helpers return the new id as text, or an empty
// string when the addition was refused, so a refusal that a test did not expect surfaces at the
// next lookup of that id.
class EffectsFeatureTest : public ::testing::Test, protected testing::FeatureFixture {
protected:
    // Throws instead of dereferencing null, which makes a wrong id a test failure and not a crash.
    // The reference points into the document, so look the device up again after an edit.
    const model::Device& deviceOf(const std::string& track_id, const std::string& device_id) {
        const model::Device* device = find_device(trackOf(track_id), device_id);
        if (device == nullptr) throw std::runtime_error("no such device");
        return *device;
    }
    std::vector<std::string> chainTypes(const std::string& track_id) {
        std::vector<std::string> types;
        for (const model::Device& d : trackOf(track_id).devices) types.push_back(d.typeId);
        return types;
    }
    std::vector<std::string> masterTypes() {
        std::vector<std::string> types;
        for (const model::Device& d : document.masterDevices) types.push_back(d.typeId);
        return types;
    }
    std::string addDevice(const std::string& track, const std::string& type,
                          const std::string& preset = "") {
        const Result<model::Uuid> added = add_device(editor(), track, type, preset);
        return added ? idText(added.value()) : std::string();
    }
    std::string addMaster(const std::string& type, const std::string& preset = "") {
        const Result<model::Uuid> added = add_master_device(editor(), type, preset);
        return added ? idText(added.value()) : std::string();
    }
    std::string addNoteEffect(const std::string& track, const std::string& type) {
        const Result<model::Uuid> added = add_note_effect(editor(), track, type);
        return added ? idText(added.value()) : std::string();
    }
};

// ---- Track chains ----

TEST_F(EffectsFeatureTest, AddingTakesExactlyThePresetKnobs) {
    // On a track, a preset adds its name to the device's name and stores its own knobs and no
    // others.
    const std::string t = addTrack();
    const std::string slap = addDevice(t, "vireon.delay", "Slapback");
    const model::Device& d = deviceOf(t, slap);
    EXPECT_EQ(d.name, "Delay - Slapback");
    std::map<std::string, double> expected;
    // The expected values come from the built-in preset table, not from literals, so retuning the
    // preset does not break the test. The assertion below matters: were the preset missing, an
    // empty map would match a device with no stored values.
    for (const engine::EffectPreset& preset : engine::builtin_effect_presets())
        if (preset.deviceId == "vireon.delay" && preset.name == "Slapback") expected = preset.knobs;
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(d.parameters, expected);
    EXPECT_EQ(undoText(), "Add device");

    // Preset names are matched with case. An unmatched preset does not refuse the addition: the
    // device arrives enabled, with the plain type name and no stored values.
    const std::string plain = addDevice(t, "vireon.delay", "slapback");
    EXPECT_EQ(deviceOf(t, plain).name, "Delay");
    EXPECT_TRUE(deviceOf(t, plain).parameters.empty());
    EXPECT_TRUE(deviceOf(t, plain).enabled);

    // Group and return tracks take effects too.
    EXPECT_FALSE(addDevice(addTrack("G", model::TrackKind::Group), "vireon.eq").empty());
}

TEST_F(EffectsFeatureTest, RefusedAdditionsLeaveNoStep) {
    const std::string t = addTrack();
    const int before = changes;
    // The three types are one that the effect catalogue leaves out, one that is unknown and an
    // empty one. After them come a malformed track id and a well-formed id that belongs to no
    // track.
    for (const char* type : {"vireon.mod.vco", "vireon.nothing", ""})
        EXPECT_FALSE(add_device(editor(), t, type, "").ok()) << type;
    EXPECT_FALSE(add_device(editor(), "nonsense", "vireon.delay", "").ok());
    EXPECT_FALSE(add_device(editor(), idText(model::generate_uuid()), "vireon.delay", "").ok());
    EXPECT_EQ(changes, before);
    // The one step is the adding of the track itself.
    EXPECT_EQ(undoSteps(), 1);
}

TEST_F(EffectsFeatureTest, MovesClampToTheChain) {
    const std::string t = addTrack();
    const std::string a = addDevice(t, "vireon.delay");
    addDevice(t, "vireon.reverb");
    addDevice(t, "vireon.eq");
    // With three devices the valid places are 0 to 2, so 99 lands on 2 and -5 on 0. Out-of-range
    // targets are clamped, not refused.
    EXPECT_TRUE(move_device(editor(), t, a, 99).ok());
    EXPECT_EQ(chainTypes(t),
              (std::vector<std::string>{"vireon.reverb", "vireon.eq", "vireon.delay"}));
    EXPECT_TRUE(move_device(editor(), t, a, -5).ok());
    EXPECT_EQ(chainTypes(t),
              (std::vector<std::string>{"vireon.delay", "vireon.reverb", "vireon.eq"}));
    const int before = changes;
    // The device already stands at 0 and is already enabled. Track edits that would change nothing
    // are refused, and neither the document nor the history is touched.
    EXPECT_FALSE(move_device(editor(), t, a, 0).ok());
    EXPECT_FALSE(set_device_enabled(editor(), t, a, true).ok());
    EXPECT_EQ(changes, before);
    // Device ids are matched without regard to case, unlike note effect ids.
    EXPECT_TRUE(set_device_enabled(editor(), t, upperCase(a), false).ok());
    EXPECT_FALSE(deviceOf(t, a).enabled);
    EXPECT_EQ(undoText(), "Bypass device");
    // Seven steps: the track, three devices, two moves and the bypass. The refused move and the
    // refused enable are not among them.
    EXPECT_EQ(undoSteps(), 7);
}

TEST_F(EffectsFeatureTest, KnobValuesAreClampedAndNonFiniteOnesRefused) {
    const std::string t = addTrack();
    const std::string d = addDevice(t, "vireon.delay");
    const engine::KnobSpec entry = engine::create_device("vireon.delay")->knobs.specs()[0];
    struct Case {
        double value;
        // The value expected in the document, or nullopt where the edit must be refused and the
        // knob stay without a stored value.
        std::optional<double> stored;
    } cases[] = {{1e9, entry.max},
                 {-1e9, entry.min},
                 {kNaN, std::nullopt},
                 {kInf, std::nullopt},
                 {-kInf, std::nullopt}};
    // Each case first undoes back to the step that added the device. That way no value from the
    // previous case is left to satisfy the check, and no set can merge with an earlier one.
    // Infinity is refused, not clamped to the end of the range as 1e9 is.
    for (const Case& c : cases) {
        while (undoText() != "Add device") history->undo();
        (void)set_device_parameter(editor(), t, d, entry.id, c.value);
        const model::ParameterMap& stored = deviceOf(t, d).parameters;
        if (c.stored) {
            ASSERT_EQ(stored.count(entry.id), 1u) << c.value;
            EXPECT_EQ(stored.at(entry.id), *c.stored);
        } else {
            EXPECT_EQ(stored.count(entry.id), 0u) << c.value;
            EXPECT_EQ(undoText(), "Add device");
        }
    }
    // A key that the device type does not declare is refused, and no stray entry is left in the
    // parameter map.
    EXPECT_FALSE(set_device_parameter(editor(), t, d, "no_such_knob", 0.5).ok());
    EXPECT_EQ(deviceOf(t, d).parameters.count("no_such_knob"), 0u);
}

// Sets of the same knob in a row share one undo step; a set of another knob in between ends the
// run.
TEST_F(EffectsFeatureTest, RunsOfOneKnobMergeIntoOneStep) {
    const std::string t = addTrack();
    const std::string d = addDevice(t, "vireon.delay");
    const auto specs = engine::create_device("vireon.delay")->knobs.specs();
    const std::string a = specs[0].id;
    const std::string b = specs[1].id;
    const double lo = specs[0].min;
    const double hi = specs[0].max;
    (void)set_device_parameter(editor(), t, d, a, lo);
    (void)set_device_parameter(editor(), t, d, a, (lo + hi) / 2);
    (void)set_device_parameter(editor(), t, d, a, hi);
    // Named as the card names the knob, not by its key.
    EXPECT_EQ(undoText(), "Set " + std::string(specs[0].label));
    // One undo takes back all three sets, and the knob returns to having no stored value, not to
    // the first value of the run.
    history->undo();
    EXPECT_EQ(deviceOf(t, d).parameters.count(specs[0].id), 0u);
    EXPECT_EQ(undoText(), "Add device");

    (void)set_device_parameter(editor(), t, d, a, lo);
    (void)set_device_parameter(editor(), t, d, b, specs[1].min);
    (void)set_device_parameter(editor(), t, d, a, hi);
    // The count also needs each knob's minimum to differ from its default, since setting an
    // unstored knob to its default makes no step.
    EXPECT_EQ(undoSteps(), 5); // track, device, A, B, A
}

TEST_F(EffectsFeatureTest, NormalisedPositionsMapOntoTheRange) {
    // The knobs are searched for by their properties, so the test is not tied to one effect. A
    // toggle with equal ends is passed over because it could not show which way the position was
    // rounded.
    const auto toggle = findEffectsKnob([](const engine::KnobSpec& s) {
        return s.kind == engine::KnobKind::Toggle && s.min != s.max;
    });
    const auto wide = findEffectsKnob([](const engine::KnobSpec& s) {
        return s.kind == engine::KnobKind::Continuous && s.min == 20.0f && s.max == 20000.0f;
    });
    ASSERT_TRUE(toggle && wide);
    const std::string t = addTrack();
    const std::string td = addDevice(t, toggle->typeId);
    const std::string wd = addDevice(t, wide->typeId);
    struct Case {
        const EffectsFoundKnob* knob;
        const std::string* device;
        double position;
        double stored;
    } cases[] = {
        {&*toggle, &td, 0.5, toggle->max}, {&*toggle, &td, 0.49, toggle->min},
        {&*wide, &wd, 0.5, 10010.0},       {&*wide, &wd, 2.0, 20000.0},
        {&*wide, &wd, -1.0, 20.0},         {&*wide, &wd, 0.0, 20.0},
    };
    // The result is ignored because the last case asks for 20 when -1.0 has just stored 20, and an
    // unchanged value is refused. What counts is the value that stands afterwards.
    for (const Case& c : cases) {
        (void)set_device_parameter_normalized(editor(), t, *c.device, c.knob->key, c.position);
        EXPECT_DOUBLE_EQ(deviceOf(t, *c.device).parameters.at(c.knob->key), c.stored)
            << c.knob->key << " at " << c.position;
    }
    // NaN has no place to be clamped to, so it is refused and the 20 from the last case stays.
    EXPECT_FALSE(set_device_parameter_normalized(editor(), t, wd, wide->key, kNaN).ok());
    EXPECT_DOUBLE_EQ(deviceOf(t, wd).parameters.at(wide->key), 20.0);
}

// Sets up one track of each sort that matters for keying: two MIDI tracks, one of them unnamed, a
// group, a return and an audio track that shares the name "A" with the first. Track a holds a
// compressor, which takes a key, and a delay, which does not. As rewrite makes no undo steps,
// these tests count changes and steps from zero.
class EffectsKeyFeatureTest : public EffectsFeatureTest {
protected:
    void SetUp() override {
        rewrite([&](model::Project& doc) {
            doc.tracks = {effectsTrack("A"), effectsTrack(""),
                          effectsTrack("G", model::TrackKind::Group),
                          effectsTrack("R", model::TrackKind::Return),
                          effectsTrack("A", model::TrackKind::Audio)};
            doc.tracks[0].devices = {effectsDevice("vireon.compressor"),
                                     effectsDevice("vireon.delay")};
        });
        a = idText(document.tracks[0].id);
        b = idText(document.tracks[1].id);
        g = idText(document.tracks[2].id);
        r = idText(document.tracks[3].id);
        a2 = idText(document.tracks[4].id);
        comp = idText(document.tracks[0].devices[0].id);
        delay = idText(document.tracks[0].devices[1].id);
    }
    // The own track is left out of the choices; null stands for the master, which has no track to
    // leave out. The flag says whether the device takes a key at all.
    std::vector<std::string> keyNames(const model::Track* own, bool keyable) {
        std::vector<std::string> names;
        for (const KeyChoice& choice : sidechain_key_choices(document, own, keyable))
            names.push_back(choice.name);
        return names;
    }
    std::vector<std::string> keyIds(const model::Track* own, bool keyable) {
        std::vector<std::string> ids;
        for (const KeyChoice& choice : sidechain_key_choices(document, own, keyable))
            ids.push_back(choice.id);
        return ids;
    }
    std::string a, b, g, r, a2, comp, delay;
};

TEST_F(EffectsKeyFeatureTest, KeyMenusListNamesAndIdsInOneOrder) {
    // The first choice has an empty id and means no key. The group and the return are missing, and
    // so is track a itself, since a device cannot be keyed by its own track.
    const model::Track* own = &trackOf(a);
    EXPECT_EQ(keyNames(own, true),
              (std::vector<std::string>{"No key (listen to itself)", "(unnamed track)", "A"}));
    // Two tracks named "A": only the ids tell them apart.
    EXPECT_EQ(keyIds(own, true), (std::vector<std::string>{"", b, a2}));
    // A device that takes no key still gets the first choice, so the menu is not empty.
    EXPECT_EQ(keyNames(own, false), std::vector<std::string>{"No key (listen to itself)"});
    // With no own track, track a is offered as well.
    EXPECT_EQ(keyIds(nullptr, true), (std::vector<std::string>{"", a, b, a2}));
}

TEST_F(EffectsKeyFeatureTest, OnlyOtherPlayingTracksKeyADevice) {
    // The source may be given in upper case, but it is stored in the form the document uses for
    // the track's id, as the next line shows.
    EXPECT_TRUE(set_device_sidechain(editor(), a, comp, upperCase(a2)).ok());
    EXPECT_EQ(model::sidechain_source(deviceOf(a, comp)), a2);
    EXPECT_EQ(undoText(), "Key device to another track");
    const int before = changes;
    // Refused in turn: the device's own track, a group, a return, an id of no track, and text that
    // is no id. The key set above must outlast all of them.
    for (const std::string& source : {a, g, r, idText(model::generate_uuid()), std::string("x")})
        EXPECT_FALSE(set_device_sidechain(editor(), a, comp, source).ok()) << source;
    EXPECT_FALSE(set_device_sidechain(editor(), a, delay, b).ok()) << "a delay takes no key";
    EXPECT_EQ(changes, before);
    EXPECT_EQ(model::sidechain_source(deviceOf(a, comp)), a2);
    // An empty source removes the key and has an undo label of its own.
    EXPECT_TRUE(set_device_sidechain(editor(), a, comp, "").ok());
    EXPECT_EQ(model::sidechain_source(deviceOf(a, comp)), "");
    EXPECT_EQ(undoText(), "Clear device sidechain");
}

TEST_F(EffectsKeyFeatureTest, UnchangedKnobsAndKeysMakeNoStep) {
    const engine::KnobSpec delayKnob = engine::create_device("vireon.delay")->knobs.specs()[0];
    // A knob let go where it stood: its default, then the same value again.
    EXPECT_FALSE(set_device_parameter(editor(), a, delay, delayKnob.id, delayKnob.defaultValue).ok());
    EXPECT_FALSE(set_device_sidechain(editor(), a, comp, "").ok());
    EXPECT_EQ(changes, 0);

    EXPECT_TRUE(set_device_parameter(editor(), a, delay, delayKnob.id, delayKnob.max).ok());
    // The comparison is made after clamping: max + 1 becomes max, which is already stored.
    EXPECT_FALSE(
        set_device_parameter(editor(), a, delay, delayKnob.id, delayKnob.max + 1.0).ok())
        << "clamps to the same value";
    EXPECT_TRUE(set_device_sidechain(editor(), a, comp, b).ok());
    // The same track in upper case is no new key, so ids are compared without regard to case here
    // too.
    EXPECT_FALSE(set_device_sidechain(editor(), a, comp, upperCase(b)).ok());
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(undoSteps(), 2);
}

// An automation lane names its device by id, so it would point at nothing once the device is gone.
// Removal therefore deletes the lane in the same step, and a single undo has to restore both.
TEST_F(EffectsFeatureTest, RemovalTakesTheLanesAndOneUndoBringsBothBack) {
    const std::string key = engine::create_device("vireon.eq")->knobs.specs()[0].id;
    rewrite([&](model::Project& doc) {
        doc.tracks = {effectsTrack("T")};
        model::Track& t = doc.tracks[0];
        // The device to remove stands in the middle, so the undo must also put it back in its old
        // place and not at the end.
        t.devices = {effectsDevice("vireon.delay"), effectsDevice("vireon.eq"),
                     effectsDevice("vireon.reverb")};
        model::AutomationLane lane;
        lane.deviceId = t.devices[1].id;
        lane.key = key;
        lane.points = {{0.0, 0.5, {}}, {4.0, 0.7, {}}};
        t.automation = {lane};
    });
    const std::string tid = idText(document.tracks[0].id);
    const std::string eq = idText(document.tracks[0].devices[1].id);
    // A copy, not a reference: it has to keep the old state while the document changes. Comparing
    // whole tracks after the undo covers the order of devices and the lane points together.
    const model::Track before = trackOf(tid);
    EXPECT_TRUE(remove_device(editor(), tid, eq).ok());
    EXPECT_EQ(trackOf(tid).devices.size(), 2u);
    EXPECT_TRUE(trackOf(tid).automation.empty());
    EXPECT_EQ(undoText(), "Remove device");
    history->undo();
    EXPECT_EQ(trackOf(tid), before);
    // Nothing is left to undo, so the removal was exactly one step.
    EXPECT_FALSE(history->undoLabel().has_value());
}

// A project may hold a device whose type is not in the registry. Without a known type there are no
// knobs to check a value against and no way to tell whether it takes a key, so those edits are
// refused, while the edits that treat it as a mere entry in the chain still work.
TEST_F(EffectsFeatureTest, UnknownStoredTypesCanOnlyBeMovedBypassedAndRemoved) {
    rewrite([&](model::Project& doc) {
        doc.tracks = {effectsTrack("T"), effectsTrack("K")};
        doc.tracks[0].devices = {effectsDevice("vireon.future"), effectsDevice("vireon.delay")};
    });
    const std::string t = idText(document.tracks[0].id);
    const std::string k = idText(document.tracks[1].id);
    const std::string future = idText(document.tracks[0].devices[0].id);
    EXPECT_FALSE(set_device_parameter(editor(), t, future, "time", 0.1).ok());
    // Track k is another MIDI track and would be a valid source, so the refusal comes from the
    // device's type.
    EXPECT_FALSE(set_device_sidechain(editor(), t, future, k).ok());
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(move_device(editor(), t, future, 1).ok());
    EXPECT_TRUE(set_device_enabled(editor(), t, future, false).ok());
    EXPECT_TRUE(remove_device(editor(), t, future).ok());
    EXPECT_EQ(chainTypes(t), std::vector<std::string>{"vireon.delay"});
    EXPECT_EQ(undoSteps(), 3);
}

// ---- Master chain ----

TEST_F(EffectsFeatureTest, MasterDevicesStoreEveryKnob) {
    // Unlike a track device, which keeps only its preset's knobs, a master device is stored with a
    // value for every knob, filled from the defaults.
    ASSERT_FALSE(addMaster("vireon.eq").empty());
    const auto specs = engine::create_device("vireon.eq")->knobs.specs();
    const model::Device& stored = document.masterDevices[0];
    ASSERT_EQ(stored.parameters.size(), specs.size());
    for (const engine::KnobSpec& entry : specs)
        EXPECT_EQ(stored.parameters.at(entry.id), static_cast<double>(entry.defaultValue));

    addMaster("vireon.delay", "Slapback");
    const model::Device& slap = document.masterDevices[1];
    // The preset sets the knob values but is not added to the name, as it would be on a track.
    EXPECT_EQ(slap.name, "Delay");
    for (const engine::EffectPreset& preset : engine::builtin_effect_presets())
        if (preset.deviceId == "vireon.delay" && preset.name == "Slapback") {
            for (const auto& [key, value] : preset.knobs) EXPECT_EQ(slap.parameters.at(key), value);
        }
    EXPECT_EQ(undoText(), "Add master device");
    // The master refuses types outside the effect catalogue as a track does.
    EXPECT_FALSE(add_master_device(editor(), "vireon.mod.vco", "").ok());
}

TEST_F(EffectsFeatureTest, MasterEditsAreStepsOfTheirOwn) {
    const std::string eq = addMaster("vireon.eq");
    const std::string lim = addMaster("vireon.limiter");
    const engine::KnobSpec entry = engine::create_device("vireon.eq")->knobs.specs()[0];

    // On a track this would be refused as no change; on the master it is accepted and recorded.
    EXPECT_TRUE(set_master_device_enabled(editor(), eq, true).ok()) << "already on: still a step";
    // Both sets of the same knob are kept as separate steps; the master does not merge runs as a
    // track device does. The final value is the minimum, which the refusals below must leave
    // alone.
    EXPECT_TRUE(set_master_device_parameter(editor(), eq, entry.id, 1e9).ok());
    EXPECT_TRUE(set_master_device_parameter(editor(), eq, entry.id, entry.min).ok());
    EXPECT_EQ(document.masterDevices[0].parameters.at(entry.id), static_cast<double>(entry.min));

    // Refusals: same position, non-finite values, unknown keys and ids.
    EXPECT_FALSE(move_master_device(editor(), lim, 7).ok());
    EXPECT_FALSE(set_master_device_parameter(editor(), eq, entry.id, kNaN).ok());
    EXPECT_FALSE(set_master_device_parameter(editor(), eq, entry.id, -kInf).ok());
    EXPECT_FALSE(set_master_device_parameter(editor(), eq, "no_such_knob", 1.0).ok());
    EXPECT_FALSE(remove_master_device(editor(), idText(model::generate_uuid())).ok());
    EXPECT_EQ(document.masterDevices[0].parameters.at(entry.id), static_cast<double>(entry.min));

    EXPECT_TRUE(move_master_device(editor(), lim, -3).ok());
    EXPECT_EQ(masterTypes(), (std::vector<std::string>{"vireon.limiter", "vireon.eq"}));
    EXPECT_EQ(undoText(), "Move master device");
    EXPECT_TRUE(remove_master_device(editor(), eq).ok());
    EXPECT_EQ(masterTypes(), std::vector<std::string>{"vireon.limiter"});
    // Seven steps: two additions, the enable, two knob sets, the move and the removal. Counting
    // them undoes them, which is why the chain is empty on the next line; take the count after any
    // check that needs the edited document.
    EXPECT_EQ(undoSteps(), 7);
    EXPECT_TRUE(document.masterDevices.empty());
}

TEST_F(EffectsFeatureTest, TemplatesReplaceTheChainInOneStep) {
    const std::vector<std::string> five{"vireon.delay", "vireon.reverb", "vireon.chorus",
                                        "vireon.gate", "vireon.utility"};
    // These five types share nothing with the template, so a device left over from the old chain
    // would show up in the comparison.
    for (const std::string& type : five) addMaster(type);
    EXPECT_FALSE(apply_mastering_template(editor(), "nothing").ok());
    EXPECT_TRUE(apply_mastering_template(editor(), "starter").ok());
    EXPECT_EQ(masterTypes(),
              (std::vector<std::string>{"vireon.eq", "vireon.compressor", "vireon.limiter"}));
    EXPECT_EQ(undoText(), "Apply mastering template");
    // Copied by value because the next apply replaces the chain it is read from.
    const model::Device first = document.masterDevices[0];
    // Applying the same template again is not treated as no change: it builds new devices with new
    // ids and makes another step.
    EXPECT_TRUE(apply_mastering_template(editor(), "starter").ok());
    EXPECT_EQ(masterTypes().size(), 3u);
    EXPECT_NE(document.masterDevices[0].id, first.id);
    // Two undos for two applies bring back all five devices in order, and the five additions are
    // what remains in the history.
    history->undo();
    history->undo();
    EXPECT_EQ(masterTypes(), five);
    EXPECT_EQ(undoSteps(), 5);
}

// The master follows the same rules as a track device for its sources and for the types that take
// a key. There is no own track to exclude.
TEST_F(EffectsKeyFeatureTest, MasterKeysTakePlayingTracksOnly) {
    rewrite([&](model::Project& doc) {
        doc.masterDevices = {effectsDevice("vireon.compressor", "My squash"),
                             effectsDevice("vireon.limiter")};
    });
    const std::string mc = idText(document.masterDevices[0].id);
    const std::string ml = idText(document.masterDevices[1].id);
    EXPECT_FALSE(set_master_device_sidechain(editor(), mc, g).ok());
    // Track b is accepted for the compressor below, so this refusal is down to the limiter's type.
    EXPECT_FALSE(set_master_device_sidechain(editor(), ml, b).ok()) << "a limiter takes no key";
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(set_master_device_sidechain(editor(), mc, b).ok());
    EXPECT_EQ(model::sidechain_source(document.masterDevices[0]), b);
    EXPECT_EQ(undoText(), "Key master device to a track");
}

// ---- Note effects ----

TEST_F(EffectsFeatureTest, NoteEffectsStartWithoutStoredValues) {
    // A note effect stores neither name nor values when added; both are supplied from its type
    // when it is listed or played. Devices on a track do store a name.
    const std::string t = addTrack();
    const std::string arp = addNoteEffect(t, "vireon.note.arp");
    // A UUID written as text has 36 characters: 32 hex digits and 4 hyphens. The assertion also
    // stops the test if the addition was refused.
    ASSERT_EQ(arp.size(), 36u);
    const model::NoteEffect& stored = trackOf(t).noteEffects[0];
    EXPECT_TRUE(stored.name.empty());
    EXPECT_TRUE(stored.parameters.empty());
    // The lookup returns a pointer to the entry in the track itself, not to a copy.
    EXPECT_EQ(find_note_effect(trackOf(t), arp), &stored);
    EXPECT_FALSE(add_note_effect(editor(), t, "vireon.note.none").ok());
    // An audio effect's type is no note effect type, so the two kinds cannot end up in each
    // other's chain.
    EXPECT_FALSE(add_note_effect(editor(), t, "vireon.delay").ok());
    EXPECT_FALSE(add_note_effect(editor(), "nonsense", "vireon.note.arp").ok());
    EXPECT_EQ(undoSteps(), 2);
}

// Device edits accept an id in either case; note effect edits do not, and an upper-case id is
// refused like an unknown one.
TEST_F(EffectsFeatureTest, NoteEffectIdsMatchInLowerCaseOnly) {
    const std::string t = addTrack();
    const std::string arp = addNoteEffect(t, "vireon.note.arp");
    const std::string upper = upperCase(arp);
    const int before = changes;
    EXPECT_FALSE(move_note_effect(editor(), t, upper, 0).ok());
    EXPECT_FALSE(set_note_effect_enabled(editor(), t, upper, false).ok());
    EXPECT_FALSE(set_note_effect_parameter(editor(), t, upper, "rate", 1.0).ok());
    EXPECT_FALSE(remove_note_effect(editor(), t, upper).ok());
    EXPECT_EQ(changes, before);

    // Edits that change nothing add no step.
    const std::string chord = addNoteEffect(t, "vireon.note.chord");
    // Counted again because adding the chord effect was itself a change.
    const int afterAdd = changes;
    EXPECT_FALSE(move_note_effect(editor(), t, arp, 0).ok());
    // With two effects the last place is 1, so 3 clamps to 1, where the chord effect already
    // stands.
    EXPECT_FALSE(move_note_effect(editor(), t, chord, 3).ok()) << "clamps to where it stands";
    EXPECT_FALSE(set_note_effect_enabled(editor(), t, arp, true).ok());
    EXPECT_FALSE(set_note_effect_parameter(editor(), t, chord, "nonsense", 1.0).ok());
    const services::NoteEffectParameter first =
        services::note_effect_parameters("vireon.note.chord").at(0);
    // As with device knobs, a value that is not stored counts as the default, so setting the
    // default makes no step.
    EXPECT_FALSE(set_note_effect_parameter(editor(), t, chord, first.key, first.defaultValue).ok());
    EXPECT_EQ(changes, afterAdd);
    EXPECT_EQ(undoText(), "Add note effect");
    EXPECT_TRUE(move_note_effect(editor(), t, chord, 0).ok());
    EXPECT_EQ(undoText(), "Move note effect");
    EXPECT_TRUE(set_note_effect_enabled(editor(), t, arp, false).ok());
    EXPECT_EQ(undoText(), "Bypass note effect");
    EXPECT_TRUE(remove_note_effect(editor(), t, arp).ok());
    EXPECT_EQ(trackOf(t).noteEffects.size(), 1u);
    // Six steps: the track, two additions, the move, the bypass and the removal.
    EXPECT_EQ(undoSteps(), 6);
}

TEST_F(EffectsFeatureTest, NoteEffectValuesKeepToTheirDeclaredRange) {
    const std::string t = addTrack();
    const std::string arp = addNoteEffect(t, "vireon.note.arp");
    services::NoteEffectParameter rate;
    for (const services::NoteEffectParameter& p :
         services::note_effect_parameters("vireon.note.arp"))
        if (p.key == "rate") rate = p;
    // Makes sure the search found the parameter; otherwise the table below would be built from an
    // empty range.
    ASSERT_EQ(rate.key, "rate");
    struct Case {
        const char* key;
        double value;
        // The value expected in the map, or nullopt where nothing may be stored. Keys are matched
        // with case, so "RATE" is refused like an undeclared one.
        std::optional<double> stored;
    } cases[] = {{"rate", 1e12, rate.max},          {"rate", -5.0, rate.min},
                 {"rate", kNaN, std::nullopt},      {"rate", kInf, std::nullopt},
                 {"undeclared", 3.0, std::nullopt}, {"RATE", 3.0, std::nullopt}};
    // Undoing to the addition empties the map before each case. The size check then shows that a
    // set stores the one key it was given and does not fill in the others.
    for (const Case& c : cases) {
        while (undoText() != "Add note effect") history->undo();
        (void)set_note_effect_parameter(editor(), t, arp, c.key, c.value);
        const model::ParameterMap& stored = trackOf(t).noteEffects[0].parameters;
        if (c.stored) {
            ASSERT_EQ(stored.size(), 1u) << c.key << " " << c.value;
            EXPECT_EQ(stored.at(c.key), *c.stored);
        } else {
            EXPECT_TRUE(stored.empty()) << c.key << " " << c.value;
        }
    }
    // A held beat under the fastest rate plays at most that many steps.
    (void)set_note_effect_parameter(editor(), t, arp, "rate", 1e12);
    // The note lasts 960, the same figure that is passed as the last argument, so it covers one
    // beat. The effect is given the parameters as stored in the document, which ties the clamp
    // above to what is really played.
    const std::vector<services::EffectNote> held{{0, 960, 60, 100, 0}};
    const services::NoteEffectSpec entry{"vireon.note.arp", true, "",
                                        trackOf(t).noteEffects[0].parameters};
    const std::size_t played = services::apply_note_effects({entry}, held, 960).size();
    // The bounds leave the exact count open: the effect must play something, but no more than the
    // highest rate allows.
    EXPECT_GE(played, 1u);
    EXPECT_LE(static_cast<double>(played), rate.max);
}

// A drag arrives as many small sets. The ten values run evenly from the minimum at i = 0 to the
// maximum at i = 9, and one undo must take all of them back.
TEST_F(EffectsFeatureTest, ADragOfANoteEffectKnobIsOneStep) {
    const std::string t = addTrack();
    const std::string vel = addNoteEffect(t, "vireon.note.velocity");
    const services::NoteEffectParameter amount =
        services::note_effect_parameters("vireon.note.velocity")[0];
    for (int i = 0; i < 10; ++i)
        (void)set_note_effect_parameter(editor(), t, vel, amount.key,
                                        amount.min + (amount.max - amount.min) * i / 9.0);
    EXPECT_EQ(trackOf(t).noteEffects[0].parameters.at(amount.key), amount.max);
    history->undo();
    EXPECT_TRUE(trackOf(t).noteEffects[0].parameters.empty());
    EXPECT_EQ(undoText(), "Add note effect");
}

// ---- Listings ----

TEST_F(EffectsFeatureTest, TheCatalogueListsTheEffectsWithNamesAndPresets) {
    const std::vector<CatalogueEffect> effects = effect_catalogue();
    // The count and the positions 0, 6 and 32 pin the order of the catalogue. Adding or moving an
    // effect means updating them here.
    ASSERT_EQ(effects.size(), 33u);
    EXPECT_EQ(effects[0].id, "vireon.delay");
    EXPECT_EQ(effects[0].name, "Delay");
    EXPECT_EQ(effects[6].name, "De-Esser");
    EXPECT_EQ(effects[32].id, "vireon.granular");
    EXPECT_EQ(effects[32].name, "Granular Delay");
    const auto slapback =
        std::find_if(effects[0].presets.begin(), effects[0].presets.end(),
                     [](const CatalogueEffectPreset& preset) { return preset.name == "Slapback"; });
    ASSERT_NE(slapback, effects[0].presets.end());
    EXPECT_FALSE(slapback->tags.empty());
    for (const CatalogueEffect& effect : effects)
        EXPECT_EQ(effect.id.find(".mod."), std::string::npos) << effect.id;
    EXPECT_EQ(device_type_name("vireon.limiter"), "Limiter");
    // An unknown type is shown by its id, so a project that holds one still has something to
    // display.
    EXPECT_EQ(device_type_name("vireon.nothing"), "vireon.nothing");
}

// A lane counts for a knob if it targets a device knob, names this device and this key, and has at
// least one point. Each of the other three lanes breaks a single one of these conditions.
TEST_F(EffectsFeatureTest, AKnobIsAutomatedOnlyByALaneWithPointsOfItsOwnDevice) {
    const std::string t = addTrack();
    const std::string eq = addDevice(t, "vireon.eq");
    const std::string other = addDevice(t, "vireon.eq");
    const auto specs = engine::create_device("vireon.eq")->knobs.specs();
    ASSERT_GE(specs.size(), 4u);
    rewrite([&](model::Project& doc) {
        model::Track& track = doc.tracks[0];
        model::AutomationLane lane;
        lane.deviceId = track.devices[0].id;
        lane.points = {{0.0, 0.5, {}}};
        // The copies are made while the lane has its device and point but no key yet. Each then
        // gets a knob of its own, so a wrongly accepted lane shows up at its own index.
        model::AutomationLane empty = lane, ofOther = lane, ofVolume = lane;
        lane.key = specs[0].id;
        empty.key = specs[1].id;
        empty.points.clear();
        ofOther.key = specs[2].id;
        ofOther.deviceId = track.devices[1].id;
        ofVolume.key = specs[3].id;
        // Device and key both match this knob, so the kind alone must rule the lane out.
        ofVolume.kind = model::AutomationTargetKind::TrackVolume;
        track.automation = {lane, empty, ofOther, ofVolume};
    });
    const std::vector<DeviceKnob> knobs = device_knobs(trackOf(t), deviceOf(t, eq));
    ASSERT_EQ(knobs.size(), specs.size());
    for (std::size_t i = 0; i < knobs.size(); ++i) {
        EXPECT_EQ(std::string(knobs[i].knob->id), specs[i].id);
        // Of the four lanes, the one on knob 0 is the valid one; 1 has no points, 2 belongs to the
        // other equalizer and 3 targets the track volume.
        EXPECT_EQ(knobs[i].automated, i == 0) << specs[i].id;
    }
    EXPECT_TRUE(device_knobs(trackOf(t), deviceOf(t, other))[2].automated) << "its own lane";
}

TEST_F(EffectsKeyFeatureTest, DeviceKeyMenusOfferKeysOnlyToADeviceThatTakesOne) {
    const auto ids = [](const std::vector<KeyChoice>& choices) {
        std::vector<std::string> texts;
        for (const KeyChoice& choice : choices) texts.push_back(choice.id);
        return texts;
    };
    // The device is looked up on the given track without regard to case, and the track itself is
    // then left out of the choices.
    EXPECT_EQ(ids(device_key_choices(document, &trackOf(a), upperCase(comp))),
              (std::vector<std::string>{"", b, a2}));
    // When the device takes no key, or cannot be found on the given track, the menu falls back to
    // the no-key entry with its empty id.
    EXPECT_EQ(ids(device_key_choices(document, &trackOf(a), delay)), std::vector<std::string>{""});
    EXPECT_EQ(ids(device_key_choices(document, nullptr, comp)), std::vector<std::string>{""});
    EXPECT_EQ(ids(device_key_choices(document, &trackOf(b), comp)), std::vector<std::string>{""})
        << "the device is on another track";

    rewrite([&](model::Project& doc) {
        doc.masterDevices = {effectsDevice("vireon.compressor"), effectsDevice("vireon.limiter")};
    });
    // The master has no own track, so track a is offered here too.
    EXPECT_EQ(ids(master_key_choices(document, idText(document.masterDevices[0].id))),
              (std::vector<std::string>{"", a, b, a2}));
    EXPECT_EQ(ids(master_key_choices(document, idText(document.masterDevices[1].id))),
              std::vector<std::string>{""});
    // This compressor does take a key, but it sits on track a and not in the master chain, so it
    // is treated as not found.
    EXPECT_EQ(ids(master_key_choices(document, comp)), std::vector<std::string>{""});
}

TEST_F(EffectsKeyFeatureTest, TheMasterChainNamesItsTypesAndKeyTracks) {
    rewrite([&](model::Project& doc) {
        doc.masterDevices = {effectsDevice("vireon.compressor", "My squash"),
                             effectsDevice("vireon.limiter"), effectsDevice("vireon.future")};
        model::set_sidechain_source(doc.masterDevices[0], a2);
        // Written straight into the document because the edit would refuse it twice over: the
        // limiter takes no key and the id belongs to no track. The listing has to cope with such a
        // project.
        model::set_sidechain_source(doc.masterDevices[1], idText(model::generate_uuid()));
    });
    const std::vector<MasterChainEntry> chain = master_chain(document);
    ASSERT_EQ(chain.size(), 3u);
    // Entries point into the document instead of copying from it, so they must not be kept across
    // an edit.
    EXPECT_EQ(chain[0].device, &document.masterDevices[0]);
    // The type's name is given, not the device's own name "My squash", which can be read through
    // the device pointer.
    EXPECT_EQ(chain[0].typeName, "Compressor");
    // The second "A", by its id.
    EXPECT_EQ(chain[0].keyTrack, &document.tracks[4]);
    EXPECT_EQ(chain[1].keyTrack, nullptr) << "a removed track keys nothing";
    EXPECT_EQ(chain[2].typeName, "vireon.future");
    EXPECT_EQ(chain[2].keyTrack, nullptr);
}

TEST_F(EffectsFeatureTest, MasterKnobsShowTheValuesTheyPlayAt) {
    const std::string eq = addMaster("vireon.eq");
    const auto specs = engine::create_device("vireon.eq")->knobs.specs();
    rewrite([&](model::Project& doc) {
        // A master device is added with every knob stored, so a value has to be erased to get a
        // gap that the listing must fill with the default.
        doc.masterDevices[0].parameters.erase(specs[1].id); // an older file without it
        doc.masterDevices[0].parameters[specs[0].id] = specs[0].max;
    });
    // The list follows the order of the type's specs and has an entry for each of them, stored or
    // not. An unknown device id gives an empty list.
    const std::vector<KnobValue> knobs = master_device_knobs(document, upperCase(eq));
    ASSERT_EQ(knobs.size(), specs.size());
    EXPECT_EQ(knobs[0].value, static_cast<double>(specs[0].max));
    EXPECT_EQ(knobs[1].value, static_cast<double>(specs[1].defaultValue));
    EXPECT_EQ(std::string(knobs[1].knob->id), specs[1].id);
    EXPECT_TRUE(master_device_knobs(document, idText(model::generate_uuid())).empty());
}

TEST_F(EffectsFeatureTest, NoteEffectListsShowTypeNamesAndPlayedValues) {
    const std::string t = addTrack();
    addNoteEffect(t, "vireon.note.arp");
    addNoteEffect(t, "vireon.note.chord");
    const auto& declared = services::note_effect_parameters("vireon.note.arp");
    ASSERT_GE(declared.size(), 2u);
    rewrite([&](model::Project& doc) {
        doc.tracks[0].noteEffects[0].parameters[declared[1].key] = declared[1].max;
        doc.tracks[0].noteEffects[1].name = "Stacks";
    });
    const std::vector<NoteEffectEntry> list = note_effect_list(trackOf(t));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].effect, &trackOf(t).noteEffects[0]);
    // A note effect's own name wins if it has one; the arpeggiator was stored without, so its
    // type's name is shown.
    EXPECT_EQ(list[0].name, "Arpeggiator");
    EXPECT_EQ(list[1].name, "Stacks");
    ASSERT_EQ(list[0].values.size(), declared.size());
    for (std::size_t i = 0; i < declared.size(); ++i) {
        EXPECT_EQ(list[0].values[i].first, declared[i].key);
        // Only parameter 1 is stored. The others are listed with their defaults, in the order in
        // which the type declares them.
        EXPECT_EQ(list[0].values[i].second, i == 1 ? declared[i].max : declared[i].defaultValue);
    }
}

} // namespace
} // namespace vireon::app::project
