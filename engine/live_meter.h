#pragma once

#include "engine/audio_buffer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace vireon::engine {

// What the audio thread measured of the song as it played, for the meters and
// analysers on the GUI side: each track's and the master's peak, held until
// the reader takes it, and the master output itself in a single-producer,
// single-consumer ring. The audio thread never allocates, locks or waits here;
// a block that finds the ring full is dropped and counted.
class alignas(64) LiveMeter {
public:
    static constexpr uint32_t kMaxTracks = 1024;
    static constexpr uint64_t kRingSamples = uint64_t{1} << 19; // ~5 s of stereo at 48 kHz

    LiveMeter() : ring_(std::make_unique<float[]>(kRingSamples)) {}
    LiveMeter(const LiveMeter&) = delete;
    LiveMeter& operator=(const LiveMeter&) = delete;

    // Audio thread: raises the held peak of project track `track`.
    void hold_track_peak(int32_t track, float peak) {
        if (track < 0 || static_cast<uint32_t>(track) >= kMaxTracks) return;
        raise(trackPeaks_[static_cast<uint32_t>(track)], peak);
    }
    // Audio thread: `frames` frames of the master output, `channels` interleaved.
    void push_master(const AudioBuffer& mix, int channels, int frames) {
        channels = std::min(channels, mix.channels);
        if (channels < 1 || frames < 1) return;
        float peak = 0.0f;
        for (int c = 0; c < channels; ++c) {
            const float* in = mix.channel(c);
            for (int i = 0; i < frames; ++i) peak = std::max(peak, std::fabs(in[i]));
        }
        raise(masterPeak_, peak);

        const auto count = static_cast<uint64_t>(frames) * static_cast<uint64_t>(channels);
        const uint64_t w = write_.load(std::memory_order_relaxed);
        const uint64_t held = w - read_.load(std::memory_order_acquire);
        // A new channel count waits until the reader has emptied the ring.
        const bool relayout = channels != channels_.load(std::memory_order_relaxed);
        if ((relayout && held != 0) || kRingSamples - held < count) {
            dropped_.fetch_add(static_cast<uint64_t>(frames), std::memory_order_relaxed);
            return;
        }
        if (relayout) channels_.store(channels, std::memory_order_relaxed);
        float* data = ring_.get();
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                data[(w + static_cast<uint64_t>(i) * channels + c) & (kRingSamples - 1)] =
                    mix.channel(c)[i];
        write_.store(w + count, std::memory_order_release);
    }

    // Reader: the peak held for `track` since the last take, which clears it.
    float take_track_peak(int32_t track) {
        if (track < 0 || static_cast<uint32_t>(track) >= kMaxTracks) return 0.0f;
        return trackPeaks_[static_cast<uint32_t>(track)].exchange(0.0f);
    }
    float take_master_peak() { return masterPeak_.exchange(0.0f); }
    // Reader: the channel count of the frames in the ring.
    int channels() const { return channels_.load(std::memory_order_relaxed); }
    // Reader: moves up to `maxSamples` samples (whole frames) into `out`; the count moved.
    size_t pop_master(float* out, size_t maxSamples) {
        const uint64_t r = read_.load(std::memory_order_relaxed);
        // The count first: a layout change is published before its samples.
        const uint64_t available = write_.load(std::memory_order_acquire) - r;
        const auto channels = static_cast<uint64_t>(std::max(1, this->channels()));
        const uint64_t n = std::min<uint64_t>(available, maxSamples / channels * channels);
        const float* data = ring_.get();
        for (uint64_t i = 0; i < n; ++i) out[i] = data[(r + i) & (kRingSamples - 1)];
        read_.store(r + n, std::memory_order_release);
        return static_cast<size_t>(n);
    }
    // Frames dropped from a full ring since the start.
    uint64_t dropped_frames() const { return dropped_.load(std::memory_order_relaxed); }

private:
    static void raise(std::atomic<float>& held, float peak) {
        if (!(peak > 0.0f)) return;
        float seen = held.load(std::memory_order_relaxed);
        while (peak > seen && !held.compare_exchange_weak(seen, peak, std::memory_order_relaxed)) {
        }
    }

    std::array<std::atomic<float>, kMaxTracks> trackPeaks_{};
    std::atomic<float> masterPeak_{0.0f};
    std::atomic<int> channels_{2};
    alignas(64) std::atomic<uint64_t> write_{0};
    alignas(64) std::atomic<uint64_t> read_{0};
    alignas(64) std::atomic<uint64_t> dropped_{0};
    std::unique_ptr<float[]> ring_;
};

} // namespace vireon::engine
