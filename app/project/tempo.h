#pragma once

#include "app/project/editor.h"
#include "app/project/result.h"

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
// An infinite start or a non-finite end is no range and is ignored; a NaN
// start reads as 0. Then as store_loop.
Result<> set_loop(const Editor& editor, bool enabled, double start_beats, double end_beats);
// Stores a loop that starts at 0 or later and is at least a quarter beat
// long, unless the document holds it already.
Result<> store_loop(const Editor& editor, bool enabled, double start_beats, double end_beats);

} // namespace vireon::app::project
