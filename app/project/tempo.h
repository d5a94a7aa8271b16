#pragma once

#include "app/project/editor.h"
#include "app/project/result.h"

#include <optional>

namespace vireon::app::project {

// Tempo, tempo and time-signature markers and the loop of the document.
// Ticks are 960 to the beat; markers at tick 0 are never removed.

// Rounded and held in the tempo range; a value that is not finite is ignored.
Result<> set_tempo(const Editor& editor, double bpm);
// A marker at a tick not above 0 replaces the first one; ticks are truncated
// and held below 2^53 so that they cross QML exactly.
Result<> set_tempo_marker(const Editor& editor, double tick, double bpm);
// A numerator outside 1..16 or a denominator that is not 1, 2, 4, 8 or 16
// stores 4.
Result<> set_time_signature_marker(const Editor& editor, double tick, int numerator,
                                   int denominator);
Result<> remove_tempo_marker(const Editor& editor, double tick);
Result<> remove_time_signature_marker(const Editor& editor, double tick);

// The shortest loop, in beats.
constexpr double kMinLoopLength = 0.25;
struct LoopRange {
    double start = 0.0;
    double end = 0.0;
};
// A loop starts at 0 or later (a NaN start reads as 0) and is at least
// kMinLoopLength long.
LoopRange held_loop(double start_beats, double end_beats);
// As held_loop; an infinite start or a non-finite end is no range.
std::optional<LoopRange> loop_range(double start_beats, double end_beats);
// An infinite start or a non-finite end is no range and is ignored; a NaN
// start reads as 0. Then as store_loop.
Result<> set_loop(const Editor& editor, bool enabled, double start_beats, double end_beats);
// Stores the held_loop of the range, unless the document holds it already.
Result<> store_loop(const Editor& editor, bool enabled, double start_beats, double end_beats);

} // namespace vireon::app::project
