#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vireon::engine::dsp {

// Circular line of float samples, read at fractional positions by linear
// interpolation. The owner keeps the write index (several lines often share one).
class FractionalDelayLine {
public:
    // Allocates a silent line; never on the audio thread.
    void prepare(int32_t length) {
        samples_.assign(static_cast<size_t>(std::max(length, 0)), 0.0f);
    }
    // Silences the line; never allocates.
    void reset() { std::fill(samples_.begin(), samples_.end(), 0.0f); }

    int32_t length() const { return static_cast<int32_t>(samples_.size()); }
    bool empty() const { return samples_.empty(); }

    float& operator[](int32_t i) { return samples_[static_cast<size_t>(i)]; }
    float operator[](int32_t i) const { return samples_[static_cast<size_t>(i)]; }

    // Linear tap at read position r >= 0 (samples from index 0); the integer part
    // wraps modulo the length and the second point wraps to index 0 at the end.
    float tap(double r) const {
        const int32_t n = length();
        const double whole = std::floor(r);
        int64_t i = static_cast<int64_t>(whole);
        if (i >= n) i %= n; // read positions normally lie inside the line already
        const int32_t i0 = static_cast<int32_t>(i);
        const float f = static_cast<float>(r - whole);
        int32_t i1 = i0 + 1;
        if (i1 >= n) i1 = 0;
        return (1.0f - f) * samples_[static_cast<size_t>(i0)] +
               f * samples_[static_cast<size_t>(i1)];
    }

private:
    std::vector<float> samples_;
};

// Position `delay` samples behind `writeIndex`, brought to r >= 0 by adding the length.
inline double read_position(int32_t writeIndex, double delay, int32_t length) {
    double r = static_cast<double>(writeIndex) - delay;
    while (r < 0.0) r += length;
    return r;
}

// A modulated tap read before the current sample is written needs the two points
// it interpolates to lie behind the write index: anything nearer than one sample
// would blend in the oldest sample of the line instead.
inline constexpr double kMinimumTapDelay = 1.0;

// A left and a right line of one length that share a write index: each frame,
// taps read the past, write stores the current frame, advance moves on.
class StereoDelayLine {
public:
    // Allocates silent lines; never on the audio thread.
    void prepare(int32_t length) {
        length_ = length;
        left_.prepare(length);
        right_.prepare(length);
        writeIndex_ = 0;
    }
    // Silences both lines; never allocates.
    void reset() {
        left_.reset();
        right_.reset();
        writeIndex_ = 0;
    }

    int32_t length() const { return length_; }
    bool empty() const { return left_.empty(); }

    // Read position `delay` samples behind the frame about to be written.
    double position(double delay) const { return read_position(writeIndex_, delay, length_); }
    float tap_left(double r) const { return left_.tap(r); }
    float tap_right(double r) const { return right_.tap(r); }

    void write(float left, float right) {
        left_[writeIndex_] = left;
        right_[writeIndex_] = right;
    }
    void advance() {
        if (++writeIndex_ >= length_) writeIndex_ = 0;
    }

private:
    FractionalDelayLine left_, right_;
    int32_t length_ = 0;
    int32_t writeIndex_ = 0;
};

} // namespace vireon::engine::dsp
