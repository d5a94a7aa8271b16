/*
 * Checks the scale and root chosen in a ScaleController, its pitch test, its list of scales and
 * its key detection. A SignalLog counts scaleChanged, so the tests also show which calls change
 * nothing. The choice matters beyond its setters, as pitchInScale uses it when the caller names no
 * scale.
 */
#include "app/scale_controller.h"
#include "tests/support/signal_log.h"

#include <gtest/gtest.h>

namespace vireon::testing {
namespace {

using app::ScaleController;

TEST(ScaleController, StartsWithNoScaleAndEveryPitchPasses) {
    ScaleController scale;
    EXPECT_TRUE(scale.scaleId().isEmpty());
    EXPECT_EQ(scale.scaleRoot(), 0);
    EXPECT_TRUE(scale.pitchInScale(61));
}

TEST(ScaleController, RootsFoldIntoTheOctaveAndEqualRootsEmitNothing) {
    ScaleController scale;
    SignalLog log(&scale);
    // 14 - 12 = 2, -1 + 12 = 11 and -13 + 24 = 11. Each root differs from the one before it (0, 2,
    // 11, 0, 11), hence four signals.
    for (const auto& [given, folded] : {std::pair{14, 2}, {-1, 11}, {24, 0}, {-13, 11}}) {
        scale.setScaleRoot(given);
        EXPECT_EQ(scale.scaleRoot(), folded) << given;
    }
    EXPECT_EQ(log.count("scaleChanged"), 4);
    scale.setScaleRoot(23); // 11 again
    EXPECT_EQ(log.count("scaleChanged"), 4);
}

TEST(ScaleController, UnknownIdsAreIgnoredAndEmptyClearsTheChoice) {
    ScaleController scale;
    SignalLog log(&scale);
    scale.setScaleId("dorian");
    EXPECT_EQ(scale.scaleId(), "dorian");
    EXPECT_EQ(log.count("scaleChanged"), 1);
    scale.setScaleId("Dorian"); // ids are case-sensitive
    scale.setScaleId("no-such-scale");
    scale.setScaleId("dorian");
    EXPECT_EQ(scale.scaleId(), "dorian");
    // Still one: two of the ids are unknown, and the third is already chosen.
    EXPECT_EQ(log.count("scaleChanged"), 1);
    scale.setScaleId("");
    EXPECT_TRUE(scale.scaleId().isEmpty());
    EXPECT_EQ(log.count("scaleChanged"), 2);
}

TEST(ScaleController, PitchInScaleFallsBackToTheChosenScaleAndRoot) {
    ScaleController scale;
    scale.setScaleId("major");
    EXPECT_TRUE(scale.pitchInScale(60));
    EXPECT_TRUE(scale.pitchInScale(72));
    EXPECT_FALSE(scale.pitchInScale(61));
    // Counted from root 1, pitch 61 is the root itself, five octaves up.
    EXPECT_TRUE(scale.pitchInScale(61, "major", 1));
    // The empty id means the chosen major scale, not "no scale", which would let 61 pass.
    EXPECT_FALSE(scale.pitchInScale(61, "", -5));
    EXPECT_TRUE(scale.pitchInScale(61, "chromatic"));
    // An unknown id rules out nothing, so the pitch passes.
    EXPECT_TRUE(scale.pitchInScale(61, "no-such-scale", 0));
    scale.setScaleRoot(1);
    EXPECT_TRUE(scale.pitchInScale(61));
}

TEST(ScaleController, ScalesListTheTableInOrder) {
    ScaleController scale;
    const QVariantList list = scale.scales();
    ASSERT_EQ(list.size(), 13);
    const QVariantMap first = list.front().toMap();
    EXPECT_EQ(first.value("id").toString(), "major");
    EXPECT_EQ(first.value("name").toString(), "Major (Ionian)");
    // The octave is listed too, so major has eight entries and chromatic thirteen.
    EXPECT_EQ(first.value("intervals").toList(),
              (QVariantList{0, 2, 4, 5, 7, 9, 11, 12}));
    const QVariantMap last = list.back().toMap();
    EXPECT_EQ(last.value("id").toString(), "chromatic");
    EXPECT_EQ(last.value("intervals").toList().size(), 13);
    EXPECT_EQ(scale.property("allScales").toList(), list);
}

TEST(ScaleController, DetectKeyCountsOnlyMidiPitches) {
    ScaleController scale;
    const QVariantMap none = scale.detectKey({});
    EXPECT_EQ(none.value("scaleId").toString(), "major");
    EXPECT_EQ(none.value("root").toInt(), 0);
    EXPECT_EQ(none.value("inScale").toInt(), 0);
    EXPECT_EQ(none.value("total").toInt(), 0);

    // F and G major hold these three notes as well; the answer is root 0.
    const QVariantMap triad = scale.detectKey({60, 64, 67});
    EXPECT_EQ(triad.value("scaleId").toString(), "major");
    EXPECT_EQ(triad.value("root").toInt(), 0);
    EXPECT_EQ(triad.value("inScale").toInt(), 3);
    EXPECT_EQ(triad.value("total").toInt(), 3);

    // 200 and -1 lie outside 0 to 127, and "la" is no number.
    const QVariantMap filtered = scale.detectKey({60, 200, QString("la"), -1, QString("64")});
    EXPECT_EQ(filtered.value("total").toInt(), 2); // 60 and the text "64"
    EXPECT_TRUE(scale.scaleId().isEmpty());         // only reports
}

} // namespace
} // namespace vireon::testing
