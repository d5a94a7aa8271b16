#pragma once

// The empty cells of a run of steps of one step-grid row, drawn as one
// picture: the first step of each beat (every fourth step) in `beatColor`,
// the others in `stepColor`, each `stepWidth` apart and 2 pixels narrower,
// with rounded corners. A step marked filled is left out (its cell item
// draws the note there). One picture for many cells keeps the grid's cells
// from each being a thing to draw.

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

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

public:
    explicit StepCellPattern(QQuickItem* parent = nullptr);

    int steps() const { return static_cast<int>(filled_.size()); }
    void setSteps(int steps);
    int firstStep() const { return firstStep_; }
    void setFirstStep(int step);
    qreal stepWidth() const { return stepWidth_; }
    void setStepWidth(qreal width);
    QColor beatColor() const { return beatColor_; }
    void setBeatColor(const QColor& color);
    QColor stepColor() const { return stepColor_; }
    void setStepColor(const QColor& color);

    // `step` counts from this picture's first step.
    Q_INVOKABLE void setFilled(int step, bool filled);
    Q_INVOKABLE bool isFilled(int step) const;

    void paint(QPainter* painter) override;

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

signals:
    void stepsChanged();
    void firstStepChanged();
    void stepWidthChanged();
    void beatColorChanged();
    void stepColorChanged();

private:
    void repaintAll();
    // One cell of each shade, drawn once and copied to every cell.
    const QImage& cellImage(bool beat);

    std::vector<bool> filled_;
    QImage beatCell_;
    QImage stepCell_;
    QSizeF cellSize_;
    int firstStep_ = 0;
    qreal stepWidth_ = 16.0;
    QColor beatColor_;
    QColor stepColor_;
};

} // namespace vireon::app::qml
