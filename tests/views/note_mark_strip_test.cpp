// The minimap's marks, one picture: a bar at each mark, nothing between.
#include "note_mark_strip.h"

#include "tests/views/painted_picture.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

using vireon::app::qml::NoteMarkStrip;
using vireon::testing::paintedPicture;

TEST(NoteMarkStrip, DrawsABarAtEachMarkAndNothingBetween) {
    NoteMarkStrip strip;
    strip.setSize(QSizeF(100, 16));
    strip.setColor(QColor(200, 100, 50, 153));
    strip.setMarks({10.0, 50.0, 50.0});
    const QImage image = paintedPicture(strip);
    for (const int y : {0, 8, 15}) {
        EXPECT_EQ(qAlpha(image.pixel(10, y)), 153) << y;
        EXPECT_EQ(qAlpha(image.pixel(11, y)), 153) << y;
        EXPECT_EQ(qAlpha(image.pixel(12, y)), 0) << y;
        EXPECT_EQ(qAlpha(image.pixel(30, y)), 0) << y;
    }
    // Two notes at one step draw over each other: darker than one.
    EXPECT_GT(qAlpha(image.pixel(50, 8)), 153);
}

TEST(NoteMarkStrip, TheSameMarksChangeNothing) {
    NoteMarkStrip strip;
    strip.setSize(QSizeF(100, 16));
    int told = 0;
    QObject::connect(&strip, &NoteMarkStrip::marksChanged, [&] { ++told; });
    strip.setMarks({4.0, 8.0});
    strip.setMarks({4.0, 8.0});
    EXPECT_EQ(told, 1);
    strip.setMarks({});
    EXPECT_EQ(told, 2);
    EXPECT_EQ(qAlpha(paintedPicture(strip).pixel(4, 8)), 0);
}

} // namespace
