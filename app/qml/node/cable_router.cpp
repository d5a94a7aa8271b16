/*
 * Searches a small grid of candidate routes and keeps the one that passes through the fewest
 * cards, then the cheapest by length and bends. route_cable() takes its x and y values from the
 * sockets and the card edges, and passes each candidate through simplify(), cost() and blocked().
 * shape() then turns the winner's corners into the drawn path and the flattened points.
 * point_along() and cable_at() work on those flattened points alone. The CableRouter methods
 * convert between QML lists and these functions, and nothing is kept from one call to the next.
 */
#include "cable_router.h"

#include <QJSValue>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace vireon::app::qml {
namespace {

constexpr double kLead = 20;        // the level stretch out of and into a socket
// Candidates run this far from an edge while the obstacle boxes reach only half as far, so a
// stretch beside a card clears that card's box by 6.
constexpr double kGap = 12;         // how far a stretch passes from a card's edge
constexpr double kBendRadius = 10;
constexpr double kBendPenalty = 30; // a bend costs as much as this much more length
// Bounds the wide search to 6 ways out, 6 ways in and 12 rows, 432 candidates however many cards
// there are.
constexpr std::size_t kCandidatesPerAxis = 6;

struct Box {
    double left, top, right, bottom;
};

Box inflate(const QRectF& r, double by) {
    return {r.x() - by, r.y() - by, r.x() + r.width() + by, r.y() + r.height() + by};
}

// Whether the level or upright stretch from (ax, ay) to (bx, by) passes
// through the inside of `b`.
bool crosses(double ax, double ay, double bx, double by, const Box& b) {
    // A stretch along an edge, or up to half a unit inside it, does not count as crossing.
    constexpr double eps = 0.5;
    // Exact comparison works because the ends of a level stretch are copies of one value. Whatever
    // is not level is taken as upright, and only ax is looked at.
    if (ay == by) {
        const double lo = std::min(ax, bx), hi = std::max(ax, bx);
        return ay > b.top + eps && ay < b.bottom - eps && hi > b.left + eps && lo < b.right - eps;
    }
    const double lo = std::min(ay, by), hi = std::max(ay, by);
    return ax > b.left + eps && ax < b.right - eps && hi > b.top + eps && lo < b.bottom - eps;
}

// A candidate's corners, at most six.
struct Corners {
    std::array<double, 12> v{};
    // Counts numbers, not corners: 8 means four corners.
    std::size_t n = 0;
};

// `points` with no repeated or straight-through corners.
Corners simplify(const double* points, std::size_t n) {
    Corners out;
    auto& o = out.v;
    std::size_t m = 0;
    for (std::size_t i = 0; i < n; i += 2) {
        const double x = points[i], y = points[i + 1];
        if (m >= 2 && o[m - 2] == x && o[m - 1] == y) continue;
        if (m >= 4) {
            const double px = o[m - 4], py = o[m - 3], qx = o[m - 2], qy = o[m - 1];
            // The middle of three corners on one line is moved to the new one: (0, 0), (20, 0),
            // (50, 0) becomes (0, 0), (50, 0), so it is not charged as a bend.
            if ((px == qx && qx == x) || (py == qy && qy == y)) {
                o[m - 2] = x;
                o[m - 1] = y;
                continue;
            }
        }
        o[m] = x;
        o[m + 1] = y;
        m += 2;
    }
    out.n = m;
    return out;
}

double cost(const Corners& c) {
    double length = 0;
    for (std::size_t i = 2; i < c.n; i += 2)
        length += std::abs(c.v[i] - c.v[i - 2]) + std::abs(c.v[i + 1] - c.v[i - 1]);
    // The two ends are no bends: 8 numbers are 4 corners, hence 2 bends and 60 added to the
    // length.
    return length + kBendPenalty * (static_cast<double>(c.n) / 2 - 2);
}

struct Obstacles {
    std::vector<Box> boxes; // every card with its margin
    int source = -1, target = -1;
    Box sourceCard{}, targetCard{};
};

// How many stretches pass through a card (with its margin). The first and
// the last start on their own card's edge: they may pass the margin there,
// not the card, and must leave rightwards and enter rightwards.
int blocked(const Corners& c, const Obstacles& o) {
    const auto& p = c.v;
    if (c.n < 4) return 1000;
    const std::size_t last = c.n - 4;
    // A candidate of the wrong form is charged 1000 hits instead of being dropped, so there is
    // still a route to return when nothing better turns up.
    if (p[2] <= p[0] || p[last] >= p[last + 2] || p[1] != p[3] || p[last + 1] != p[last + 3])
        return 1000;
    int hits = 0;
    for (std::size_t i = 0; i <= last; i += 2) {
        const double ax = p[i], ay = p[i + 1], bx = p[i + 2], by = p[i + 3];
        for (std::size_t k = 0; k < o.boxes.size(); ++k) {
            const Box* b = &o.boxes[k];
            // The margin reaches past the edge the socket sits on, so the first stretch would
            // always hit it. With the card's edge at 100 the margin box ends at 106, but the bare
            // card lets a stretch starting at 100 pass. A straight route is first and last stretch
            // at once and gets both exchanges.
            if (i == 0 && static_cast<int>(k) == o.source)
                b = &o.sourceCard;
            else if (i == last && static_cast<int>(k) == o.target)
                b = &o.targetCard;
            if (crosses(ax, ay, bx, by, *b)) ++hits;
        }
    }
    return hits;
}

// The values of `list` from `lo` to `hi` nearest to `to`, at most `count`,
// each once; of two as near, the one listed first.
std::vector<double> nearest(const std::vector<double>& list, double lo, double hi, double to,
                            std::size_t count) {
    std::vector<double> unique;
    for (double v : list)
        if (v >= lo && v <= hi && std::find(unique.begin(), unique.end(), v) == unique.end())
            unique.push_back(v);
    // The sort must be stable to keep list order among equals, and the result stays ordered by
    // nearness, which decides ties between candidates later.
    std::stable_sort(unique.begin(), unique.end(),
                     [to](double a, double b) { return std::abs(a - to) < std::abs(b - to); });
    if (unique.size() > count) unique.resize(count);
    return unique;
}

// Zero stays zero, so a corner is not shifted along the axis its stretch does not follow.
double sign(double v) { return v > 0 ? 1.0 : v < 0 ? -1.0 : 0.0; }

// Rounded bends: each corner a quadratic curve, flattened as well for
// picking and for tests.
void shape(CableRoute& route) {
    const auto& p = route.corners;
    const std::size_t n = p.size();
    const auto num = [](double v) { return QString::number(v, 'g', 12); };
    QString path = QStringLiteral("M ") + num(p[0]) + u' ' + num(p[1]);
    route.flat = {p[0], p[1]};
    for (std::size_t i = 2; i + 2 < n; i += 2) {
        const double px = p[i - 2], py = p[i - 1];
        const double cx = p[i], cy = p[i + 1];
        const double nx = p[i + 2], ny = p[i + 3];
        const double inLen = std::abs(cx - px) + std::abs(cy - py);
        const double outLen = std::abs(nx - cx) + std::abs(ny - cy);
        // Taking at most half of each adjoining stretch keeps neighbouring curves from
        // overlapping: a stretch of 12 between two bends gives each a radius of 6, and they meet
        // in its middle.
        const double r = std::min({kBendRadius, inLen / 2, outLen / 2});
        const double ax = cx - sign(cx - px) * r, ay = cy - sign(cy - py) * r;
        const double bx = cx + sign(nx - cx) * r, by = cy + sign(ny - cy) * r;
        path += QStringLiteral(" L ") + num(ax) + u' ' + num(ay) + QStringLiteral(" Q ") + num(cx) +
                u' ' + num(cy) + u' ' + num(bx) + u' ' + num(by);
        route.flat.push_back(ax);
        route.flat.push_back(ay);
        // The curve's start is already in the list, so sampling begins at a quarter and ends
        // exactly on (bx, by). For a corner at (50, 0) between (40, 0) and (50, 10), the half-way
        // sample is (47.5, 2.5).
        for (int s = 1; s <= 4; ++s) {
            const double t = s / 4.0, u = 1 - t;
            route.flat.push_back(u * u * ax + 2 * u * t * cx + t * t * bx);
            route.flat.push_back(u * u * ay + 2 * u * t * cy + t * t * by);
        }
    }
    path += QStringLiteral(" L ") + num(p[n - 2]) + u' ' + num(p[n - 1]);
    route.flat.push_back(p[n - 2]);
    route.flat.push_back(p[n - 1]);
    route.path = path;
}

} // namespace

CableRoute route_cable(double sx, double sy, double ex, double ey, const std::vector<QRectF>& cards,
                       int source, int target) {
    Obstacles o;
    o.source = source;
    o.target = target;
    const auto count = static_cast<int>(cards.size());
    // Inflating by 0 gives the bare card. An index outside `cards` leaves this box unused, since
    // blocked() meets no card of that number.
    if (source >= 0 && source < count) o.sourceCard = inflate(cards[static_cast<std::size_t>(source)], 0);
    if (target >= 0 && target < count) o.targetCard = inflate(cards[static_cast<std::size_t>(target)], 0);
    o.boxes.reserve(cards.size());
    for (const QRectF& card : cards) o.boxes.push_back(inflate(card, kGap / 2));

    const double outX = sx + kLead, inX = ex - kLead;
    // The sockets' own values come first, so they win over card edges that are equally near in
    // nearest().
    std::vector<double> xs{outX, inX, (outX + inX) / 2};
    std::vector<double> ys{sy, ey, (sy + ey) / 2};
    for (const QRectF& c : cards) {
        xs.push_back(c.x() - kGap);
        xs.push_back(c.x() + c.width() + kGap);
        ys.push_back(c.y() - kGap);
        ys.push_back(c.y() + c.height() + kGap);
    }

    Corners best;
    double bestCost = std::numeric_limits<double>::infinity();
    int bestHits = std::numeric_limits<int>::max();
    const auto consider = [&](const double* raw, std::size_t n) {
        const Corners c = simplify(raw, n);
        const double k = cost(c);
        // Once a clear route is known, one that costs as much or more cannot win, which saves
        // testing it against every card.
        if (bestHits == 0 && k >= bestCost) return;
        const int hits = blocked(c, o);
        // Hits outrank cost, so a long detour beats a short way through a card. On a full tie the
        // earlier candidate stays.
        if (hits < bestHits || (hits == bestHits && k < bestCost)) {
            best = c;
            bestCost = k;
            bestHits = hits;
        }
    };
    // One upright stretch between the two level ones.
    if (inX >= outX) {
        // Each x in this range gives the same length and bends, so the first clear one, nearest
        // the middle, is kept.
        for (double x : nearest(xs, outX, inX, (outX + inX) / 2, kCandidatesPerAxis * 2)) {
            const double raw[8] = {sx, sy, x, sy, x, ey, ex, ey};
            consider(raw, 8);
        }
    }
    // No route is shorter than the distance along the axes, and one that
    // changes height bends at least twice: a clear route of that cost is the
    // best there is.
    const double least = std::abs(ex - sx) + std::abs(ey - sy) + (ey == sy ? 0 : 2 * kBendPenalty);
    if (!(bestHits == 0 && bestCost <= least)) {
        // Out, up or down to a free row, across, and down or up into the socket.
        const double inf = std::numeric_limits<double>::infinity();
        // Going out only rightwards of outX and in only leftwards of inX keeps both leads, even
        // with the target behind the source. From (100, 0) to (50, 100) by way of 120, row 50 and
        // 30, the length is 230 and four bends make the cost 350.
        const auto outs = nearest(xs, outX, inf, outX, kCandidatesPerAxis);
        const auto ins = nearest(xs, -inf, inX, inX, kCandidatesPerAxis);
        const auto rows = nearest(ys, -inf, inf, (sy + ey) / 2, kCandidatesPerAxis * 2);
        for (double out : outs)
            for (double in : ins)
                for (double row : rows) {
                    // Where `row` equals a socket's height or `out` equals `in`, simplify() folds
                    // the spare corners away.
                    const double raw[12] = {sx, sy, out, sy, out, row, in, row, in, ey, ex, ey};
                    consider(raw, 12);
                }
    }
    CableRoute route;
    // Only the first n numbers belong to the route; the array behind them is filler.
    route.corners.assign(best.v.begin(), best.v.begin() + static_cast<std::ptrdiff_t>(best.n));
    shape(route);
    return route;
}

QPointF point_along(const std::vector<double>& flat, double t) {
    if (flat.size() < 2) return {};
    double total = 0;
    for (std::size_t i = 2; i + 1 < flat.size(); i += 2)
        total += std::hypot(flat[i] - flat[i - 2], flat[i + 1] - flat[i - 1]);
    // The share is of length, not of the number of points: along (0, 0), (30, 0), (30, 10), a `t`
    // of 0.5 is 20 of 40, the point (20, 0).
    double left = std::clamp(t, 0.0, 1.0) * total;
    for (std::size_t i = 2; i + 1 < flat.size(); i += 2) {
        const double len = std::hypot(flat[i] - flat[i - 2], flat[i + 1] - flat[i - 1]);
        // Repeated points make stretches of no length, which must not be divided by.
        if (left <= len && len > 0) {
            const double u = left / len;
            return {flat[i - 2] + u * (flat[i] - flat[i - 2]), flat[i - 1] + u * (flat[i + 1] - flat[i - 1])};
        }
        left -= len;
    }
    // Reached when rounding leaves a remainder or the whole cable has no length. An unpaired last
    // number is ignored: a size of 7 gives index 4.
    const std::size_t last = (flat.size() & ~std::size_t{1}) - 2;
    return {flat[last], flat[last + 1]};
}

int cable_at(const std::vector<std::vector<double>>& cables, double x, double y, double reach) {
    int best = -1;
    // Starting at `reach` and accepting equality below lets a cable exactly that far away count,
    // and lets a later one win a tie.
    double bestDistance = reach;
    for (std::size_t c = 0; c < cables.size(); ++c) {
        const std::vector<double>& f = cables[c];
        for (std::size_t k = 2; k + 1 < f.size(); k += 2) {
            const double ax = f[k - 2], ay = f[k - 1];
            const double dx = f[k] - ax, dy = f[k + 1] - ay;
            const double len = dx * dx + dy * dy;
            // `len` is the squared length, so this is the share along the stretch of the point
            // nearest to (x, y). For (0, 0) to (10, 0) and the point (13, 4), 1.3 is held to 1 and
            // the distance is 5.
            const double t = len > 0 ? std::clamp(((x - ax) * dx + (y - ay) * dy) / len, 0.0, 1.0) : 0.0;
            const double d = std::hypot(ax + t * dx - x, ay + t * dy - y);
            if (d <= bestDistance) {
                bestDistance = d;
                best = static_cast<int>(c);
            }
        }
    }
    return best;
}

namespace {

// A list of numbers from QML: an array inside an array may come as a script value.
std::vector<double> cableFlat(const QVariant& list) {
    const QVariantList values =
        list.canConvert<QJSValue>() ? list.value<QJSValue>().toVariant().toList() : list.toList();
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(values.size()));
    for (const QVariant& v : values) out.push_back(v.toDouble());
    return out;
}

} // namespace

int CableRouter::cableAt(const QVariantList& cables, double x, double y, double reach) const {
    std::vector<std::vector<double>> flats;
    flats.reserve(static_cast<std::size_t>(cables.size()));
    // An empty list still takes its place, so the index returned fits the caller's list.
    for (const QVariant& cable : cables) flats.push_back(cableFlat(cable));
    return cable_at(flats, x, y, reach);
}

QPointF CableRouter::pointAlong(const QVariantList& flat, double t) const {
    return point_along(cableFlat(flat), t);
}

QVariantMap CableRouter::route(double sx, double sy, double ex, double ey, const QVariantList& cards,
                               int source, int target) const {
    std::vector<QRectF> rects;
    rects.reserve(static_cast<std::size_t>(cards.size()));
    for (const QVariant& card : cards) {
        // A missing key reads as 0, and each entry keeps its position because `source` and
        // `target` count by it.
        const QVariantMap m = card.toMap();
        rects.emplace_back(m.value(QStringLiteral("x")).toDouble(), m.value(QStringLiteral("y")).toDouble(),
                           m.value(QStringLiteral("w")).toDouble(), m.value(QStringLiteral("h")).toDouble());
    }
    const CableRoute r = route_cable(sx, sy, ex, ey, rects, source, target);
    const auto list = [](const std::vector<double>& values) {
        QVariantList out;
        out.reserve(static_cast<qsizetype>(values.size()));
        for (double v : values) out.append(v);
        return out;
    };
    return {{QStringLiteral("points"), list(r.corners)},
            {QStringLiteral("flat"), list(r.flat)},
            {QStringLiteral("path"), r.path}};
}

} // namespace vireon::app::qml
