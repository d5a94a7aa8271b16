/*
 * Tests editing an Instrument Rack track: its level, its layers, the automation curves tied to
 * them, and turning the rack into a custom instrument. A second fixture tests saving an effect
 * chain to a file and loading it back. Most tests install a known document with one rack track and
 * one plain track, make edits by track id, then check the stored JSON config and the number of
 * undo steps. Installing makes new tracks with new ids, so ids and references from before it no
 * longer apply. Counting undo steps also undoes them, so the state after an edit is checked before
 * the count.
 */
#include "app/project/racks.h"

#include "engine/instruments/factory/builtin_patches.h"
#include "engine/instruments/patch.h"
#include "model/clip_file.h"
#include "model/records.h"
#include "services/render/track_instrument.h"
#include "tests/app/project/feature_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vireon::app::project {
namespace {

using nlohmann::json;
using testing::idText;
using testing::kInf;
using testing::kNaN;

// Makes a fresh id on each call, so two effects of the same type can still be told apart.
model::Device rackEffect(const std::string& typeId, model::ParameterMap parameters = {}) {
    model::Device d;
    d.id = model::generate_uuid();
    d.typeId = typeId;
    d.name = typeId;
    d.parameters = std::move(parameters);
    return d;
}

class RacksFeatureTest : public ::testing::Test, protected testing::FeatureFixture {
protected:
    void SetUp() override {
        const std::vector<engine::Patch>& patches = engine::shared_builtin_patches();
        // The check has to come before the indexing below. A fatal failure in SetUp also keeps
        // GoogleTest from running the test body.
        ASSERT_GE(patches.size(), 3u);
        // Names of real built-in patches are used because saving a rack as an instrument looks its
        // layers up by name.
        a = patches[0].name;
        b = patches[1].name;
        c = patches[2].name;
        installStart();
    }

    // Level 0.8 and the layers A (gain 0.5, with params), B and C (gain 1.5).
    void installStart() {
        // The layers differ on purpose: A has every key, B has no gain and so reads as 1.0, and C
        // has a gain but no params. Tests can then tell a default from a stored value.
        install(json{{"level", 0.8},
                     {"layers",
                      {{{"instrument", a}, {"gain", 0.5}, {"params", {{"cutoff", 0.25}}}},
                       {{"instrument", b}},
                       {{"instrument", c}, {"gain", 1.5}}}}});
    }

    // A document with a rack track holding `config` and a plain MIDI track.
    void install(const json& config) {
        model::Track rack;
        rack.id = model::generate_uuid();
        rack.name = "Rack";
        rack.instrumentPatch = "Instrument Rack";
        rack.instrumentConfig = config;
        model::Track plain;
        plain.id = model::generate_uuid();
        plain.name = "Bass";
        plain.instrumentPatch = a;
        // Replaces the whole track list: index 0 is the rack and index 1 the plain track. This
        // leaves no undo step, so a test that counts steps starts from zero.
        rewrite([&](model::Project& doc) { doc.tracks = {rack, plain}; });
        // The ids are new with each install, so a test that installs again must go through these
        // members and not keep an older id.
        t = idText(rack.id);
        other = idText(plain.id);
    }

    // Refers to the live document rather than a copy, so it is called again after each edit.
    const json& config() { return trackOf(t).instrumentConfig.get(); }
    std::vector<std::string> layerNames() {
        std::vector<std::string> names;
        // Needs a config that has "layers", with a text "instrument" in each one. Reading a
        // missing key from a const json is undefined in nlohmann, so this is not for the sparse
        // configs.
        for (const json& layer : config()["layers"]) names.push_back(layer["instrument"]);
        return names;
    }

    std::string a, b, c;
    std::string t, other;
};

TEST_F(RacksFeatureTest, OnlyAnInstrumentRackHasARackConfig) {
    EXPECT_NE(rack_config(editor(), t), nullptr);
    // A null pointer is the answer both for a track that is no rack and for an id that matches no
    // track.
    EXPECT_EQ(rack_config(editor(), other), nullptr);
    EXPECT_EQ(rack_config(editor(), "nonsense"), nullptr);
}

TEST_F(RacksFeatureTest, LayersReadWithTheirDefaults) {
    const Result<RackLayers> start = rack_layers(editor(), t);
    ASSERT_TRUE(start.ok());
    EXPECT_EQ(start.value().level, 0.8);
    ASSERT_EQ(start.value().layers.size(), 3u);
    EXPECT_EQ(start.value().layers[0].instrument, a);
    EXPECT_EQ(start.value().layers[0].gain, 0.5);
    EXPECT_EQ(start.value().layers[2].gain, 1.5);

    // No level, one layer without a gain, one entry that is a number, and one layer whose
    // instrument is not text. The number is dropped, so the third entry is read as index 1.
    install(json{{"layers", {{{"instrument", a}}, 7, {{"gain", 0.3}, {"instrument", 4}}}}});
    const Result<RackLayers> sparse = rack_layers(editor(), t);
    ASSERT_TRUE(sparse.ok());
    EXPECT_EQ(sparse.value().level, 1.0);
    ASSERT_EQ(sparse.value().layers.size(), 2u) << "a layer that is no object is left out";
    EXPECT_EQ(sparse.value().layers[0].gain, 1.0);
    // An instrument of the wrong type reads as an empty name, and the layer stays with its gain of
    // 0.3.
    EXPECT_EQ(sparse.value().layers[1].instrument, "");
    EXPECT_EQ(sparse.value().layers[1].gain, 0.3);

    // A null config, an array, and an object whose values have the wrong types all read as an
    // empty rack at level 1.0. None of them is an error.
    for (const json& bare : {json(), json::array(), json{{"layers", "none"}, {"level", "loud"}}}) {
        install(bare);
        const Result<RackLayers> empty = rack_layers(editor(), t);
        ASSERT_TRUE(empty.ok()) << bare.dump();
        EXPECT_EQ(empty.value().level, 1.0);
        EXPECT_TRUE(empty.value().layers.empty());
    }
    EXPECT_FALSE(rack_layers(editor(), other).ok());
    EXPECT_FALSE(rack_layers(editor(), "nonsense").ok());
}

TEST_F(RacksFeatureTest, LevelIsClampedAndNonFiniteLevelsRefused) {
    struct Case {
        double level;
        // The rows run in order on one rack. The level goes from 0.8 to 2.0, 0.0 and 1.25, and the
        // non-finite rows expect that 1.25 to still be there, so moving rows changes what they
        // should expect.
        double stored;
    } cases[] = {{3.0, 2.0}, {-1.0, 0.0}, {1.25, 1.25}, {kNaN, 1.25}, {kInf, 1.25}, {-kInf, 1.25}};
    for (const Case& c : cases) {
        (void)set_rack_level(editor(), t, c.level);
        EXPECT_EQ(config()["level"].get<double>(), c.stored) << c.level;
    }
    // One step for each of the three finite levels. The three refused ones add none.
    EXPECT_EQ(undoSteps(), 3);

    // A config that is no object cannot take a level, so it is replaced by an object with the
    // level alone.
    install(json::array({1, 2}));
    EXPECT_TRUE(set_rack_level(editor(), t, 0.5).ok());
    EXPECT_EQ(config(), (json{{"level", 0.5}}));
}

TEST_F(RacksFeatureTest, MovesEndAtTheTargetIndex) {
    struct Case {
        // The target is the index the layer has afterwards. Moving 0 to 2 takes A out, leaving B
        // and C, and puts it back at 2, giving B, C, A. A target of 3 is past the end and is
        // refused, not clamped.
        int from;
        int to;
        std::vector<std::string> order;
    } cases[] = {{0, 2, {b, c, a}},
                 {2, 0, {c, a, b}},
                 {1, 3, {a, b, c}},
                 {1, 1, {a, b, c}},
                 {-1, 0, {a, b, c}}};
    // The loop variable is not called c, because the body needs the fixture's c to spell out the
    // unchanged order.
    for (const Case& m : cases) {
        installStart();
        // A row that expects the starting order is one where the move must fail and leave no undo
        // step.
        const bool moved = m.order != std::vector<std::string>{a, b, c};
        EXPECT_EQ(move_rack_layer(editor(), t, m.from, m.to).ok(), moved);
        EXPECT_EQ(layerNames(), m.order) << m.from << " to " << m.to;
        EXPECT_EQ(undoSteps(), moved ? 1 : 0);
    }
}

TEST_F(RacksFeatureTest, GainEditsClampAndSkipNoChanges) {
    // B has no stored gain, so this edit adds the key, with 3.0 clamped to 2.0.
    EXPECT_TRUE(set_rack_layer_gain(editor(), t, 1, 3.0).ok());
    EXPECT_EQ(config()["layers"][1]["gain"].get<double>(), 2.0);
    EXPECT_EQ(undoText(), "Set instrument settings");
    EXPECT_FALSE(set_rack_layer_gain(editor(), t, 2, 1.5).ok()) << "its current gain";
    for (double bad : {kNaN, kInf, -kInf}) EXPECT_FALSE(set_rack_layer_gain(editor(), t, 0, bad).ok());
    // Three layers have indexes 0 to 2, so 3 is the first one past the end.
    EXPECT_FALSE(set_rack_layer_gain(editor(), t, 3, 0.5).ok());
    EXPECT_FALSE(set_rack_layer_gain(editor(), t, -1, 0.5).ok());
    EXPECT_FALSE(set_rack_layer_gain(editor(), other, 0, 0.5).ok());
    EXPECT_EQ(config()["layers"][0]["gain"].get<double>(), 0.5);
    // Just the first edit made a step. The repeated gain, the non-finite values and the bad
    // targets left nothing to undo.
    EXPECT_EQ(undoSteps(), 1);
}

TEST_F(RacksFeatureTest, ChangingALayerInstrumentKeepsItsGainAndParams) {
    // Swaps the name inside the layer and leaves the other keys alone, so A's params stay even
    // though they now belong to C.
    EXPECT_TRUE(set_rack_layer_instrument(editor(), t, 0, c).ok());
    EXPECT_EQ(config()["layers"][0],
              (json{{"instrument", c}, {"gain", 0.5}, {"params", {{"cutoff", 0.25}}}}));
    EXPECT_FALSE(set_rack_layer_instrument(editor(), t, 1, "").ok());
    EXPECT_FALSE(set_rack_layer_instrument(editor(), t, 5, a).ok());
    EXPECT_EQ(undoSteps(), 1);
}

TEST_F(RacksFeatureTest, LayersAreAddedAndRemoved) {
    EXPECT_FALSE(add_rack_layer(editor(), t, "").ok());
    EXPECT_FALSE(add_rack_layer(editor(), other, a).ok());
    // Neither refused call touched the document, and installing it in SetUp is not counted either.
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(add_rack_layer(editor(), t, "Not an instrument").ok()) << "names are not looked up";
    // A new layer goes to the end and has its gain written out as 1.0, unlike B, which leaves it
    // to the default.
    EXPECT_EQ(config()["layers"][3], (json{{"instrument", "Not an instrument"}, {"gain", 1.0}}));
    EXPECT_TRUE(remove_rack_layer(editor(), t, 0).ok());
    // Four layers became three with the removal above, so index 3, valid a moment ago, is now past
    // the end.
    EXPECT_FALSE(remove_rack_layer(editor(), t, 3).ok());
    EXPECT_EQ(layerNames(), (std::vector<std::string>{b, c, "Not an instrument"}));

    // A rack without a "layers" key has nothing to remove, but adding a layer creates the list.
    install(json{{"level", 1.0}});
    EXPECT_FALSE(remove_rack_layer(editor(), t, 0).ok());
    EXPECT_TRUE(add_rack_layer(editor(), t, b).ok());
    EXPECT_EQ(config(), (json{{"level", 1.0}, {"layers", {{{"instrument", b}, {"gain", 1.0}}}}}));
}

// Each layer's gain curve, as {key, value of its one point}, in key order.
std::vector<std::pair<std::string, double>> rackFeatureLaneValues(const model::Track& track) {
    std::vector<std::pair<std::string, double>> lanes;
    // Reads the first point with at(), so a lane without points throws and fails the test instead
    // of reading past the end.
    for (const model::AutomationLane& lane : track.automation)
        lanes.emplace_back(lane.key, lane.points.at(0).value);
    // Sorted because an edit may leave the lanes in another order. What counts is which value ends
    // up under which key.
    std::sort(lanes.begin(), lanes.end());
    return lanes;
}

TEST_F(RacksFeatureTest, LayerCurvesFollowTheirLayers) {
    using Lanes = std::vector<std::pair<std::string, double>>;
    // The lane keys contain the layer's index, so an edit that shifts layers must rename them.
    // Removing layer 0 drops its 0.1, then 0.2 moves from layer1 to layer0 and 0.3 from layer2 to
    // layer1. The rack level's curve belongs to no layer and stays as it is.
    struct Case {
        const char* what;
        // The lambdas read t when they run, not when the table is built, so they use the id from
        // the latest install.
        std::function<void()> edit;
        Lanes lanes;
    } cases[] = {
        {"remove the first",
         [&] { (void)remove_rack_layer(editor(), t, 0); },
         {{"layer0:amount", 0.2}, {"layer1:amount", 0.3}, {"racklevel:amount", 0.9}}},
        {"remove the middle",
         [&] { (void)remove_rack_layer(editor(), t, 1); },
         {{"layer0:amount", 0.1}, {"layer1:amount", 0.3}, {"racklevel:amount", 0.9}}},
        {"move the first last",
         [&] { (void)move_rack_layer(editor(), t, 0, 2); },
         {{"layer0:amount", 0.2}, {"layer1:amount", 0.3}, {"layer2:amount", 0.1},
          {"racklevel:amount", 0.9}}},
        {"move the last first",
         [&] { (void)move_rack_layer(editor(), t, 2, 0); },
         {{"layer0:amount", 0.3}, {"layer1:amount", 0.1}, {"layer2:amount", 0.2},
          {"racklevel:amount", 0.9}}},
    };
    for (const Case& c : cases) {
        installStart();
        const std::pair<const char*, double> curves[] = {{"layer0:amount", 0.1},
                                                         {"layer1:amount", 0.2},
                                                         {"layer2:amount", 0.3},
                                                         {"racklevel:amount", 0.9}};
        // The curves are added outside the undo history, so the edit under test is the one step to
        // undo.
        rewrite([&](model::Project& doc) {
            for (const auto& [key, value] : curves)
                doc.tracks[0].automation.push_back(model::AutomationLane{
                    model::AutomationTargetKind::Instrument, {}, key, {{0.0, value, {}}}, {}});
        });
        // A copy, because the track itself is about to be edited and later compared with this
        // state.
        const model::Track before = trackOf(t);
        c.edit();
        EXPECT_EQ(rackFeatureLaneValues(trackOf(t)), c.lanes) << c.what;
        EXPECT_EQ(undoText(), "Set instrument settings") << c.what;
        EXPECT_EQ(undoSteps(), 1) << c.what; // undoes it
        // The one undo must bring back the curves together with the layers. Undoing the config
        // alone would leave curves under the wrong layers.
        EXPECT_EQ(rackFeatureLaneValues(trackOf(t)), rackFeatureLaneValues(before)) << c.what;
        EXPECT_EQ(trackOf(t).instrumentConfig, before.instrumentConfig) << c.what;
    }
}

TEST_F(RacksFeatureTest, SavingAsACustomInstrumentIsOneStep) {
    const model::Track before = trackOf(t);
    const Result<> unnamed = save_rack_as_zano(editor(), t, "");
    EXPECT_FALSE(unnamed.ok());
    EXPECT_EQ(unnamed.message(), "Give the rack a name first.");
    // A missing name is something the user can put right, so it is marked as a problem. A track
    // that is no rack fails without that mark.
    EXPECT_TRUE(unnamed.problem());
    const Result<> notARack = save_rack_as_zano(editor(), other, "Stack");
    EXPECT_FALSE(notARack.ok());
    EXPECT_FALSE(notARack.problem());

    const Result<> saved = save_rack_as_zano(editor(), t, "Pad Stack");
    ASSERT_TRUE(saved.ok());
    const model::Track& after = trackOf(t);
    EXPECT_EQ(after.instrumentPatch, "Custom: Pad Stack");
    EXPECT_EQ(saved.message(), "Saved the rack “Pad Stack” as a custom instrument on this track.");
    EXPECT_FALSE(saved.problem());
    ASSERT_TRUE(after.instrumentConfig->contains("zano"));
    // The config holds nothing but "zano": the level and layers are no longer kept beside it.
    EXPECT_EQ(after.instrumentConfig->size(), 1u);
    engine::Patch patch;
    // Builds the instrument the way the renderer's service does, which shows that the stored
    // config can be turned into a patch with nodes and is not just present.
    ASSERT_TRUE(services::build_track_instrument(after.instrumentPatch,
                                                 after.instrumentConfig.get(), {}, patch));
    EXPECT_FALSE(patch.nodes.empty());
    EXPECT_EQ(undoText(), "Save rack as instrument");
    history->undo();
    EXPECT_EQ(trackOf(t), before);
    // No label is left after one undo, so the name and config changed in a single step and the two
    // refused calls added none.
    EXPECT_FALSE(history->undoLabel().has_value());
}

TEST_F(RacksFeatureTest, LayersNamingNoInstrumentAreReportedWhenLeftOut) {
    // One layer names a real instrument and two name none, which gives the count of two in the
    // message.
    install(json{
        {"layers", {{{"instrument", a}}, {{"instrument", "Gone"}}, {{"instrument", "Lost"}}}}});
    const Result<> saved = save_rack_as_zano(editor(), t, "Half");
    ASSERT_TRUE(saved.ok());
    // The result is ok and a problem at once: the instrument was saved, but the user has to be
    // told that layers were left out.
    EXPECT_TRUE(saved.problem());
    EXPECT_NE(saved.message().find("2 layer(s)"), std::string::npos) << saved.message();
    // Searches the saved data as text, so a leftover name is found wherever it is nested.
    const std::string text = trackOf(t).instrumentConfig.get()["zano"].dump();
    EXPECT_EQ(text.find("Gone"), std::string::npos);
    EXPECT_NE(text.find(a), std::string::npos);
}

class RackFilesFeatureTest : public RacksFeatureTest {
protected:
    // Writes through the model and not through the feature, which refuses a track without effects.
    // This is how a test gets an empty rack file or one with unknown effects.
    std::string writeRack(const std::string& name, std::vector<model::Device> devices) {
        const std::string path = folder.file(name);
        std::string error;
        EXPECT_TRUE(model::save_rack_file(path, {"Saved", devices}, &error)) << error;
        return path;
    }
    std::vector<std::string> chain(const std::string& track) {
        std::vector<std::string> types;
        for (const model::Device& d : trackOf(track).devices) types.push_back(d.typeId);
        return types;
    }
    // The path check used when a test is not about paths. An empty text accepts the path, and any
    // other text refuses it and becomes the result's message.
    static std::string anyPath(const std::string&) { return {}; }

    testing::FeatureFolder folder;
};

TEST_F(RackFilesFeatureTest, AChainRoundTripsThroughAFile) {
    const std::string path = folder.file("chain.virrack");
    EXPECT_EQ(save_rack_file(editor(), t, path, anyPath).message(),
              "Rack not saved: this track has no effects on it.");
    EXPECT_EQ(save_rack_file(editor(), "nonsense", path, anyPath).message(),
              "Rack not saved: no track with that id.");
    model::Device reverb = rackEffect("vireon.reverb", {{"mix", 0.3}});
    // Switched off, with a parameter of its own, so the enabled flag has to survive the file as
    // well as the values.
    reverb.enabled = false;
    rewrite([&](model::Project& doc) {
        doc.tracks[1].devices = {rackEffect("vireon.delay", {{"time", 0.25}}), reverb};
    });
    // The check runs before anything is written, which is why the file must still not exist
    // afterwards.
    const Result<> refusedByCheck = save_rack_file(
        editor(), other, path, [](const std::string&) { return std::string("Not there."); });
    EXPECT_EQ(refusedByCheck.message(), "Not there.");
    EXPECT_FALSE(std::filesystem::exists(path));
    const Result<> saved = save_rack_file(editor(), other, path, anyPath);
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(saved.message(), "Saved 2 effect(s) from \"Bass\" to " + path + ".");
    EXPECT_TRUE(is_rack_file(path));

    // Copied before loading, so the comparison does not depend on what later edits do to the
    // document.
    const std::vector<model::Device> source = trackOf(other).devices;
    const Result<int> loaded = load_rack_file(editor(), t, path, anyPath);
    // The fallback of -1 cannot be mistaken for a real count of effects.
    EXPECT_EQ(loaded.valueOr(-1), 2);
    EXPECT_EQ(loaded.message(), "Added 2 effect(s) from " + path + ".");
    EXPECT_FALSE(loaded.problem());
    // Loading again adds to the chain and does not replace it: two effects and two more make four.
    EXPECT_EQ(load_rack_file(editor(), t, path, anyPath).valueOr(-1), 2);
    const std::vector<model::Device>& devices = trackOf(t).devices;
    ASSERT_EQ(devices.size(), 4u);
    std::set<model::Uuid> ids;
    for (std::size_t i = 0; i < 4; ++i) {
        // The chain is the saved pair twice over, so positions 0 and 2 match the first effect, 1
        // and 3 the second.
        const model::Device& want = source[i % 2];
        EXPECT_EQ(devices[i].typeId, want.typeId);
        EXPECT_EQ(devices[i].name, want.name);
        EXPECT_EQ(devices[i].parameters, want.parameters);
        EXPECT_EQ(devices[i].enabled, want.enabled);
        ids.insert(devices[i].id);
        ids.insert(want.id);
    }
    // Four loaded effects and two originals give six ids. A smaller set would mean that a loaded
    // effect shares its id with another.
    EXPECT_EQ(ids.size(), 6u);
    EXPECT_EQ(undoText(), "Load effect rack");
    EXPECT_EQ(undoSteps(), 2);
}

TEST_F(RackFilesFeatureTest, OnlyKnownEffectsAreTaken) {
    // The one known effect sits between two unknown ones, so skipping must not stop the load. The
    // message names the skipped types in file order.
    const std::string mixed = writeRack(
        "mixed.virrack",
        {rackEffect("vireon.future"), rackEffect("vireon.eq"), rackEffect("vireon.mod.vco")});
    const Result<int> loaded = load_rack_file(editor(), t, mixed, anyPath);
    EXPECT_EQ(loaded.valueOr(-1), 1);
    EXPECT_EQ(chain(t), std::vector<std::string>{"vireon.eq"});
    EXPECT_TRUE(loaded.problem());
    EXPECT_EQ(loaded.message(), "Added 1 effect(s) from " + mixed +
                                    "; skipped 2 this version does not know: vireon.future, "
                                    "vireon.mod.vco.");

    // When no effect is known, the load is refused outright instead of reporting zero added.
    const std::string unknown = writeRack("unknown.virrack", {rackEffect("vireon.future")});
    EXPECT_EQ(load_rack_file(editor(), t, unknown, anyPath).message(),
              "Rack not loaded: none of its effects are known to this version of Vireon "
              "(vireon.future).");
    const std::string empty = writeRack("empty.virrack", {});
    EXPECT_EQ(load_rack_file(editor(), t, empty, anyPath).message(),
              "Rack not loaded: the rack has no effects in it.");
    const Result<int> missing = load_rack_file(editor(), t, folder.file("missing.virrack"), anyPath);
    EXPECT_FALSE(missing.ok());
    EXPECT_TRUE(missing.problem());
    // The same file loaded well above, so the refusal comes from the check alone.
    const Result<int> checked = load_rack_file(
        editor(), t, mixed, [](const std::string&) { return std::string("Not yours."); });
    EXPECT_EQ(checked.message(), "Not yours.");
    // The chain still holds just the effect from the first load. None of the refused loads added a
    // part of its file.
    EXPECT_EQ(chain(t), std::vector<std::string>{"vireon.eq"});

    const Result<int> noTrack = load_rack_file(editor(), "nonsense", mixed, anyPath);
    EXPECT_FALSE(noTrack.ok());
    EXPECT_EQ(noTrack.message(), "") << "silent: the status line keeps its text";
    // The step of the first load. The refused ones left nothing to undo.
    EXPECT_EQ(undoSteps(), 1);
}

} // namespace
} // namespace vireon::app::project
