// A step-grid row's picture draws the steps in view, each in its shade,
// and leaves the steps out of view for when they come into it.
#include "step_cell_pattern.h"

#include "tests/views/painted_picture.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

using vireon::app::qml::StepCellPattern;
using vireon::testing::paintedPicture;

TEST(StepCellPattern, DrawsTheStepsInViewOnly) {
    StepCellPattern pattern;
    pattern.setSize(QSizeF(128, 20));
    pattern.setStepWidth(16);
    pattern.setSteps(8);
    pattern.setBeatColor(QColor(200, 0, 0));
    pattern.setStepColor(QColor(0, 200, 0));
    pattern.setNoteColor(QColor(0, 0, 200));
    pattern.setNote(3, 127);
    pattern.setNote(6, 127);
    pattern.setShownFrom(2);
    pattern.setShownTo(5);
    const QImage image = paintedPicture(pattern);
    const auto at = [&](int step) { return QColor::fromRgba(image.pixel(step * 16 + 7, 10)); };
    EXPECT_EQ(at(2), QColor(0, 200, 0));
    EXPECT_EQ(at(3), QColor(0, 0, 200));
    EXPECT_EQ(at(4), QColor(200, 0, 0)); // a beat's first step
    for (const int step : {0, 1, 5, 6, 7}) EXPECT_EQ(qAlpha(image.pixel(step * 16 + 7, 10)), 0) << step;
    // The gap between two cells stays clear.
    EXPECT_EQ(qAlpha(image.pixel(3 * 16 + 15, 10)), 0);
}

} // namespace
