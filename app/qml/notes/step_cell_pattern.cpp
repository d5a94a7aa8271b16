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
    drawn_.assign(count, false);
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
    for (std::size_t step = 0; step < velocities_.size(); ++step)
        if (velocities_[step] >= 0) drawn_[step] = false;
    paintNewlyShown();
    emit noteColorChanged();
}

void StepCellPattern::setShownFrom(int step) {
    if (step == shownFrom_) return;
    shownFrom_ = step;
    paintNewlyShown();
    emit shownChanged();
}

void StepCellPattern::setShownTo(int step) {
    if (step == shownTo_) return;
    shownTo_ = step;
    paintNewlyShown();
    emit shownChanged();
}

void StepCellPattern::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) repaintAll();
}

void StepCellPattern::repaintAll() {
    std::fill(drawn_.begin(), drawn_.end(), false);
    paintNewlyShown();
}

// The cell's square, a pixel wider each way for its smoothed edge.
QRectF StepCellPattern::cellArea(int step) const {
    return QRectF(step * stepWidth_ - 1.0, 0.0, stepWidth_ + 2.0, height());
}

// Named as a rectangle: another repaint in the same frame then adds to it
// instead of taking its place.
void StepCellPattern::paintNewlyShown() {
    QRectF area;
    for (int step = std::max(0, shownFrom_); step < std::min(steps(), shownTo_); ++step)
        if (!drawn_[static_cast<std::size_t>(step)]) area |= cellArea(step);
    if (!area.isEmpty()) update(area.toAlignedRect());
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
    drawn_[static_cast<std::size_t>(step)] = false;
    if (isShown(step)) update(cellArea(step).toAlignedRect());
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
        const auto index = static_cast<std::size_t>(step);
        // Cleared, or partly so: drawn when it comes into view.
        if (!isShown(step)) {
            drawn_[index] = false;
            continue;
        }
        const QPointF at(step * stepWidth_, 0.0);
        const int velocity = velocities_[index];
        const QImage& image =
            velocity >= 0 ? cellImage(Shade::Note)
                          : cellImage((firstStep_ + step) % 4 == 0 ? Shade::Beat : Shade::Step);
        if (velocity >= 0) painter->setOpacity(0.45 + 0.55 * velocity / 127.0);
        painter->drawImage(at, image);
        painter->setOpacity(1.0);
        // A cell the repainted part cuts keeps what it was. Repaints span
        // the picture's height; a pixel each way for the rounded place.
        const qreal left = std::max(0.0, at.x() - 1.0);
        const qreal right = std::min(width(), at.x() + image.width() + 1.0);
        if (area.left() <= left && area.right() >= right) drawn_[index] = true;
    }
}

} // namespace vireon::app::qml
