#pragma once

// The pictures of CategoryIcon: one-colour vector drawings on a 20 x 20
// grid, scaled to the item's size; an unknown name draws a plain dot.
// Painted in C++, so an icon makes no script context and runs no script
// per paint.

#include <QColor>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vireon::app::qml {

class IconPicture : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString category READ category WRITE setCategory NOTIFY categoryChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit IconPicture(QQuickItem* parent = nullptr);

    QString category() const { return category_; }
    void setCategory(const QString& category);
    QColor color() const { return color_; }
    void setColor(const QColor& color);

    void paint(QPainter* painter) override;

signals:
    void categoryChanged();
    void colorChanged();

private:
    QString category_;
    // The drawing of `category_`, found when it is set; -1 draws the dot.
    int drawing_ = -1;
    QColor color_;
};

} // namespace vireon::app::qml
