#pragma once

#include "engine/audio_buffer.h"
#include "engine/instruments/drum_pad.h"

#include <memory>
#include <vector>

namespace vireon::services {

// Onset times in seconds, ascending: 10 ms energy windows every 5 ms; a
// window is an onset when it rises to three times the recent mean and to half
// the loudest window, at least 120 ms after the previous onset. Stops at
// `maxCount` (the first onset is kept even when that is 0 or less).
void detect_onsets(const engine::AudioData& sound, std::vector<double>& out, int maxCount);

// Drum pads on notes 36 upward over `count` (1..16) equal parts of the sound,
// all sharing it.
std::vector<engine::DrumPad> slice_evenly(std::shared_ptr<const engine::AudioData> sound,
                                          int count);
// One pad per onset (at most `count`, 1..16), each up to the next onset, the
// last 150 ms long; even slices when fewer than two onsets are found.
std::vector<engine::DrumPad> slice_at_transients(std::shared_ptr<const engine::AudioData> sound,
                                                 int count);

} // namespace vireon::services
