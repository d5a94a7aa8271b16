#pragma once

#include <cstdint>
#include <vector>

namespace vireon::engine {

// A tempo from `frame` on, where the song is at `beat` (in quarter notes).
struct TempoPoint {
    int64_t frame = 0;
    double beat = 0.0;
    double bpm = 120.0;
};

// A metre from `frame` on: its beats per bar and the beat its first bar starts on.
struct MetrePoint {
    int64_t frame = 0;
    int64_t beat = 0;
    int32_t beatsPerBar = 4;
};

// The song's time as the audio thread plays it, in frames of `sampleRate`:
// where play starts, the loop, the tempos and the metres. Built on the GUI
// thread with the same conversion the live mix places its events with, then
// published whole and never changed.
struct TransportSnapshot {
    double sampleRate = 48000.0;
    int64_t startFrame = 0;
    bool loopEnabled = false;
    int64_t loopStartFrame = 0;
    int64_t loopEndFrame = 0;
    std::vector<TempoPoint> tempos; // by frame; none: 120 BPM from frame 0
    std::vector<MetrePoint> metres; // by frame; none: 4 to the bar

    // The tempo at `frame` and where the next one starts (-1: none follows).
    double bpm_at(int64_t frame, int64_t* next = nullptr) const;
    // The metre at `frame` and where the next one starts (-1: none follows).
    MetrePoint metre_at(int64_t frame, int64_t* next = nullptr) const;
    // The song position of a frame, and the frame of a song position.
    double beat_at(int64_t frame) const;
    int64_t frame_at(double beat) const;
};

} // namespace vireon::engine
