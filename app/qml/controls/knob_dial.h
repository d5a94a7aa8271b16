#pragma once

// The drawing of a knob: the 270-degree travel ring, the value arc on it
// (from the left end, or from the top for a bipolar knob), the face and the
// pointer. Painted in C++, so a card with many knobs makes no script context
// and runs no script per paint.

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace vireon::app::qml {

class KnobDial : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal fraction READ fraction WRITE setFraction NOTIFY fractionChanged)
    Q_PROPERTY(bool bipolar READ bipolar WRITE setBipolar NOTIFY bipolarChanged)
    Q_PROPERTY(QColor ringColor READ ringColor WRITE setRingColor NOTIFY ringColorChanged)
    Q_PROPERTY(QColor arcColor READ arcColor WRITE setArcColor NOTIFY arcColorChanged)
    Q_PROPERTY(QColor faceColor READ faceColor WRITE setFaceColor NOTIFY faceColorChanged)
    Q_PROPERTY(
        QColor pointerColor READ pointerColor WRITE setPointerColor NOTIFY pointerColorChanged)

public:
    explicit KnobDial(QQuickItem* parent = nullptr);

    qreal fraction() const { return fraction_; }
    void setFraction(qreal fraction);
    bool bipolar() const { return bipolar_; }
    void setBipolar(bool bipolar);
    QColor ringColor() const { return ringColor_; }
    void setRingColor(const QColor& color);
    QColor arcColor() const { return arcColor_; }
    void setArcColor(const QColor& color);
    QColor faceColor() const { return faceColor_; }
    void setFaceColor(const QColor& color);
    QColor pointerColor() const { return pointerColor_; }
    void setPointerColor(const QColor& color);

    void paint(QPainter* painter) override;

signals:
    void fractionChanged();
    void bipolarChanged();
    void ringColorChanged();
    void arcColorChanged();
    void faceColorChanged();
    void pointerColorChanged();

private:
    qreal fraction_ = 0.0;
    bool bipolar_ = false;
    QColor ringColor_;
    QColor arcColor_;
    QColor faceColor_;
    QColor pointerColor_;
};

} // namespace vireon::app::qml
