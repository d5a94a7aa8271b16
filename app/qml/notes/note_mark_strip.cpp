#include "note_mark_strip.h"

#include <QPainter>

namespace vireon::app::qml {

namespace {

constexpr qreal kMarkWidth = 2.0;

} // namespace

NoteMarkStrip::NoteMarkStrip(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void NoteMarkStrip::setMarks(const QList<qreal>& marks) {
    if (marks == marks_) return;
    marks_ = marks;
    update();
    emit marksChanged();
}

void NoteMarkStrip::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    update();
    emit colorChanged();
}

void NoteMarkStrip::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) update();
}

void NoteMarkStrip::paint(QPainter* painter) {
    const qreal h = height();
    for (const qreal x : marks_) painter->fillRect(QRectF(x, 0.0, kMarkWidth, h), color_);
}

} // namespace vireon::app::qml
