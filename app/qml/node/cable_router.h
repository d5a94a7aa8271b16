#pragma once

// The way a cable runs between two module cards of the node canvas, in world
// units: it leaves the source's OUT socket to the right and enters the
// target's IN socket from the left, both level, and runs between the cards in
// level and upright stretches with rounded bends, passing no card where it
// can. Worked out in C++ because every cable is routed again whenever a card
// comes, goes or moves: in JavaScript the search cost several milliseconds
// and a garbage collection every few edits.

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace vireon::app::qml {

struct CableRoute {
    std::vector<double> corners; // x, y, x, y, ...: the level and upright stretches
    std::vector<double> flat;    // the drawn curve as points, bends flattened
    QString path;                // the drawn curve as an SVG path
};

// The route from the OUT socket at (sx, sy) to the IN socket at (ex, ey)
// around `cards`; `source` and `target` index the two ends among them (-1
// where an end is no card).
CableRoute route_cable(double sx, double sy, double ex, double ey, const std::vector<QRectF>& cards,
                       int source, int target);

// The point a share `t` (0 to 1, held there) of the way along a drawn cable
// (`flat` of a route); the origin for an empty one.
QPointF point_along(const std::vector<double>& flat, double t);

// The drawn cable nearest to (x, y), no farther than `reach`: its index in
// `cables` (each the `flat` of a route; an empty one is not drawn), -1 for
// none. Of two as near, the later one, drawn over the other.
int cable_at(const std::vector<std::vector<double>>& cables, double x, double y, double reach);

class CableRouter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit CableRouter(QObject* parent = nullptr) : QObject(parent) {}

    // `cards` are {x, y, w, h} objects. Returns {points, flat, path}.
    Q_INVOKABLE QVariantMap route(double sx, double sy, double ex, double ey, const QVariantList& cards,
                                  int source, int target) const;
    // `cables` are the drawn cables' `flat` lists, in drawing order (an
    // empty or missing one is not drawn). Returns the index of the one under
    // (x, y) within `reach`, -1 for none.
    Q_INVOKABLE int cableAt(const QVariantList& cables, double x, double y, double reach) const;
    Q_INVOKABLE QPointF pointAlong(const QVariantList& flat, double t) const;
};

} // namespace vireon::app::qml
