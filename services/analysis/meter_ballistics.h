#pragma once

#include <cstddef>

namespace vireon::services {

// How a level meter moves: up at once to every peak, down at a steady rate
// in decibels per second of audio heard, and a peak mark that keeps the
// highest level for a while before it falls the same way. Time is counted in
// frames of the audio that was heard, not on a clock: a meter whose audio
// arrives in bursts (a sound card that takes several blocks at a time) holds
// still between the bursts instead of dropping to silence and back.
class MeterBallistics {
public:
    static constexpr double kFallDbPerSecond = 20.0;
    static constexpr double kHoldSeconds = 1.5;
    // Levels under this (-120 dB) read as silence.
    static constexpr double kFloor = 1e-6;

    // Takes the highest level heard over the last `frames` frames at `sampleRate`.
    void take(double peak, std::size_t frames, double sampleRate);
    void reset();

    double level() const { return level_; }
    // The peak mark: at or above `level()`.
    double hold() const { return hold_; }

private:
    double level_ = 0.0;
    double hold_ = 0.0;
    double holdLeft_ = 0.0; // seconds of audio the mark still stands still
};

} // namespace vireon::services
