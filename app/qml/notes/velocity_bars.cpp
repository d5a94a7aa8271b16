/*
 * Paints a row of velocity bars by copying small images kept per velocity. The setters store a
 * changed value, ask for a repaint where the picture depends on it, and emit their signal. paint
 * then walks the steps, reads each velocity through velocityAt and copies the image that barImage
 * draws on first use. Those images depend on the two colours and the bar width: the colour setters
 * empty the cache, while a new width is noticed by barImage during the next paint.
 */
#include "velocity_bars.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vireon::app::qml {

namespace {

constexpr qreal kFoot = 5.0;
constexpr qreal kStub = 3.0;
constexpr qreal kTallest = 22.0;
constexpr qreal kRadius = 2.0;

} // namespace

VelocityBars::VelocityBars(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void VelocityBars::setVelocities(const QList<int>& velocities) {
    if (velocities == velocities_) return;
    // Only a change within this picture's steps draws it again.
    const auto shown = [this](const QList<int>& list) {
        // Both ends are clamped to the list, so a range that reaches past it gives a shorter or
        // empty slice: with firstStep_ 14, steps_ 4 and 16 velocities, from is 14 and to is 16.
        const qsizetype from = std::clamp<qsizetype>(firstStep_, 0, list.size());
        const qsizetype to = std::clamp<qsizetype>(firstStep_ + steps_, from, list.size());
        return list.mid(from, to - from);
    };
    // Must come before the assignment, because the second call reads the old list.
    const bool differs = shown(velocities) != shown(velocities_);
    velocities_ = velocities;
    if (differs) update();
    emit velocitiesChanged();
}

void VelocityBars::setFirstStep(int step) {
    if (step == firstStep_) return;
    firstStep_ = step;
    update();
    emit firstStepChanged();
}

void VelocityBars::setSteps(int steps) {
    steps = std::max(0, steps);
    if (steps == steps_) return;
    steps_ = steps;
    update();
    emit stepsChanged();
}

void VelocityBars::setStepWidth(qreal width) {
    if (width == stepWidth_) return;
    stepWidth_ = width;
    update();
    emit stepWidthChanged();
}

void VelocityBars::setNoteColor(const QColor& color) {
    if (color == noteColor_) return;
    noteColor_ = color;
    // The cached images have the old colour painted in.
    bars_.clear();
    update();
    emit noteColorChanged();
}

void VelocityBars::setEmptyColor(const QColor& color) {
    if (color == emptyColor_) return;
    emptyColor_ = color;
    bars_.clear();
    update();
    emit emptyColorChanged();
}

int VelocityBars::velocityAt(int step) const {
    // Widened before the addition, so a large first step cannot overflow an int.
    const qsizetype at = static_cast<qsizetype>(firstStep_) + step;
    if (step < 0 || step >= steps_ || at < 0 || at >= velocities_.size()) return -1;
    return velocities_[at];
}

void VelocityBars::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // A move leaves the picture as it was, but a new height shifts the foot that paint measures
    // from.
    if (newGeometry.size() != oldGeometry.size()) update();
}

qreal VelocityBars::barWidth() const {
    // A step width of 16 gives 10 and one of 8 gives 6; at 2 or less the result is not positive
    // and paint draws nothing.
    return std::min(10.0, stepWidth_ - 2.0);
}

const QImage& VelocityBars::barImage(int velocity) {
    const qreal width = barWidth();
    if (width != barsWidth_) {
        bars_.clear();
        barsWidth_ = width;
    }
    // The reference points into bars_ and a later insert may move the entry, so use it before
    // asking for another bar.
    if (const auto found = bars_.constFind(velocity); found != bars_.constEnd()) return *found;
    // Velocity 64 gives 64 / 127 x 22, about 11.1 pixels in an image 12 rows high; velocity 10
    // would give 1.7 and is raised to 3.
    const qreal tall = velocity >= 0 ? std::max(kStub, velocity / 127.0 * kTallest) : kStub;
    QImage image(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(tall)),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(velocity >= 0 ? noteColor_ : emptyColor_);
    painter.setOpacity(velocity >= 0 ? 0.5 + 0.5 * velocity / 127.0 : 1.0);
    // Standing on the image's foot, which the picture puts on the bars' foot.
    painter.drawRoundedRect(QRectF(0.0, image.height() - tall, width, tall), kRadius, kRadius);
    return *bars_.insert(velocity, image);
}

void VelocityBars::paint(QPainter* painter) {
    const qreal width = barWidth();
    if (width <= 0.0) return;
    for (int step = 0; step < steps_; ++step) {
        // Values above 127 share the loudest bar, which also keeps them from adding cache entries.
        const QImage& bar = barImage(std::min(velocityAt(step), 127));
        // Centres the bar in its step: with a step width of 16 and a bar of 10, step 2 starts at
        // 32 + 3 = 35.
        const QPointF at(step * stepWidth_ + (stepWidth_ - width) / 2.0,
                         height() - kFoot - bar.height());
        painter->drawImage(at, bar);
    }
}

} // namespace vireon::app::qml
