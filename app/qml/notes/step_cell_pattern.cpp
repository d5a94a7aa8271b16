#include "step_cell_pattern.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vireon::app::qml {

namespace {

constexpr qreal kGap = 2.0;
constexpr qreal kRadius = 3.0;

} // namespace

StepCellPattern::StepCellPattern(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void StepCellPattern::setSteps(int steps) {
    const auto count = static_cast<std::size_t>(std::max(0, steps));
    if (count == velocities_.size()) return;
    velocities_.resize(count, -1);
    repaintAll();
    emit stepsChanged();
}

void StepCellPattern::setFirstStep(int step) {
    if (step == firstStep_) return;
    firstStep_ = step;
    repaintAll();
    emit firstStepChanged();
}

void StepCellPattern::setStepWidth(qreal width) {
    if (width == stepWidth_) return;
    stepWidth_ = width;
    repaintAll();
    emit stepWidthChanged();
}

void StepCellPattern::setBeatColor(const QColor& color) {
    if (color == beatColor_) return;
    beatColor_ = color;
    beatCell_ = QImage();
    repaintAll();
    emit beatColorChanged();
}

void StepCellPattern::setStepColor(const QColor& color) {
    if (color == stepColor_) return;
    stepColor_ = color;
    stepCell_ = QImage();
    repaintAll();
    emit stepColorChanged();
}

void StepCellPattern::setNoteColor(const QColor& color) {
    if (color == noteColor_) return;
    noteColor_ = color;
    noteCell_ = QImage();
    if (std::any_of(velocities_.begin(), velocities_.end(), [](int v) { return v >= 0; }))
        repaintAll();
    emit noteColorChanged();
}

void StepCellPattern::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) repaintAll();
}

// The whole picture, named as a rectangle: a cell's own repaint in the same
// frame then adds to it instead of taking its place.
void StepCellPattern::repaintAll() {
    update(QRectF(QPointF(0.0, 0.0), size()).toAlignedRect());
}

const QImage& StepCellPattern::cellImage(Shade shade) {
    const QSizeF size(stepWidth_ - kGap, height());
    if (size != cellSize_) {
        beatCell_ = stepCell_ = noteCell_ = QImage();
        cellSize_ = size;
    }
    QImage& image = shade == Shade::Beat ? beatCell_ : shade == Shade::Step ? stepCell_ : noteCell_;
    if (!image.isNull()) return image;
    image = QImage(static_cast<int>(std::ceil(size.width())),
                   static_cast<int>(std::ceil(size.height())), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(shade == Shade::Beat   ? beatColor_
                     : shade == Shade::Step ? stepColor_
                                            : noteColor_);
    painter.drawRoundedRect(QRectF(QPointF(0.0, 0.0), size), kRadius, kRadius);
    return image;
}

void StepCellPattern::setNote(int step, int velocity) {
    const int value = velocity < 0 ? -1 : std::min(velocity, 127);
    if (step < 0 || step >= steps() || velocities_[static_cast<std::size_t>(step)] == value) return;
    velocities_[static_cast<std::size_t>(step)] = value;
    // The cell's own square, a pixel wider each way for its smoothed edge.
    const qreal left = step * stepWidth_;
    update(QRectF(left - 1.0, 0.0, stepWidth_ + 2.0, height()).toAlignedRect());
}

bool StepCellPattern::isFilled(int step) const {
    return velocityAt(step) >= 0;
}

int StepCellPattern::velocityAt(int step) const {
    return step >= 0 && step < steps() ? velocities_[static_cast<std::size_t>(step)] : -1;
}

void StepCellPattern::paint(QPainter* painter) {
    if (stepWidth_ <= kGap || height() <= 0.0) return;
    // Only the cells the repainted part touches.
    const QRectF area = painter->hasClipping() ? painter->clipBoundingRect() : boundingRect();
    const int from = std::max(0, static_cast<int>(std::floor(area.left() / stepWidth_)) - 1);
    const int to = std::min(steps(), static_cast<int>(std::ceil(area.right() / stepWidth_)) + 1);
    for (int step = from; step < to; ++step) {
        const QPointF at(step * stepWidth_, 0.0);
        const int velocity = velocities_[static_cast<std::size_t>(step)];
        if (velocity < 0) {
            painter->drawImage(at,
                               cellImage((firstStep_ + step) % 4 == 0 ? Shade::Beat : Shade::Step));
            continue;
        }
        painter->setOpacity(0.45 + 0.55 * velocity / 127.0);
        painter->drawImage(at, cellImage(Shade::Note));
        painter->setOpacity(1.0);
    }
}

} // namespace vireon::app::qml
