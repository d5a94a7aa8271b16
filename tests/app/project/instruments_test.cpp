/*
 * Checks which instrument a track may have, how its settings and parameters change, and how a
 * patch file becomes a track's own instrument. The calls under test work through the fixture's
 * editor, so each test can see the track, the undo text and a count of changes; a refused call
 * must leave that count alone. Settings are one JSON object per track, and single parameter values
 * go under its "params" key. Listing parameters, finding one and setting one must agree on which
 * keys exist, and several tests compare them with each other.
 */
#include "app/project/instruments.h"

#include "engine/instruments/factory/builtin_patches.h"
#include "engine/instruments/patch.h"
#include "engine/instruments/patch_file.h"
#include "model/records.h"
#include "services/content/one_shot_library.h"
#include "tests/app/project/feature_fixture.h"
#include "tests/app/project/file_documents.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vireon::app::project {
namespace {

using nlohmann::json;
using testing::FeatureFolder;
using testing::idText;
using testing::kInf;
using testing::kNaN;

// Every path passes.
std::string instrumentsAnyPath(const std::string&) {
    return {};
}

class InstrumentsFeatureTest : public ::testing::Test, protected testing::FeatureFixture {
protected:
    // A Drum Rack plays the ready-made kit's sounds from the samples folder.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(services::write_default_kit_samples(samples(), &error)) << error;
    }

    std::string instrumentOf(const std::string& id) { return trackOf(id).instrumentPatch; }
    // Returns a copy, so a value taken before an edit stays as it was and can be compared with the
    // settings afterwards.
    json configOf(const std::string& id) { return trackOf(id).instrumentConfig.get(); }

    // Only for names that the track accepts and does not have yet: a refusal is recorded as a test
    // failure, and the id is returned even then.
    std::string trackWith(const std::string& instrument) {
        const std::string id = addTrack();
        EXPECT_TRUE(set_track_instrument(editor(), id, instrument).ok()) << instrument;
        return id;
    }

    std::vector<InstrumentParameter> parameters(const std::string& id) {
        return instrument_parameters(trackOf(id), samples());
    }
    std::vector<std::string> parameterKeys(const std::string& id) {
        std::vector<std::string> keys;
        for (const InstrumentParameter& row : parameters(id)) keys.push_back(row.key);
        return keys;
    }
    // The first match is returned by value, since the list it comes from is gone once the loop
    // ends. The tests on duplicate keys work on parameterKeys, because a second row with the same
    // key would go unnoticed here.
    std::optional<InstrumentParameter> parameterRow(const std::string& id, const std::string& key) {
        for (const InstrumentParameter& row : parameters(id))
            if (row.key == key) return row;
        return std::nullopt;
    }
    // The samples folder is needed even to set a number, because a Drum Rack's pads, and so its
    // valid keys, depend on the kit's sounds.
    Result<> setParameter(const std::string& id, const std::string& key, double value) {
        return set_instrument_parameter(editor(), id, key, value, samples());
    }

    std::string writePatch(const std::string& fileName, const engine::Patch& patch) {
        const std::string path = folder.file(fileName);
        std::string error;
        EXPECT_TRUE(engine::save_patch_file(path, patch, &error)) << error;
        return path;
    }
    Result<std::string> loadPatch(const std::string& id, const std::string& path) {
        return load_patch_file_into_track(editor(), id, path, instrumentsAnyPath);
    }

    std::string samples() const { return folder.file("samples"); }

    FeatureFolder folder;
};

TEST_F(InstrumentsFeatureTest, ChoosingAnInstrumentResetsItsSettingsInOneStep) {
    const std::string id = trackWith("Instrument Rack");
    EXPECT_EQ(undoText(), "Set instrument");
    const json rackDefaults = configOf(id);
    ASSERT_TRUE(rackDefaults.contains("layers"));
    // The edit moves the settings away from their defaults. Without it the later checks could not
    // tell "kept" from "reset".
    ASSERT_TRUE(setParameter(id, "racklevel:amount", 1.5).ok());
    const json edited = configOf(id);
    ASSERT_NE(edited, rackDefaults);

    // The same name changes nothing, not even settings that left the defaults.
    EXPECT_FALSE(set_track_instrument(editor(), id, "Instrument Rack").ok());
    EXPECT_EQ(configOf(id), edited);

    // No instrument: one step that undo fully restores.
    EXPECT_TRUE(set_track_instrument(editor(), id, "").ok());
    // Name and settings change in a single step. As two steps, one undo would leave the name and
    // the settings belonging to different instruments.
    EXPECT_EQ(instrumentOf(id), "");
    EXPECT_EQ(configOf(id), json::object());
    EXPECT_EQ(undoText(), "Set instrument");
    history->undo();
    EXPECT_EQ(instrumentOf(id), "Instrument Rack");
    EXPECT_EQ(configOf(id), edited);

    // Away and back again gives the defaults.
    EXPECT_TRUE(set_track_instrument(editor(), id, "Modular Lead").ok());
    EXPECT_EQ(configOf(id), json::object());
    EXPECT_TRUE(set_track_instrument(editor(), id, "Instrument Rack").ok());
    EXPECT_EQ(configOf(id), rackDefaults);
}

TEST_F(InstrumentsFeatureTest, OnlyKnownNamesOnTracksThatPlayNotes) {
    struct Case {
        const char* name;
        bool taken;
    };
    // Names are matched exactly, case included. A custom name needs the prefix "Custom: " with its
    // space, while the rest is free text, so "Custom: x" is taken without such an instrument
    // existing anywhere.
    const Case cases[] = {
        {"Custom: x", true},  {"Sampler", true},   {"Drum Rack", true},     {"Modular Lead", true},
        {"custom: x", false}, {"Custom:x", false}, {"Modular lead", false}, {"sampler", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = addTrack();
        // Taken after the track is added, since adding one is itself a change.
        const int before = changes;
        const Result<> set = set_track_instrument(editor(), id, c.name);
        EXPECT_EQ(set.ok(), c.taken);
        // Even a refusal is silent here: an unknown name gives a false result and no message.
        EXPECT_EQ(set.message(), "");
        EXPECT_EQ(instrumentOf(id), c.taken ? std::string(c.name) : std::string());
        if (c.taken) {
            EXPECT_EQ(undoText(), "Set instrument");
        } else {
            EXPECT_EQ(changes, before);
        }
    }
    const std::string custom = trackWith("Custom: x");
    EXPECT_EQ(configOf(custom), json::object());

    // Audio tracks refuse all three ways of giving them an instrument: by name, by cycling and by
    // settings text. Group tracks do accept one, so the rule is not limited to plain note tracks.
    const std::string audio = addTrack("Audio", model::TrackKind::Audio);
    const int before = changes;
    EXPECT_FALSE(set_track_instrument(editor(), audio, "Modular Lead").ok());
    EXPECT_FALSE(cycle_track_instrument(editor(), audio).ok());
    EXPECT_FALSE(set_track_instrument_config(editor(), audio, R"({"a":1})").ok());
    EXPECT_EQ(instrumentOf(audio), "");
    EXPECT_EQ(changes, before);
    const std::string group = addTrack("GROUP 1", model::TrackKind::Group);
    EXPECT_TRUE(set_track_instrument(editor(), group, "Modular Lead").ok());
    EXPECT_EQ(instrumentOf(group), "Modular Lead");
    EXPECT_FALSE(set_track_instrument(editor(), "nope", "Modular Lead").ok());
}

TEST_F(InstrumentsFeatureTest, CyclingWalksTheBuiltInsAndWrapsThroughNone) {
    const std::vector<engine::Patch>& patches = engine::shared_builtin_patches();
    // The count is pinned on purpose: a changed set of built-ins has to be acknowledged here and
    // in the catalogue test, whose numbers build on it.
    ASSERT_EQ(patches.size(), 289u);
    const std::string id = addTrack();
    EXPECT_TRUE(cycle_track_instrument(editor(), id).ok());
    EXPECT_EQ(instrumentOf(id), "Modular Lead");
    EXPECT_TRUE(cycle_track_instrument(editor(), id).ok());
    EXPECT_EQ(instrumentOf(id), patches[1].name);

    // Cycling goes from the last built-in to no instrument, and from there to the first, so the
    // empty state is one stop on the round.
    ASSERT_TRUE(set_track_instrument(editor(), id, patches.back().name).ok());
    EXPECT_TRUE(cycle_track_instrument(editor(), id).ok());
    EXPECT_EQ(instrumentOf(id), "");
    EXPECT_EQ(undoText(), "Set instrument");

    // These names are not in the built-in list and have no position to go on from, so the walk
    // starts at its first entry.
    for (const char* outside : {"Sampler", "Drum Rack", "Custom: Bell"}) {
        ASSERT_TRUE(set_track_instrument(editor(), id, outside).ok());
        EXPECT_TRUE(cycle_track_instrument(editor(), id).ok());
        EXPECT_EQ(instrumentOf(id), "Modular Lead") << outside;
    }
    EXPECT_FALSE(cycle_track_instrument(editor(), "nope").ok());
}

TEST_F(InstrumentsFeatureTest, SettingsTextThatIsNoObjectKeepsTheSettings) {
    const std::string id = trackWith("Custom: Bell");
    // The text need not describe a playable instrument: this one has no nodes and is stored all
    // the same. The requirement is a JSON object.
    const json graph = {{"zano", {{"format", "vireon-patch"}, {"name", "Bell"}}}};
    EXPECT_TRUE(set_track_instrument_config(editor(), id, graph.dump()).ok());
    EXPECT_EQ(configOf(id), graph);
    EXPECT_EQ(undoText(), "Set instrument settings");

    const int before = changes;
    // Valid JSON of another type is refused just like broken text, and so are comments, which JSON
    // does not have. Each refusal must keep the earlier settings instead of clearing them.
    for (const char* text : {"[1, 2]", "3", "\"zano\"", "null", "not json", "{\"a\":", "",
                             "{\"a\": 1 /* no comments */}"}) {
        EXPECT_FALSE(set_track_instrument_config(editor(), id, text).ok()) << text;
        EXPECT_EQ(configOf(id), graph) << text;
    }
    // The same object again is no step either.
    EXPECT_FALSE(set_track_instrument_config(editor(), id, graph.dump(2)).ok());
    EXPECT_EQ(changes, before);

    // Any object is stored as it is, the name left alone.
    EXPECT_TRUE(set_track_instrument_config(editor(), id, R"({"anything": [1, "two"]})").ok());
    EXPECT_EQ(configOf(id), json({{"anything", {1, "two"}}}));
    EXPECT_EQ(instrumentOf(id), "Custom: Bell");
}

TEST_F(InstrumentsFeatureTest, TheCatalogueListsEveryInstrumentOnce) {
    const std::vector<CatalogueInstrument> rows = instrument_catalogue();
    // The 289 built-ins come first, in their own order, followed by Sampler and Drum Rack at
    // positions 289 and 290.
    ASSERT_EQ(rows.size(), 291u);
    const std::vector<engine::Patch>& patches = engine::shared_builtin_patches();
    std::size_t presets = 0;
    for (std::size_t i = 0; i < patches.size(); ++i) {
        ASSERT_EQ(rows[i].name, patches[i].name);
        EXPECT_EQ(rows[i].category, patches[i].category);
        // Stops the test before front() is called on an empty list, which would be undefined. Each
        // instrument needs at least the "Default" entry.
        ASSERT_FALSE(rows[i].presets.empty()) << patches[i].name;
        EXPECT_EQ(rows[i].presets.front().name, "Default");
        presets += rows[i].presets.size();
    }
    // The sum covers the built-ins only; the last two rows add one preset each and are checked
    // below.
    EXPECT_EQ(presets, 804u);
    for (std::size_t i : {289u, 290u}) {
        EXPECT_EQ(rows[i].name, i == 289 ? "Sampler" : "Drum Rack");
        EXPECT_EQ(rows[i].category, i == 289 ? "sampler" : "drums");
        ASSERT_EQ(rows[i].presets.size(), 1u);
        EXPECT_EQ(rows[i].presets.front().name, "Default");
        EXPECT_EQ(rows[i].presets.front().tags, std::vector<std::string>{"default"});
    }
}

TEST_F(InstrumentsFeatureTest, RacksListTheirLevelAndOneGainPerLayer) {
    const std::string rack = trackWith("Instrument Rack");
    const std::vector<std::string> keys = parameterKeys(rack);
    std::vector<std::string> gains;
    // The other keys belong to parameters inside the layers, so the list is narrowed to the gains.
    // The filtered order matters too: the layers come first, then the level of the whole rack.
    for (const std::string& key : keys)
        if (key.starts_with("racklevel") || key.starts_with("layer")) gains.push_back(key);
    EXPECT_EQ(gains,
              (std::vector<std::string>{"layer0:amount", "layer1:amount", "racklevel:amount"}));
    // A set drops repeats, so equal sizes mean that no key occurs twice. A duplicate would make it
    // unclear which row a set value belongs to.
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), keys.size());

    const std::optional<InstrumentParameter> level = parameterRow(rack, "racklevel:amount");
    ASSERT_TRUE(level);
    EXPECT_EQ(level->name, "Rack level Amount");
    EXPECT_EQ(level->min, 0.0);
    EXPECT_EQ(level->max, 2.0);
    EXPECT_EQ(level->defaultValue, 1.0);
    ASSERT_TRUE(parameterRow(rack, "layer1:amount"));
    // The label uses the same zero-based number as the key, so "layer1" is the second layer and is
    // still called "Layer 1".
    EXPECT_EQ(parameterRow(rack, "layer1:amount")->name, "Layer 1 Amount");

    // A plain synth: bare keys only, each once.
    const std::string lead = trackWith("Modular Lead");
    const std::vector<std::string> leadKeys = parameterKeys(lead);
    ASSERT_FALSE(leadKeys.empty());
    // A colon separates a part of a rack from the parameter in it. A plain synth has no such
    // parts, so a colon in its keys would point to a part that does not exist.
    for (const std::string& key : leadKeys) EXPECT_EQ(key.find(':'), std::string::npos) << key;
    EXPECT_EQ(std::set<std::string>(leadKeys.begin(), leadKeys.end()).size(), leadKeys.size());

    // A Drum Rack gives each pad its own keys.
    const std::string drums = trackWith("Drum Rack");
    ASSERT_TRUE(parameterRow(drums, "pad36:gain"));
    EXPECT_EQ(parameterRow(drums, "pad36:gain")->name, "Pad 36 Gain");
    EXPECT_TRUE(parameterRow(drums, "pad38:gain"));

    // A MIDI track without an instrument and an audio track both give an empty list, not an error.
    for (const std::string& id : {addTrack(), addTrack("Audio", model::TrackKind::Audio)})
        EXPECT_TRUE(parameters(id).empty());
}

TEST_F(InstrumentsFeatureTest, FoundParametersMatchTheListedOnes) {
    for (const char* instrument : {"Modular Lead", "Drum Rack", "Instrument Rack"}) {
        SCOPED_TRACE(instrument);
        const std::string id = trackWith(instrument);
        for (const InstrumentParameter& row : parameters(id)) {
            // Listing and finding are separate calls that must describe a parameter alike, or a
            // control built from the list would work with another range than the one used when
            // setting it. The default is only required to lie within the range.
            const std::optional<InstrumentParameter> found =
                find_instrument_parameter(trackOf(id), row.key, samples());
            ASSERT_TRUE(found) << row.key;
            EXPECT_EQ(found->name, row.name);
            EXPECT_EQ(found->unit, row.unit);
            EXPECT_EQ(found->min, row.min);
            EXPECT_EQ(found->max, row.max);
            EXPECT_EQ(found->kind, row.kind);
            EXPECT_GE(found->defaultValue, row.min) << row.key;
            EXPECT_LE(found->defaultValue, row.max) << row.key;
        }
    }
    EXPECT_FALSE(find_instrument_parameter(trackOf(addTrack()), "cutoff_hz", samples()));
}

TEST_F(InstrumentsFeatureTest, ParametersSayWhichArePlotted) {
    const std::vector<std::string> keys = parameterKeys(trackWith("Modular Lead"));
    ASSERT_GE(keys.size(), 2u);
    // The track is built by hand so that it can hold automation lanes. The keys still come from a
    // real listing, which keeps the test free of assumptions about the synth's parameters.
    model::Track lead;
    lead.id = model::generate_uuid();
    lead.instrumentPatch = "Modular Lead";
    model::AutomationLane plotted;
    plotted.kind = model::AutomationTargetKind::Instrument;
    plotted.key = keys[0];
    plotted.points.push_back({1.0, 0.5, {}});
    lead.automation.push_back(plotted);
    // The copy keeps the same target kind, so the two lanes differ in key and points alone. A lane
    // without points plots nothing and must not mark its parameter as automated.
    model::AutomationLane emptyLane = plotted;
    emptyLane.points.clear();
    emptyLane.key = keys[1];
    lead.automation.push_back(emptyLane);
    // This replaces the whole track list, so the track that supplied the keys is gone and the new
    // one is looked up by its own id.
    rewrite([&](model::Project& song) { song.tracks = {lead}; });

    const std::string id = idText(lead.id);
    EXPECT_TRUE(parameterRow(id, keys[0])->automated);
    EXPECT_FALSE(parameterRow(id, keys[1])->automated);
}

TEST_F(InstrumentsFeatureTest, KeysThatNameNothingChangeNothing) {
    const std::string drums = trackWith("Drum Rack");
    const std::string rack = trackWith("Instrument Rack");
    struct Case {
        const std::string* track;
        const char* key;
    };
    // Each key fails in one place: a pad beyond 127 or below 0, a part number that is no number,
    // an unknown parameter, the wrong case, a missing parameter name, a layer the rack does not
    // have, or an unknown part.
    const Case refusedKeys[] = {
        {&drums, "pad128:gain"}, {&drums, "pad-1:gain"},    {&drums, "padx:gain"},
        {&drums, "pad36:nope"},  {&rack, "layer-1:amount"}, {&rack, "RACKLEVEL:amount"},
        {&rack, "racklevel"},    {&rack, "layer7:amount"},  {&rack, "level:amount"},
        {&rack, "cutoff_hz:x"},
    };
    const int before = changes;
    for (const Case& c : refusedKeys) {
        EXPECT_FALSE(setParameter(*c.track, c.key, 0.5).ok()) << c.key;
        EXPECT_FALSE(find_instrument_parameter(trackOf(*c.track), c.key, samples())) << c.key;
    }
    EXPECT_EQ(changes, before);

    struct Stored {
        const std::string* track;
        const char* key;
        double value;
        double stored;
    };
    // Values outside a range are clamped, not refused: a gain of 5 becomes 2 and an amount of -1
    // becomes 0. The value is stored under the key as it was given, including the zero in
    // "layer01".
    const Stored stored[] = {
        {&drums, "pad36:gain", 5.0, 2.0},
        {&rack, "racklevel:amount", 3.0, 2.0},
        {&rack, "layer01:amount", -1.0, 0.0},
        {&rack, "layer1:amount", 0.25, 0.25},
    };
    for (const Stored& s : stored) {
        EXPECT_TRUE(setParameter(*s.track, s.key, s.value).ok()) << s.key;
        EXPECT_EQ(configOf(*s.track)["params"][s.key], s.stored) << s.key;
    }
    EXPECT_EQ(undoText(), "Set instrument settings");
}

// "voice" says which voice copy answers a note; the playable patch sets it on
// every copy, so it is neither offered nor taken.
TEST_F(InstrumentsFeatureTest, VoiceRoutingIsNeitherOfferedNorTaken) {
    for (const char* instrument : {"Modular Lead", "Sampler", "Drum Rack", "Instrument Rack"}) {
        SCOPED_TRACE(instrument);
        const std::string id = trackWith(instrument);
        const std::vector<std::string> keys = parameterKeys(id);
        // Without this check an empty list would pass the loop below and prove nothing.
        ASSERT_FALSE(keys.empty());
        for (const std::string& key : keys)
            EXPECT_FALSE(key == "voice" || key.ends_with(":voice")) << key;
        const int before = changes;
        // The key is tried bare and behind a pad or a layer, on each instrument, because a filter
        // on the bare name alone would let the prefixed ones through.
        for (const char* key : {"voice", "pad36:voice", "layer0:voice"}) {
            EXPECT_FALSE(setParameter(id, key, -1.0).ok()) << key;
            EXPECT_FALSE(find_instrument_parameter(trackOf(id), key, samples())) << key;
        }
        EXPECT_EQ(changes, before);
    }
}

TEST_F(InstrumentsFeatureTest, ParameterValuesAreClampedAndNonFiniteRefused) {
    const std::string id = trackWith("Modular Lead");
    const InstrumentParameter row = parameters(id).front();

    // Clamping makes the test independent of the parameter's actual range: 1000 above the maximum
    // must store the maximum, and 1000 below the minimum the minimum.
    EXPECT_TRUE(setParameter(id, row.key, row.max + 1000.0).ok());
    EXPECT_EQ(configOf(id)["params"][row.key], row.max);
    EXPECT_TRUE(setParameter(id, row.key, row.min - 1000.0).ok());
    EXPECT_EQ(configOf(id)["params"][row.key], row.min);

    const int before = changes;
    EXPECT_FALSE(setParameter(id, row.key, row.min).ok()); // the stored value: no step
    // NaN compares false with both limits and so would pass through a plain clamp, and JSON has no
    // number for it. Infinity could be clamped, but is refused along with it.
    for (double bad : {kNaN, kInf, -kInf}) EXPECT_FALSE(setParameter(id, row.key, bad).ok());
    EXPECT_EQ(changes, before);
    EXPECT_EQ(configOf(id)["params"][row.key], row.min);

    // No instrument, an audio track, a missing track.
    for (const std::string& other :
         {addTrack(), addTrack("Audio", model::TrackKind::Audio), std::string("x")}) {
        // Taken inside the loop, after the list above has added its two tracks, so those additions
        // do not count as changes made by the call.
        const int first = changes;
        EXPECT_FALSE(setParameter(other, row.key, 0.5).ok());
        EXPECT_EQ(changes, first);
    }
}

TEST_F(InstrumentsFeatureTest, PatchFilesBecomeCustomInstruments) {
    engine::Patch patch = engine::shared_builtin_patches().front();
    // Without a name of its own the patch takes the file's, less the last extension:
    // "my.lead.virpatch" gives "my.lead".
    patch.name.clear();
    const std::string path = writePatch("my.lead.virpatch", patch);
    const std::string id = addTrack();

    // The spaces around the path are cut off before use, as they easily come along when a path is
    // pasted.
    const Result<std::string> loaded = loadPatch(id, "  " + path + "  ");
    ASSERT_TRUE(loaded.ok()) << loaded.message();
    const std::string sentence =
        "Loaded “my.lead” onto the track — it plays it as a custom instrument.";
    EXPECT_EQ(loaded.value(), sentence);
    EXPECT_EQ(loaded.message(), sentence);
    EXPECT_FALSE(loaded.problem());
    EXPECT_EQ(instrumentOf(id), "Custom: my.lead");
    EXPECT_EQ(undoText(), "Set custom instrument from a patch");
    const json config = configOf(id);
    // The settings hold the converted instrument and nothing else, so the project no longer needs
    // the patch file. The name has to reach the panel as well as the track.
    ASSERT_EQ(config.size(), 1u);
    ASSERT_TRUE(config.contains("zano"));
    ASSERT_TRUE(config["zano"].contains("nodes"));
    EXPECT_EQ(config["zano"]["nodes"].size(), patch.nodes.size());
    EXPECT_EQ(config["zano"]["ui"].value("panel_name", ""), "my.lead") << config["zano"].dump();

    // The second load is no step, yet says it loaded.
    const int before = changes;
    // Unlike choosing the same instrument by name, loading the same file again succeeds. The user
    // asked for a load and gets the usual answer, while the undo history stays as it was.
    EXPECT_EQ(loadPatch(id, path).valueOr(""), sentence);
    EXPECT_EQ(changes, before);

    // The patch's own name wins over the file's.
    patch.name = "Bright Lead";
    EXPECT_EQ(loadPatch(id, writePatch("other.virpatch", patch)).valueOr(""),
              "Loaded “Bright Lead” onto the track — it plays it as a custom instrument.");
    EXPECT_EQ(instrumentOf(id), "Custom: Bright Lead");

    // The same through the door that takes a loaded patch.
    const std::string other = addTrack();
    // The last argument is the name to fall back on, and it goes unused because this patch has its
    // own.
    EXPECT_TRUE(apply_patch_file(editor(), other, patch, "ignored").ok());
    EXPECT_EQ(instrumentOf(other), "Custom: Bright Lead");
    EXPECT_EQ(apply_patch_file(editor(), "nope", patch, "x").message(), "That track is gone.");
}

TEST_F(InstrumentsFeatureTest, PatchFilesAreRefusedWithTheirReason) {
    const std::string id = trackWith("Modular Lead");
    const std::string sfz = folder.file("piano.sfz");
    ASSERT_TRUE(testing::writeFileBytes(sfz, "<region> sample=piano.wav\n"));
    // A patch without nodes can be saved and read back, which makes it fit for reaching the last
    // check, whether the patch can play.
    engine::Patch silent;
    silent.name = "Silent";
    const std::string unplayable = writePatch("silent.virpatch", silent);
    const std::string missing = folder.file("gone.virpatch");

    struct Case {
        std::string track;
        std::string path;
        std::string startsWith;
    };
    // The cases follow the order of the checks: track, empty path, missing file, unreadable file,
    // unplayable patch. The first two use a file that would fail later, so an answer about the
    // track shows that the track is judged first.
    const Case cases[] = {
        {addTrack("Audio", model::TrackKind::Audio), unplayable,
         "Pick a MIDI track to load the patch onto."},
        {"nope", unplayable, "Pick a MIDI track to load the patch onto."},
        {id, "   ", "Type the full path of a patch file (.virpatch, .sfz or .zano)"},
        {id, " " + missing + " ", "There is no file at “" + missing + "”."},
        {id, sfz, "Could not read piano.sfz: "},
        {id, unplayable, "That patch can't play yet: "},
    };
    // Taken after the table, because building it adds the audio track. From here on no refused
    // load may change the document.
    const int before = changes;
    for (const Case& c : cases) {
        const Result<std::string> answer = loadPatch(c.track, c.path);
        EXPECT_FALSE(answer.ok());
        EXPECT_TRUE(answer.message().starts_with(c.startsWith)) << answer.message();
        EXPECT_TRUE(answer.problem());
    }
    // The path check speaks before the file is looked at, on the trimmed path.
    std::string checked;
    const Result<std::string> refusedPath =
        load_patch_file_into_track(editor(), id, " " + missing + " ", [&](const std::string& p) {
            checked = p;
            return std::string("not there");
        });
    // The file does not exist, so without the path check the answer would be "There is no file
    // at". The callback's own text shows that it came first.
    EXPECT_EQ(refusedPath.message(), "not there");
    EXPECT_EQ(checked, missing);
    EXPECT_EQ(changes, before);
    // A refused load leaves the earlier instrument in place; the track is not emptied before the
    // new patch has passed its checks.
    EXPECT_EQ(instrumentOf(id), "Modular Lead");
}

} // namespace
} // namespace vireon::app::project
