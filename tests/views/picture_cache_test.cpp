// Pictures drawn once and copied: the copy is the drawing, pixel for pixel.
#include "picture_cache.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace {

using vireon::app::qml::drawCachedPicture;
using vireon::app::qml::PictureKey;

// A ring and a dot with soft edges, as an icon draws them.
void drawRing(QPainter& painter, const QColor& colour) {
    painter.setPen(QPen(colour, 2.3, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, so this starts at 30 degrees and sweeps 290,
    // leaving a 70 degree gap that makes a turned copy easy to tell apart.
    painter.drawArc(QRectF(3.3, 3.3, 13.4, 13.4), 30 * 16, 290 * 16);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QPointF(10.0, 10.0), 2.7, 2.7);
}

QImage canvas(qreal scale) {
    QImage image(static_cast<int>(20 * scale), static_cast<int>(20 * scale),
                 QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so without this fill two canvases could differ
    // where nothing was drawn.
    image.fill(Qt::transparent);
    return image;
}

struct Case {
    const char* name;
    qreal scale;
    QTransform extra; // besides the scale
    // Whether the second round is expected to reuse the first round's picture.
    bool cached;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class PictureCache : public ::testing::TestWithParam<Case> {};

TEST_P(PictureCache, TheCopyIsTheDrawing) {
    const Case& c = GetParam();
    const QColor colour(200, 80, 40);
    QImage direct = canvas(c.scale);
    {
        // The block ends the painter before the image is compared, here and in the rounds below.
        QPainter painter(&direct);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.scale(c.scale, c.scale);
        // The true combines this with the scale already set; without it the scale would be
        // replaced.
        painter.setTransform(c.extra, true);
        drawRing(painter, colour);
    }
    PictureKey key;
    // The cached cases get kinds 110, 120 and 115, so none can meet a picture stored by another
    // and spoil its count. Both uncached cases get 160, which does no harm as they expect a fresh
    // drawing each round.
    key.kind = 100 + static_cast<int>(c.scale * 10) + (c.cached ? 0 : 50);
    key.first = colour.rgba();
    int drawn = 0;
    // Round 0 has to draw; round 1 asks again with the same key on a blank canvas. Both must equal
    // the direct drawing, so a wrong first result shows up as well as a wrong copy.
    for (int round = 0; round < 2; ++round) {
        QImage copied = canvas(c.scale);
        {
            QPainter painter(&copied);
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.scale(c.scale, c.scale);
            painter.setTransform(c.extra, true);
            drawCachedPicture(painter, key, QSizeF(20.0, 20.0), [&](QPainter& on) {
                ++drawn;
                drawRing(on, colour);
            });
        }
        EXPECT_EQ(copied, direct) << c.name << ", round " << round;
    }
    // A cached case runs the callback in round 0 only; an uncached one runs it in both.
    EXPECT_EQ(drawn, c.cached ? 1 : 2) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Transforms, PictureCache,
                         ::testing::Values(Case{"plain", 1.0, QTransform(), true},
                                           Case{"twice the size", 2.0, QTransform(), true},
                                           Case{"a fractional scale", 1.5, QTransform(), true},
                                           Case{"half a pixel off", 1.0,
                                                QTransform::fromTranslate(0.5, 0.0), false},
                                           Case{"turned", 1.0, QTransform().rotate(10.0), false}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, so "half a pixel off" becomes "half_a_pixel_off".
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == ' ') ch = '_';
                             return name;
                         });

TEST(PictureCacheKeys, AnotherColourIsAnotherPicture) {
    PictureKey key;
    key.kind = 200;
    for (const QColor colour : {QColor(Qt::red), QColor(Qt::blue)}) {
        // Kind and size stay the same, so only this field can keep the blue round from getting the
        // red picture.
        key.first = colour.rgba();
        QImage image = canvas(1.0);
        {
            QPainter painter(&image);
            drawCachedPicture(painter, key, QSizeF(20.0, 20.0),
                              [&](QPainter& on) { on.fillRect(QRectF(0, 0, 20, 20), colour); });
        }
        EXPECT_EQ(image.pixelColor(10, 10), colour);
    }
}

} // namespace
