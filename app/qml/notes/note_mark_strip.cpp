/*
 * Fills one bar for each listed step whenever the item repaints. Each setter ignores an equal
 * value, otherwise stores it, asks for a repaint and then signals; positions are worked out anew
 * in paint().
 */
#include "note_mark_strip.h"

#include <QPainter>

#include <algorithm>

namespace vireon::app::qml {

namespace {

constexpr qreal kMarkWidth = 2.0;

} // namespace

NoteMarkStrip::NoteMarkStrip(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void NoteMarkStrip::setSteps(const QList<int>& steps) {
    if (steps == steps_) return;
    steps_ = steps;
    update();
    emit stepsChanged();
}

void NoteMarkStrip::setStepCount(int count) {
    if (count == stepCount_) return;
    stepCount_ = count;
    update();
    emit stepCountChanged();
}

void NoteMarkStrip::setInset(qreal inset) {
    if (inset == inset_) return;
    inset_ = inset;
    update();
    emit insetChanged();
}

void NoteMarkStrip::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    update();
    emit colorChanged();
}

qreal NoteMarkStrip::markX(int step) const {
    // Both lower bounds guard odd states: an item narrower than its insets, and a step count still
    // at 0. With width 204, inset 2 and 100 steps, step 50 gives 2 + 0.5 x 200 - 1 = 101.
    const qreal stripWidth = std::max<qreal>(1.0, width() - 2.0 * inset_);
    return inset_ + (static_cast<qreal>(step) / std::max(1, stepCount_)) * stripWidth - 1.0;
}

void NoteMarkStrip::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // A mere move leaves the picture valid.
    if (newGeometry.size() != oldGeometry.size()) update();
}

void NoteMarkStrip::paint(QPainter* painter) {
    const qreal h = height();
    for (const int step : steps_) painter->fillRect(QRectF(markX(step), 0.0, kMarkWidth, h), color_);
}

} // namespace vireon::app::qml
