/*
 * Exercises a clip-launch grid on a simulated clock: the tests pass in tick positions, and the
 * grid answers with the state changes that took effect. Launch and stop requests either act at
 * once or wait for a quantised boundary worked out from the tempo map, and a later advance
 * delivers the waiting ones. Advance also handles clips that reach their end, looping them or
 * moving on to another cell in the row. Random choices come through a callback, which lets tests
 * script them.
 */
#include "model/session_grid.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vireon::model {

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of SessionEvent; inside the unnamed namespace below it would not be found.
void PrintTo(const SessionEvent& e, std::ostream* os) {
    *os << "{" << e.row << "," << e.column << " state " << e.state << " at " << e.time << "}";
}

namespace {

using Slot = SessionGrid::Slot;
using Events = std::vector<SessionEvent>;
constexpr auto Playing = SessionCellState::Playing;
constexpr auto Stopped = SessionCellState::Stopped;
constexpr auto Queued = SessionCellState::Queued;

// Builds a map with one signature in force from tick 0 and no tempo events, as boundaries are
// counted in ticks.
TempoMap metre(int numerator, int denominator) {
    return TempoMap({}, {{0, numerator, denominator}});
}

TEST(SessionGridTest, Boundaries) {
    struct Case {
        int quantise;
        int numerator, denominator;
        std::int64_t now, boundary;
    };
    // A beat is 3840 ticks divided by the denominator, and a bar is numerator times beat: 6/8
    // gives 6 * 480 = 2880. The result is the first multiple of the step at or after now, so 3840
    // stays 3840 while 3841 with two-bar steps goes to 7680.
    const Case cases[] = {
        {LaunchQuantise::None, 4, 4, 1000, 1000},
        {LaunchQuantise::Bar, 4, 4, 1000, 3840},
        {LaunchQuantise::Bar, 4, 4, 3840, 3840},
        {LaunchQuantise::Bar, 4, 4, 0, 0},
        {LaunchQuantise::QuarterBar, 4, 4, 1000, 1920},
        {LaunchQuantise::QuarterBar, 4, 4, 959, 960},
        {LaunchQuantise::HalfBar, 4, 4, 1000, 1920},
        {LaunchQuantise::TwoBars, 4, 4, 3841, 7680},
        {LaunchQuantise::FourBars, 4, 4, 100, 15360},
        {LaunchQuantise::Bar, 6, 8, 100, 2880},
        {LaunchQuantise::Bar, 3, 4, 2881, 5760},
        {LaunchQuantise::Bar, 1, 4, 10, 960},
        {LaunchQuantise::Bar, 0, 4, 10, 960},        // numerator below 2 is 1
        {LaunchQuantise::Bar, 4, 0, 10, 3840},       // no denominator: 960 a beat
        {LaunchQuantise::Bar, 4, 10000, 10, 10},     // beat below one tick: at once
        {LaunchQuantise::QuarterBar, 1, 8, 10, 120}, // 480 / 4 = 120 ticks
        {99, 4, 4, 1000, 3840},                      // unknown codes count as a bar
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.quantise << " " << c.numerator << "/"
                                          << c.denominator << " at " << c.now);
        SessionGrid grid(1, 1);
        grid.quantise = c.quantise;
        const auto boundary = grid.nextBoundary(c.now, metre(c.numerator, c.denominator));
        EXPECT_EQ(boundary, c.boundary);
    }
}

// Bars are counted from the signature change, not from tick 0. Just after the change at 7680 the
// next 3/4 bar ends at 7680 + 2880 = 10560; counting from zero would give 8640.
TEST(SessionGridTest, BoundaryFollowsTheSignatureInForce) {
    SessionGrid grid(1, 1);
    grid.quantise = LaunchQuantise::Bar;
    const TempoMap map({}, {{0, 4, 4}, {7680, 3, 4}});
    EXPECT_EQ(grid.nextBoundary(7000, map), 7680);
    EXPECT_EQ(grid.nextBoundary(7681, map), 7680 + 2880);
}

// Two rows by four columns with bar quantising, where column 2 of row 0 and the whole of row 1
// start without clips. The default tempo map acts as 4/4, so boundaries fall on multiples of 3840.
class GridTest : public ::testing::Test {
protected:
    GridTest() : grid(2, 4) {
        grid.quantise = LaunchQuantise::Bar;
        // Giving a cell a length is what turns it from Empty into Stopped and makes it launchable.
        for (int column : {0, 1, 3}) grid.setClipLength({0, column}, 3840);
    }
    SessionGrid grid;
    TempoMap tempo;
};

TEST_F(GridTest, LaunchWaitsForTheBoundary) {
    EXPECT_TRUE(grid.launch({0, 0}, 1000, tempo).empty());
    EXPECT_EQ(grid.state({0, 0}), Queued);
    EXPECT_TRUE(grid.advance(3839).empty());
    EXPECT_EQ(grid.advance(3840), (Events{{0, 0, Playing, 3840}}));
    EXPECT_EQ(grid.cell({0, 0}).startTime, 3840);

    // Tick 7680 is itself a boundary, so launch returns the events directly instead of queueing. A
    // row plays one cell at a time, and the stop is reported before the start.
    EXPECT_EQ(grid.launch({0, 1}, 7680, tempo),
              (Events{{0, 0, Stopped, 7680}, {0, 1, Playing, 7680}}));
}

TEST_F(GridTest, LaunchingAnotherCellSwapsAtTheBoundary) {
    grid.quantise = LaunchQuantise::None;
    grid.launch({0, 0}, 0, tempo);
    grid.quantise = LaunchQuantise::Bar;
    EXPECT_TRUE(grid.launch({0, 1}, 1000, tempo).empty());
    // The old cell keeps sounding while the new one waits, which leaves no gap before the swap.
    EXPECT_EQ(grid.state({0, 0}), Playing);
    EXPECT_EQ(grid.state({0, 1}), Queued);
    EXPECT_EQ(grid.advance(3840), (Events{{0, 0, Stopped, 3840}, {0, 1, Playing, 3840}}));
}

// A row holds one pending launch. The displaced cell goes back to Stopped without an event, since
// it was never reported as playing.
TEST_F(GridTest, ANewLaunchCancelsAnEarlierQueuedOne) {
    grid.launch({0, 0}, 100, tempo);
    grid.launch({0, 1}, 200, tempo);
    EXPECT_EQ(grid.state({0, 0}), Stopped);
    EXPECT_EQ(grid.advance(3840), (Events{{0, 1, Playing, 3840}}));
}

// The playing cell shows as Queued while its restart is pending. At the boundary a single Playing
// event appears, with no Stopped before it.
TEST_F(GridTest, RelaunchingAPlayingCellRestartsAtTheBoundary) {
    grid.launch({0, 0}, 0, tempo);
    grid.launch({0, 0}, 100, tempo);
    EXPECT_EQ(grid.state({0, 0}), Queued);
    EXPECT_EQ(grid.advance(3840), (Events{{0, 0, Playing, 3840}}));
}

// Tick 0 is a boundary, so a cell with a clip would have started in these very calls; the empty
// results show that the launches were dropped, not delayed.
TEST_F(GridTest, CellsWithoutClipsIgnoreLaunches) {
    const auto before = grid.cells;
    EXPECT_TRUE(grid.launch({0, 2}, 0, tempo).empty());
    EXPECT_TRUE(grid.launch({1, 0}, 0, tempo).empty());
    EXPECT_EQ(grid.state({0, 2}), SessionCellState::Empty);
    EXPECT_EQ(grid.state({1, 0}), SessionCellState::Empty);
}

TEST_F(GridTest, StopRules) {
    EXPECT_TRUE(grid.stop({0, 0}, 0, tempo).empty()); // stopped: nothing
    grid.launch({0, 0}, 10, tempo);
    EXPECT_TRUE(grid.stop({0, 0}, 20, tempo).empty()); // queued: silently stopped
    EXPECT_EQ(grid.state({0, 0}), Stopped);
    // Time has passed the boundary at 3840, so this proves the cancelled launch does not fire
    // later.
    EXPECT_TRUE(grid.advance(5000).empty());

    grid.launch({0, 0}, 3840, tempo);
    // Stopping a playing cell is quantised too: asked for at 4000, it takes effect at 7680, and
    // the cell reads Playing until then.
    EXPECT_TRUE(grid.stop({0, 0}, 4000, tempo).empty());
    EXPECT_EQ(grid.state({0, 0}), Playing);
    EXPECT_EQ(grid.advance(7680), (Events{{0, 0, Stopped, 7680}}));

    grid.quantise = LaunchQuantise::None;
    grid.launch({0, 1}, 8000, tempo);
    grid.setClipLength({1, 3}, 100);
    grid.launch({1, 3}, 8000, tempo);
    // The clip in row 1 is 100 ticks long and started at 8000, so it is still in its first pass at
    // 8050. Events come out in row order.
    EXPECT_EQ(grid.stopAll(8050, tempo), (Events{{0, 1, Stopped, 8050}, {1, 3, Stopped, 8050}}));
}

// A scene is a column, launched across the rows that have a clip there. A valid column without
// clips yields no events, whereas a column outside the grid throws, and so does any scene on a
// grid without rows.
TEST_F(GridTest, LaunchSceneLaunchesFilledRowsOnly) {
    grid.quantise = LaunchQuantise::None;
    grid.setClipLength({1, 1}, 10);
    EXPECT_EQ(grid.launchScene(1, 5, tempo), (Events{{0, 1, Playing, 5}, {1, 1, Playing, 5}}));
    EXPECT_TRUE(grid.launchScene(2, 5, tempo).empty());
    EXPECT_THROW(grid.launchScene(4, 5, tempo), std::out_of_range);
    SessionGrid noRows(0, 4);
    EXPECT_THROW(noRows.launchScene(0, 5, tempo), std::out_of_range);
}

TEST_F(GridTest, ClipEndsLoopWithoutEvents) {
    grid.quantise = LaunchQuantise::None;
    grid.launch({0, 0}, 0, tempo);
    EXPECT_TRUE(grid.advance(10000).empty());
    // The 3840-tick clip restarts at 3840 and 7680; the next end, 11520, lies beyond 10000. Loops
    // move startTime but are not reported.
    EXPECT_EQ(grid.cell({0, 0}).startTime, 7680);

    grid.setClipLength({0, 1}, 0);
    // A zero length is raised to one tick, so each pass moves time forward.
    EXPECT_EQ(grid.cell({0, 1}).lengthTicks, 1);
    grid.launch({0, 1}, 0, tempo);
    grid.advance(1000);
    // The cap bounds the work of one call. With one-tick passes the start gets to 64 although time
    // is at 1000, and calling again with the same time carries on from there to 128.
    EXPECT_EQ(grid.cell({0, 1}).startTime, 64); // at most 64 follow steps a call
    grid.advance(1000);
    EXPECT_EQ(grid.cell({0, 1}).startTime, 128);
}

struct FollowCase {
    const char* name;
    int action;
    int from;
    // Answers handed out in order by the scripted random callback; running out makes at() throw.
    std::vector<std::size_t> randomAnswers;
    int expectedColumn; // -1: the cell stops
};

// The candidates in row 0 are columns 0, 1 and 3. For "any", answer 4 reduces to 4 % 3 = 1, which
// is column 1. For "other" from column 0 the candidates shrink to 1 and 3, so answer 7 reduces to
// 7 % 2 = 1, which is column 3.
TEST(SessionFollowTest, FollowActions) {
    // Row 0 has clips in columns 0, 1 and 3; column 2 is empty.
    const FollowCase cases[] = {
        {"next", FollowAction::Next, 1, {}, 3},
        {"next wraps", FollowAction::Next, 3, {}, 0},
        {"previous wraps", FollowAction::Previous, 0, {}, 3},
        {"previous skips the empty column", FollowAction::Previous, 3, {}, 1},
        {"first", FollowAction::First, 3, {}, 0},
        {"last", FollowAction::Last, 0, {}, 3},
        {"any", FollowAction::Any, 0, {2}, 3},
        {"any may pick itself", FollowAction::Any, 1, {1}, 1},
        {"any reduces a too large answer", FollowAction::Any, 0, {4}, 1},
        {"other", FollowAction::Other, 1, {1}, 3},
        {"other from the first", FollowAction::Other, 0, {0}, 1},
        {"other reduces a too large answer", FollowAction::Other, 0, {7}, 3},
        {"stop", FollowAction::Stop, 1, {}, -1},
        {"again", FollowAction::Again, 1, {}, 1},
        {"unknown acts like again", 42, 1, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::size_t> asked;
        std::size_t answer = 0;
        // The callback receives the number of candidates and returns an index. It captures locals
        // by reference, so they are declared before the grid and outlive it.
        SessionGrid grid(1, 4, [&](std::size_t n) {
            asked.push_back(n);
            return c.randomAnswers.at(answer++);
        });
        for (int column : {0, 1, 3}) grid.setClipLength({0, column}, 100);
        grid.cell({0, c.from}).followAction = c.action;
        grid.launch({0, c.from}, 0, TempoMap());
        const Events events = grid.advance(100);
        // Landing on the same cell counts as a loop: no events, just a new start time. Moving on
        // gives a stop followed by a start at the clip's end.
        if (c.expectedColumn < 0) {
            EXPECT_EQ(events, (Events{{0, c.from, Stopped, 100}}));
        } else if (c.expectedColumn == c.from) {
            EXPECT_TRUE(events.empty());
            EXPECT_EQ(grid.cell({0, c.from}).startTime, 100);
        } else {
            EXPECT_EQ(events,
                      (Events{{0, c.from, Stopped, 100}, {0, c.expectedColumn, Playing, 100}}));
        }
        // Every scripted answer must be used, which also shows that the non-random actions ask for
        // none.
        EXPECT_EQ(answer, c.randomAnswers.size());
        if (c.action == FollowAction::Any) {
            EXPECT_EQ(asked, (std::vector<std::size_t>{3}));
        }
        if (c.action == FollowAction::Other) {
            EXPECT_EQ(asked, (std::vector<std::size_t>{2}));
        }
    }
}

// With no other clip in the row, "other" restarts the cell without consulting the callback. "Any"
// still asks, with a count of 1.
TEST(SessionFollowTest, SingleCandidate) {
    std::vector<std::size_t> asked;
    SessionGrid grid(1, 3, [&](std::size_t n) {
        asked.push_back(n);
        return std::size_t{0};
    });
    grid.setClipLength({0, 1}, 50);
    grid.cell({0, 1}).followAction = FollowAction::Other;
    grid.launch({0, 1}, 0, TempoMap());
    EXPECT_TRUE(grid.advance(50).empty()); // restarts
    EXPECT_TRUE(asked.empty());
    grid.cell({0, 1}).followAction = FollowAction::Any;
    EXPECT_TRUE(grid.advance(100).empty());
    EXPECT_EQ(asked, (std::vector<std::size_t>{1}));
}

// Two fresh grids must give the same sequence, so the default generator cannot depend on the clock
// or on state shared between grids.
TEST(SessionFollowTest, DefaultRandomIndexIsRepeatableAndInRange) {
    auto run = [] {
        SessionGrid grid(1, 5);
        for (int column = 0; column < 5; ++column) {
            grid.setClipLength({0, column}, 10);
            grid.cell({0, column}).followAction = FollowAction::Any;
        }
        grid.launch({0, 0}, 0, TempoMap());
        std::vector<int> columns;
        for (int step = 1; step <= 200; ++step) {
            // Clips last 10 ticks, so each advance covers one follow step. Picking the same cell
            // again gives no event, which is why the list is shorter than 200; an even choice
            // among five would give about 160.
            for (const auto& event : grid.advance(step * 10))
                if (event.state == Playing) columns.push_back(event.column);
        }
        return columns;
    };
    const auto first = run();
    EXPECT_EQ(first, run());
    EXPECT_GT(first.size(), 100u);
    std::vector<int> seen(5, 0);
    for (int column : first) {
        ASSERT_GE(column, 0);
        ASSERT_LT(column, 5);
        ++seen[static_cast<std::size_t>(column)];
    }
    for (int count : seen) EXPECT_GT(count, 0);
}

TEST(SessionGridSizeTest, SizesAndSlots) {
    // A negative size is clamped to zero, and the grid-wide calls then find nothing to do.
    SessionGrid empty(-3, 4);
    EXPECT_EQ(empty.rows, 0);
    EXPECT_TRUE(empty.cells.empty());
    EXPECT_TRUE(empty.advance(1000).empty());
    EXPECT_TRUE(empty.stopAll(0, TempoMap()).empty());

    SessionGrid grid(2, 3);
    EXPECT_EQ(grid.cells.size(), 6u);
    grid.setClipLength({1, 2}, 7);
    // Cells are stored row by row: row 1, column 2 of a three-column grid is index 1 * 3 + 2 = 5.
    EXPECT_EQ(grid.cells[5].lengthTicks, 7);
    EXPECT_EQ(grid.state({1, 2}), Stopped);

    const TempoMap tempo;
    // One slot past each edge. Column 3 of row 0 would compute to index 3, a real cell of row 1,
    // so rows and columns have to be checked separately rather than by the flat index.
    const Slot outside[] = {{2, 0}, {0, 3}, {-1, 0}, {0, -1}};
    for (const auto& slot : outside) {
        SCOPED_TRACE(::testing::Message() << slot.row << "," << slot.column);
        EXPECT_THROW(grid.launch(slot, 0, tempo), std::out_of_range);
        EXPECT_THROW(grid.stop(slot, 0, tempo), std::out_of_range);
        EXPECT_THROW(grid.setClipLength(slot, 10), std::out_of_range);
        EXPECT_THROW(static_cast<void>(grid.state(slot)), std::out_of_range);
    }
    EXPECT_THROW(grid.launchScene(3, 0, tempo), std::out_of_range);
    EXPECT_THROW(grid.launchScene(-1, 0, tempo), std::out_of_range);
}

} // namespace
} // namespace vireon::model
