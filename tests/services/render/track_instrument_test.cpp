/*
 * Turns an instrument name and a JSON config into an engine patch and compares the result with
 * factory patches, expected knob values and exact message texts. Most tests call build(), which
 * gathers the success flag, patch, warnings and error of build_track_instrument in one Built, and
 * then find nodes by label or knob name. Tests that need sounds write WAV files into a temporary
 * folder first and pass its path, because names in the config are looked up there during the
 * build. The later tests cover name checks, number reading and the resolving of knob keys to a
 * module id and knob index, partly against patches built the same way.
 */
#include "services/render/track_instrument.h"

#include "engine/instruments/factory/builtin_patches.h"
#include "engine/instruments/factory/presets/patch_preset.h"
#include "engine/instruments/graph_document.h"
#include "services/render/automation.h"
#include "tests/core/temp_folder.h"
#include "tests/engine/instruments/factory/factory_test_support.h"
#include "tests/engine/instruments/wav_fixture.h"
#include "tests/support/memory_limit.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace vireon::services {
namespace {

using core::testing::TempFolder;
using engine::factory::test::find_module;
using engine::factory::test::knob;
using engine::factory::test::same_patch;
using engine::testing::write_test_wav;
using nlohmann::json;

// Searches by exact name and returns a reference into the shared list, so tests that change a
// factory patch copy it first.
const engine::Patch& factory(const std::string& name) {
    for (const engine::Patch& patch : engine::shared_builtin_patches())
        if (patch.name == name) return patch;
    // Throwing makes a misspelled name fail the calling test with a readable reason, where a
    // default patch could let a comparison pass by accident.
    throw std::runtime_error("no factory patch " + name);
}

// Everything one build produces. When ok is false, patch still holds what build() put there
// beforehand.
struct Built {
    bool ok = false;
    engine::Patch patch;
    std::vector<std::string> warnings;
    std::string error;
};

// Names the output patch "untouched" before the call, so a test can see that a failed build did
// not write to it. An empty folder means there is no samples folder: sound names then cannot be
// resolved and end up as warnings.
Built build(const std::string& name, const json& config, const std::filesystem::path& folder = {}) {
    Built b;
    b.patch.name = "untouched";
    b.ok = build_track_instrument(name, config, folder, b.patch, &b.warnings, &b.error);
    return b;
}

// Keeps node order, so callers check the order of the pads as well as their notes. The space in
// the prefix is part of the match, and the "Empty" node of a rack without usable pads is not
// counted.
std::vector<int> pad_notes(const engine::Patch& patch) {
    std::vector<int> notes;
    for (const engine::NodeSpec& node : patch.nodes)
        if (node.label.starts_with("Pad "))
            notes.push_back(static_cast<int>(node.knobs.at("note")));
    return notes;
}

// A config of the wrong shape does not fail a built-in kind: null, an array or a bare number for
// the Sampler, or text where pads belong, gives the defaults without a warning. The name decides
// success, and its case matters: "Sampler" builds and "sampler" does not. A custom instrument also
// needs a graph object, so text under "zano" fails.
TEST(TrackInstrument, KindsInOrder) {
    const engine::Patch& lead = factory("Modular Lead");
    const struct {
        const char* name;
        json config;
        const char* category; // of the built patch; nullptr: the build fails
        const char* patchName;
    } cases[] = {
        {"Sampler", json(), "sampler", "Sampler"},
        {"Sampler", json::array({1, 2}), "sampler", "Sampler"},
        {"Sampler", json(3.5), "sampler", "Sampler"},
        {"Drum Rack", json::object(), "drums", "Drum Rack"},
        {"Drum Rack", {{"pads", "none"}}, "drums", "Drum Rack"},
        {"Instrument Rack", json::object(), "rack", "Instrument Rack"},
        {"Instrument Rack", {{"layers", json::array()}}, "rack", "Instrument Rack"},
        {"Modular Lead", json(), lead.category.c_str(), "Modular Lead"},
        {"Modular Lead", {{"params", "x"}}, lead.category.c_str(), "Modular Lead"},
        {"Custom: ", {{"zano", "text"}}, nullptr, nullptr},
        {"Custom: Mine", json::object(), nullptr, nullptr},
        {"", json::object(), nullptr, nullptr},
        {"sampler", json::object(), nullptr, nullptr},
        {"No Such Thing", json::object(), nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const Built b = build(c.name, c.config);
        EXPECT_EQ(b.ok, c.category != nullptr) << c.name << " " << c.config;
        EXPECT_TRUE(b.warnings.empty()) << c.name;
        if (!c.category) {
            EXPECT_EQ(b.patch.name, "untouched");
            // A failing row has null strings, and comparing a std::string with a null pointer is
            // undefined, so the checks below must be skipped.
            continue;
        }
        EXPECT_EQ(b.patch.category, c.category) << c.name;
        EXPECT_EQ(b.patch.name, c.patchName) << c.name;
    }
    // Category and name could match while modules or knobs differ, so these two compare whole
    // patches. A null config leaves the factory lead unchanged, and a rack without layers is the
    // factory rack.
    EXPECT_TRUE(same_patch(build("Modular Lead", json()).patch, lead));
    EXPECT_TRUE(
        same_patch(build("Instrument Rack", json::object()).patch, factory("Instrument Rack")));
}

// The custom prefix includes its trailing space. "Custom: " therefore counts as a custom
// instrument whose graph is absent, while "Custom:" falls through to the unknown instrument
// message.
TEST(TrackInstrument, FailureTexts) {
    const struct {
        const char* name;
        json config;
        const char* error;
    } cases[] = {
        {"Custom: ", {{"zano", "text"}}, "custom instrument \"Custom: \" has no embedded graph"},
        {"Custom: Mine", json::array(), "custom instrument \"Custom: Mine\" has no embedded graph"},
        {"", json::object(), "unknown instrument \"\""},
        {"Custom:", json::object(), "unknown instrument \"Custom:\""},
    };
    for (const auto& c : cases) EXPECT_EQ(build(c.name, c.config).error, c.error);
    engine::Patch patch;
    EXPECT_FALSE(build_track_instrument("", json::object(), {}, patch)); // no error text asked
}

// What a track's row says of its instrument: the reason a mix would play it
// silent, and nothing for the kinds that build without their sounds.
TEST(TrackInstrument, ProblemOfAnInstrumentThatCannotBeBuilt) {
    const struct {
        const char* name;
        json config;
        const char* problem;
    } cases[] = {
        {"Custom: Gone", json::object(), "unknown instrument patch \"Custom: Gone\""},
        {"Nowhere", json::object(), "unknown instrument patch \"Nowhere\""},
        {"Modular Lead", json::object(), ""},
        {"Sampler", {{"sample", "missing.wav"}}, ""},
        {"Drum Rack", json::object(), ""},
    };
    // An empty string means there is no problem. The sampler row names a file that cannot be found
    // and still expects "", since an unusable sound is a warning of the build and not a failure.
    for (const auto& c : cases) EXPECT_EQ(instrument_problem(c.name, c.config), c.problem) << c.name;
    // A variant is found through its preset, a custom graph by building it.
    ASSERT_FALSE(engine::builtin_presets().empty());
    EXPECT_EQ(instrument_problem(engine::builtin_presets().front().name, json::object()), "");
    // The wording differs from the build error for the same input, which speaks of an absent
    // embedded graph. Both texts are compared exactly, so changing one does not cover the other.
    EXPECT_EQ(instrument_problem("Custom: Mine", {{"zano", "text"}}),
              "unknown instrument patch \"Custom: Mine\"");
}

// Values are taken by JSON type without conversion: the text "72" leaves root_note at 60, and the
// number 1 leaves loop at 0, while true gives 1. Numbers are not clamped to a range here: an end
// of 1.5 arrives as 1.5.
TEST(TrackInstrument, SamplerKnobs) {
    const struct {
        json config;
        const char* knob;
        double value;
    } cases[] = {
        {json(), "root_note", 60.0},
        {{{"root_note", "72"}}, "root_note", 60.0},
        {{{"root_note", 48}}, "root_note", 48.0},
        {{{"loop", 1}}, "loop", 0.0},
        {{{"loop", true}}, "loop", 1.0},
        {{{"gain", 0.5}}, "gain", 0.5},
        {json(), "attack_ms", 2.0},
        {json(), "release_ms", 80.0},
        {{{"end", 1.5}}, "end", 1.5},
    };
    for (const auto& c : cases) {
        const Built b = build("Sampler", c.config);
        ASSERT_EQ(b.patch.nodes.size(), 1u);
        const engine::NodeSpec& sampler = b.patch.nodes[0];
        // The count stays at eight whatever the config holds, so keys that are left out still
        // appear as knobs with their default values.
        EXPECT_EQ(sampler.knobs.size(), 8u);
        EXPECT_EQ(knob(sampler, c.knob), c.value) << c.config;
        EXPECT_FALSE(sampler.sample);
    }
}

TEST(TrackInstrument, SamplerLoadsItsSound) {
    TempFolder folder;
    write_test_wav(folder / "Pluck.wav", 500);
    Built b = build("Sampler", {{"sample", "Pluck.wav"}}, folder.path());
    ASSERT_TRUE(b.ok);
    ASSERT_TRUE(b.patch.nodes[0].sample);
    EXPECT_EQ(b.patch.nodes[0].sample->frames, 500);
    // The same config without a folder: the name alone cannot be resolved, which gives exactly one
    // warning stating that reason.
    b = build("Sampler", {{"sample", "Pluck.wav"}});
    EXPECT_EQ(b.warnings,
              std::vector<std::string>{"the Sampler: the sound file \"Pluck.wav\" "
                                       "could not be used (no samples folder); skipped"});
}

TEST(TrackInstrument, DrumRackPads) {
    TempFolder folder;
    write_test_wav(folder / "Kick.wav", 400);
    write_test_wav(folder / "Snare.wav", 400);
    // Five entries, two usable pads. Note 36 loads, the string is skipped silently, 38.7 is cut to
    // 38, 200 lies outside the MIDI range and is dropped silently, and 40 is valid but its file
    // does not exist. That leaves pads 36 and 38 and a single warning, for pad 40.
    const json config = {{"pads",
                          {{{"note", 36}, {"sample", "Kick.wav"}},
                           "not an object",
                           {{"note", 38.7}, {"sample", "Snare.wav"}, {"choke", 2}},
                           {{"note", 200}, {"sample", "Kick.wav"}},
                           {{"note", 40}, {"sample", "Gone.wav"}}}}};
    const Built b = build("Drum Rack", config, folder.path());
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(pad_notes(b.patch), (std::vector<int>{36, 38}));
    EXPECT_EQ(knob(*find_module(b.patch, "Pad 38"), "choke"), 2.0);
    ASSERT_EQ(b.warnings.size(), 1u);
    EXPECT_TRUE(b.warnings[0].starts_with("pad 40: the sound file \"Gone.wav\"")) << b.warnings[0];

    // Every pad failing still builds, with a silent stand-in.
    const Built none = build("Drum Rack", config);
    ASSERT_TRUE(none.ok);
    EXPECT_TRUE(pad_notes(none.patch).empty());
    EXPECT_NE(find_module(none.patch, "Empty"), nullptr);
    EXPECT_EQ(none.warnings.size(), 4u);
    engine::Patch quiet;
    // The warnings pointer may be null: the build succeeds just the same and the messages are
    // dropped.
    EXPECT_TRUE(build_track_instrument("Drum Rack", config, {}, quiet)); // no list: nothing said
}

// 400 pads naming one sound decode it once: every pad plays the same data,
// and memory stays near one decoded copy (400 copies took 1.84 GB).
TEST(TrackInstrument, ASoundNamedByManyPadsIsDecodedOnce) {
    TempFolder folder;
    write_test_wav(folder / "Loop.wav", 1000000); // 2 MB; 4 MB decoded
    json pads = json::array();
    // The modulo keeps notes within 0 to 127, as pads outside that range are dropped. Notes
    // therefore repeat: 400 pads cover the range three times (384) and then 0 to 15 once more.
    for (int i = 0; i < 400; ++i) pads.push_back({{"note", i % 128}, {"sample", "Loop.wav"}});
    const json config = {{"pads", pads}};
    // 512 MiB holds one decoded copy of about 4 MB many times over but not 400 of them, which need
    // about 1.6 GB. The lambda reports through its return value: 2 for a failed build, 3 for a
    // second copy of the sound, 4 for a patch without any sound, 0 for success.
    const auto run = test_support::run_with_memory_limit(std::uint64_t{512} << 20, [&] {
        engine::Patch patch;
        std::vector<std::string> warnings;
        if (!build_track_instrument("Drum Rack", config, folder.path(), patch, &warnings, nullptr))
            return 2;
        const engine::AudioData* first = nullptr;
        for (const auto& node : patch.nodes) {
            if (!node.sample) continue;
            if (!first) first = node.sample.get();
            // Compares addresses, not contents, because a second decode of the same file would
            // hold equal samples and go unnoticed.
            if (node.sample.get() != first) return 3;
        }
        // Without this check a patch in which no node has a sample would pass, since the loop
        // would have found nothing to compare.
        return first ? 0 : 4;
    });
    EXPECT_TRUE(run.result.exited) << "signal " << run.result.signal;
    EXPECT_EQ(run.result.code, 0);
}

// The level is clamped to 0 to 2 and defaults to 1: 5 becomes 2, -1 becomes 0. Layer numbers count
// the layers placed, not positions in the config. In the third case an empty name, a drum rack and
// a string come first, so the pad at position 3 becomes "Layer 0 gain". Of those skipped entries,
// the drum rack alone causes a warning.
TEST(TrackInstrument, InstrumentRackLayersAndLevel) {
    const struct {
        json config;
        std::vector<std::string> layers; // labels of the gain stages placed
        std::optional<double> level;     // the "Rack level" amount
        std::vector<std::string> warnings;
    } cases[] = {
        {{{"layers", {{{"instrument", "Modular Lead"}, {"gain", 0.8}}}}, {"level", 5}},
         {"Layer 0 gain"},
         2.0,
         {}},
        {{{"layers", {{{"instrument", "Modular Lead"}}}}, {"level", -1}},
         {"Layer 0 gain"},
         0.0,
         {}},
        {{{"layers",
           {{{"instrument", ""}},
            {{"instrument", "Drum Rack"}},
            "x",
            {{"instrument", "Modular Pad"}, {"gain", 0.55}}}}},
         {"Layer 0 gain"},
         1.0,
         {"rack layer \"Drum Rack\" is not a built-in instrument and was skipped"}},
        {default_instrument_config("Instrument Rack"), {"Layer 0 gain", "Layer 1 gain"}, 1.0, {}},
    };
    for (const auto& c : cases) {
        const Built b = build("Instrument Rack", c.config);
        ASSERT_TRUE(b.ok);
        EXPECT_EQ(b.warnings, c.warnings);
        std::vector<std::string> layers;
        for (const engine::NodeSpec& node : b.patch.nodes)
            if (node.label.starts_with("Layer ")) layers.push_back(node.label);
        // Comparing the full list also shows that no other node of a layer has a label beginning
        // with "Layer ", which the prefix search relies on.
        EXPECT_EQ(layers, c.layers) << c.config;
        const engine::NodeSpec* rack = find_module(b.patch, "Rack level");
        ASSERT_NE(rack, nullptr);
        EXPECT_EQ(knob(*rack, "amount"), c.level) << c.config;
    }
    const Built gains = build("Instrument Rack", default_instrument_config("Instrument Rack"));
    // The gain of a layer ends up as the "amount" knob of its gain stage, here 0.55 from the
    // second default layer.
    EXPECT_EQ(knob(*find_module(gains.patch, "Layer 1 gain"), "amount"), 0.55);
}

// Three params with three outcomes: cutoff_hz is applied, the unknown name is skipped with a
// warning, and shape is ignored silently because its value is text.
TEST(TrackInstrument, FactoryParams) {
    const json config = {{"params", {{"cutoff_hz", 2500}, {"no_such_knob", 1.0}, {"shape", "x"}}}};
    const Built b = build("Modular Lead", config);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.warnings, std::vector<std::string>{
                              "this instrument has no knob called \"no_such_knob\"; skipped"});
    const engine::Patch& lead = factory("Modular Lead");
    ASSERT_EQ(b.patch.nodes.size(), lead.nodes.size());
    bool seen = false;
    for (std::size_t i = 0; i < lead.nodes.size(); ++i) {
        // True once, at the first filter. That node must read 2500, and the others must read the
        // same as in the factory patch, so a param that spread to a later filter would fail here.
        const bool first = !seen && lead.nodes[i].device == "vireon.mod.vcf";
        seen = seen || first;
        EXPECT_EQ(knob(b.patch.nodes[i], "cutoff_hz"),
                  first ? std::optional<double>(2500.0) : knob(lead.nodes[i], "cutoff_hz"));
    }
    // If the factory patch had no filter, the loop would compare unchanged nodes and pass without
    // testing the param.
    EXPECT_TRUE(seen);
}

TEST(TrackInstrument, CustomInstrumentFromEmbeddedGraph) {
    engine::GraphDocument document;
    document.patch = factory("Modular Lead");
    document.patch.name = "Mine";
    // The graph is written to text and parsed again because the config embeds it as a JSON object;
    // a string under "zano" is refused. Equal cables show that the connections survive this round
    // trip.
    const json zano = json::parse(engine::write_graph_document_json(document));
    const Built b = build("Custom: Mine", {{"zano", zano}});
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_EQ(b.patch.name, "Mine");
    EXPECT_EQ(b.patch.nodes.size(), document.patch.nodes.size());
    EXPECT_EQ(b.patch.cables, document.patch.cables);
}

// These defaults are compared by exact value and order, so a change to the starting kit, sampler
// or rack must be made here too.
TEST(TrackInstrument, DefaultConfigurations) {
    const json pads = default_instrument_config("Drum Rack").at("pads");
    std::vector<int> notes;
    std::vector<int> choked;
    for (const json& pad : pads) {
        notes.push_back(pad.at("note").get<int>());
        // Checked separately because get<int>() would also accept 36.0 and hide a note stored as a
        // floating-point number.
        EXPECT_TRUE(pad.at("note").is_number_integer());
        if (pad.contains("choke")) choked.push_back(pad.at("note").get<int>());
        EXPECT_EQ(pad.at("gain"), 1.0);
    }
    EXPECT_EQ(notes,
              (std::vector<int>{36, 38, 39, 40, 41, 47, 45, 42, 46, 51, 49, 56, 82, 54, 75, 80}));
    // In General MIDI these are the closed and the open hi-hat; sharing a choke group lets one cut
    // off the other.
    EXPECT_EQ(choked, (std::vector<int>{42, 46}));
    EXPECT_EQ(pads[0].at("sample"), "Kick.wav");
    EXPECT_EQ(pads[15].at("sample"), "Mute Triangle.wav");
    EXPECT_EQ(pads[8].at("release_ms"), 260.0);

    const json sampler = default_instrument_config("Sampler");
    EXPECT_EQ(sampler.size(), 9u);
    EXPECT_TRUE(sampler.at("root_note").is_number_integer());
    EXPECT_EQ(sampler.at("loop"), false);
    // Comparing dumped text is stable because nlohmann::json sorts object keys, which puts "gain"
    // before "instrument".
    EXPECT_EQ(default_instrument_config("Instrument Rack").dump(),
              R"({"layers":[{"gain":0.8,"instrument":"Modular Lead"},)"
              R"({"gain":0.55,"instrument":"Modular Pad"}]})");
    // An instrument without settings of its own starts from an empty object, not null.
    EXPECT_EQ(default_instrument_config("Modular Lead"), json::object());
}

TEST(TrackInstrument, DefaultDrumRackBuildsSixteenPads) {
    TempFolder folder;
    const json config = default_instrument_config("Drum Rack");
    // Gives every default pad a sound under the name it asks for, so a warning from the build can
    // only mean a real mismatch.
    for (const json& pad : config.at("pads"))
        write_test_wav(folder / pad.at("sample").get<std::string>(), 200);
    const Built b = build("Drum Rack", config, folder.path());
    ASSERT_TRUE(b.ok);
    // The message is evaluated only when the assertion fails, and then the list has an entry, so
    // reading the first one is in range.
    ASSERT_TRUE(b.warnings.empty()) << b.warnings[0];
    // Follows the order of the config, which is not sorted by note: 47 comes before 45, for
    // example.
    EXPECT_EQ(pad_notes(b.patch),
              (std::vector<int>{36, 38, 39, 40, 41, 47, 45, 42, 46, 51, 49, 56, 82, 54, 75, 80}));
    EXPECT_EQ(knob(*find_module(b.patch, "Pad 46"), "choke"), 1.0);
    EXPECT_EQ(knob(*find_module(b.patch, "Pad 46"), "release_ms"), 260.0);
}

TEST(TrackInstrument, PresetVariants) {
    const auto& presets = engine::builtin_presets();
    // Returns a copy of the first preset with that name. Names can repeat across instruments, so
    // the order of the list decides which one is meant.
    const auto preset = [&](const std::string& name) {
        return *std::find_if(presets.begin(), presets.end(),
                             [&](const auto& p) { return p.name == name; });
    };
    // A variant is its instrument with the preset's knobs; "params" are not read.
    const engine::PatchPreset bright = preset("Bright Lead");
    ASSERT_FALSE(bright.knobs.empty());
    engine::Patch expected = factory(bright.patch);
    // The expected patch is made by hand from the preset's base instrument and knobs, with null
    // for the warnings because none are examined.
    apply_instrument_knobs(expected, bright.knobs, nullptr);
    const Built b = build("Bright Lead", {{"params", {{"cutoff_hz", 21.0}}}});
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_TRUE(b.warnings.empty());
    EXPECT_TRUE(same_patch(b.patch, expected));
    // Shows that the preset really changes something; otherwise the match above would also hold if
    // its knobs were ignored.
    EXPECT_FALSE(same_patch(b.patch, factory(bright.patch)));
    // A variant can be built although this check says no, so a false result does not mean that the
    // name is unusable.
    EXPECT_FALSE(is_known_instrument("Bright Lead"));

    // "Default" is the first preset of that name, with its knobs (none).
    ASSERT_EQ(presets.front().name, "Default");
    EXPECT_TRUE(same_patch(build("Default", json()).patch, factory(presets.front().patch)));
    // A factory name that is also a preset name builds the factory patch.
    ASSERT_NE(preset("Airy Pad").patch, "Airy Pad");
    // The preset of this name belongs to another instrument, as asserted above, so the two lookups
    // would give different patches and the match proves that factory names are tried first.
    EXPECT_TRUE(same_patch(build("Airy Pad", json()).patch, factory("Airy Pad")));
}

// Known describes the name and does not promise a build: "Custom: X" is known even with no graph
// to build from. The sample column is true for the Sampler and the Drum Rack alone; the Instrument
// Rack and custom instruments report false.
TEST(TrackInstrument, NameTests) {
    const struct {
        const char* name;
        bool known;
        bool samples;
    } cases[] = {
        {"Sampler", true, true},       {"Drum Rack", true, true},        {"sampler", false, false},
        {"Custom: ", true, false},     {"Custom:", false, false},        {"Custom: X", true, false},
        {"Modular Lead", true, false}, {"Instrument Rack", true, false}, {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_known_instrument(c.name), c.known) << c.name;
        EXPECT_EQ(instrument_uses_samples(c.name), c.samples) << c.name;
    }
}

// The fallback of -1 differs from the stored values, so a fallback cannot be mistaken for a read.
// Integers, unsigned and floating values are read; a boolean, the text "7" and an array are not
// converted. The last call passes an array as the whole config, where a lookup by key would throw
// in nlohmann::json, so the type has to be checked first.
TEST(TrackInstrument, ConfigNumbers) {
    const json config = {{"i", 3}, {"u", 4u}, {"f", 2.5}, {"b", true}, {"t", "7"}, {"a", {1}}};
    EXPECT_EQ(config_number(config, "i", -1), 3.0);
    EXPECT_EQ(config_number(config, "u", -1), 4.0);
    EXPECT_EQ(config_number(config, "f", -1), 2.5);
    EXPECT_EQ(config_number(config, "b", -1), -1.0);
    EXPECT_EQ(config_number(config, "t", -1), -1.0);
    EXPECT_EQ(config_number(config, "a", -1), -1.0);
    EXPECT_EQ(config_number(config, "missing", -1), -1.0);
    EXPECT_EQ(config_number(json::array({3}), "i", -1), -1.0);
}

// Knob keys resolved on built instruments.
class InstrumentKnobAddresses : public ::testing::Test {
protected:
    // Returns module id and knob index in that order, the reverse of the output arguments of
    // resolve_instrument_target. With a null patch the instrument is built from name and config
    // instead.
    static std::optional<std::pair<std::uint32_t, std::uint32_t>>
    resolve(const std::string& key, const engine::Patch* patch, const std::string& name = "",
            const json& config = json::object()) {
        // 777 is a marker that no result here is expected to equal. If resolving fails, both
        // outputs must still hold it, so callers may rely on a failed call leaving their values
        // alone.
        std::uint32_t index = 777;
        std::uint32_t module = 777;
        if (!resolve_instrument_target(name, config, key, &index, patch, &module)) {
            EXPECT_EQ(index, 777u);
            EXPECT_EQ(module, 777u);
            return std::nullopt;
        }
        return std::make_pair(module, index);
    }
};

// Modules get ids from 0 in the order added, so "Filter A" is 1 and "Filter B" is 4. Both have the
// knob, and the plain key picks the earlier one.
TEST_F(InstrumentKnobAddresses, FirstModuleWithTheKnob) {
    engine::Patch patch;
    std::int32_t next = 0;
    patch.add_module(next, "vireon.mod.vco", "Osc", {});
    patch.add_module(next, "vireon.mod.vcf", "Filter A", {});
    patch.add_module(next, "vireon.mod.vca", "Amp", {});
    patch.add_module(next, "vireon.mod.unknown", "Odd", {});
    patch.add_module(next, "vireon.mod.vcf", "Filter B", {});
    const auto found = resolve("cutoff_hz", &patch);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->first, 1u);
    // A prefix that does not lead to the knob makes the key fail. It is not dropped in favour of
    // the plain search, which would have found "Filter A".
    EXPECT_FALSE(resolve("3:cutoff_hz", &patch));
    EXPECT_FALSE(resolve("no_knob", &patch));
}

TEST_F(InstrumentKnobAddresses, PadsLayersAndRackLevel) {
    TempFolder folder;
    write_test_wav(folder / "Kick.wav", 100);
    write_test_wav(folder / "Snare.wav", 100);
    const json kit = {
        {"pads",
         {{{"note", 36}, {"sample", "Kick.wav"}}, {{"note", 38}, {"sample", "Snare.wav"}}}}};
    const Built drums = build("Drum Rack", kit, folder.path());
    const Built rack = build("Instrument Rack", default_instrument_config("Instrument Rack"));
    // Yields the module's id, which is what a resolved key carries, rather than its position in
    // the node list.
    const auto id_of = [](const engine::Patch& patch, const std::string& label) {
        return static_cast<std::uint32_t>(find_module(patch, label)->id);
    };
    // Searches from the back, so if several nodes share the label the expected module is the last
    // of them.
    const auto last_rack_level = [](const engine::Patch& patch) {
        const auto it = std::find_if(patch.nodes.rbegin(), patch.nodes.rend(),
                                     [](const auto& n) { return n.label == "Rack level"; });
        return static_cast<std::uint32_t>(it->id);
    };
    // The space between "pad" and its number is optional. The number must be whole, in range and
    // belong to a pad that was built: 36.5, 128, no number and 40 all fail. Layers count from 0,
    // so with two layers "layer2" is one too far. The rack level answers to "racklevel" but not to
    // its label "Rack level", and a second colon makes a key invalid.
    const struct {
        const Built* built;
        const char* key;
        std::optional<std::uint32_t> module;
    } cases[] = {
        {&drums, "pad36:gain", id_of(drums.patch, "Pad 36")},
        {&drums, "pad 38:gain", id_of(drums.patch, "Pad 38")},
        {&drums, "pad36.5:gain", std::nullopt},
        {&drums, "pad128:gain", std::nullopt},
        {&drums, "pad:gain", std::nullopt},
        {&drums, "pad40:gain", std::nullopt},
        {&drums, "racklevel:amount", last_rack_level(drums.patch)},
        {&rack, "racklevel:amount", last_rack_level(rack.patch)},
        {&rack, "layer0:amount", id_of(rack.patch, "Layer 0 gain")},
        {&rack, "layer1:amount", id_of(rack.patch, "Layer 1 gain")},
        {&rack, "layer-1:amount", std::nullopt},
        {&rack, "layer2:amount", std::nullopt},
        {&rack, "Rack level:amount", std::nullopt},
        {&drums, "pad36:a:b", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = resolve(c.key, &c.built->patch);
        EXPECT_EQ(found.has_value(), c.module.has_value()) << c.key;
        // Reads the ids only when both sides have one, so a wrong outcome is reported by the check
        // above without reading an empty optional.
        if (found && c.module) {
            EXPECT_EQ(found->first, *c.module) << c.key;
        }
    }
}

TEST_F(InstrumentKnobAddresses, BuildsTheInstrumentWhenNoPatchIsGiven) {
    const json config = default_instrument_config("Instrument Rack");
    const Built rack = build("Instrument Rack", config);
    const auto found = resolve("layer1:amount", nullptr, "Instrument Rack", config);
    ASSERT_TRUE(found);
    // The id comes from a separate build of the same config, so this also requires that building
    // twice numbers the modules alike.
    EXPECT_EQ(found->first,
              static_cast<std::uint32_t>(find_module(rack.patch, "Layer 1 gain")->id));
    // Without the samples folder a pad has no sampler to address.
    EXPECT_FALSE(
        resolve("pad36:gain", nullptr, "Drum Rack", default_instrument_config("Drum Rack")));
    EXPECT_FALSE(resolve("cutoff_hz", nullptr, "No Such Thing"));

    std::uint32_t index = 0;
    // The patch and module arguments may be left out, but the index pointer is required: the same
    // key that resolves here returns false when it is null.
    EXPECT_TRUE(resolve_instrument_target("Modular Lead", json(), "cutoff_hz", &index));
    EXPECT_FALSE(resolve_instrument_target("Modular Lead", json(), "cutoff_hz", nullptr));
}

} // namespace
} // namespace vireon::services
