#pragma once

// The minimap's note marks drawn as one picture: a bar 2 pixels wide and
// as tall as the item at each of `marks` (left edges, in item
// pixels), in `color`. Marks at one place draw over each other, so they
// show darker, as overlapping marks of a translucent colour do. One
// picture keeps a clip of many notes from being as many things to place
// and draw, and another clip changes the picture alone.

#include <QColor>
#include <QList>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace vireon::app::qml {

class NoteMarkStrip : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QList<qreal> marks READ marks WRITE setMarks NOTIFY marksChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit NoteMarkStrip(QQuickItem* parent = nullptr);

    QList<qreal> marks() const { return marks_; }
    void setMarks(const QList<qreal>& marks);
    QColor color() const { return color_; }
    void setColor(const QColor& color);

    void paint(QPainter* painter) override;

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

signals:
    void marksChanged();
    void colorChanged();

private:
    QList<qreal> marks_;
    QColor color_;
};

} // namespace vireon::app::qml
