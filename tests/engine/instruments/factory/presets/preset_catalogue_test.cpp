// The built-in catalogue obeys its own rules: counts, tags, where each knob
// lands, value ranges and the direction each character word promises.
#include "engine/instruments/factory/builtin_patches.h"
#include "engine/instruments/factory/presets/patch_preset.h"
#include "engine/instruments/factory/presets/preset_bank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vireon::engine {
namespace {

// Exact match over the whole list. The result refers into the shared list and is not a copy, so it
// is valid only as long as that list stays in place.
const Patch& instrument_named(const std::string& name) {
    for (const Patch& patch : shared_builtin_patches()) {
        if (patch.name == name) return patch;
    }
    // A misspelt or missing instrument ends the calling test with an exception that names it,
    // instead of letting the checks go on with the wrong data.
    throw std::runtime_error("no instrument " + name);
}

// Everything but the "Default" presets, in catalogue order. The entries point into the built-in
// list and own nothing.
std::vector<const PatchPreset*> variants() {
    std::vector<const PatchPreset*> list;
    for (const PatchPreset& preset : builtin_presets()) {
        if (preset.name != "Default") list.push_back(&preset);
    }
    return list;
}

// One knob setting of a variant, with the instrument's own value where it lands.
struct Setting {
    const PatchPreset* preset;
    std::string id;
    double value;
    // What the instrument plays at without the preset. The direction of a setting is judged
    // against this.
    double own;
    // The label of the module that receives the knob, as found by the same lookup that gives the
    // own value.
    std::string module;
};

// Gives one entry per variant and knob, so a variant with two knobs appears twice. With 176
// variants of one knob, 338 of two and 1 of three this makes 176 + 676 + 3 = 855. The list is
// built anew on each call.
std::vector<Setting> settings() {
    std::vector<Setting> list;
    for (const PatchPreset* preset : variants()) {
        const Patch& instrument = instrument_named(preset->patch);
        for (const auto& [id, value] : preset->knobs) {
            const auto target = find_preset_knob_target(instrument, id);
            // A knob that the instrument lacks stops the test at once; skipping it would only show
            // up later as a wrong count.
            if (!target) throw std::runtime_error(preset->name + ": no knob " + id);
            list.push_back({preset, id, value, target->own_value(id), target->module->label});
        }
    }
    return list;
}

// 1 when the preset raises the knob, -1 when it lowers it, and 0 only when both doubles are
// exactly equal. A cutoff of 1400 over an own value of 900 gives 1.
int sign(const Setting& s) {
    return s.value > s.own ? 1 : s.value < s.own ? -1 : 0;
}

TEST(PresetCatalogue, NamesTheFactoryInstrumentsInItsOwnOrder) {
    std::set<std::string> listed;
    std::vector<std::string> order;
    for (const PatchPreset& preset : builtin_presets()) {
        // Each instrument has one "Default", so these entries alone give the order of the
        // instruments.
        if (preset.name == "Default") order.push_back(preset.patch);
    }
    std::set<std::string> factory;
    for (const Patch& patch : shared_builtin_patches()) factory.insert(patch.name);
    // Sets ignore order and repeats. The count of 289 below would catch an instrument listed
    // twice.
    EXPECT_EQ(std::set<std::string>(order.begin(), order.end()), factory);
    ASSERT_EQ(order.size(), 289u);
    // A few fixed positions, including both ends, pin the order without listing every name.
    EXPECT_EQ(order[0], "Modular Lead");
    EXPECT_EQ(order[35], "Modular Drums");
    EXPECT_EQ(order[58], "Percussion Kit");
    EXPECT_EQ(order[128], "Instrument Rack");
    EXPECT_EQ(order[288], "FM Carillon");
    // Positions 35 to 58, from "Modular Drums" to "Percussion Kit", form one unbroken block of 24
    // drum instruments.
    for (size_t i = 35; i < 59; ++i) {
        EXPECT_EQ(instrument_named(order[i]).category, "drums") << order[i];
    }
}

// A variant's name is unique neither across the catalogue nor meant to be: 515 variants share 357
// names.
TEST(PresetCatalogue, VariantNamesRepeatAsStated) {
    std::map<std::string, int> uses;
    for (const PatchPreset* preset : variants()) ++uses[preset->name];
    // Checked before the lookups below, because operator[] adds an entry for a name it does not
    // find.
    EXPECT_EQ(uses.size(), 357u);
    const std::map<std::string, int> frequent = {{"Rounder", 18}, {"Brighter", 17}, {"Softer", 14},
                                                 {"Darker", 10},  {"Tighter", 8},   {"Sharper", 7},
                                                 {"Warmer", 6},   {"Snappier", 6},  {"Mellow", 6},
                                                 {"Smoother", 6}, {"Deeper", 6},    {"Airier", 6}};
    for (const auto& [name, count] : frequent) EXPECT_EQ(uses[name], count) << name;
    for (const auto& [name, count] : uses) {
        if (!frequent.count(name)) {
            // Six is the lowest count in the list above, so this proves the list complete: no
            // other name is used as often.
            EXPECT_LT(count, 6) << name;
        }
    }
}

TEST(PresetCatalogue, KnobsLandWhereStatedWithinTheirRanges) {
    struct Row {
        const char* id;
        int count;
        double lowest;
        double highest;
        std::map<std::string, int> modules;
    };
    // Per knob: how many variants set it, the lowest and highest value used, and the modules it
    // lands on. The modules of a row add up to its count, as in 60 + 4 = 64 for the release, and
    // the counts of all rows add up to the 855 settings. Adding or changing a variant means
    // updating its knobs' rows here.
    const std::vector<Row> table = {
        {"cutoff_hz", 410, 150, 9000, {{"Filter", 410}}},
        {"resonance", 122, 0.1, 0.98, {{"Filter", 122}}},
        {"release_ms", 64, 800, 3600, {{"Amp envelope", 60}, {"FM synth", 4}}},
        {"pulse_width", 57, 0.08, 0.7, {{"Oscillator", 57}}},
        {"feedback", 45, 0.1, 0.6, {{"FM synth", 45}}},
        {"op2_ratio", 25, 1.25, 4.6, {{"FM synth", 25}}},
        {"fine", 22, -16, 6, {{"Oscillator", 22}}},
        {"attack_ms", 21, 5, 1800, {{"Amp envelope", 19}, {"Filter envelope", 2}}},
        {"op2_level", 19, 0.3, 0.9, {{"FM synth", 19}}},
        {"op3_level", 16, 0.12, 0.4, {{"FM synth", 16}}},
        {"op1_decay_ms", 14, 180, 3200, {{"FM synth", 14}}},
        {"op3_ratio", 11, 1.01, 11, {{"FM synth", 11}}},
        {"coarse", 9, 0, 19, {{"Oscillator", 9}}},
        {"op4_decay_ms", 6, 40, 400, {{"FM synth", 6}}},
        {"op2_decay_ms", 4, 300, 1000, {{"FM synth", 4}}},
        {"op1_attack_ms", 3, 1, 400, {{"FM synth", 3}}},
        {"level", 3, 0.6, 0.9, {{"Oscillator", 3}}},
        {"op4_ratio", 2, 16, 16, {{"FM synth", 2}}},
        {"waveform", 1, 3, 3, {{"Oscillator", 1}}},
        {"op4_level", 1, 0.25, 0.25, {{"FM synth", 1}}},
    };
    const std::vector<Setting> all = settings();
    EXPECT_EQ(all.size(), 855u);
    for (const Row& row : table) {
        SCOPED_TRACE(row.id);
        int count = 0;
        // Starts beyond any value in use, so the first matching setting replaces both limits.
        double lowest = 1e300;
        double highest = -1e300;
        std::map<std::string, int> modules;
        for (const Setting& s : all) {
            if (s.id != row.id) continue;
            ++count;
            lowest = std::min(lowest, s.value);
            highest = std::max(highest, s.value);
            ++modules[s.module];
            std::string message;
            // Uses the same range check as a loaded bank, so the catalogue cannot hold a value
            // that validation would refuse.
            EXPECT_TRUE(
                check_preset_knob(instrument_named(s.preset->patch), s.id, s.value, &message))
                << s.preset->name << ": " << message;
        }
        EXPECT_EQ(count, row.count);
        // Exact comparison is intended: the limits are the very values written in the catalogue,
        // not computed ones.
        EXPECT_EQ(lowest, row.lowest);
        EXPECT_EQ(highest, row.highest);
        EXPECT_EQ(modules, row.modules);
    }
    std::set<std::string> ids;
    for (const Setting& s : all) ids.insert(s.id);
    // Every row has at least one setting, so equal sizes mean that no knob is used without having
    // a row in the table.
    EXPECT_EQ(ids.size(), table.size());
    // The one-oscillator "Oscillator" and the two-oscillator "Amp envelope" are
    // told apart by kind, since a one-oscillator instrument has an "Amp envelope" too.
    for (const Setting& s : all) {
        const std::string& category = instrument_named(s.preset->patch).category;
        // The label alone does not tell which envelope was hit, but the category does: a release
        // on an "Amp envelope" may occur only in pads.
        if (s.id == "release_ms" && s.module == "Amp envelope") {
            EXPECT_EQ(category, "pad");
        }
        if (s.module == "Oscillator") {
            EXPECT_TRUE(category == "synth" || category == "bass");
        }
    }
}

// Counts how many variants have a given number of knobs and of tags. Both rows must cover the same
// 515 variants: 176 + 338 + 1 and 1 + 474 + 40.
TEST(PresetCatalogue, KnobAndTagCountsPerVariant) {
    std::map<size_t, int> knobs;
    std::map<size_t, int> tags;
    for (const PatchPreset* preset : variants()) {
        ++knobs[preset->knobs.size()];
        ++tags[preset->tags.size()];
        EXPECT_EQ(preset->author, "Vireon");
    }
    EXPECT_EQ(knobs, (std::map<size_t, int>{{1, 176}, {2, 338}, {3, 1}}));
    EXPECT_EQ(tags, (std::map<size_t, int>{{1, 1}, {2, 474}, {3, 40}}));
}

TEST(PresetCatalogue, FamilyTagsFollowTheInstrument) {
    // The counts add up to 515, since every variant has exactly one first tag.
    const std::map<std::string, int> stated = {
        {"bass", 128}, {"pad", 121},  {"lead", 96}, {"fm", 82},  {"key", 34},     {"pluck", 10},
        {"bell", 8},   {"epiano", 6}, {"organ", 6}, {"keys", 4}, {"woodwind", 4}, {"sax", 4},
        {"acid", 2},   {"rave", 2},   {"stab", 2},  {"clav", 2}, {"brass", 2},    {"harmonica", 2}};
    std::map<std::string, int> first;
    std::map<std::string, std::string> family;
    for (const PatchPreset* preset : variants()) {
        const std::string& tag = preset->tags.front();
        ++first[tag];
        // emplace keeps an entry that is already there. The first variant of an instrument thus
        // sets its family, and each later one is compared with it.
        const auto [it, added] = family.emplace(preset->patch, tag);
        EXPECT_EQ(it->second, tag) << preset->patch << " mixes family tags";
        const std::string& category = instrument_named(preset->patch).category;
        // Synths are spread over many families, so only the tags of the other kinds are ruled out
        // for them. In any other category the family tag is the category's own name.
        if (category == "synth") {
            EXPECT_TRUE(tag != "bass" && tag != "pad" && tag != "fm") << preset->name;
        } else {
            EXPECT_EQ(tag, category) << preset->patch;
        }
    }
    EXPECT_EQ(first, stated);
}

TEST(PresetCatalogue, CharacterAndSoundWords) {
    // How often each word stands last in a variant's tags. Words not listed must stay below 9, the
    // lowest count here.
    const std::map<std::string, int> stated = {
        {"bright", 109}, {"soft", 86},  {"warm", 57}, {"dark", 28}, {"sub", 17},  {"tight", 16},
        {"bell", 14},    {"punch", 13}, {"wide", 11}, {"grit", 11}, {"deep", 10}, {"pluck", 9}};
    // Words allowed in the middle of three tags, between the family and the character word. Some,
    // such as "dark" or "bell", can also stand last.
    const std::set<std::string> sound = {
        "wobble", "bell",    "brass", "clean",  "choir",   "pluck", "shimmer", "string",
        "epiano", "strings", "clav",  "dark",   "marimba", "acid",  "space",   "vibes",
        "tines",  "chiff",   "harp",  "steel",  "flute",   "reed",  "vocal",   "kalimba",
        "lead",   "soul",    "piano", "guitar", "sweep"};
    const std::set<std::string> vocabulary = {
        "acid",     "aggressive", "air",    "airy",    "bass",      "bell",    "big",
        "brass",    "breathy",    "bright", "buzz",    "chiff",     "choir",   "clav",
        "clean",    "clear",      "cold",   "crunch",  "cut",       "dark",    "deep",
        "delicate", "digi",       "dub",    "dust",    "ensemble",  "epiano",  "fat",
        "finger",   "flute",      "fm",     "full",    "fx",        "glassy",  "glide",
        "grit",     "growl",      "guitar", "hard",    "harmonica", "harp",    "rave",
        "kalimba",  "key",        "keys",   "lead",    "light",     "marimba", "mellow",
        "metallic", "mist",       "soul",   "mute",    "muted",     "narrow",  "nasal",
        "night",    "open",       "organ",  "pad",     "piano",     "pluck",   "punch",
        "reed",     "resonant",   "rich",   "rise",    "round",     "sax",     "shimmer",
        "slap",     "slow",       "smooth", "snappy",  "soft",      "space",   "squelchy",
        "stab",     "steel",      "string", "strings", "sub",       "sweep",   "thick",
        "thin",     "tight",      "tines",  "vibes",   "vocal",     "warm",    "wide",
        "wind",     "wobble",     "wood",   "woodwind"};
    // A word typed twice would silently vanish in the set; the count makes such a slip in the list
    // visible.
    ASSERT_EQ(vocabulary.size(), 95u);
    std::map<std::string, int> last;
    std::set<std::string> used;
    for (const PatchPreset* preset : variants()) {
        used.insert(preset->tags.begin(), preset->tags.end());
        // A single tag is the family, not a character word, so it is left out.
        if (preset->tags.size() >= 2) ++last[preset->tags.back()];
        if (preset->tags.size() == 3) {
            EXPECT_TRUE(sound.count(preset->tags[1])) << preset->name;
        }
    }
    // Works in both directions: a new tag outside the vocabulary fails, and so does a word that no
    // variant uses any more.
    EXPECT_EQ(used, vocabulary);
    for (const auto& [word, count] : last) {
        const auto it = stated.find(word);
        if (it != stated.end()) {
            EXPECT_EQ(count, it->second) << word;
        } else {
            EXPECT_LT(count, 9) << word;
        }
    }
    for (const PatchPreset& preset : builtin_presets()) {
        const bool isDefault = preset.name == "Default";
        // The tag and the name must go together: each "Default" preset carries the tag and no
        // variant does.
        EXPECT_EQ(std::count(preset.tags.begin(), preset.tags.end(), "default") > 0, isDefault);
    }
}

// Empty when there is only the family tag, so such a variant matches none of the words compared
// below.
std::string last_tag(const PatchPreset& preset) {
    return preset.tags.size() >= 2 ? preset.tags.back() : std::string();
}

TEST(PresetCatalogue, CharacterWordsMoveTheCutoffAsStated) {
    std::map<std::string, std::pair<int, int>> moves; // word -> (raised, lowered)
    int fmSoftLowers = 0;
    int fmStrikeRaises = 0;
    for (const Setting& s : settings()) {
        const std::string word = last_tag(*s.preset);
        if (s.id == "cutoff_hz") {
            // A cutoff equal to the instrument's own adds to neither side, so the pairs can sum to
            // less than the number of settings.
            if (sign(s) > 0) ++moves[word].first;
            if (sign(s) < 0) ++moves[word].second;
        }
        // FM instruments have no cutoff setting in the catalogue; there the feedback carries the
        // character. "soft" must lower it, and the four struck or blown words must raise it,
        // without exception.
        if (s.id == "feedback") {
            if (word == "soft") {
                EXPECT_LT(s.value, s.own) << s.preset->name;
                ++fmSoftLowers;
            }
            if (word == "bell" || word == "pluck" || word == "reed" || word == "brass") {
                EXPECT_GT(s.value, s.own) << s.preset->name;
                ++fmStrikeRaises;
            }
        }
    }
    // "bright", "dark" and "deep" are strict, with a zero on the other side. "soft" and "warm"
    // only lean towards lowering, 52 to 12 and 41 to 12, so their exact split is pinned instead.
    EXPECT_EQ(moves["bright"], std::make_pair(103, 0));
    EXPECT_EQ(moves["dark"], std::make_pair(0, 27));
    EXPECT_EQ(moves["deep"], std::make_pair(0, 8));
    EXPECT_EQ(moves["soft"], std::make_pair(12, 52));
    EXPECT_EQ(moves["warm"], std::make_pair(12, 41));
    // The two counts prove that the checks inside the loop really ran on the expected number of
    // settings.
    EXPECT_EQ(fmSoftLowers, 18);
    EXPECT_EQ(fmStrikeRaises, 21);
}

TEST(PresetCatalogue, TwoVariantsSitOnOppositeSides) {
    // instrument/knob -> the two variants' directions, where both set the knob
    std::map<std::pair<std::string, std::string>, std::vector<int>> shared;
    for (const Setting& s : settings()) shared[{s.preset->patch, s.id}].push_back(sign(s));
    int both = 0;
    std::set<std::pair<std::string, std::string>> exceptions;
    for (const auto& [key, signs] : shared) {
        // A knob set by only one variant has nothing to be compared with.
        if (signs.size() != 2) continue;
        ++both;
        // The product is -1 only if one variant raises the knob and the other lowers it. Two
        // raises or two cuts give 1, and a variant that keeps the instrument's value gives 0; both
        // count as exceptions.
        if (signs[0] * signs[1] != -1) exceptions.insert(key);
    }
    EXPECT_EQ(both, 294);
    // Some pairs are here because one variant repeats the own value: "Fifth" with "coarse",
    // "Clarinet" and "Vox" with "resonance" also appear in the list of equal settings in the next
    // test.
    const std::set<std::pair<std::string, std::string>> stated = {
        {"Acid Saw", "cutoff_hz"},    {"Thin Slice", "cutoff_hz"}, {"Hard Strike", "cutoff_hz"},
        {"Unison Lead", "cutoff_hz"}, {"Boom Sub", "cutoff_hz"},   {"Garden Pad", "cutoff_hz"},
        {"Meadow Pad", "cutoff_hz"},  {"Dynastep", "pulse_width"}, {"Fifth", "coarse"},
        {"Fifth", "cutoff_hz"},       {"Pressure", "resonance"},   {"Clarinet", "resonance"},
        {"Vox", "resonance"}};
    EXPECT_EQ(exceptions, stated);
}

TEST(PresetCatalogue, OnlyTheStatedSettingsKeepTheInstrumentsValue) {
    using Key = std::tuple<std::string, std::string, std::string>;
    std::set<Key> equal;
    for (const Setting& s : settings()) {
        // Equality is exact, so a value that differs only in its last digits would not be listed.
        // The key needs the variant's name as well, since several variants of one instrument can
        // set the same knob.
        if (sign(s) == 0) equal.insert({s.preset->patch, s.preset->name, s.id});
    }
    const std::set<Key> stated = {{"Sub Bass", "Deep Pulse", "pulse_width"},
                                  {"FM Crumhorn", "Reedy", "op2_ratio"},
                                  {"FM Oboe", "Reedy", "op2_ratio"},
                                  {"FM Janglin", "Twangy", "op2_ratio"},
                                  {"FM Brass 2", "Brassier", "op2_ratio"},
                                  {"Fifth", "Strong Fifth", "coarse"},
                                  {"FM Flute", "Airier FM", "op3_level"},
                                  {"Brass Stack", "Plush", "pulse_width"},
                                  {"Clarinet", "Richer", "resonance"},
                                  {"Breath Lead", "Airier", "resonance"},
                                  {"Vox", "Open", "resonance"},
                                  {"Echo Lead", "Dark Echo", "resonance"},
                                  {"Slap Bass", "Tighter Slap", "level"},
                                  {"FM Celesta", "Silver Celesta", "op2_ratio"}};
    // Comparing whole sets makes both a new setting without effect and a listed one that has
    // gained an effect show up as failures.
    EXPECT_EQ(equal, stated);
}

// The direction depends on the instrument's own release, so a change to a patch can break this
// test without any change to the presets.
TEST(PresetCatalogue, ReleasesLengthenExceptTheStatedNine) {
    std::set<std::pair<std::string, std::string>> shorter;
    int longer = 0;
    for (const Setting& s : settings()) {
        if (s.id != "release_ms") continue;
        if (sign(s) > 0) ++longer;
        if (sign(s) < 0) shorter.insert({s.preset->patch, s.preset->name});
    }
    // 55 longer and 9 shorter make the 64 release settings of the knob table, so none of them
    // equals the instrument's own value.
    EXPECT_EQ(longer, 55);
    const std::set<std::pair<std::string, std::string>> stated = {
        {"Airy Pad", "Lighter Air"}, {"Sweep Pad", "Tight Sweep"}, {"Breeze Pad", "Fuller"},
        {"Lush Pad", "Tighter"},     {"Horizon Pad", "Tighter"},   {"Strings", "Tighter"},
        {"Pad Strings", "Smaller"},  {"Ensemble", "Smaller"},      {"FM Carillon", "Percussive"}};
    EXPECT_EQ(shorter, stated);
}

} // namespace
} // namespace vireon::engine
