#pragma once

// The minimap's note marks drawn as one picture: a bar 2 pixels wide and
// as tall as the item for each of `steps` (a note's step, of `stepCount`
// steps laid over the item's width less `inset` on each side; the bar's
// left edge 1 pixel before the step's place), in `color`. Marks at one place
// draw over each other, so they show darker, as overlapping marks of a
// translucent colour do. One picture keeps a clip of many notes from being
// as many things to place and draw, and another clip changes the picture
// alone.

#include <QColor>
#include <QList>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace vireon::app::qml {

class NoteMarkStrip : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QList<int> steps READ steps WRITE setSteps NOTIFY stepsChanged)
    Q_PROPERTY(int stepCount READ stepCount WRITE setStepCount NOTIFY stepCountChanged)
    Q_PROPERTY(qreal inset READ inset WRITE setInset NOTIFY insetChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit NoteMarkStrip(QQuickItem* parent = nullptr);

    QList<int> steps() const { return steps_; }
    void setSteps(const QList<int>& steps);
    int stepCount() const { return stepCount_; }
    void setStepCount(int count);
    qreal inset() const { return inset_; }
    void setInset(qreal inset);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    // The left edge of a step's bar.
    Q_INVOKABLE qreal markX(int step) const;

    void paint(QPainter* painter) override;

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

signals:
    void stepsChanged();
    void stepCountChanged();
    void insetChanged();
    void colorChanged();

private:
    QList<int> steps_;
    int stepCount_ = 0;
    qreal inset_ = 0.0;
    QColor color_;
};

} // namespace vireon::app::qml
