/*
 * Pins down the built-in instrument list: its 289 entries, their order, names and categories, and
 * the module graphs of chosen patches. Most tests read one shared list and pick patches by fixed
 * index, so an entry inserted in the middle shifts the ones after it and breaks several tests at
 * once. The copy test also builds fresh lists to show that changing one leaves the others and the
 * shared list alone. Kits, pads, FM instruments and the rack each have a shape of their own,
 * checked by module count, cable count, output index and voices.
 */
#include "engine/instruments/factory/builtin_patches.h"
#include "engine/instruments/factory/factory_tables.h"

#include "tests/engine/instruments/factory/factory_test_support.h"
#include "tests/engine/instruments/factory/kit_shapes.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace vireon::engine {
namespace {

using factory::test::find_module;
using factory::test::knob;
using factory::test::same_patch;

// Hands out the shared list by reference, so the tests do not build or copy all the patches each
// time. A test that wants to change a patch takes its own copy.
const std::vector<Patch>& library() {
    return shared_builtin_patches();
}

TEST(BuiltinPatches, HoldsEveryInstrumentOnceInListOrder) {
    const auto& list = library();
    // Has to stop the test on a mismatch, as the rows below index up to 288.
    ASSERT_EQ(list.size(), 289u);
    std::set<std::string> names;
    for (const Patch& p : list) {
        // The second member of the result is false if the name was already in the set, which makes
        // this the check for duplicates.
        EXPECT_TRUE(names.insert(p.name).second) << p.name;
    }
    // The rows are spread out and include the first and the last entry. If an instrument is
    // inserted or removed, the next stated index after that place no longer shows its name.
    const struct {
        size_t index;
        const char* name;
        const char* category;
    } kStated[] = {
        {0, "Modular Lead", "synth"},    {1, "Modular Bass", "bass"},
        {2, "Modular Pad", "pad"},       {3, "Modular Drums", "drums"},
        {26, "Percussion Kit", "drums"}, {27, "Square Lead", "synth"},
        {31, "Sub Bass", "bass"},        {49, "FM E-Piano", "fm"},
        {62, "Instrument Rack", "rack"}, {258, "Bolt-Bass", "bass"},
        {288, "FM Quill", "fm"},
    };
    for (const auto& s : kStated) {
        EXPECT_EQ(list[s.index].name, s.name) << s.index;
        EXPECT_EQ(list[s.index].category, s.category) << s.index;
    }
}

// The preset catalogue names instruments by entry without building them.
TEST(BuiltinPatches, EntryNamesAreTheBuiltNames) {
    const std::vector<Patch>& list = shared_builtin_patches();
    ASSERT_EQ(list.size(), factory::kEntries.size());
    // Entry and patch are paired by position alone, so the two lists must keep the same order and
    // not just the same names.
    for (size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(factory::entry_name(factory::kEntries[i]), list[i].name) << i;
}

TEST(BuiltinPatches, CategoryCounts) {
    std::map<std::string, int> counts;
    for (const Patch& p : library()) ++counts[p.category];
    // The counts add up to 289. Comparing whole maps also catches a category that is new or
    // misspelled, which checks on single keys would miss.
    const std::map<std::string, int> expected{{"synth", 92}, {"bass", 65},  {"pad", 62},
                                              {"fm", 45},    {"drums", 24}, {"rack", 1}};
    EXPECT_EQ(counts, expected);
}

TEST(BuiltinPatches, TwoCallsAreEqualAndShareNothing) {
    std::vector<Patch> first = builtin_patches();
    const std::vector<Patch> second = builtin_patches();
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_TRUE(same_patch(first[i], second[i])) << i;
        EXPECT_TRUE(same_patch(first[i], library()[i])) << i;
    }
    first[0].name = "Changed";
    // Reaches down into a knob because a copy that shared its nodes would still pass the check on
    // the name.
    first[0].nodes[2].knobs["level"] = 0.1;
    // Built after the change, this list shows whether the builder itself kept any altered state;
    // the second list, built before it, shows whether two results share storage.
    const std::vector<Patch> third = builtin_patches();
    EXPECT_EQ(second[0].name, "Modular Lead");
    EXPECT_EQ(third[0].name, "Modular Lead");
    EXPECT_EQ(third[0].nodes[2].knobs.at("level"), 0.5);
    EXPECT_TRUE(same_patch(library()[0], second[0]));
}

TEST(BuiltinPatches, WithCategoryChangesOnlyTheCategory) {
    const Patch& lead = library()[0];
    Patch relabelled = with_category("bass", lead);
    EXPECT_EQ(relabelled.category, "bass");
    // With the old category put back, one comparison covers all the other fields that same_patch
    // looks at.
    relabelled.category = lead.category;
    EXPECT_TRUE(same_patch(relabelled, lead));
}

TEST(BuiltinPatches, KitsHaveTheirShape) {
    const auto& list = library();
    for (const auto& kit : factory::test::kKitShapes) {
        const Patch& p = list[kit.index];
        SCOPED_TRACE(kit.name);
        EXPECT_EQ(p.name, kit.name);
        EXPECT_EQ(p.category, "drums");
        EXPECT_EQ(p.voices, 1);
        EXPECT_EQ(static_cast<int>(p.nodes.size()), kit.modules);
        EXPECT_EQ(static_cast<int>(p.cables.size()), kit.cables);
        // The output is the index of the last module, so a module appended after it would break
        // this rule as well as the count.
        EXPECT_EQ(p.output, kit.modules - 1);
        const NodeSpec* level = find_module(p, "Kit level");
        ASSERT_NE(level, nullptr);
        // A knob lookup may come back empty, and an empty result never equals a number, so a
        // missing knob fails here too.
        EXPECT_EQ(knob(*level, "amount"), kit.level);
    }
    // The first kit's first pad, module for module.
    const Patch& drums = list[3];
    const char* const kKick[] = {" key",  " velocity", " pitch drop", " pitch amount",
                                 " tone", " envelope", " amplifier",  " velocity amplifier"};
    // Labels are the pad's name plus a suffix that brings its own leading space. The kick fills
    // modules 0 to 7, so the snare has to start at 8.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(drums.nodes[i].label, std::string("Kick") + kKick[i]);
    }
    EXPECT_EQ(drums.nodes[8].label, "Snare key");
}

TEST(BuiltinPatches, PadsShareTheBuilderShape) {
    int pads = 0;
    for (const Patch& p : library()) {
        if (p.category != "pad") continue;
        ++pads;
        EXPECT_EQ(p.nodes.size(), 11u) << p.name;
        EXPECT_EQ(p.cables.size(), 11u) << p.name;
        EXPECT_EQ(p.output, 10) << p.name;
        EXPECT_EQ(p.voices, 8) << p.name;
    }
    // Without this count the loop would pass even if no patch were in the pad category.
    EXPECT_EQ(pads, 62);

    const Patch& choir = library()[47];
    // Checks the name first, so that a shifted list is reported as such and not as a dozen wrong
    // knob values.
    ASSERT_EQ(choir.name, "Choir Pad");
    const struct {
        const char* module;
        const char* key;
        double value;
    } kChoir[] = {
        {"Oscillator A", "waveform", 0},      {"Oscillator A", "fine", -8},
        {"Oscillator B", "waveform", 0},      {"Oscillator B", "fine", 8},
        {"Filter", "cutoff_hz", 1500},        {"Filter", "resonance", 0.2},
        {"Filter", "cv_amount", 0.7},         {"Amp envelope", "attack_ms", 800},
        {"Amp envelope", "decay_ms", 600},    {"Amp envelope", "sustain", 0.85},
        {"Amp envelope", "release_ms", 1500}, {"Slow sweep", "rate_hz", 0.12},
    };
    for (const auto& c : kChoir) {
        const NodeSpec* m = find_module(choir, c.module);
        ASSERT_NE(m, nullptr) << c.module;
        // The two oscillators are detuned by equal amounts in opposite directions, -8 and 8, so a
        // swapped pair fails even though the values look alike.
        EXPECT_EQ(knob(*m, c.key), c.value) << c.module << " " << c.key;
    }
}

TEST(BuiltinPatches, ModularPadIsMadeInPlace) {
    const Patch& pad = library()[2];
    ASSERT_EQ(pad.nodes.size(), 11u);
    ASSERT_EQ(pad.cables.size(), 11u);
    EXPECT_EQ(pad.output, 10);
    EXPECT_EQ(pad.voices, 8);
    EXPECT_EQ(pad.nodes[6].label, "Filter");
    EXPECT_EQ(knob(pad.nodes[6], "cutoff_hz"), 1250.0);
    EXPECT_EQ(pad.nodes[3].knobs.size(), 4u);
    // The inner parentheses keep the commas in the braces from being read by the macro as further
    // arguments.
    EXPECT_EQ((pad.cables[5]), (Cable{5, 6, 1}));
}

TEST(BuiltinPatches, FmInstrumentsHoldOneModuleWithTheirKnobs) {
    int fm = 0;
    for (const Patch& p : library()) {
        if (p.category != "fm") continue;
        ++fm;
        SCOPED_TRACE(p.name);
        ASSERT_EQ(p.nodes.size(), 1u);
        EXPECT_EQ(p.nodes[0].id, 0);
        EXPECT_EQ(p.nodes[0].device, "vireon.mod.fm");
        EXPECT_EQ(p.nodes[0].label, "FM synth");
        EXPECT_TRUE(p.cables.empty());
        EXPECT_EQ(p.output, 0);
        EXPECT_EQ(p.voices, 8);
        // These knobs must be absent, not present with a default value: the patch stores only what
        // the instrument sets.
        for (const char* unset : {"gain", "tune_cents", "voice", "note"}) {
            EXPECT_FALSE(knob(p.nodes[0], unset).has_value()) << unset;
        }
    }
    EXPECT_EQ(fm, 45);
    const auto& list = library();
    EXPECT_EQ(knob(list[57].nodes[0], "op4_ratio"), 18.2); // "FM Marimba" keeps its value
    const NodeSpec& organ = list[54].nodes[0];
    // The knob count below is 2 + 4 * 4, or 18, which leaves no room for a decay or feedback knob
    // slipping in under any operator.
    EXPECT_FALSE(knob(organ, "op1_decay_ms").has_value());
    EXPECT_FALSE(knob(organ, "feedback").has_value());
    EXPECT_EQ(knob(organ, "op4_attack_ms"), 5.0);
    EXPECT_EQ(organ.knobs.size(), 18u); // algorithm, release, 4 x (ratio, level, sustain, attack)
    EXPECT_FALSE(knob(list[49].nodes[0], "op1_attack_ms").has_value());
}

TEST(BuiltinPatches, RackLayersLeadAndPad) {
    const auto& list = library();
    const Patch& rack = list[62];
    const Patch& lead = list[0];
    const Patch& pad = list[2];
    EXPECT_EQ(rack.category, "rack");
    // At least, not exactly, because the rack adds modules of its own for the layer gains and the
    // overall level.
    ASSERT_GE(rack.nodes.size(), lead.nodes.size() + pad.nodes.size());
    // The lead's modules come first and keep their indexes, so both patches can be walked with one
    // counter.
    for (size_t i = 0; i < lead.nodes.size(); ++i) {
        EXPECT_EQ(rack.nodes[i].label, lead.nodes[i].label);
        EXPECT_EQ(rack.nodes[i].knobs, lead.nodes[i].knobs);
    }
    std::vector<double> gains;
    for (const NodeSpec& n : rack.nodes) {
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // test for the prefix. The gain is read as the first knob, so a layer module must have at
        // least one.
        if (n.label.rfind("Layer ", 0) == 0) gains.push_back(n.knobs.begin()->second);
    }
    // The gains are collected in module order, so swapping the two layers fails as surely as
    // changing a value.
    EXPECT_EQ(gains, (std::vector<double>{0.85, 0.6}));
    const NodeSpec* level = find_module(rack, "Rack level");
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->knobs.begin()->second, 1.0);
}

} // namespace
} // namespace vireon::engine
