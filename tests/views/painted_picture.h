#pragma once

// A painted item's picture, as its size, drawn on a clear ground.

#include <QImage>
#include <QPainter>
#include <QQuickPaintedItem>

namespace vireon::testing {

inline QImage paintedPicture(QQuickPaintedItem& item) {
    QImage image(static_cast<int>(item.width()), static_cast<int>(item.height()),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    item.paint(&painter);
    return image;
}

} // namespace vireon::testing
