// The hand-set one-oscillator instruments keep the counts, ranges and rules that
// the whole group obeys; recomputed from the built patches.
#include "engine/instruments/factory/builtin_patches.h"

#include "tests/engine/instruments/factory/factory_test_support.h"
#include "tests/engine/instruments/factory/one_osc_families.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vireon::engine {
namespace {

using factory::test::find_module;
using factory::test::knob;

// Collects the built patches of the "synth" and "bass" categories into rows and checks their knobs
// from several sides: allowed keys, counts, family ranges, extremes and pinned values. A row only
// points at its four modules and owns none of them, so the patch list must outlive the rows. Each
// test builds its own rows through one_osc_rows() and reads knobs in two ways: get() for a knob
// that must be present, knob() for one that may be unset.
struct Row {
    std::string name;
    bool bass = false;
    const NodeSpec* osc = nullptr;
    const NodeSpec* filter = nullptr;
    const NodeSpec* amp = nullptr;
    const NodeSpec* env = nullptr;
    // value() throws when the knob is unset, which ends the test as a failure. Optional oscillator
    // knobs such as "coarse" and "fine" are therefore read with knob() instead.
    double get(const NodeSpec* m, const char* key) const { return knob(*m, key).value(); }
};

std::vector<Row> one_osc_rows() {
    std::vector<Row> rows;
    for (const Patch& p : shared_builtin_patches()) {
        // The category alone decides membership, so a new patch in either category becomes a row
        // and changes the counts below.
        if (p.category != "synth" && p.category != "bass") continue;
        // Filled by position: name and bass must stay the first two fields of Row. The module
        // pointers start as null and are set next.
        Row r{p.name, p.category == "bass"};
        r.osc = find_module(p, "Oscillator");
        r.filter = find_module(p, "Filter");
        r.amp = find_module(p, "Amp envelope");
        r.env = find_module(p, "Filter envelope");
        rows.push_back(r);
    }
    return rows;
}

// The cast turns the signed difference type of std::count_if into int, to match the literals it is
// compared with.
int count_if(const std::vector<Row>& rows, auto pred) {
    return static_cast<int>(std::count_if(rows.begin(), rows.end(), pred));
}

TEST(OneOscillatorRows, KnobMapsHoldOnlyTheirKeys) {
    const auto rows = one_osc_rows();
    ASSERT_EQ(rows.size(), 157u);
    const std::set<std::string> oscKeys{"waveform", "level", "coarse", "fine", "pulse_width"};
    const std::set<std::string> envKeys{"attack_ms", "decay_ms", "sustain", "release_ms"};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The checks below dereference these pointers, so a missing module has to stop the test
        // here.
        ASSERT_TRUE(r.osc && r.filter && r.amp && r.env);
        // Oscillator knobs may be any subset of the allowed keys, with waveform and level required
        // by the next check. The filter and both envelopes must instead hold exactly their key
        // sets.
        for (const auto& [key, value] : r.osc->knobs) EXPECT_TRUE(oscKeys.count(key)) << key;
        EXPECT_TRUE(knob(*r.osc, "waveform") && knob(*r.osc, "level"));
        std::set<std::string> filterKeys;
        for (const auto& [key, value] : r.filter->knobs) filterKeys.insert(key);
        EXPECT_EQ(filterKeys,
                  (std::set<std::string>{"mode", "cutoff_hz", "resonance", "cv_amount"}));
        // An unset knob also fails here, since an empty optional never equals a number.
        EXPECT_EQ(knob(*r.filter, "mode"), 0.0);
        for (const NodeSpec* e : {r.amp, r.env}) {
            std::set<std::string> keys;
            for (const auto& [key, value] : e->knobs) keys.insert(key);
            EXPECT_EQ(keys, envKeys);
        }
        const double wave = r.get(r.osc, "waveform");
        EXPECT_TRUE(wave >= 0 && wave <= 3);
        // This holds one way only: a pulse width implies waveform 3, but waveform 3 may come
        // without a pulse width, as Oboe shows in the next test.
        if (knob(*r.osc, "pulse_width")) {
            EXPECT_EQ(wave, 3.0);
        }
    }
}

TEST(OneOscillatorRows, StatedCounts) {
    const auto rows = one_osc_rows();
    auto has = [](const char* key) {
        // The inner lambda copies the key pointer, so it stays usable after has() returns.
        return [key](const Row& r) { return knob(*r.osc, key).has_value(); };
    };
    // The 88 are the 65 basses, which must all state coarse, plus 23 synth rows. Those 23 match
    // the non-zero entries of synthCoarse below: 1 + 2 + 18 + 2.
    EXPECT_EQ(count_if(rows, has("coarse")), 88);
    EXPECT_EQ(count_if(rows, has("fine")), 20);
    EXPECT_EQ(count_if(rows, has("pulse_width")), 53);
    EXPECT_EQ(count_if(rows, [](const Row& r) { return r.get(r.osc, "waveform") == 3; }), 54);
    EXPECT_EQ(count_if(rows, [](const Row& r) { return r.bass; }), 65);

    std::map<double, int> bassCoarse;
    std::map<double, int> synthCoarse;
    int synthFine = 0;
    int bassFine = 0;
    for (const Row& r : rows) {
        // An unset coarse counts as 0, which is how the 69 synth rows under key 0 arise.
        const double coarse = knob(*r.osc, "coarse").value_or(0.0);
        (r.bass ? bassCoarse : synthCoarse)[coarse]++;
        if (r.bass) {
            EXPECT_TRUE(knob(*r.osc, "coarse").has_value()) << r.name;
        }
        if (auto fine = knob(*r.osc, "fine")) {
            EXPECT_TRUE(*fine >= -12 && *fine <= -4) << r.name;
            ++(r.bass ? bassFine : synthFine);
        }
        if (auto pw = knob(*r.osc, "pulse_width")) {
            EXPECT_TRUE(*pw >= 0.12 && *pw <= 0.6) << r.name;
        }
        const double level = r.get(r.osc, "level");
        // Basses and synths keep different limits. The sustain cap of 0.4 on the filter envelope
        // is for synths only, because basses such as Sub Bass go up to 1.
        if (r.bass) {
            EXPECT_TRUE(level >= 0.4 && level <= 0.75) << r.name;
            EXPECT_LE(r.get(r.amp, "attack_ms"), 25) << r.name;
            EXPECT_LE(r.get(r.env, "attack_ms"), 15) << r.name;
            EXPECT_TRUE(r.get(r.amp, "release_ms") >= 90 && r.get(r.amp, "release_ms") <= 240)
                << r.name;
        } else {
            EXPECT_TRUE(level >= 0.45 && level <= 0.6) << r.name;
            EXPECT_LE(r.get(r.env, "sustain"), 0.4) << r.name;
        }
    }
    // 56 + 9 gives the 65 basses, and the synth map adds up to the other 92 rows.
    EXPECT_EQ(bassCoarse, (std::map<double, int>{{-24, 56}, {-12, 9}}));
    EXPECT_EQ(synthCoarse, (std::map<double, int>{{0, 69}, {5, 1}, {7, 2}, {12, 18}, {24, 2}}));
    EXPECT_EQ(synthFine, 15);
    EXPECT_EQ(bassFine, 5);
    const Row oboe =
        *std::find_if(rows.begin(), rows.end(), [](const Row& r) { return r.name == "Oboe"; });
    // Oboe is the one row with waveform 3 and no pulse width, which explains 54 against 53 in the
    // counts above.
    EXPECT_EQ(oboe.get(oboe.osc, "waveform"), 3.0);
    EXPECT_FALSE(knob(*oboe.osc, "pulse_width").has_value());
}

TEST(OneOscillatorRows, SweepsBeyondTheKnobAreTheStatedOnes) {
    std::map<std::string, double> beyond;
    for (const Row& r : one_osc_rows()) {
        const double sweep = r.get(r.filter, "cv_amount");
        // The comparison is strict, so a sweep of exactly 4 is not listed.
        if (sweep > 4) beyond[r.name] = sweep;
    }
    // Two expected names are taken by zero-based position in the whole patch list, so adding or
    // moving a patch ahead of index 72 can change which instruments are meant.
    const auto& list = shared_builtin_patches();
    const std::map<std::string, double> expected{
        {"Reso Pluck", 4.5},  {"Reso Bass", 4.5}, {"Acid Bass", 4.5},  {"Rattling Bass", 4.5},
        {"Copper Bass", 4.5}, {"Iron Bass", 4.5}, {"Ember Lead", 4.5}, {list[37].name, 5},
        {list[72].name, 5},   {"Wobble Bass", 5}, {"Sizzle Lead", 5},  {"Onyx Lead", 5}};
    // Map equality covers names and values together: an extra row, a missing row or a changed
    // sweep each fails.
    EXPECT_EQ(beyond, expected);
}

// Family membership follows the synth rule (attack, then sustain) and the bass
// waveform; each family's values span exactly its stated ranges.
TEST(OneOscillatorRows, FamiliesAndTheirRanges) {
    const auto rows = one_osc_rows();
    std::map<std::string, const Row*> byName;
    // The map points into rows, which must stay alive and unchanged while it is used.
    for (const Row& r : rows) byName[r.name] = &r;
    size_t members = 0;
    for (const auto& family : factory::test::families()) {
        SCOPED_TRACE(family.name);
        members += family.members.size();
        // Each column ties a stated range to the module and key it is measured on. The member
        // pointer is needed because both envelopes use the same keys, such as "attack_ms".
        struct Column {
            const factory::test::Range* range;
            const NodeSpec* Row::*module;
            const char* key;
        } columns[] = {
            {&family.level, &Row::osc, "level"},
            {&family.cutoff, &Row::filter, "cutoff_hz"},
            {&family.resonance, &Row::filter, "resonance"},
            {&family.amp_attack, &Row::amp, "attack_ms"},
            {&family.amp_decay, &Row::amp, "decay_ms"},
            {&family.amp_sustain, &Row::amp, "sustain"},
            {&family.amp_release, &Row::amp, "release_ms"},
            {&family.env_attack, &Row::env, "attack_ms"},
            {&family.env_decay, &Row::env, "decay_ms"},
            {&family.env_sustain, &Row::env, "sustain"},
            {&family.env_release, &Row::env, "release_ms"},
            {&family.sweep, &Row::filter, "cv_amount"},
        };
        for (const auto& c : columns) {
            // The start values lie outside the stated ranges, so the first member replaces both. A
            // family without members would keep them and fail the comparison.
            double lo = 1e9;
            double hi = -1e9;
            for (const char* name : family.members) {
                // This must come before the subscript, which would insert a null pointer for an
                // unknown name. The second loop over the members relies on it too.
                ASSERT_TRUE(byName.count(name)) << name;
                const Row& r = *byName[name];
                const double v = r.get(r.*c.module, c.key);
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
            // Equality works on doubles here because min and max return one of the knob values
            // unchanged. For the Sine basses level, 0.75 is reached by Fat Sub and Subby Bass.
            EXPECT_EQ(lo, c.range->lo) << c.key;
            EXPECT_EQ(hi, c.range->hi) << c.key;
        }
        const std::string fam = family.name;
        for (const char* name : family.members) {
            const Row& r = *byName[name];
            const double wave = r.get(r.osc, "waveform");
            if (fam == "Sine basses") {
                EXPECT_EQ(wave, 0) << name;
            }
            if (fam == "Triangle basses") {
                EXPECT_EQ(wave, 1) << name;
            }
            if (fam == "Saw basses") {
                EXPECT_EQ(wave, 2) << name;
            }
            if (fam == "Square basses") {
                EXPECT_EQ(wave, 3) << name;
                // get() makes the pulse width mandatory for this family, although other waveform 3
                // rows may omit it.
                const double pw = r.get(r.osc, "pulse_width");
                EXPECT_TRUE(pw >= 0.25 && pw <= 0.5) << name;
            }
            if (!r.bass) {
                // Attack is tested before sustain, and the order matters: the swelling family
                // reaches down to a sustain of 0.3, which would otherwise also count as decaying.
                // The third family takes what is left, with attacks up to 12 and sustains from
                // 0.4.
                const bool swelling = r.get(r.amp, "attack_ms") >= 15;
                const bool decaying = !swelling && r.get(r.amp, "sustain") <= 0.3;
                const char* expected = swelling   ? "Swelling leads"
                                       : decaying ? "Decaying sounds"
                                                  : "Sustained leads and keys";
                EXPECT_EQ(fam, expected) << name;
            }
        }
    }
    EXPECT_EQ(members, rows.size());
}

TEST(OneOscillatorRows, ExtremesBelongToTheirRows) {
    const auto rows = one_osc_rows();
    // Returns the names of the rows whose knob equals the value exactly. Rows where the knob is
    // unset are left out, so optional knobs can be asked for as well.
    auto holders = [&](const NodeSpec* Row::*module, const char* key, double value) {
        std::set<std::string> names;
        for (const Row& r : rows) {
            if (knob(*(r.*module), key) == value) names.insert(r.name);
        }
        return names;
    };
    using Names = std::set<std::string>;
    EXPECT_EQ(holders(&Row::filter, "cv_amount", 0.2), Names{"Sub Bass"});
    EXPECT_EQ(holders(&Row::filter, "cutoff_hz", 6000), Names{"Glass Bell"});
    EXPECT_EQ(holders(&Row::amp, "decay_ms", 1500), Names{"Music Box"});
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(holders(&Row::osc, "coarse", 24), (Names{"Music Box", "Whistle"}));
    EXPECT_EQ(holders(&Row::osc, "pulse_width", 0.12), Names{"Thin Slice"});
    EXPECT_EQ(holders(&Row::filter, "resonance", 0.95), Names{"Wubtide"});
    EXPECT_EQ(holders(&Row::amp, "attack_ms", 220), Names{"String Lead"});
    EXPECT_EQ(holders(&Row::env, "attack_ms", 150), Names{"String Lead"});
    EXPECT_EQ(holders(&Row::osc, "level", 0.75), (Names{"Fat Sub", "Subby Bass"}));
    EXPECT_EQ(holders(&Row::env, "sustain", 1),
              (Names{"Sub Bass", "Boom Sub", "Sine Bass", "Subby Bass", "Fat Sub"}));
    // The sets above only show who holds a value. These bounds show that 0.2, 6000, 0.95 and 220
    // are the real ends over the whole group.
    for (const Row& r : rows) {
        EXPECT_GE(r.get(r.filter, "cv_amount"), 0.2) << r.name;
        EXPECT_LE(r.get(r.filter, "cutoff_hz"), 6000) << r.name;
        EXPECT_LE(r.get(r.filter, "resonance"), 0.95) << r.name;
        EXPECT_LE(r.get(r.amp, "attack_ms"), 220) << r.name;
    }
}

// Values that other parts of the program rely on (preset variants start from them).
TEST(OneOscillatorRows, PinnedValues) {
    const auto rows = one_osc_rows();
    const struct {
        const char* name;
        const NodeSpec* Row::*module;
        const char* key;
        // An empty value means that the knob must be unset, as for the pulse width of Reed Piano.
        // Two empty optionals compare equal.
        std::optional<double> value;
    } kPinned[] = {
        {"Modular Lead", &Row::filter, "cutoff_hz", 620},
        {"Modular Bass", &Row::filter, "cutoff_hz", 200},
        {"Boom Sub", &Row::filter, "cutoff_hz", 350},
        {"Boom Sub", &Row::osc, "level", 0.7},
        {"Tonewheel", &Row::filter, "cutoff_hz", 2500},
        {"Tonewheel", &Row::osc, "pulse_width", 0.45},
        {"Reed Piano", &Row::filter, "cutoff_hz", 2100},
        {"Reed Piano", &Row::osc, "pulse_width", std::nullopt},
        {"Music Box", &Row::osc, "coarse", 24},
        {"Music Box", &Row::filter, "cutoff_hz", 3800},
        {"Tear Bass", &Row::filter, "cutoff_hz", 300},
        {"Tear Bass", &Row::osc, "fine", -6},
        {"Glide Bass", &Row::env, "attack_ms", 15},
        {"Glide Bass", &Row::amp, "attack_ms", 25},
        {"Glide Bass", &Row::filter, "cutoff_hz", 340},
        {"Sub Bass", &Row::osc, "waveform", 0},
        {"Fifth", &Row::osc, "coarse", 7},
        {"Clarinet", &Row::filter, "resonance", 0.2},
        {"Breath Lead", &Row::filter, "resonance", 0.1},
        {"Vox", &Row::filter, "resonance", 0.6},
        {"Echo Lead", &Row::filter, "resonance", 0.1},
        {"Slap Bass", &Row::osc, "level", 0.6},
        {"Wubtide", &Row::filter, "cutoff_hz", 800},
        {"Dynastep", &Row::osc, "waveform", 3},
    };
    for (const auto& p : kPinned) {
        const auto it =
            std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.name == p.name; });
        ASSERT_NE(it, rows.end()) << p.name;
        // The member pointer picks the module of the found row, and the outer star reaches the
        // module itself for knob().
        EXPECT_EQ(knob(*((*it).*p.module), p.key), p.value) << p.name << " " << p.key;
    }
    // Plain pulse (0.5) where a square is the sound
    for (const char* name : {"Brass Stack", "Velour Keys", "Sub Bass"}) {
        const auto it =
            std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.name == name; });
        // An unset width passes as 0.5. Sub Bass passes this way: it is pinned to waveform 0, and
        // a width is allowed only with waveform 3.
        EXPECT_EQ(knob(*it->osc, "pulse_width").value_or(0.5), 0.5) << name;
    }
}

} // namespace
} // namespace vireon::engine
