/*
 * Makes a step pattern from recorded events, a built-in style or a plain fallback. The source is
 * first quantised to at most one event per step; the chosen kind then reshapes those events, fills
 * an empty pattern or adds template notes on free steps. The set of used steps is shared by
 * quantising and template filling, which is how source notes take precedence. Sorting comes last,
 * so humanizing draws its random numbers in source order.
 */
#include "services/theory/groove.h"

#include "services/theory/seeded_random.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <unordered_set>

namespace vireon::services {

namespace {

struct GrooveTemplate {
    const char* id;
    std::vector<GrooveStep> steps;
};

// One bar of sixteenths per style. With the drum base note 36 the offsets 0,
// 2 and 14 are kick, snare and hat pads.
const std::vector<GrooveTemplate>& groove_templates() {
    static const std::vector<GrooveTemplate> table = {
        {"dance",
         {{1, 0, 112},
          {4, 14, 80},
          {5, 14, 64},
          {6, 14, 64},
          {8, 0, 112},
          {9, 14, 72},
          {12, 2, 110},
          {13, 14, 80},
          {14, 14, 64}}},
        {"swing", {{2, 0, 110}, {3, 0, 70}, {6, 2, 108}, {10, 14, 84}, {14, 0, 112}, {15, 0, 68}}},
        {"ballad", {{0, 0, 110}, {4, 0, 70}, {6, 2, 104}, {8, 0, 60}, {10, 14, 80}, {12, 0, 106}}},
        {"trap",
         {{1, 0, 120},
          {5, 0, 100},
          {8, 0, 104},
          {9, 14, 80},
          {11, 14, 70},
          {12, 0, 118},
          {14, 14, 64}}},
    };
    return table;
}

void humanize(std::vector<GrooveEvent>& events, uint32_t seed) {
    SeededRandom random(seed);
    for (GrooveEvent& event : events) {
        // Two draws for each event, in this order; changing either shifts the random numbers of
        // all later events.
        const double velocityDraw = random.next_unit();
        const double lengthDraw = random.next_unit();
        // Shifts the velocity by up to 12 either way: a draw of 0.75 gives -6, which is
        // subtracted, so 100 becomes 106.
        event.velocity -= static_cast<int>(std::trunc((velocityDraw - 0.5) * -24.0));
        event.velocity = std::clamp(event.velocity, 1, 127);
        // Scales the length by 0.9 to 1.1 but never below a quarter beat, so an event of 0.25
        // beats can only grow.
        event.lengthBeats = std::max(event.lengthBeats * (0.9 + 0.2 * lengthDraw), 0.25);
    }
}

// Off-beat sixteenths pushed, on-beat ones eased but kept audible.
void shuffle(std::vector<GrooveEvent>& events) {
    for (GrooveEvent& event : events) {
        const int position = event.step % 4;
        if (position == 1 || position == 3)
            event.velocity = std::min(event.velocity + 8, 127);
        else
            event.velocity = std::max(event.velocity - 4, 60);
    }
}

// Puts one event on every step without consulting the used steps, so it is called only when there
// are no events yet.
void fill_plain_pattern(std::vector<GrooveEvent>& events, int total, int stepsPerBar,
                        double stepLen, bool drums, int baseNote) {
    for (int i = 0; i < total; ++i) {
        const int inBar = i % stepsPerBar;
        // Melodic patterns alternate 60 and 67 within the bar and do not use `baseNote`.
        if (!drums) {
            events.push_back({i, inBar % 2 != 0 ? 67 : 60, 90, stepLen});
            continue;
        }
        switch (inBar % 4) {
        case 0:
            events.push_back({i, baseNote, 110, stepLen});
            break;
        case 2:
            events.push_back({i, baseNote + 2, 100, stepLen});
            break;
        default:
            // The accent follows the overall step, not the step in the bar. With 16 steps per bar
            // this is 60 throughout; with 3, step 4 is second in its bar but even, and gets 80.
            events.push_back({i, baseNote + 14, i % 2 != 0 ? 60 : 80, stepLen});
            break;
        }
    }
}

} // namespace

std::vector<GrooveEvent> groove_template(const std::string& styleId, bool drums, int baseNote) {
    std::vector<GrooveEvent> out;
    for (const GrooveTemplate& style : groove_templates()) {
        if (styleId != style.id) continue;
        for (const GrooveStep& row : style.steps)
            out.push_back({row.step, baseNote + row.noteOffset, row.velocity, drums ? 0.25 : 0.5});
    }
    return out;
}

std::vector<GrooveEvent> generate_groove(const std::vector<GrooveSourceEvent>& source, int bars,
                                         int stepsPerBar, int kind, uint32_t seed, bool drums,
                                         int baseNote, const std::string& templateId) {
    // Steps are ints: a product beyond their range is cut to it.
    const long long product = static_cast<long long>(bars) * stepsPerBar;
    if (product <= 0) return {};
    const int total = static_cast<int>(std::min<long long>(product, INT_MAX));
    // A bar is four beats, so 16 steps give 0.25 beats each.
    const double stepLen = 4.0 / std::max(stepsPerBar, 1);

    // Quantise the source; the first event on a step wins.
    std::vector<GrooveEvent> events;
    std::unordered_set<int> used;
    for (const GrooveSourceEvent& in : source) {
        const double position = std::trunc(in.beat / stepLen);
        // At 0.25 beats per step, beat 1.3 lands on step 5. The first test is written negated so
        // that NaN goes to step 0 along with negative beats, and the range is checked before the
        // cast because converting an out-of-range double to int is undefined. Events past the end
        // gather on the last step, where only the first stays.
        const int step = !(position > 0.0)               ? 0
                         : position >= double(total - 1) ? total - 1
                                                         : static_cast<int>(position);
        if (!used.insert(step).second) continue;
        events.push_back({step, in.note, in.velocity, drums ? stepLen : 2.0 * stepLen});
    }

    switch (kind) {
    case kGrooveHumanize:
        humanize(events, seed);
        break;
    case kGrooveShuffle:
        shuffle(events);
        break;
    case kGrooveAuto:
        // A source with any events is kept just as quantised.
        if (events.empty())
            fill_plain_pattern(events, total, stepsPerBar, stepLen, drums, baseNote);
        break;
    case kGrooveTemplate: {
        if (templateId.empty()) break;
        // Melodic tracks take the template around 60 whatever `baseNote` is.
        const std::vector<GrooveEvent> bar =
            groove_template(templateId, drums, drums ? baseNote : 60);
        // An unknown style falls back to the plain pattern, but only if the source gave nothing.
        if (bar.empty()) {
            if (events.empty())
                fill_plain_pattern(events, total, stepsPerBar, stepLen, drums, baseNote);
            break;
        }
        for (int b = 0; b < bars; ++b) {
            for (const GrooveEvent& e : bar) {
                // Computed in 64 bits so that late bars cannot overflow. Step 4 of the second bar
                // at 16 steps per bar is 20; it is skipped if taken already or past the end.
                const long long s = e.step + static_cast<long long>(b) * stepsPerBar;
                if (s < 0 || s >= total || !used.insert(static_cast<int>(s)).second) continue;
                events.push_back({static_cast<int>(s), e.note, e.velocity, e.lengthBeats});
            }
        }
        break;
    }
    default:
        break;
    }

    // `std::sort` may swap equal elements, but no two events share a step, so the order is fully
    // determined.
    std::sort(events.begin(), events.end(),
              [](const GrooveEvent& a, const GrooveEvent& b) { return a.step < b.step; });
    return events;
}

} // namespace vireon::services
