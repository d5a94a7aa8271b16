// Preset records and the built-in preset list.
#include "engine/instruments/factory/builtin_patches.h"
#include "engine/instruments/factory/presets/patch_preset.h"
#include "engine/instruments/factory/presets/preset_bank.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace vireon::engine {
namespace {

using KnobMap = std::map<std::string, double>;
using Tags = std::vector<std::string>;

// Checks the preset records, the two functions that make them, and the shared list from
// builtin_presets(), whose order is part of what is tested. The helpers scan that list from the
// front and return pointers into it, never copies. Preset names repeat between instruments, so an
// exact lookup needs both instrument and name. To compare a variant with its instrument, the tests
// find the patch by name and let find_preset_knob_target() resolve the knob id to one of its
// modules.
const PatchPreset* find_preset(const std::string& instrument, const std::string& name) {
    for (const PatchPreset& preset : builtin_presets()) {
        if (preset.patch == instrument && preset.name == name) return &preset;
    }
    return nullptr;
}

// Returns the first entry with this name in list order, or null. "Brighter" gives the one of Verde
// Keys, though Dust Pad has a "Brighter" further down.
const PatchPreset* find_by_name(const std::string& name) {
    for (const PatchPreset& preset : builtin_presets()) {
        if (preset.name == name) return &preset;
    }
    return nullptr;
}

// Keeps list order and returns an empty list for an instrument without presets.
std::vector<const PatchPreset*> presets_of(const std::string& instrument) {
    std::vector<const PatchPreset*> list;
    for (const PatchPreset& preset : builtin_presets()) {
        if (preset.patch == instrument) list.push_back(&preset);
    }
    return list;
}

TEST(PatchPreset, DefaultsOfTheRecords) {
    const PatchPreset preset;
    EXPECT_EQ(preset.author, "Vireon");
    EXPECT_TRUE(preset.patch.empty() && preset.name.empty() && preset.tags.empty());
    EXPECT_TRUE(preset.knobs.empty());
    const PresetBank bank;
    EXPECT_EQ(bank.author, "Vireon");
    EXPECT_TRUE(bank.name.empty() && bank.instrument.empty() && bank.presets.empty());
}

TEST(PatchPreset, MakersFillEveryField) {
    const PatchPreset base = make_default_preset("Cobalt Lead");
    EXPECT_EQ(base.patch, "Cobalt Lead");
    EXPECT_EQ(base.name, "Default");
    EXPECT_EQ(base.author, "Vireon");
    EXPECT_EQ(base.tags, Tags{"default"});
    // A default preset carries no knob values: it stands for the instrument as it is.
    EXPECT_TRUE(base.knobs.empty());

    const PatchPreset variant =
        make_patch_preset("Cobalt Lead", "Bluer", {"lead", "bright"}, {{"resonance", 0.5}});
    EXPECT_EQ(variant.patch, "Cobalt Lead");
    EXPECT_EQ(variant.name, "Bluer");
    EXPECT_EQ(variant.author, "Vireon");
    EXPECT_EQ(variant.tags, (Tags{"lead", "bright"}));
    EXPECT_EQ(variant.knobs, (KnobMap{{"resonance", 0.5}}));
}

TEST(BuiltinPresets, OneSharedListOfEveryPreset) {
    const std::vector<PatchPreset>& list = builtin_presets();
    // Comparing addresses shows that both calls give the same object, which equal contents would
    // not prove.
    EXPECT_EQ(&list, &builtin_presets());
    // This has to stop the test on a wrong size, because front() and back() need a list that is
    // not empty.
    ASSERT_EQ(list.size(), 804u);
    EXPECT_EQ(list.front().patch, "Modular Lead");
    EXPECT_EQ(list.front().name, "Default");
    EXPECT_EQ(list.back().patch, "FM Carillon");
    EXPECT_EQ(list.back().name, "Percussive");
    // A fresh build gives the same rows.
    const std::vector<PatchPreset> again = build_builtin_presets();
    // Equal sizes are required before the loop indexes both lists with the same i. Rows are
    // compared by position, so a changed order fails as well.
    ASSERT_EQ(again.size(), list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_TRUE(again[i].patch == list[i].patch && again[i].name == list[i].name &&
                    again[i].tags == list[i].tags && again[i].knobs == list[i].knobs)
            << i;
    }
}

TEST(BuiltinPresets, EachInstrumentStartsWithItsDefault) {
    std::map<std::string, std::vector<std::string>> names;
    for (const PatchPreset& preset : builtin_presets()) {
        // Names are appended in list order, so the front of each vector is the first preset listed
        // for that instrument.
        names[preset.patch].push_back(preset.name);
        EXPECT_EQ(preset.author, "Vireon");
        if (preset.name == "Default") {
            EXPECT_EQ(preset.tags, Tags{"default"}) << preset.patch;
            EXPECT_TRUE(preset.knobs.empty()) << preset.patch;
        }
    }
    ASSERT_EQ(names.size(), 289u);
    std::map<size_t, int> variantCounts;
    for (const auto& [instrument, list] : names) {
        EXPECT_EQ(list.front(), "Default") << instrument;
        EXPECT_EQ(std::count(list.begin(), list.end(), "Default"), 1) << instrument;
        // A set drops repeats, so equal sizes mean distinct names. This holds within one
        // instrument only; different instruments may share a name.
        EXPECT_EQ(std::set<std::string>(list.begin(), list.end()).size(), list.size())
            << instrument << " repeats a name";
        // One is taken off for the default, leaving the number of variants.
        ++variantCounts[list.size() - 1];
    }
    // The counts add up to the 289 instruments: 25 + 13 + 251. With the default included they also
    // give the list size: 25 * 1 + 13 * 2 + 251 * 3 = 804.
    EXPECT_EQ(variantCounts, (std::map<size_t, int>{{0, 25}, {1, 13}, {2, 251}}));

    // These are the 13 instruments with one variant in the counts above, so each has two names
    // here.
    const std::set<std::string> single = {
        "Modular Bass", "Sub Bass", "Glass Pad", "Dream Pad", "Airy Pad",   "FM E-Piano", "FM Bell",
        "FM Bass",      "FM Brass", "FM Pad",    "FM Organ",  "FM Strings", "FM Clav"};
    for (const std::string& instrument : single)
        EXPECT_EQ(names[instrument].size(), 2u) << instrument;
    for (const Patch& patch : shared_builtin_patches()) {
        if (patch.category == "drums" || patch.category == "rack") {
            // The subscript adds an empty vector for an unknown instrument, which differs from the
            // expected single name, so a drum or rack patch without presets fails too.
            EXPECT_EQ(names[patch.name], std::vector<std::string>{"Default"}) << patch.name;
        }
    }
    EXPECT_TRUE(presets_of("Sampler").empty());
}

// The entries stated in full: position in the list, tags, and each knob as the
// instrument's own value and the variant's.
struct FullEntry {
    size_t position; // from 1
    const char* instrument;
    const char* name;
    // Compared as a vector, so the order of the tags counts.
    Tags tags;
    std::map<std::string, std::pair<double, double>> knobs; // id -> (own, variant)
};

// A sample spread over the list, including its first and last positions. Inserting or removing a
// preset shifts the later ones, so their positions here must move with it.
const std::vector<FullEntry>& full_entries() {
    static const std::vector<FullEntry> kEntries = {
        {1, "Modular Lead", "Default", {"default"}, {}},
        {2, "Modular Lead", "Bright Lead", {"lead", "bright"}, {{"cutoff_hz", {620, 1400}}}},
        {5, "Modular Bass", "Tight Bass", {"bass"}, {{"cutoff_hz", {200, 250}}}},
        {7,
         "Modular Pad",
         "Brighter Pad",
         {"pad", "bright"},
         {{"cutoff_hz", {1250, 1900}}, {"release_ms", {1250, 1700}}}},
        {31,
         "Sub Bass",
         "Deep Pulse",
         {"bass", "sub"},
         {{"pulse_width", {0.5, 0.5}}, {"waveform", {0, 3}}}},
        {48,
         "Glass Pad",
         "Airy Pad",
         {"pad", "airy"},
         {{"cutoff_hz", {3200, 2600}}, {"release_ms", {1600, 2000}}}},
        {54,
         "FM E-Piano",
         "Brighter E-Piano",
         {"fm", "epiano", "bright"},
         {{"op4_level", {0.18, 0.25}}, {"op4_ratio", {14, 16}}}},
        {86, "Dark Pad", "Lifting Dark", {"pad", "dark", "bright"}, {{"cutoff_hz", {550, 800}}}},
        {172,
         "Sage Pad",
         "Herbier",
         {"pad", "warm"},
         {{"attack_ms", {280, 420}}, {"cutoff_hz", {1000, 600}}}},
        {250,
         "FM Crumhorn",
         "Reedy",
         {"fm", "reed"},
         {{"feedback", {0.4, 0.6}}, {"op2_ratio", {2.2, 2.2}}}},
        {353,
         "Wubtide",
         "Max Rezzo",
         {"lead", "resonant"},
         {{"cutoff_hz", {800, 600}}, {"resonance", {0.95, 0.98}}}},
        {380,
         "Boom Sub",
         "Phat Sub",
         {"bass", "sub"},
         {{"cutoff_hz", {350, 260}}, {"level", {0.7, 0.9}}}},
        {438,
         "FM Tines",
         "Warm Tines",
         {"fm", "tines", "warm"},
         {{"op3_level", {0.3, 0.2}}, {"op4_decay_ms", {120, 220}}}},
        {446,
         "Tonewheel",
         "Bright Wheel",
         {"organ", "bright"},
         {{"cutoff_hz", {2500, 4200}}, {"pulse_width", {0.45, 0.6}}}},
        {453,
         "Reed Piano",
         "Rounder",
         {"epiano", "warm"},
         {{"cutoff_hz", {2100, 1200}}, {"pulse_width", {0.5, 0.3}}}},
        {462,
         "Music Box",
         "Deeper",
         {"bell", "deep"},
         {{"coarse", {24, 12}}, {"cutoff_hz", {3800, 2600}}}},
        {479,
         "Tear Bass",
         "Wider Tear",
         {"bass", "wide"},
         {{"cutoff_hz", {300, 600}}, {"fine", {-6, -10}}}},
        {480,
         "Tear Bass",
         "Tighter",
         {"bass", "tight"},
         {{"cutoff_hz", {300, 220}}, {"fine", {-6, 0}}}},
        {572,
         "Mist Pad",
         "Foggy",
         {"pad", "mist"},
         {{"cutoff_hz", {800, 500}}, {"release_ms", {2400, 3200}}, {"resonance", {0.4, 0.5}}}},
        {629,
         "Glide Bass",
         "Longer Glide",
         {"bass", "glide"},
         {{"attack_ms", {15, 20}}, {"cutoff_hz", {340, 600}}}},
        {639, "Dust Pad", "Brighter", {"pad", "dust"}, {{"cutoff_hz", {900, 400}}}},
        {804,
         "FM Carillon",
         "Percussive",
         {"fm", "bell"},
         {{"op2_level", {0.4, 0.55}}, {"release_ms", {2500, 900}}}},
    };
    return kEntries;
}

TEST(BuiltinPresets, EntriesStatedInFull) {
    const std::vector<PatchPreset>& list = builtin_presets();
    for (const FullEntry& entry : full_entries()) {
        SCOPED_TRACE(entry.name);
        // Guards the index below. Positions count from 1, so entry 804 reads index 803, the last
        // one.
        ASSERT_LE(entry.position, list.size());
        const PatchPreset& preset = list[entry.position - 1];
        EXPECT_EQ(preset.patch, entry.instrument);
        EXPECT_EQ(preset.name, entry.name);
        EXPECT_EQ(preset.tags, entry.tags);
        // Equal sizes together with the lookup of each id below mean that the preset has exactly
        // these knobs and no others.
        ASSERT_EQ(preset.knobs.size(), entry.knobs.size());
        const Patch* instrument = nullptr;
        for (const Patch& patch : shared_builtin_patches()) {
            if (patch.name == entry.instrument) instrument = &patch;
        }
        ASSERT_NE(instrument, nullptr);
        for (const auto& [id, values] : entry.knobs) {
            // at() throws for a missing key, so presence is asserted first and the id is reported.
            ASSERT_TRUE(preset.knobs.count(id)) << id;
            // A variant may restate a value the instrument already has: Deep Pulse sets
            // pulse_width to 0.5, which is also the own value of Sub Bass.
            EXPECT_EQ(preset.knobs.at(id), values.second) << id;
            const auto target = find_preset_knob_target(*instrument, id);
            ASSERT_TRUE(target) << id;
            // The own value must be available even where the patch leaves the knob unset. Reed
            // Piano has no stored pulse width, yet 0.5 is expected for it.
            EXPECT_DOUBLE_EQ(target->own_value(id), values.first) << id;
        }
    }
}

// A knob id does not name its module, and one instrument can have the same id in several. These
// cases fix which module is chosen, since another choice would make a preset change a different
// part of the sound.
TEST(BuiltinPresets, KnobsReachTheFirstModuleThatHasThem) {
    struct Case {
        const char* instrument;
        const char* knob;
        const char* module;
    };
    const Case cases[] = {
        {"Glide Bass", "attack_ms", "Filter envelope"}, // not the "Amp envelope" (attack 25)
        {"Boom Sub", "level", "Oscillator"},            // not the "Amplifier" (level 1)
        {"Sage Pad", "attack_ms", "Amp envelope"},      // the two-oscillator pad's one envelope
        {"Modular Pad", "release_ms", "Amp envelope"},
        {"FM Carillon", "release_ms", "FM synth"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.instrument);
        const Patch* instrument = nullptr;
        for (const Patch& patch : shared_builtin_patches()) {
            if (patch.name == c.instrument) instrument = &patch;
        }
        ASSERT_NE(instrument, nullptr);
        const auto target = find_preset_knob_target(*instrument, c.knob);
        // The target is dereferenced next, so a knob that cannot be resolved has to stop the test
        // here.
        ASSERT_TRUE(target);
        EXPECT_EQ(target->module->label, c.module);
    }
    // The second half shows that the Glide Bass case is a real choice: its amplifier envelope has
    // an attack_ms of its own, 25, while the preset entry above starts from the 15 of the filter
    // envelope.
    const Patch* glide = nullptr;
    for (const Patch& patch : shared_builtin_patches()) {
        if (patch.name == "Glide Bass") glide = &patch;
    }
    ASSERT_NE(glide, nullptr);
    for (const NodeSpec& node : glide->nodes) {
        if (node.label == "Amp envelope") {
            EXPECT_EQ(node.knobs.at("attack_ms"), 25.0);
        }
    }
}

TEST(BuiltinPresets, LookupsByNameFollowTheListOrder) {
    struct Case {
        const char* name;
        const char* instrument;
    };
    // These names lead to the instrument that comes first in the list. Reed Piano also has a
    // "Rounder", at position 453, but the search ends earlier at Static Keys.
    const Case cases[] = {{"Rounder", "Static Keys"},
                          {"Brighter", "Verde Keys"},
                          {"Darker", "Verde Keys"},
                          {"Softer", "Paper Lead"},
                          {"Airy Pad", "Glass Pad"}};
    for (const Case& c : cases) {
        const PatchPreset* preset = find_by_name(c.name);
        ASSERT_NE(preset, nullptr) << c.name;
        EXPECT_EQ(preset->patch, c.instrument) << c.name;
    }
    // "Airy Pad" is also an instrument: instrument and name tell the two apart.
    ASSERT_NE(find_preset("Airy Pad", "Default"), nullptr);
    ASSERT_NE(find_preset("Glass Pad", "Airy Pad"), nullptr);
    // The instrument exists and so does the preset name, but not as a pair, so the lookup must
    // give null instead of the Glass Pad entry.
    EXPECT_EQ(find_preset("Airy Pad", "Airy Pad"), nullptr);
    // Names are compared exactly.
    ASSERT_NE(find_preset("Acid Saw", "Squelch"), nullptr);
    ASSERT_NE(find_preset("Acid Bass", "Squelsh"), nullptr);
    // The two spellings belong to different instruments and must not be exchanged; the next check
    // shows that case counts too.
    EXPECT_EQ(find_preset("Acid Saw", "Squelsh"), nullptr);
    EXPECT_EQ(find_preset("Acid Bass", "squelsh"), nullptr);
}

TEST(BuiltinPresets, VariantNamesKeepTheirSpelling) {
    // Names as the catalogue spells them, odd ones included.
    const std::pair<const char*, const char*> names[] = {
        {"Granite Pad", "Hearvier"}, {"Acid Bass", "Squelsh"},   {"Vocal Pad", "Choir-ier"},
        {"Oboe", "Nasal-ier"},       {"Strings", "Lush-er"},     {"Dust Pad", "Lo-fi-ier"},
        {"Night Pad", "Dens-er"},    {"Tonic Lead", "Terrific"}, {"Dawn Pad", "Pre-Dawn"},
        {"FM That", "Thicker"},      {"Bolt-Bass", "Zapped"},    {"Fat Sub", "Rounder Fat"}};
    // The lookup matches the whole text, so correcting a spelling such as "Hearvier" in the list
    // alone would fail here.
    for (const auto& [instrument, name] : names) {
        EXPECT_NE(find_preset(instrument, name), nullptr) << instrument << " / " << name;
    }
}

} // namespace
} // namespace vireon::engine
