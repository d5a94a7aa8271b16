// The minimap's marks, one picture: a bar at each note's step, nothing between.
#include "note_mark_strip.h"

#include "tests/views/painted_picture.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

using vireon::app::qml::NoteMarkStrip;
using vireon::testing::paintedPicture;

TEST(NoteMarkStrip, DrawsABarAtEachStepAndNothingBetween) {
    // 112 pixels less 6 on each side: 100 for 10 steps, 10 a step.
    NoteMarkStrip strip;
    strip.setSize(QSizeF(112, 16));
    strip.setInset(6);
    strip.setStepCount(10);
    strip.setColor(QColor(200, 100, 50, 153));
    strip.setSteps({1, 5, 5});
    EXPECT_EQ(strip.markX(1), 15.0);
    const QImage image = paintedPicture(strip);
    for (const int y : {0, 8, 15}) {
        EXPECT_EQ(qAlpha(image.pixel(15, y)), 153) << y;
        EXPECT_EQ(qAlpha(image.pixel(16, y)), 153) << y;
        EXPECT_EQ(qAlpha(image.pixel(17, y)), 0) << y;
        EXPECT_EQ(qAlpha(image.pixel(30, y)), 0) << y;
    }
    // Two notes at one step draw over each other: darker than one.
    EXPECT_GT(qAlpha(image.pixel(55, 8)), 153);
    // No steps counted: every note at the strip's start.
    strip.setStepCount(0);
    EXPECT_EQ(strip.markX(0), 5.0);
}

TEST(NoteMarkStrip, TheSameStepsChangeNothing) {
    NoteMarkStrip strip;
    strip.setSize(QSizeF(100, 16));
    strip.setStepCount(20);
    int told = 0;
    QObject::connect(&strip, &NoteMarkStrip::stepsChanged, [&] { ++told; });
    strip.setSteps({4, 8});
    strip.setSteps({4, 8});
    EXPECT_EQ(told, 1);
    strip.setSteps({});
    EXPECT_EQ(told, 2);
    EXPECT_EQ(qAlpha(paintedPicture(strip).pixel(19, 8)), 0);
}

} // namespace
