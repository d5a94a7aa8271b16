#include "knob_dial.h"

#include "painted_value.h"
#include "picture_cache.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vireon::app::qml {

namespace {

// Degrees counter-clockwise, as QPainter takes them, of an angle in radians
// measured clockwise from three o'clock on the screen.
int knobDialAngle(double radians) {
    return static_cast<int>(std::lround(-radians * 180.0 / std::numbers::pi * 16.0));
}

} // namespace

KnobDial::KnobDial(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void KnobDial::setFraction(qreal fraction) {
    setPaintedValue(this, fraction_, fraction, &KnobDial::fractionChanged);
}

void KnobDial::setBipolar(bool bipolar) {
    setPaintedValue(this, bipolar_, bipolar, &KnobDial::bipolarChanged);
}

void KnobDial::setRingColor(const QColor& color) {
    setPaintedValue(this, ringColor_, color, &KnobDial::ringColorChanged);
}

void KnobDial::setArcColor(const QColor& color) {
    setPaintedValue(this, arcColor_, color, &KnobDial::arcColorChanged);
}

void KnobDial::setFaceColor(const QColor& color) {
    setPaintedValue(this, faceColor_, color, &KnobDial::faceColorChanged);
}

void KnobDial::setPointerColor(const QColor& color) {
    setPaintedValue(this, pointerColor_, color, &KnobDial::pointerColorChanged);
}

void KnobDial::paint(QPainter* painter) {
    const double size = std::min(width(), height());
    if (size <= 0.0) return;
    constexpr double kPi = std::numbers::pi;
    const double c = size / 2.0;
    const double r = c * 0.761905;
    const double ringWidth = std::max(1.5, size * 0.095238);
    const double start = 0.75 * kPi;
    const double sweep = 1.5 * kPi;
    const double angle = start + sweep * std::clamp(fraction_, 0.0, 1.0);
    const QRectF ring(c - r, c - r, 2.0 * r, 2.0 * r);
    painter->setRenderHint(QPainter::Antialiasing, true);

    // The travel ring and the face, alike on every knob of a size and
    // colours: drawn once. They do not overlap, so the value arc drawn over
    // the ring after the face shows as if drawn before it.
    QPen pen(ringColor_, ringWidth, Qt::SolidLine, Qt::RoundCap);
    PictureKey key;
    key.kind = 2;
    key.first = ringColor_.rgba();
    key.second = faceColor_.rgba();
    drawCachedPicture(*painter, key, QSizeF(size, size), [&](QPainter& on) {
        on.setPen(pen);
        on.setBrush(Qt::NoBrush);
        on.drawArc(ring, knobDialAngle(start), knobDialAngle(sweep));
        on.setPen(Qt::NoPen);
        on.setBrush(faceColor_);
        on.drawEllipse(QPointF(c, c), r * 0.625, r * 0.625);
    });

    // The value arc from its origin.
    const double origin = bipolar_ ? start + 0.75 * kPi : start;
    if (std::abs(angle - origin) > 0.001) {
        pen.setColor(arcColor_);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        const double from = std::min(angle, origin);
        painter->drawArc(ring, knobDialAngle(from), knobDialAngle(std::max(angle, origin) - from));
    }

    // The pointer.
    painter->setBrush(Qt::NoBrush);
    painter->setPen(
        QPen(pointerColor_, std::max(1.2, size * 0.059524), Qt::SolidLine, Qt::RoundCap));
    const double dx = std::cos(angle);
    const double dy = std::sin(angle);
    painter->drawLine(QPointF(c + dx * r * 0.0625, c + dy * r * 0.0625),
                      QPointF(c + dx * r * 0.625, c + dy * r * 0.625));
}

} // namespace vireon::app::qml
