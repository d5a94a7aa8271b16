#pragma once

// The velocity lane's bars for a run of steps, drawn as one picture: at
// each step, `stepWidth` apart, a bar at most 10 pixels wide standing 5
// pixels above the foot, as tall as its note is loud (3 to 22 pixels), in
// `noteColor` and more opaque the louder the note (0.5 + 0.5 x velocity /
// 127); a step without a note shows a 3-pixel stub in `emptyColor`.
// `velocities` holds every step of the lane (-1 for none); the picture
// draws `steps` of them from `firstStep`, so a long clip takes pictures of
// a bounded width.

#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace vireon::app::qml {

class VelocityBars : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QList<int> velocities READ velocities WRITE setVelocities NOTIFY velocitiesChanged)
    Q_PROPERTY(int firstStep READ firstStep WRITE setFirstStep NOTIFY firstStepChanged)
    Q_PROPERTY(int steps READ steps WRITE setSteps NOTIFY stepsChanged)
    Q_PROPERTY(qreal stepWidth READ stepWidth WRITE setStepWidth NOTIFY stepWidthChanged)
    Q_PROPERTY(QColor noteColor READ noteColor WRITE setNoteColor NOTIFY noteColorChanged)
    Q_PROPERTY(QColor emptyColor READ emptyColor WRITE setEmptyColor NOTIFY emptyColorChanged)

public:
    explicit VelocityBars(QQuickItem* parent = nullptr);

    QList<int> velocities() const { return velocities_; }
    void setVelocities(const QList<int>& velocities);
    int firstStep() const { return firstStep_; }
    void setFirstStep(int step);
    int steps() const { return steps_; }
    void setSteps(int steps);
    qreal stepWidth() const { return stepWidth_; }
    void setStepWidth(qreal width);
    QColor noteColor() const { return noteColor_; }
    void setNoteColor(const QColor& color);
    QColor emptyColor() const { return emptyColor_; }
    void setEmptyColor(const QColor& color);

    // The velocity this picture shows at its `step`, counted from its first; -1 for none.
    Q_INVOKABLE int velocityAt(int step) const;

    void paint(QPainter* painter) override;

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

signals:
    void velocitiesChanged();
    void firstStepChanged();
    void stepsChanged();
    void stepWidthChanged();
    void noteColorChanged();
    void emptyColorChanged();

private:
    // One bar of each velocity (-1 for the stub), drawn once and copied.
    const QImage& barImage(int velocity);
    // At most 10 pixels, and a gap of 2 between bars.
    qreal barWidth() const;

    QHash<int, QImage> bars_;
    qreal barsWidth_ = 0.0;
    QList<int> velocities_;
    int firstStep_ = 0;
    int steps_ = 0;
    qreal stepWidth_ = 16.0;
    QColor noteColor_;
    QColor emptyColor_;
};

} // namespace vireon::app::qml
