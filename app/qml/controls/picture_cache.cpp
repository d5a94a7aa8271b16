/*
 * Draws a picture once into an image and copies it for later calls with an equal key. The lock
 * covers only lookup and insertion, so drawing runs outside it and two threads may draw the same
 * picture; the later insertion then replaces the earlier.
 */
#include "picture_cache.h"

#include <QHash>
#include <QTransform>

#include <cmath>
#include <mutex>

namespace vireon::app::qml {

size_t qHash(const PictureKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.kind, key.variant, key.first, key.second, key.width, key.height,
                      key.scale);
}

namespace {

constexpr qsizetype kMaxPictures = 512;

std::mutex& cacheLock() {
    static std::mutex lock;
    return lock;
}

QHash<PictureKey, QImage>& cache() {
    static QHash<PictureKey, QImage> pictures;
    return pictures;
}

bool whole(qreal value) {
    return std::abs(value - std::round(value)) < 1e-9;
}

} // namespace

void drawCachedPicture(QPainter& painter, PictureKey key, const QSizeF& logical,
                       const std::function<void(QPainter&)>& draw) {
    const QTransform t = painter.deviceTransform();
    const qreal scale = t.m11();
    // A rotated, mirrored, unevenly scaled or fractionally placed item would need resampling, so
    // it is drawn directly: an offset of 10.5 pixels takes this path.
    if (t.type() > QTransform::TxScale || scale <= 0.0 || t.m22() != scale || !whole(t.dx()) ||
        !whole(t.dy())) {
        draw(painter);
        return;
    }
    key.width = static_cast<int>(std::ceil(logical.width() * scale));
    key.height = static_cast<int>(std::ceil(logical.height() * scale));
    key.scale = scale;
    if (key.width <= 0 || key.height <= 0) return;
    QImage picture;
    {
        const std::lock_guard<std::mutex> held(cacheLock());
        picture = cache().value(key);
    }
    if (picture.isNull()) {
        picture = QImage(key.width, key.height, QImage::Format_ARGB32_Premultiplied);
        // Lets `draw` work in logical units: a 20-unit item at scale 2 fills 40 pixels.
        picture.setDevicePixelRatio(scale);
        picture.fill(Qt::transparent);
        {
            // The scope ends this painter before the image is shared with the cache.
            QPainter on(&picture);
            on.setRenderHints(painter.renderHints());
            draw(on);
        }
        const std::lock_guard<std::mutex> held(cacheLock());
        if (cache().size() >= kMaxPictures) cache().clear();
        cache().insert(key, picture);
    }
    painter.drawImage(QPointF(0.0, 0.0), picture);
}

} // namespace vireon::app::qml
