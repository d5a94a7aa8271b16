#pragma once

#include <cstddef>
#include <vector>

namespace vireon::services {

struct SungNote {
    int pitch = 0;       // MIDI note, 69 = A 440 Hz
    int startSample = 0; // from the start of the analysed samples
    int endSample = 0;   // just after the note's last analysed frame
    float strength = 1.0f;
};

// Pitch of one mono frame by normalised autocorrelation over 60..900 Hz; 0
// when the frame is quiet (RMS under 0.01) or unvoiced.
double estimate_pitch(const float* samples, size_t count, int sampleRate);
// Notes of a monophonic recording: 40 ms frames every 20 ms, steady runs
// (within 0.55 semitone of the run's mean) joined, runs under 70 ms dropped.
std::vector<SungNote> track_sung_notes(const float* samples, size_t count, int sampleRate);

} // namespace vireon::services
