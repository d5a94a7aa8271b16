// Factory banks and the checks on a bank.
#include "engine/instruments/factory/builtin_patches.h"
#include "engine/instruments/factory/presets/preset_bank.h"
#include "engine/instruments/factory/presets/preset_bank_file.h"
#include "engine/instruments/patch_builders.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vireon::engine {
namespace {

namespace fs = std::filesystem;

// The author and the tags stay empty. The presets are taken by value and moved in, so a case can
// build them in place.
PresetBank bank_for(const std::string& instrument, std::vector<PatchPreset> presets) {
    PresetBank bank;
    bank.instrument = instrument;
    bank.name = "Mine";
    bank.presets = std::move(presets);
    return bank;
}

// The instrument comes last so that most cases can leave it out; naming another one gives a preset
// that does not belong to its bank.
PatchPreset preset(const char* name, std::map<std::string, double> knobs = {},
                   const char* instrument = "Modular Lead") {
    return make_patch_preset(instrument, name, {}, std::move(knobs));
}

// The name is matched exactly, case included. For a name without presets the result is still a
// bank called "Factory", only an empty one, so a caller has to look at the list to tell the
// difference.
TEST(FactoryBank, HoldsTheInstrumentsPresetsInListOrder) {
    const PresetBank bank = factory_bank("Modular Lead");
    EXPECT_EQ(bank.instrument, "Modular Lead");
    EXPECT_EQ(bank.name, "Factory");
    EXPECT_EQ(bank.author, "Vireon");
    EXPECT_EQ(bank.tags, std::vector<std::string>{"factory"});
    ASSERT_EQ(bank.presets.size(), 3u);
    EXPECT_EQ(bank.presets[0].name, "Default");
    EXPECT_EQ(bank.presets[1].name, "Bright Lead");
    EXPECT_EQ(bank.presets[2].name, "Soft Lead");
    EXPECT_EQ(factory_bank("Techno Kit").presets.size(), 1u);
    EXPECT_EQ(factory_bank("Instrument Rack").presets.size(), 1u);
    EXPECT_TRUE(factory_bank("Sampler").presets.empty());
    EXPECT_TRUE(factory_bank("modular lead").presets.empty());
    EXPECT_EQ(factory_bank("Sampler").name, "Factory");
}

// Every bank goes through the file text; one instrument of each kind through a
// real file too (each save is synced to the disk, so not all 289).
TEST(FactoryBank, EveryFactoryBankPassesItsCheckAlsoAfterAFileRoundTrip) {
    // Only the path is formed here; the first save creates the folder. The process id keeps
    // parallel runs apart.
    const fs::path folder =
        fs::temp_directory_path() / ("vireon_factory_banks_" + std::to_string(::getpid()));
    // Categories that have already gone through a real file.
    std::set<std::string> kindsSaved;
    size_t presets = 0;
    for (const Patch& patch : shared_builtin_patches()) {
        SCOPED_TRACE(patch.name);
        const PresetBank bank = factory_bank(patch.name);
        // Added up over all instruments for the total checked after the loop.
        presets += bank.presets.size();
        std::string error;
        EXPECT_TRUE(validate_bank(bank, &error)) << error;
        PresetBank read;
        std::vector<std::string> warnings;
        // insert reports true only the first time a category is seen, so the first instrument of
        // each category takes the file path and the others stay in memory. Both paths fill the
        // same variables, and the checks below apply to either.
        if (kindsSaved.insert(patch.category).second) {
            const fs::path path = folder / (patch.category + ".virpresetbank");
            ASSERT_TRUE(save_bank_file(path, bank, &error)) << error;
            ASSERT_TRUE(load_bank_file(path, read, &error, &warnings)) << error;
        } else {
            ASSERT_TRUE(bank_from_json(bank_to_json(bank), read, &error, &warnings)) << error;
        }
        // The list is new for each instrument, so a warning is blamed on the right one. A factory
        // bank must read back without losing anything.
        EXPECT_TRUE(warnings.empty());
        EXPECT_TRUE(validate_bank(read, &error)) << error;
        ASSERT_EQ(read.presets.size(), bank.presets.size());
        for (size_t i = 0; i < bank.presets.size(); ++i) {
            EXPECT_EQ(read.presets[i].name, bank.presets[i].name);
            EXPECT_EQ(read.presets[i].tags, bank.presets[i].tags);
            EXPECT_EQ(read.presets[i].knobs, bank.presets[i].knobs);
        }
    }
    // One "Default" for each of the 289 instruments and 515 variants make 804. The total also
    // guards against banks that come back empty, which would pass every check inside the loop.
    EXPECT_EQ(presets, 804u);
    EXPECT_EQ(kindsSaved.size(), 6u);
    fs::remove_all(folder);
}

TEST(ValidateBank, FirstProblemFound) {
    struct Case {
        const char* what;
        PresetBank bank;
        std::string error; // empty: passes
    };
    // Checking stops at the first problem, and the cases fix the order: the bank's instrument,
    // then preset by preset the instrument it is for before its name. Knobs go by id, so of zeta,
    // resonance and alpha the last is reported although resonance is out of range too. Values
    // print with six decimals, 1.25 as 1.250000. Bounds are inclusive. Ordinary comparisons with
    // NaN are false, so a check that only asked "below or above" would let it through; it must be
    // refused.
    const std::vector<Case> cases = {
        {"no presets", bank_for("Modular Lead", {}), ""},
        {"unknown instrument", bank_for("Sampler", {}),
         "this bank is for an unknown instrument \"Sampler\""},
        {"empty instrument", bank_for("", {}), "this bank is for an unknown instrument \"\""},
        {"other case", bank_for("modular lead", {}),
         "this bank is for an unknown instrument \"modular lead\""},
        {"preset of another instrument, before its empty name",
         bank_for("Modular Lead", {preset("", {}, "Modular Pad")}),
         "preset \"\" is for \"Modular Pad\", not \"Modular Lead\""},
        {"empty name", bank_for("Modular Lead", {preset("")}), "a preset has no name"},
        {"shared name", bank_for("Modular Lead", {preset("Soft"), preset("Hard"), preset("Soft")}),
         "two presets share the name \"Soft\""},
        {"names differ in case", bank_for("Modular Lead", {preset("Soft"), preset("soft")}), ""},
        {"resonance at its top", bank_for("Modular Lead", {preset("A", {{"resonance", 1.0}})}), ""},
        {"resonance above", bank_for("Modular Lead", {preset("A", {{"resonance", 1.25}})}),
         "knob \"resonance\" = 1.250000 is outside its range (0.000000..1.000000)"},
        {"coarse below", bank_for("Modular Lead", {preset("A", {{"coarse", -37}})}),
         "knob \"coarse\" = -37.000000 is outside its range (-36.000000..36.000000)"},
        {"knob in another case", bank_for("Modular Lead", {preset("A", {{"Cutoff_Hz", 900}})}),
         "this instrument has no knob called \"Cutoff_Hz\""},
        {"first bad knob in id order",
         bank_for("Modular Lead", {preset("A", {{"zeta", 1}, {"resonance", 9}, {"alpha", 1}})}),
         "this instrument has no knob called \"alpha\""},
        {"first bad preset only",
         bank_for("Modular Lead", {preset("A", {{"resonance", 9}}), preset("")}),
         "knob \"resonance\" = 9.000000 is outside its range (0.000000..1.000000)"},
        {"not a number", bank_for("Modular Lead", {preset("A", {{"resonance", std::nan("")}})}),
         "knob \"resonance\" = nan is outside its range (0.000000..1.000000)"},
        {"beyond any float", bank_for("Modular Lead", {preset("A", {{"cutoff_hz", 1e300}})}),
         "knob \"cutoff_hz\" = " + std::string(std::to_string(1e300)) +
             " is outside its range (20.000000..20000.000000)"},
        {"FM knob on its FM module",
         bank_for("FM Bell", {preset("A", {{"op3_ratio", 16}}, "FM Bell")}), ""},
        {"drum kit knob", bank_for("Techno Kit", {preset("A", {{"op3_ratio", 1}}, "Techno Kit")}),
         "this instrument has no knob called \"op3_ratio\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A bank that passes must leave the caller's text alone, so success cannot be read from
        // the message, only from the return value.
        std::string error = "untouched";
        EXPECT_EQ(validate_bank(c.bank, &error), c.error.empty());
        EXPECT_EQ(error, c.error.empty() ? "untouched" : c.error);
        EXPECT_EQ(validate_bank(c.bank, nullptr), c.error.empty());
    }
}

// The knob's bounds are single floats: a value at the documented bound is the
// knob's own bound once stored, so it is in range.
TEST(ValidateBank, BoundsComparedInTheKnobsPrecision) {
    struct Case {
        const char* knob;
        double value;
        bool passes;
    };
    // As a float 0.95 is about 0.94999999 and 0.05 is about 0.05000000075. Compared as doubles,
    // the plain values 0.95 and 0.05 would lie just outside these bounds; rounding the value to
    // float first makes them equal. The step to 0.951 or 0.049 is far larger than that rounding,
    // so those stay out of range.
    const Case cases[] = {
        {"pulse_width", 0.95, true},   {"pulse_width", 0.05, true},   {"rate_hz", 0.01, true},
        {"pulse_width", 0.951, false}, {"pulse_width", 0.049, false},
    };
    // Built here to supply a "rate_hz" knob; the pulse width cases use the factory's "Square
    // Lead".
    const Patch lead = build_two_osc_synth_patch("Test", 3, 5, 900, 0.3, 10, 400, 0.2, 1);
    Patch square;
    for (const Patch& patch : shared_builtin_patches()) {
        if (patch.name == "Square Lead") square = patch;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.knob) + " " + std::to_string(c.value));
        const Patch& instrument = std::string(c.knob) == "rate_hz" ? lead : square;
        std::string message;
        EXPECT_EQ(check_preset_knob(instrument, c.knob, c.value, &message), c.passes) << message;
    }
    std::string message;
    EXPECT_FALSE(check_preset_knob(square, "pulse_width", 0.96, &message));
    // The float bounds are printed with six decimals, which hides their rounding error and shows
    // 0.050000 and 0.950000.
    EXPECT_EQ(message, "knob \"pulse_width\" = 0.960000 is outside its range (0.050000..0.950000)");
    // The same edge value must also pass when it comes in through a whole bank.
    EXPECT_TRUE(validate_bank(
        bank_for("Square Lead", {preset("Widest", {{"pulse_width", 0.95}}, "Square Lead")}),
        nullptr));
}

TEST(ValidateBank, TheFirstModuleWithTheKnobGivesTheRange) {
    // The oscillator (level 0..1) comes before the amplifier (level 0..2).
    Patch square;
    for (const Patch& patch : shared_builtin_patches()) {
        if (patch.name == "Square Lead") square = patch;
    }
    std::string message;
    // 1.5 would fit the amplifier, so the failure shows that the search ends at the oscillator and
    // does not go on to a module with a wider range.
    EXPECT_FALSE(check_preset_knob(square, "level", 1.5, &message));
    EXPECT_EQ(message, "knob \"level\" = 1.500000 is outside its range (0.000000..1.000000)");
    // A module whose device is unknown is passed over.
    Patch odd = square;
    // Placed at the front so that the search meets the unknown device before the oscillator. The
    // knob must still be found, and the odd module must not produce a message.
    odd.nodes.insert(odd.nodes.begin(), make_node_spec(99, "vireon.mod.none", "Odd", {}));
    EXPECT_TRUE(check_preset_knob(odd, "level", 0.5, nullptr));
    // Reset because the failed check above left its message here.
    message = "untouched";
    EXPECT_TRUE(check_preset_knob(odd, "level", 0.5, &message));
    EXPECT_EQ(message, "untouched");
    const Patch before = odd;
    // The value 3 is above both ranges, so this fails whichever module is used. The node count is
    // compared afterwards to see that a failed check leaves the patch its modules.
    EXPECT_FALSE(check_preset_knob(odd, "level", 3, nullptr));
    EXPECT_EQ(odd.nodes.size(), before.nodes.size());
}

} // namespace
} // namespace vireon::engine
