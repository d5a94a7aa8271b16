/*
 * Works out which held renders must go to meet a byte budget, and how much room cells in sight
 * have; freeing is left to the caller.
 */
#include "app/session/render_budget.h"

#include <algorithm>
#include <tuple>

namespace vireon::app::session {

std::vector<std::size_t> renders_to_release(const std::vector<HeldRender>& held,
                                            std::int64_t budget) {
    std::int64_t total = 0;
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < held.size(); ++i) {
        total += held[i].bytes;
        if (!held[i].pinned) candidates.push_back(i);
    }
    std::sort(candidates.begin(), candidates.end(), [&](std::size_t a, std::size_t b) {
        // False sorts before true, so unseen renders lead; the index settles ties.
        return std::tuple(held[a].shown, held[a].lastUse, a) <
               std::tuple(held[b].shown, held[b].lastUse, b);
    });
    std::vector<std::size_t> released;
    for (std::size_t i : candidates) {
        // Unpinned renders of 50, 40 and 30 with a budget of 80: dropping 50 leaves 70 and ends
        // it.
        if (total <= budget) break;
        total -= held[i].bytes;
        released.push_back(i);
    }
    return released;
}

std::int64_t room_for_shown(const std::vector<HeldRender>& held, std::int64_t waitingBytes,
                            std::int64_t budget) {
    std::int64_t room = budget - waitingBytes;
    for (const HeldRender& render : held)
        if (render.pinned || render.shown) room -= render.bytes;
    return room;
}

} // namespace vireon::app::session
