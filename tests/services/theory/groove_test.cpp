/*
 * Checks the groove generator, which places source events on a step grid and then, depending on
 * the kind, copies them, varies them or fills in steps from a template or a built-in pattern. With
 * 16 steps to the bar a step is a quarter of a beat. Results come out in step order, at most one
 * event to a step, which lets the tests index them directly. The drum flag changes both the notes
 * chosen and the event lengths.
 */
#include "services/theory/groove.h"

#include <gtest/gtest.h>

namespace vireon::services {
namespace {

// Keeps the order of the events, so comparing the result checks their sorting as well as their
// positions.
std::vector<int> steps(const std::vector<GrooveEvent>& events) {
    std::vector<int> out;
    for (const auto& e : events) out.push_back(e.step);
    return out;
}

// Notes are offsets from the base note: for drums on 36, 50 is 14 above it and 38 is 2 above. The
// melodic ballad uses the offsets 0, 2 and 14 from 60. Ids are case-sensitive.
TEST(Groove, TemplatesByIdWithDrumOrMelodicNotes) {
    const auto dance = groove_template("dance", true, 36);
    ASSERT_EQ(dance.size(), 9u);
    EXPECT_EQ(steps(dance), (std::vector<int>{1, 4, 5, 6, 8, 9, 12, 13, 14}));
    EXPECT_EQ(dance[1].note, 50);
    EXPECT_EQ(dance[6].note, 38);
    EXPECT_EQ(dance[0].velocity, 112);
    for (const auto& e : dance) EXPECT_EQ(e.lengthBeats, 0.25);

    const auto ballad = groove_template("ballad", false, 60);
    ASSERT_EQ(ballad.size(), 6u);
    for (const auto& e : ballad) {
        EXPECT_TRUE(e.note == 60 || e.note == 62 || e.note == 74) << e.note;
        EXPECT_EQ(e.lengthBeats, 0.5);
    }
    EXPECT_EQ(groove_template("swing", true, 36).size(), 6u);
    EXPECT_EQ(groove_template("trap", true, 36).size(), 7u);
    EXPECT_TRUE(groove_template("Dance", true, 36).empty());
    EXPECT_TRUE(groove_template("", true, 36).empty());
}

TEST(Groove, EmptySourceByKind) {
    // Two bars of 16 steps make 32, the size of a full automatic pattern, and the nine dance
    // events repeat to 18. An unknown template id falls back to the automatic pattern when there
    // is no source, but an empty id gives nothing, and so does an unknown kind.
    struct Case {
        int kind;
        const char* templateId;
        size_t count;
    } cases[] = {
        {kGrooveCopy, "", 0},       {kGrooveHumanize, "", 0}, {kGrooveShuffle, "", 0},
        {kGrooveAuto, "", 32},      {kGrooveTemplate, "", 0}, {kGrooveTemplate, "dance", 18},
        {kGrooveTemplate, "x", 32}, {99, "dance", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(generate_groove({}, 2, 16, c.kind, 7, true, 36, c.templateId).size(), c.count)
            << c.kind << " " << c.templateId;

    // The second bar is the first one shifted by 16 steps, so 1 returns as 17 and 14 as 30.
    EXPECT_EQ(steps(generate_groove({}, 2, 16, kGrooveTemplate, 0, true, 36, "dance")),
              (std::vector<int>{1, 4, 5, 6, 8, 9, 12, 13, 14, 17, 20, 21, 22, 24, 25, 28, 29, 30}));
    EXPECT_TRUE(generate_groove({}, 0, 16, kGrooveAuto, 0, true, 36, "").empty());
    EXPECT_TRUE(generate_groove({}, 2, 0, kGrooveAuto, 0, true, 36, "").empty());
    // A bar count that is not positive gives nothing, even when there is a source event to copy.
    EXPECT_TRUE(generate_groove({{0.0, 36, 100}}, -1, 16, kGrooveCopy, 0, true, 36, "").empty());
}

TEST(Groove, AutoPatterns) {
    const auto drums = generate_groove({}, 1, 16, kGrooveAuto, 0, true, 36, "");
    ASSERT_EQ(drums.size(), 16u);
    EXPECT_EQ(drums[0].note, 36);
    EXPECT_EQ(drums[0].velocity, 110);
    EXPECT_EQ(drums[2].note, 38);
    EXPECT_EQ(drums[2].velocity, 100);
    EXPECT_EQ(drums[1].note, 50);
    EXPECT_EQ(drums[1].velocity, 60);
    EXPECT_EQ(drums[0].lengthBeats, 0.25);
    // The base note 36 is ignored for melodic output, which stands on 60; step 1 lies 7 above it.
    const auto melodic = generate_groove({}, 1, 16, kGrooveAuto, 0, false, 36, "");
    EXPECT_EQ(melodic[0].note, 60);
    EXPECT_EQ(melodic[1].note, 67);
    EXPECT_EQ(melodic[1].velocity, 90);
    EXPECT_EQ(melodic[1].lengthBeats, 0.25);
    // A source keeps auto from filling anything in.
    EXPECT_EQ(generate_groove({{1.0, 40, 90}}, 1, 16, kGrooveAuto, 0, true, 36, "").size(), 1u);
}

TEST(Groove, QuantisingKeepsTheFirstEventOnAStepAndClampsTheEnds) {
    // Positions are cut down to a step, not rounded: 0.05 and 0.2 beats are 0.2 and 0.8 steps, and
    // both land on step 0. The second event is dropped whole, leaving the first one's note and
    // velocity untouched.
    const auto one =
        generate_groove({{0.05, 40, 90}, {0.2, 41, 70}}, 1, 16, kGrooveCopy, 0, true, 36, "");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].note, 40);
    EXPECT_EQ(one[0].velocity, 90);
    EXPECT_EQ(one[0].lengthBeats, 0.25);

    // Beat 100 would be step 400 and is held at 31, the last of two bars; beat -3 is held at 0.
    // The source is out of order on purpose, as the result has to be sorted.
    const auto ends = generate_groove({{100.0, 40, 90}, {-3.0, 41, 70}, {1.0, 42, 80}}, 2, 16,
                                      kGrooveCopy, 0, false, 36, "");
    EXPECT_EQ(steps(ends), (std::vector<int>{0, 4, 31}));
    EXPECT_EQ(ends[0].note, 41);
    EXPECT_EQ(ends[2].note, 40);
    EXPECT_EQ(ends[0].lengthBeats, 0.5);
}

TEST(Groove, HumanizeIsRepeatableAndBounded) {
    std::vector<GrooveSourceEvent> source;
    // One event on each step keeps source and result at the same index. Velocities 127 and 1 sit
    // at the ends of the range, so a change that pushes past either end has to be clamped.
    for (int i = 0; i < 16; ++i) source.push_back({i * 0.25, 36, i % 2 ? 127 : 1});
    const auto a = generate_groove(source, 1, 16, kGrooveHumanize, 0, true, 36, "");
    const auto b = generate_groove(source, 1, 16, kGrooveHumanize, 0, true, 36, "");
    const auto c = generate_groove(source, 1, 16, kGrooveHumanize, 1, true, 36, "");
    ASSERT_EQ(a.size(), 16u);
    bool differs = false;
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].velocity, b[i].velocity);
        EXPECT_EQ(a[i].lengthBeats, b[i].lengthBeats);
        differs |= a[i].velocity != c[i].velocity || a[i].lengthBeats != c[i].lengthBeats;
        // The allowed change is 12 down or 11 up, clamped to 1 to 127: from 127 that leaves 115 to
        // 127, from 1 it leaves 1 to 12.
        if (source[i].velocity == 127) {
            EXPECT_GE(a[i].velocity, 115);
            EXPECT_LE(a[i].velocity, 127);
        } else {
            EXPECT_GE(a[i].velocity, 1);
            EXPECT_LE(a[i].velocity, 12);
        }
        EXPECT_GE(a[i].lengthBeats, 0.25);
    }
    EXPECT_TRUE(differs);
}

TEST(Groove, ShuffleAccentsOffBeats) {
    // Even steps lose 4 and odd steps gain 8, and the result is held between 60 and 127. So 100
    // becomes 96 on step 0 and 108 on step 1, 125 + 8 stops at 127, and 62 - 4 is lifted to 60.
    const auto out = generate_groove(
        {{0.0, 36, 100}, {0.25, 36, 100}, {0.5, 36, 50}, {0.75, 36, 125}, {1.0, 36, 62}}, 1, 16,
        kGrooveShuffle, 0, true, 36, "");
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0].velocity, 96);
    EXPECT_EQ(out[1].velocity, 108);
    EXPECT_EQ(out[2].velocity, 60);
    EXPECT_EQ(out[3].velocity, 127);
    EXPECT_EQ(out[4].velocity, 60);
}

TEST(Groove, TemplateFillsOnlyFreeSteps) {
    // The source at beat 0.25 falls on step 1, which the dance template also uses, so the total
    // stays at nine.
    const auto out =
        generate_groove({{0.25, 40, 33}}, 1, 16, kGrooveTemplate, 0, true, 36, "dance");
    ASSERT_EQ(out.size(), 9u);
    EXPECT_EQ(out[0].step, 1);
    EXPECT_EQ(out[0].note, 40); // the source wins its step
    EXPECT_EQ(out[0].velocity, 33);
    // Melodic templates stand on 60 whatever the base note.
    const auto melodic = generate_groove({}, 1, 16, kGrooveTemplate, 0, false, 36, "ballad");
    for (const auto& e : melodic) EXPECT_GE(e.note, 60);
    // An unknown template with a source leaves the source alone.
    const auto kept = generate_groove({{0.5, 40, 33}}, 1, 16, kGrooveTemplate, 0, true, 36, "x");
    ASSERT_EQ(kept.size(), 1u);
    // Beat 0.5 is step 2. Unlike the case with no source, the automatic pattern does not step in
    // here.
    EXPECT_EQ(kept[0].step, 2);
}

} // namespace
} // namespace vireon::services
