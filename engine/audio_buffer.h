#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vireon::engine {

// Planar float block: channel c occupies samples[c * frames .. c * frames + frames).
// Single owner, reused block after block; only resize allocates.
struct AudioBuffer {
    int32_t channels = 0;
    int32_t frames = 0;
    std::vector<float> samples;
    // Set by a graph on a buffer that only modules read: its writer may hold a
    // signal that stays put for the whole block as one value.
    bool constantAllowed = false;
    // This block's signal is sample 0 of channel 0 on every frame (only where
    // constantAllowed; the graph clears it before the writer runs).
    bool constant = false;

    AudioBuffer() = default;
    AudioBuffer(int channelCount, int frameCount) { resize(channelCount, frameCount); }

    void resize(int channelCount, int frameCount);
    // Zeroes the first min(count, frames) samples of every channel.
    void clear(int count);
    // Copies the overlapping channels and the first min(count, frames, src.frames) samples.
    void copy_from(const AudioBuffer& src, int count);

    float* channel(int c) { return samples.data() + static_cast<size_t>(c) * frames; }
    const float* channel(int c) const { return samples.data() + static_cast<size_t>(c) * frames; }
};

// A decoded or rendered sound: interleaved, frame-major, immutable once shared.
struct AudioData {
    std::vector<float> samples;
    int32_t channels = 2;
    double sampleRate = 48000.0;
    int64_t frames = 0;

    bool operator==(const AudioData&) const = default;
};

// Changes the length by `ratio` without changing the pitch (waveform-similarity overlap-add).
AudioData time_stretch(const AudioData& in, double ratio);

// Where a TimeStretcher reads the sound it stretches.
class StretchInput {
public:
    virtual ~StretchInput() = default;
    // Frames [first, first + count) of the sound, interleaved; they lie in the sound.
    virtual void read(int64_t first, int64_t count, float* out) = 0;
};

// time_stretch() a piece at a time: the same floats, from the sound read a
// piece at a time. It holds a bounded window of the sound around the read
// position and the last overlap of its own output, so its memory does not grow
// with the sound. Each segment's place is searched against the output before
// it, so the output cannot be entered in the middle: a frame from before the
// window restarts the stretch at the sound's first frame, and the frames up to
// it are computed and dropped (as costly as playing them).
class TimeStretcher {
public:
    // `frames` frames of `channels` channels, stretched by `ratio` as
    // time_stretch() would. Allocates only when it needs more room than an
    // earlier prepare made.
    void prepare(int channels, int64_t frames, double ratio);

    int channels() const { return channels_; }
    // The stretched length.
    int64_t frames() const { return outFrames_; }

    // Frames [first, first + count) of the stretched sound, interleaved, into
    // `out`; they lie within frames(). Reads the sound from `input` ahead of
    // the frames played; never allocates.
    void play(StretchInput& input, int64_t first, int64_t count, float* out);

private:
    void restart();
    void load_input(StretchInput& input, int64_t to);
    void next_segment(StretchInput& input);

    int channels_ = 0;
    int64_t inFrames_ = 0;
    int64_t outFrames_ = 0;
    bool copy_ = false; // a ratio of one: the sound itself
    int64_t synthesisHop_ = 0;
    // The next segment: where it goes in the output and reads the sound.
    int64_t outPos_ = 0;
    int64_t inPos_ = 0;
    // Sound frames [inBase_, inEnd_) (silent outside the sound) and their mono
    // guide for the similarity search.
    int64_t inBase_ = 0;
    int64_t inEnd_ = 0;
    std::vector<float> in_;
    std::vector<float> guide_;
    // Output frames from outBase_ on; those before outPos_ are final.
    int64_t outBase_ = 0;
    std::vector<float> out_;
};

} // namespace vireon::engine
