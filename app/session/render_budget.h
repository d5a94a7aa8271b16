#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vireon::app::session {

// The cells the Session view has in sight: `tracks` by `scenes` cells from
// (`track`, `scene`); none while it is hidden.
struct CellWindow {
    int track = 0;
    int scene = 0;
    int tracks = 0;
    int scenes = 0;

    bool contains(int cellTrack, int cellScene) const {
        return cellTrack >= track && cellTrack < track + tracks && cellScene >= scene &&
               cellScene < scene + scenes;
    }
    bool empty() const { return tracks < 1 || scenes < 1; }
    friend bool operator==(const CellWindow&, const CellWindow&) = default;
};

// A clip render the launcher holds.
struct HeldRender {
    std::int64_t bytes = 0;
    bool pinned = false; // its cell plays or waits to: never let go of
    bool shown = false;  // its cell is in sight
    std::uint64_t lastUse = 0;
};

// The renders to let go of, as indexes into `held` in the order they go, so
// that the rest fit in `budget` bytes: those out of sight before those in
// sight, each the least recently used first. Pinned renders stay, even when
// the rest then passes the budget.
std::vector<std::size_t> renders_to_release(const std::vector<HeldRender>& held,
                                            std::int64_t budget);

// What is left of `budget` for renders of the cells in sight: less what the
// pinned and shown renders hold and what the renders asked for will take.
// Renders out of sight that no cell plays may make way, so they count
// nothing. Below zero when those already pass the budget.
std::int64_t room_for_shown(const std::vector<HeldRender>& held, std::int64_t waitingBytes,
                            std::int64_t budget);

} // namespace vireon::app::session
