#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>

#include <functional>

namespace vireon::app::qml {

// Pictures that many painted items draw alike (an icon of one colour and
// size, a knob's ring and face), drawn once and copied after that. Keyed by
// the drawing's kind, its variant, two colours, its size in device pixels
// and its scale. Shared by every window; a render thread of its own may paint
// each window, so the cache is locked. Bounded: it starts again when full.
struct PictureKey {
    int kind = 0;
    int variant = 0;
    QRgb first = 0;
    QRgb second = 0;
    int width = 0;
    int height = 0;
    qreal scale = 1.0;
    bool operator==(const PictureKey&) const = default;
};

// Draws the picture of `key` into `painter`, which paints an item of
// `logical` size. When the painter maps the item straight onto whole device
// pixels the picture is copied from the cache (drawn by `draw` into a new
// picture the first time); otherwise `draw` paints straight into `painter`.
// `key.width`, `key.height` and `key.scale` are filled in here.
void drawCachedPicture(QPainter& painter, PictureKey key, const QSizeF& logical,
                       const std::function<void(QPainter&)>& draw);

} // namespace vireon::app::qml
