/*
 * Keeps a velocity and a drawn flag for each step, so that a repaint covers little more than the
 * cells that need it. Changes arrive through the setters, or from the model through readCells()
 * and setNote(); they clear flags and ask for a repaint of the cells in view. paint() sets a flag
 * again once the cell has been painted whole. Scrolling relies on these flags: a new shown range
 * asks only for steps not yet drawn.
 */
#include "step_cell_pattern.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <deque>

namespace vireon::app::qml {

namespace {

constexpr qreal kGap = 2.0;
constexpr qreal kRadius = 3.0;

// One cell of a size and colour, drawn once for all the pictures of the rows
// (each asks for the same few). Per thread: a picture paints where it renders.
QImage sharedCell(const QSizeF& size, const QColor& color) {
    struct Drawn {
        QSizeF size;
        QRgb rgba;
        QImage image;
    };
    // Being per thread, the list needs no lock. A hit does not move its entry, so the one made
    // longest ago goes first; pictures holding that image keep their own copy.
    thread_local std::deque<Drawn> drawn; // the newest first
    for (const Drawn& each : drawn)
        if (each.size == size && each.rgba == color.rgba()) return each.image;
    // Rounded up to whole pixels, while the shape below keeps its true size: a width of 14.5 gets
    // an image 15 wide.
    QImage image(static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height())),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(QRectF(QPointF(0.0, 0.0), size), kRadius, kRadius);
    painter.end();
    // A theme's three shades at a size or two; older sizes go.
    constexpr std::size_t kKept = 12;
    drawn.push_front({size, color.rgba(), image});
    if (drawn.size() > kKept) drawn.pop_back();
    return image;
}

} // namespace

StepCellPattern::StepCellPattern(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void StepCellPattern::setSteps(int steps) {
    const auto count = static_cast<std::size_t>(std::max(0, steps));
    if (count == velocities_.size()) return;
    // Steps that remain keep their notes and added ones start empty, until the model, if there is
    // one, is read again.
    velocities_.resize(count, -1);
    drawn_.assign(count, false);
    if (cells_) readAllCells();
    repaintAll();
    emit stepsChanged();
}

void StepCellPattern::setFirstStep(int step) {
    if (step == firstStep_) return;
    firstStep_ = step;
    // Without a model the velocities stay at their places in the picture. The repaint is needed
    // either way, since the first step decides which cells begin a beat.
    if (cells_) readAllCells();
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
    // A null image makes cellImage() fetch the shade again in the new colour.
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
    // Empty cells do not use this colour, so their flags stay set.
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

void StepCellPattern::setCells(QAbstractItemModel* cells) {
    if (cells == cells_) return;
    // The old model must be let go first, or its changes would still write into this picture.
    if (cells_) disconnect(cells_, nullptr, this, nullptr);
    cells_ = cells;
    // Roles are looked up once for each model. Without a "filled" role all steps read as empty.
    filledRole_ = velocityRole_ = -1;
    if (cells_) {
        const QHash<int, QByteArray> roles = cells_->roleNames();
        filledRole_ = roles.key("filled", -1);
        velocityRole_ = roles.key("velocity", -1);
        // The model names its last row inclusively, while readCells() takes an end one past it.
        connect(cells_, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& from, const QModelIndex& to) { readCells(from.row(), to.row() + 1); });
        // Steps added read their notes; steps removed read as empty.
        connect(cells_, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex&, int from, int to) { readCells(from, to + 1); });
        connect(cells_, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex&, int from, int to) { readCells(from, to + 1); });
        connect(cells_, &QAbstractItemModel::modelReset, this, [this] { readAllCells(); });
    }
    // Also run when the model is taken away, which empties every step.
    readAllCells();
    emit cellsChanged();
}

void StepCellPattern::readCells(int from, int to) {
    // With `firstStep_` 16 and 16 steps, a change of rows 10 to 19 comes down to rows 16 to 19,
    // the picture's steps 0 to 3.
    const int first = std::max(from, firstStep_);
    const int end = std::min(to, firstStep_ + steps());
    const int rows = cells_ ? cells_->rowCount() : 0;
    for (int step = first; step < end; ++step) {
        int velocity = -1;
        // Steps past the model's end count as empty, so a picture may be longer than its model.
        if (step < rows && filledRole_ >= 0) {
            const QModelIndex at = cells_->index(step, 0);
            if (cells_->data(at, filledRole_).toBool()) velocity = cells_->data(at, velocityRole_).toInt();
        }
        setNote(step - firstStep_, velocity);
    }
}

void StepCellPattern::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) repaintAll();
}

void StepCellPattern::repaintAll() {
    // Hidden steps lose their flags too, but are painted only when they come into view.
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
    // One rectangle spans from the first missing cell to the last, so drawn cells between them are
    // painted again. With nothing missing it stays empty and no repaint is asked for.
    QRectF area;
    for (int step = std::max(0, shownFrom_); step < std::min(steps(), shownTo_); ++step)
        if (!drawn_[static_cast<std::size_t>(step)]) area |= cellArea(step);
    if (!area.isEmpty()) update(area.toAlignedRect());
}

const QImage& StepCellPattern::cellImage(Shade shade) {
    const QSizeF size(stepWidth_ - kGap, height());
    // The size belongs to all three images, so a change drops them together.
    if (size != cellSize_) {
        beatCell_ = stepCell_ = noteCell_ = QImage();
        cellSize_ = size;
    }
    QImage& image = shade == Shade::Beat ? beatCell_ : shade == Shade::Step ? stepCell_ : noteCell_;
    if (image.isNull())
        image = sharedCell(size, shade == Shade::Beat   ? beatColor_
                                 : shade == Shade::Step ? stepColor_
                                                        : noteColor_);
    return image;
}

void StepCellPattern::setNote(int step, int velocity) {
    const int value = velocity < 0 ? -1 : std::min(velocity, 127);
    // An unchanged velocity causes no repaint, so reading the whole model again costs only the
    // cells that differ.
    if (step < 0 || step >= steps() || velocities_[static_cast<std::size_t>(step)] == value) return;
    velocities_[static_cast<std::size_t>(step)] = value;
    // Cleared even for a hidden step, so that the new note is painted once it is shown.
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
    // Cells would have no width or height here, and the divisions below need a step width above 0.
    if (stepWidth_ <= kGap || height() <= 0.0) return;
    // Only the cells the repainted part touches.
    const QRectF area = painter->hasClipping() ? painter->clipBoundingRect() : boundingRect();
    // One cell more on each side covers the pixel of margin around a cell. With a step width of 16
    // and an area from 32 to 48, cells 1 to 3 are painted.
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
        // A velocity of 64 gives about 0.73. The opacity is set back after the cell so that the
        // next empty one is drawn in full.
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
