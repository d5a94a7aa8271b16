/*
 * Moves clips between stopped, queued and playing, and returns the starts and stops as events. A
 * launch or stop asks nextBoundary when it may take effect: if that is now, startCell or stopCell
 * acts at once, otherwise the cell is marked pending and no event is returned yet. A pending
 * change waits in its cell until advance is called with a time that reaches it. advance applies
 * the due changes first, then hands clips that have ended to followStep. The calls share state
 * through the cells, so their order matters.
 */
#include "model/session_grid.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>

namespace vireon::model {

namespace {

// A fixed-seed generator, so every rebuilt grid makes the same random choices.
// Copies share one engine.
SessionGrid::RandomIndex make_default_random_index() {
    // The lambda is not mutable, so its engine sits behind a pointer, where a const call can still
    // advance it.
    auto engine = std::make_shared<std::mt19937>(1337u);
    return [engine](std::size_t n) -> std::size_t {
        // An empty range answers 0 without drawing, so the sequence of later choices does not
        // shift.
        if (n == 0) return 0;
        // Lemire's multiply-and-reject on 32-bit outputs.
        const std::uint64_t range = static_cast<std::uint32_t>(n);
        // The upper 32 bits of the product are the index, the lower 32 decide on rejection. With n
        // = 3 and a draw of 2^31 the product is 1.5 * 2^32, so the index is 1.
        std::uint64_t m = static_cast<std::uint64_t>((*engine)()) * range;
        if (static_cast<std::uint32_t>(m) < range) {
            // This equals 2^32 mod range, the number of low words to reject for an even spread;
            // for 3 it is 1. It is below range, so the test above spares the division for larger
            // low words.
            const std::uint32_t threshold =
                static_cast<std::uint32_t>((std::uint64_t{1} << 32) - range) %
                static_cast<std::uint32_t>(range);
            while (static_cast<std::uint32_t>(m) < threshold)
                m = static_cast<std::uint64_t>((*engine)()) * range;
        }
        return static_cast<std::size_t>(m >> 32);
    };
}

// Overflow needs both operands to have the same sign, so the sign of b alone tells which limit to
// return.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
    return sum;
}

} // namespace

// Members are initialised in declaration order, so rows and columns are already clamped when cells
// is sized from them. A negative size gives an empty grid, and an empty function selects the
// fixed-seed generator.
SessionGrid::SessionGrid(int rows_, int columns_, RandomIndex randomIndex_)
    : rows(std::max(rows_, 0)), columns(std::max(columns_, 0)),
      cells(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns)),
      randomIndex(randomIndex_ ? std::move(randomIndex_) : make_default_random_index()) {}

// The bounds are tested while the values are signed, since a negative row would turn into a huge
// index once cast. With 4 columns, row 2 and column 1 give 2 * 4 + 1 = 9.
std::size_t SessionGrid::indexOf(Slot slot) const {
    if (slot.row < 0 || slot.row >= rows || slot.column < 0 || slot.column >= columns)
        throw std::out_of_range("slot out of range");
    return static_cast<std::size_t>(slot.row) * static_cast<std::size_t>(columns) +
           static_cast<std::size_t>(slot.column);
}

// The reference points into the vector, so resizing cells would invalidate it; launch holds
// several such references at once.
SessionCell& SessionGrid::cell(Slot slot) {
    return cells[indexOf(slot)];
}
const SessionCell& SessionGrid::cell(Slot slot) const {
    return cells[indexOf(slot)];
}

int SessionGrid::state(Slot slot) const {
    return cell(slot).state;
}

// Lengths below 1 become 1, so the cell can be launched afterwards. A queued or playing cell keeps
// its state and start time, and advance uses the new length when it next works out the clip's end.
void SessionGrid::setClipLength(Slot slot, std::int64_t lengthTicks) {
    SessionCell& target = cell(slot);
    target.lengthTicks = std::max<std::int64_t>(lengthTicks, 1);
    if (target.state == SessionCellState::Empty) target.state = SessionCellState::Stopped;
}

// Returns now itself when it lies on a boundary or nothing is quantised; callers take a result not
// later than now as "act at once".
std::int64_t SessionGrid::nextBoundary(std::int64_t now, const TempoMap& tempo) const {
    if (quantise == LaunchQuantise::None) return now;
    TimeSignatureEvent signature{0, 4, 4};
    const auto& events = tempo.timeSignatureEvents;
    if (!events.empty()) {
        signature = events.front();
        // The last event at or before now wins, which relies on the list being sorted by tick, as
        // the TempoMap constructor leaves it.
        for (const auto& event : events)
            if (event.tick <= now) signature = event;
    }
    // 6/8 gives a beat of 3840 / 8 = 480 ticks and a bar of 6 * 480 = 2880.
    const std::int64_t beat = signature.denominator > 0 ? 3840 / signature.denominator : 960;
    const std::int64_t bar = beat * (signature.numerator < 2 ? 1 : signature.numerator);
    std::int64_t step = bar;
    switch (quantise) {
    case LaunchQuantise::QuarterBar:
        step = bar / 4;
        break;
    case LaunchQuantise::HalfBar:
        step = bar / 2;
        break;
    case LaunchQuantise::TwoBars:
        step = 2 * bar;
        break;
    case LaunchQuantise::FourBars:
        step = 4 * bar;
        break;
    default:
        break;
    }
    // A very large denominator rounds the beat down to 0, and a fraction of a tiny bar can do the
    // same to the step; leaving here avoids a modulo by zero.
    if (step < 1) return now;
    // Boundaries count from the signature's own tick, not from 0. With 4/4 from tick 0, a one-bar
    // step and now = 5000, the remainder is 1160, aligned is 3840 and the result is 7680.
    const std::int64_t rel = now - signature.tick;
    const std::int64_t aligned = signature.tick + rel - rel % step;
    if (aligned == now) return now;
    return aligned + step;
}

// Clearing pending drops whatever change was waiting on the cell, so a later advance cannot apply
// it on top of this start.
void SessionGrid::startCell(Slot slot, std::int64_t time, bool emit,
                            std::vector<SessionEvent>& events) {
    SessionCell& target = cell(slot);
    target.state = SessionCellState::Playing;
    target.startTime = time;
    target.pending = false;
    if (emit) events.push_back({slot.row, slot.column, SessionCellState::Playing, time});
}

// Length and follow action stay, so the clip can be launched again; a waiting change is dropped.
void SessionGrid::stopCell(Slot slot, std::int64_t time, bool emit,
                           std::vector<SessionEvent>& events) {
    SessionCell& target = cell(slot);
    target.state = SessionCellState::Stopped;
    target.pending = false;
    if (emit) events.push_back({slot.row, slot.column, SessionCellState::Stopped, time});
}

// A clip waiting for its stop still counts as playing, a queued one does not. Returns -1 when the
// row has none.
int SessionGrid::firstPlayingColumn(std::int32_t row) const {
    for (std::int32_t column = 0; column < columns; ++column)
        if (cell({row, column}).state == SessionCellState::Playing) return column;
    return -1;
}

// Columns come out in ascending order, which followStep relies on for Next, Previous, First and
// Last.
std::vector<std::int32_t> SessionGrid::playableColumns(std::int32_t row) const {
    std::vector<std::int32_t> result;
    for (std::int32_t column = 0; column < columns; ++column)
        if (cell({row, column}).lengthTicks > 0) result.push_back(column);
    return result;
}

// A cell without a clip returns no events and leaves the rest of the row as it was.
std::vector<SessionEvent> SessionGrid::launch(Slot slot, std::int64_t now, const TempoMap& tempo) {
    std::vector<SessionEvent> events;
    SessionCell& launched = cell(slot);
    if (launched.lengthTicks < 1) return events;
    const std::int64_t boundary = nextBoundary(now, tempo);

    // The newest launch replaces one still queued elsewhere in the row. The replaced cell goes
    // back to Stopped without an event.
    for (std::int32_t column = 0; column < columns; ++column) {
        SessionCell& other = cell({slot.row, column});
        if (column != slot.column && other.state == SessionCellState::Queued && other.pendingPlay) {
            other.state = SessionCellState::Stopped;
            other.pending = false;
        }
    }

    const int playing = firstPlayingColumn(slot.row);
    // Marks the clip as waiting; the Playing event follows from advance once the boundary is
    // reached.
    auto queue = [&] {
        launched.state = SessionCellState::Queued;
        launched.pending = true;
        launched.pendingPlay = true;
        launched.pendingTime = boundary;
    };
    if (playing >= 0 && playing != slot.column) {
        // The old clip keeps playing until the boundary. Both cells get the same pendingTime, so
        // one hands over to the other on a single tick.
        if (boundary > now) {
            SessionCell& current = cell({slot.row, playing});
            current.pending = true;
            current.pendingPlay = false;
            current.pendingTime = boundary;
            queue();
            return events;
        }
        // Stopping first puts the Stopped event ahead of the Playing event in the list.
        stopCell({slot.row, playing}, now, true, events);
        startCell(slot, now, true, events);
        return events;
    }
    // Here the row has nothing playing, or the launched clip is the one playing and begins again.
    if (boundary > now) {
        queue();
    } else {
        startCell(slot, now, true, events);
    }
    return events;
}

std::vector<SessionEvent> SessionGrid::launchScene(int column, std::int64_t now,
                                                   const TempoMap& tempo) {
    // A grid without rows has no slot in any column.
    if (rows <= 0 || column < 0 || column >= columns)
        throw std::out_of_range("slot out of range");
    std::vector<SessionEvent> events;
    // Rows without a clip in this column are skipped, so what plays there goes on. The others
    // share one now and one tempo map, hence one boundary.
    for (std::int32_t row = 0; row < rows; ++row) {
        if (cell({row, column}).lengthTicks <= 0) continue;
        auto more = launch({row, column}, now, tempo);
        events.insert(events.end(), more.begin(), more.end());
    }
    return events;
}

// Shared by stop and stopAll. A queued launch is cancelled at once and without an event; a playing
// clip waits for the boundary and stays Playing until advance stops it. Empty and stopped cells
// are left alone.
void SessionGrid::stopRule(Slot slot, std::int64_t now, const TempoMap& tempo,
                           std::vector<SessionEvent>& events) {
    SessionCell& target = cell(slot);
    if (target.state == SessionCellState::Queued) {
        target.state = SessionCellState::Stopped;
        target.pending = false;
    } else if (target.state == SessionCellState::Playing) {
        const std::int64_t boundary = nextBoundary(now, tempo);
        if (boundary > now) {
            target.pending = true;
            target.pendingPlay = false;
            target.pendingTime = boundary;
        } else {
            stopCell(slot, now, true, events);
        }
    }
}

std::vector<SessionEvent> SessionGrid::stop(Slot slot, std::int64_t now, const TempoMap& tempo) {
    std::vector<SessionEvent> events;
    stopRule(slot, now, tempo, events);
    return events;
}

std::vector<SessionEvent> SessionGrid::stopAll(std::int64_t now, const TempoMap& tempo) {
    std::vector<SessionEvent> events;
    for (std::int32_t row = 0; row < rows; ++row)
        for (std::int32_t column = 0; column < columns; ++column)
            stopRule({row, column}, now, tempo, events);
    return events;
}

// Events are not sorted by time: pending changes come first, in row and column order, then follow
// actions row by row. A hand-over from column 2 to column 0 thus reports Playing before Stopped.
std::vector<SessionEvent> SessionGrid::advance(std::int64_t until) {
    std::vector<SessionEvent> events;
    for (std::int32_t row = 0; row < rows; ++row) {
        for (std::int32_t column = 0; column < columns; ++column) {
            SessionCell& target = cell({row, column});
            // A change due exactly at until is applied in this call.
            if (!target.pending || target.pendingTime > until) continue;
            target.pending = false;
            if (target.pendingPlay) {
                target.state = SessionCellState::Playing;
                // The start is the boundary, not until, so a late call causes no drift: a launch
                // due at 3840 and handled at 4000 still counts its length from 3840.
                target.startTime = target.pendingTime;
                events.push_back({row, column, SessionCellState::Playing, target.pendingTime});
            } else {
                target.state = SessionCellState::Stopped;
                events.push_back({row, column, SessionCellState::Stopped, target.pendingTime});
            }
        }
    }
    // Bounded so that a far-away `until` cannot spin; later calls catch up.
    constexpr int maxFollowSteps = 64;
    // Follow actions run after the pending changes, so a stop due in this call prevents them. A
    // repeating clip of 960 ticks started at 0 takes three steps for until = 3000, at 960, 1920
    // and 2880.
    for (std::int32_t row = 0; row < rows; ++row) {
        for (int step = 0; step < maxFollowSteps; ++step) {
            const int column = firstPlayingColumn(row);
            if (column < 0) break;
            const SessionCell& playing = cell({row, column});
            // cells is public, so a length may be set to 0 directly; such a clip would end where
            // it starts and use up the steps.
            if (playing.lengthTicks < 1) break;
            const std::int64_t end = saturating_add(playing.startTime, playing.lengthTicks);
            if (end > until) break;
            followStep({row, column}, end, events);
        }
    }
    return events;
}

// n must be at least 1, or the modulo divides by zero; both calls in followStep pass the size of a
// non-empty list.
std::size_t SessionGrid::pick(std::size_t n) {
    // A custom generator may answer n or more; reduce so the choice stays valid.
    return randomIndex(n) % n;
}

void SessionGrid::followStep(Slot slot, std::int64_t time, std::vector<SessionEvent>& events) {
    SessionCell& current = cell(slot);
    const std::int32_t action = current.followAction;
    if (action == FollowAction::Stop) {
        stopCell(slot, time, true, events);
        return;
    }
    // The clip's own column is the default, so a case that finds no other clip repeats this one.
    std::int32_t target = slot.column;
    if (action != FollowAction::None && action != FollowAction::Again) {
        const auto candidates = playableColumns(slot.row);
        if (!candidates.empty()) {
            const std::size_t n = candidates.size();
            const auto own = std::find(candidates.begin(), candidates.end(), slot.column);
            const std::size_t pos =
                own == candidates.end() ? 0 : static_cast<std::size_t>(own - candidates.begin());
            switch (action) {
            case FollowAction::Next:
                // Wraps round the row: with clips in columns 0, 2 and 5, Next from 5 has pos 2 and
                // (2 + 1) % 3 = 0, which is column 0.
                target = candidates[(pos + 1) % n];
                break;
            case FollowAction::Previous:
                // n is added before subtracting because pos is unsigned and 0 - 1 would wrap to a
                // huge value.
                target = candidates[(pos + n - 1) % n];
                break;
            case FollowAction::First:
                target = candidates.front();
                break;
            case FollowAction::Last:
                target = candidates.back();
                break;
            case FollowAction::Any:
                // The draw includes the clip itself, which then simply repeats.
                target = candidates[pick(n)];
                break;
            case FollowAction::Other: {
                if (n <= 1) break;
                std::vector<std::int32_t> others;
                for (auto column : candidates)
                    if (column != slot.column) others.push_back(column);
                target = others[pick(others.size())];
                break;
            }
            default:
                break;
            }
        }
    }
    // A repeat moves the start on by one pass and emits nothing. A pending stop is kept, so it
    // still takes effect at its time.
    if (target == slot.column) {
        current.startTime = time;
        return;
    }
    stopCell(slot, time, true, events);
    startCell({slot.row, target}, time, true, events);
}

} // namespace vireon::model
