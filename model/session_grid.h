#pragma once

#include "model/tempo_map.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace vireon::model {

// Codes stored in SessionCell::state and reported in SessionEvent::state.
struct SessionCellState {
    enum : std::int32_t { Empty = 0, Stopped = 1, Queued = 2, Playing = 3 };
};

// Codes of SessionGrid::quantise; any other value counts as one bar.
struct LaunchQuantise {
    enum : std::int32_t {
        None = 0,
        QuarterBar = 1,
        HalfBar = 2,
        Bar = 3,
        TwoBars = 4,
        FourBars = 5
    };
};

// Codes of SessionCell::followAction; any other value acts like Again.
struct FollowAction {
    enum : std::int32_t {
        None = 0,
        Again = 1,
        Stop = 2,
        Next = 3,
        Previous = 4,
        First = 5,
        Last = 6,
        Any = 7,
        Other = 8
    };
};

struct SessionCell {
    std::int32_t state = SessionCellState::Empty;
    std::int64_t lengthTicks = 0;
    std::int32_t followAction = FollowAction::None;
    bool pending = false;     // a launch or stop waits for pendingTime
    bool pendingPlay = false; // the waiting change is a launch
    std::int64_t pendingTime = 0;
    std::int64_t startTime = 0; // where the current pass of the clip began
};

struct SessionEvent {
    std::int32_t row = 0;
    std::int32_t column = 0;
    std::int32_t state = SessionCellState::Stopped; // Stopped or Playing
    std::int64_t time = 0;

    friend bool operator==(const SessionEvent&, const SessionEvent&) = default;
};

// The clip launcher's state machine: one row per track, one column per scene.
// Launches and stops wait for the next quantised boundary; `advance` lets time
// pass and runs follow actions when clips end. Times are ticks (960 per
// quarter note). A slot outside the grid throws std::out_of_range.
class SessionGrid {
public:
    struct Slot {
        std::int32_t row = 0;
        std::int32_t column = 0;
    };
    // Given n, an index in 0 .. n - 1 (larger results are reduced modulo n).
    using RandomIndex = std::function<std::size_t(std::size_t)>;

    SessionGrid(int rows, int columns, RandomIndex randomIndex = {});

    std::vector<SessionEvent> launch(Slot slot, std::int64_t now, const TempoMap& tempo);
    std::vector<SessionEvent> launchScene(int column, std::int64_t now, const TempoMap& tempo);
    std::vector<SessionEvent> stop(Slot slot, std::int64_t now, const TempoMap& tempo);
    std::vector<SessionEvent> stopAll(std::int64_t now, const TempoMap& tempo);
    std::vector<SessionEvent> advance(std::int64_t until);
    std::int64_t nextBoundary(std::int64_t now, const TempoMap& tempo) const;
    void setClipLength(Slot slot, std::int64_t lengthTicks);
    int state(Slot slot) const;

    SessionCell& cell(Slot slot);
    const SessionCell& cell(Slot slot) const;

    std::int32_t rows = 0;
    std::int32_t columns = 0;
    std::vector<SessionCell> cells; // row-major
    std::int32_t quantise = LaunchQuantise::None;
    RandomIndex randomIndex;

private:
    std::size_t indexOf(Slot slot) const;
    void startCell(Slot slot, std::int64_t time, bool emit, std::vector<SessionEvent>& events);
    void stopCell(Slot slot, std::int64_t time, bool emit, std::vector<SessionEvent>& events);
    void stopRule(Slot slot, std::int64_t now, const TempoMap& tempo,
                  std::vector<SessionEvent>& events);
    void followStep(Slot slot, std::int64_t time, std::vector<SessionEvent>& events);
    std::vector<std::int32_t> playableColumns(std::int32_t row) const;
    int firstPlayingColumn(std::int32_t row) const;
    std::size_t pick(std::size_t n);
};

} // namespace vireon::model
