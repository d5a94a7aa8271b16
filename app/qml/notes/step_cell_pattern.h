#pragma once

// The cells of a run of steps of one step-grid row, drawn as one picture,
// each `stepWidth` apart and 2 pixels narrower, with rounded corners: an
// empty step in `beatColor` at the first step of each beat (every fourth
// step), else in `stepColor`; a step holding a note in `noteColor`, more
// opaque the louder the note (0.45 + 0.55 x velocity / 127). One picture for
// many cells keeps the grid's cells from each being a thing to draw; the
// cell items draw only the playhead. Only the steps in view (`shownFrom` up
// to `shownTo`) are drawn; the others are drawn as they come into view.
// With `cells`, a list model of the row's steps (roles "filled" and
// "velocity"), the picture follows the model's steps from `firstStep` on.

#include <QAbstractItemModel>
#include <QColor>
#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <limits>
#include <vector>

namespace vireon::app::qml {

class StepCellPattern : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int steps READ steps WRITE setSteps NOTIFY stepsChanged)
    Q_PROPERTY(int firstStep READ firstStep WRITE setFirstStep NOTIFY firstStepChanged)
    Q_PROPERTY(qreal stepWidth READ stepWidth WRITE setStepWidth NOTIFY stepWidthChanged)
    Q_PROPERTY(QColor beatColor READ beatColor WRITE setBeatColor NOTIFY beatColorChanged)
    Q_PROPERTY(QColor stepColor READ stepColor WRITE setStepColor NOTIFY stepColorChanged)
    Q_PROPERTY(QColor noteColor READ noteColor WRITE setNoteColor NOTIFY noteColorChanged)
    Q_PROPERTY(int shownFrom READ shownFrom WRITE setShownFrom NOTIFY shownChanged)
    Q_PROPERTY(int shownTo READ shownTo WRITE setShownTo NOTIFY shownChanged)
    Q_PROPERTY(QAbstractItemModel* cells READ cells WRITE setCells NOTIFY cellsChanged)

public:
    explicit StepCellPattern(QQuickItem* parent = nullptr);

    int steps() const { return static_cast<int>(velocities_.size()); }
    void setSteps(int steps);
    int firstStep() const { return firstStep_; }
    void setFirstStep(int step);
    qreal stepWidth() const { return stepWidth_; }
    void setStepWidth(qreal width);
    QColor beatColor() const { return beatColor_; }
    void setBeatColor(const QColor& color);
    QColor stepColor() const { return stepColor_; }
    void setStepColor(const QColor& color);
    QColor noteColor() const { return noteColor_; }
    void setNoteColor(const QColor& color);
    // Steps from this picture's first; past its ends is allowed.
    int shownFrom() const { return shownFrom_; }
    void setShownFrom(int step);
    int shownTo() const { return shownTo_; }
    void setShownTo(int step);
    QAbstractItemModel* cells() const { return cells_; }
    void setCells(QAbstractItemModel* cells);

    // `step` counts from this picture's first step; a velocity below 0
    // empties the step.
    Q_INVOKABLE void setNote(int step, int velocity);
    Q_INVOKABLE bool isFilled(int step) const;
    Q_INVOKABLE int velocityAt(int step) const;

    void paint(QPainter* painter) override;

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

signals:
    void stepsChanged();
    void firstStepChanged();
    void stepWidthChanged();
    void beatColorChanged();
    void stepColorChanged();
    void noteColorChanged();
    void shownChanged();
    void cellsChanged();

private:
    void repaintAll();
    bool isShown(int step) const { return step >= shownFrom_ && step < shownTo_; }
    QRectF cellArea(int step) const;
    // Draws the steps in view not drawn since they were last cleared.
    void paintNewlyShown();
    enum class Shade { Beat, Step, Note };
    // One cell of each shade, drawn once and copied to every cell.
    const QImage& cellImage(Shade shade);
    // Takes the model's steps `from` up to `to` (the model's own numbers)
    // that fall in this picture.
    void readCells(int from, int to);
    void readAllCells() { readCells(firstStep_, firstStep_ + steps()); }

    // The velocity of each step's note, -1 for none.
    std::vector<int> velocities_;
    // Whether each step's cell is drawn in the picture as it is now.
    std::vector<bool> drawn_;
    QImage beatCell_;
    QImage stepCell_;
    QImage noteCell_;
    QSizeF cellSize_;
    int firstStep_ = 0;
    qreal stepWidth_ = 16.0;
    QColor beatColor_;
    QColor stepColor_;
    QColor noteColor_;
    int shownFrom_ = 0;
    int shownTo_ = std::numeric_limits<int>::max();
    QPointer<QAbstractItemModel> cells_;
    int filledRole_ = -1;
    int velocityRole_ = -1;
};

} // namespace vireon::app::qml
