// The velocity lane's bars, one picture: as tall as the note is loud, a
// stub where there is none, and only the picture's own steps.
#include "velocity_bars.h"

#include "tests/views/painted_picture.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

using vireon::app::qml::VelocityBars;
using vireon::testing::paintedPicture;

// The painted rows of the column at `x`, from the top.
int paintedHeight(const QImage& image, int x) {
    int rows = 0;
    for (int y = 0; y < image.height(); ++y)
        if (qAlpha(image.pixel(x, y)) > 0) ++rows;
    return rows;
}

TEST(VelocityBars, BarsStandAsTallAsTheirNotesAreLoud) {
    VelocityBars bars;
    bars.setSize(QSizeF(64, 34));
    bars.setStepWidth(16);
    bars.setSteps(4);
    bars.setNoteColor(QColor(40, 160, 220));
    bars.setEmptyColor(QColor(60, 60, 60));
    // The picture starts at the lane's second step.
    bars.setFirstStep(1);
    bars.setVelocities({127, 127, -1, 64, 1});
    const QImage image = paintedPicture(bars);
    EXPECT_EQ(bars.velocityAt(0), 127);
    EXPECT_EQ(bars.velocityAt(1), -1);
    EXPECT_EQ(bars.velocityAt(4), -1);
    EXPECT_NEAR(paintedHeight(image, 8), 22, 1);      // 127: the tallest
    EXPECT_NEAR(paintedHeight(image, 16 + 8), 3, 1);  // no note: the stub
    EXPECT_NEAR(paintedHeight(image, 32 + 8), 11, 1); // 64: half
    EXPECT_NEAR(paintedHeight(image, 48 + 8), 3, 1);  // 1: never under the stub
    // The foot stays clear, and so does the gap between bars.
    EXPECT_EQ(qAlpha(image.pixel(8, 33)), 0);
    EXPECT_EQ(paintedHeight(image, 0), 0);
    // A louder note is more opaque.
    EXPECT_GT(qAlpha(image.pixel(8, 20)), qAlpha(image.pixel(40, 25)));
}

TEST(VelocityBars, AChangeOutsideThePictureKeepsIt) {
    VelocityBars bars;
    bars.setSteps(2);
    int told = 0;
    QObject::connect(&bars, &VelocityBars::velocitiesChanged, [&] { ++told; });
    bars.setVelocities({10, 20, 30});
    bars.setVelocities({10, 20, 30});
    EXPECT_EQ(told, 1);
    bars.setVelocities({10, 20, 99});
    EXPECT_EQ(told, 2);
    EXPECT_EQ(bars.velocityAt(1), 20);
}

} // namespace
