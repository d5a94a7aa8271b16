// The node canvas's cable routes: level out of the OUT socket and into the
// IN socket, around the cards, with the fewest bends and the least length.
#include "cable_router.h"

#include <gtest/gtest.h>

#include <QRectF>

#include <string>
#include <vector>

namespace {

using vireon::app::qml::cable_at;
using vireon::app::qml::point_along;
using vireon::app::qml::route_cable;

constexpr double kCardW = 150, kCardH = 72;

QRectF cardAt(double x, double y) { return {x, y, kCardW, kCardH}; }

// Where the flattened cable passes inside a card, or "" when it passes none.
std::string cardCrossed(const std::vector<double>& flat, const std::vector<QRectF>& cards) {
    for (std::size_t i = 2; i < flat.size(); i += 2) {
        for (int s = 0; s <= 40; ++s) {
            const double t = s / 40.0;
            const double x = flat[i - 2] + t * (flat[i] - flat[i - 2]);
            const double y = flat[i - 1] + t * (flat[i + 1] - flat[i - 1]);
            for (std::size_t k = 0; k < cards.size(); ++k) {
                const QRectF& c = cards[k];
                if (x > c.left() + 0.5 && x < c.right() - 0.5 && y > c.top() + 0.5 &&
                    y < c.bottom() - 0.5)
                    return "card " + std::to_string(k) + " at " + std::to_string(x) + "," +
                           std::to_string(y);
            }
        }
    }
    return "";
}

struct RouteCase {
    const char* name;
    int from, to;
};

// Two rows of three cards, as the canvas lays out a small patch.
std::vector<QRectF> twoRows() {
    return {cardAt(60, 40), cardAt(280, 40), cardAt(500, 40),
            cardAt(60, 180), cardAt(280, 180), cardAt(500, 180)};
}

class CableRoutes : public ::testing::TestWithParam<RouteCase> {};

TEST_P(CableRoutes, RunAroundTheCardsAndMeetTheSocketsLevel) {
    const RouteCase c = GetParam();
    const auto all = twoRows();
    const QRectF a = all[static_cast<std::size_t>(c.from)], b = all[static_cast<std::size_t>(c.to)];
    // The canvas lists the two ends first, then the other cards.
    std::vector<QRectF> cards{a};
    if (c.from != c.to) cards.push_back(b);
    for (std::size_t k = 0; k < all.size(); ++k)
        if (static_cast<int>(k) != c.from && static_cast<int>(k) != c.to) cards.push_back(all[k]);
    const double sx = a.right(), sy = a.center().y(), ex = b.left(), ey = b.center().y();

    const auto route = route_cable(sx, sy, ex, ey, cards, 0, c.from == c.to ? 0 : 1);

    const auto& f = route.flat;
    ASSERT_GE(f.size(), 4u);
    EXPECT_EQ(cardCrossed(f, all), "");
    EXPECT_DOUBLE_EQ(f[0], sx);
    EXPECT_DOUBLE_EQ(f[1], sy);
    EXPECT_GT(f[2], f[0]) << "leaves to the right";
    EXPECT_DOUBLE_EQ(f[3], f[1]) << "leaves level";
    const std::size_t n = f.size();
    EXPECT_DOUBLE_EQ(f[n - 2], ex);
    EXPECT_DOUBLE_EQ(f[n - 1], ey);
    EXPECT_LT(f[n - 4], f[n - 2]) << "enters from the left";
    EXPECT_DOUBLE_EQ(f[n - 3], f[n - 1]) << "enters level";
    // Every stretch between corners is level or upright.
    const auto& p = route.corners;
    for (std::size_t i = 2; i < p.size(); i += 2)
        EXPECT_TRUE(p[i] == p[i - 2] || p[i + 1] == p[i - 1]) << "stretch " << i / 2;
    EXPECT_EQ(route.path.left(2), QStringLiteral("M "));
}

INSTANTIATE_TEST_SUITE_P(
    TwoRows, CableRoutes,
    ::testing::Values(RouteCase{"LastOfARowIntoTheFirstOfTheNext", 2, 3}, RouteCase{"DownAndOn", 0, 5},
                      RouteCase{"BackUp", 5, 0}, RouteCase{"BackAlongARowPastACard", 2, 0},
                      RouteCase{"OverACardInTheWay", 3, 2}, RouteCase{"IntoItself", 1, 1},
                      RouteCase{"NextInTheRow", 0, 1}),
    [](const ::testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.name); });

// A cable between two cards level with each other and nothing between runs
// straight; one a row lower bends twice, at the middle of the gap.
TEST(CableRoute, TakesTheShortestClearWay) {
    const std::vector<QRectF> level{cardAt(0, 0), cardAt(300, 0)};
    const auto straight = route_cable(150, 36, 300, 36, level, 0, 1);
    EXPECT_EQ(straight.corners, (std::vector<double>{150, 36, 300, 36}));
    EXPECT_EQ(straight.path, QStringLiteral("M 150 36 L 300 36"));

    const std::vector<QRectF> lower{cardAt(0, 0), cardAt(300, 140)};
    const auto bent = route_cable(150, 36, 300, 176, lower, 0, 1);
    EXPECT_EQ(bent.corners, (std::vector<double>{150, 36, 225, 36, 225, 176, 300, 176}));
}

// With no way around, the route that passes the fewest cards is taken, and
// it still starts and ends at the sockets.
TEST(CableRoute, AWalledInCableStillMeetsItsSockets) {
    std::vector<QRectF> cards{cardAt(0, 0), cardAt(300, 0)};
    cards.push_back({170, -2000, 110, 4000}); // a wall between them
    const auto route = route_cable(150, 36, 300, 36, cards, 0, 1);
    ASSERT_GE(route.corners.size(), 4u);
    EXPECT_DOUBLE_EQ(route.corners.front(), 150);
    EXPECT_DOUBLE_EQ(route.corners.back(), 36);
}

// Picking a cable with the pointer. Two drawn cables: a bent one, out along
// y 36 to x 225, down to y 176 and on to x 300, and a level one along y 60.
struct PickCase {
    const char* name;
    double x, y, reach;
    int picked;
};

class CablePick : public ::testing::TestWithParam<PickCase> {};

TEST_P(CablePick, FindsTheNearestCableWithinReach) {
    const PickCase c = GetParam();
    const std::vector<std::vector<double>> cables{
        route_cable(150, 36, 300, 176, {cardAt(0, 0), cardAt(300, 140)}, 0, 1).flat,
        {150, 60, 300, 60},
    };
    EXPECT_EQ(cable_at(cables, c.x, c.y, c.reach), c.picked);
}

INSTANTIATE_TEST_SUITE_P(
    TwoCables, CablePick,
    ::testing::Values(PickCase{"OnTheFirstLevelStretch", 180, 36, 6, 0},
                      PickCase{"OnTheUprightStretch", 225, 120, 6, 0},
                      PickCase{"OnTheSecond", 280, 60, 6, 1},
                      PickCase{"NearWithinReach", 260, 171, 6, 0},
                      PickCase{"JustAtTheReach", 280, 66, 6, 1},
                      PickCase{"JustBeyondTheReach", 280, 66.5, 6, -1},
                      PickCase{"FarFromBoth", 400, 300, 6, -1},
                      PickCase{"BetweenThemTheNearer", 180, 50, 20, 1},
                      PickCase{"BetweenThemTheOtherNearer", 180, 46, 20, 0},
                      PickCase{"PastTheEndMeasuredToTheEnd", 304, 60, 6, 1},
                      PickCase{"NoReachPicksOnlyWhatIsUnder", 200, 60, 0, 1}),
    [](const ::testing::TestParamInfo<PickCase>& info) { return std::string(info.param.name); });

// A cable not drawn (no points, or a single point) is never picked, and
// of two drawn over each other the later one, which is on top, is.
TEST(CableAt, SkipsUndrawnCablesAndTakesTheTopOfTwoAlike) {
    const std::vector<double> line{0, 0, 100, 0};
    EXPECT_EQ(cable_at({{}, {50, 0}, line}, 50, 0, 6), 2);
    EXPECT_EQ(cable_at({line, line}, 50, 3, 6), 1);
    EXPECT_EQ(cable_at({}, 50, 0, 6), -1);
}

// The point a share of the way along a cable, by its length.
TEST(CablePoint, IsTheShareOfTheCablesLength) {
    const std::vector<double> bent{0, 0, 100, 0, 100, 50};
    const QPointF start = point_along(bent, 0), quarter = point_along(bent, 0.5),
                  corner = point_along(bent, 2.0 / 3.0), end = point_along(bent, 1);
    EXPECT_EQ(start, QPointF(0, 0));
    EXPECT_DOUBLE_EQ(quarter.x(), 75);
    EXPECT_DOUBLE_EQ(quarter.y(), 0);
    EXPECT_NEAR(corner.x(), 100, 1e-9);
    EXPECT_NEAR(corner.y(), 0, 1e-9);
    EXPECT_EQ(end, QPointF(100, 50));
    EXPECT_EQ(point_along(bent, 1.5), QPointF(100, 50)) << "held at the end";
    EXPECT_EQ(point_along({}, 0.5), QPointF());
}

} // namespace
