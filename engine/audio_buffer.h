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

} // namespace vireon::engine
