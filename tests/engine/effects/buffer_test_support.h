/*
 * Builds test signals, runs an effect over them block by block, and boils the output down to a few
 * numbers. The generators return new buffers; render copies slices of the input into a scratch
 * buffer, calls process and joins the output blocks into one long buffer; the meters then read a
 * range of one channel through a raw pointer. The state that lasts between calls is the effect's
 * own, so render can skip prepare to carry a signal on.
 */
#pragma once

#include "engine/audio_buffer.h"
#include "engine/node.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

// Small helpers to drive one effect over a whole signal and to measure the result.
namespace vireon::engine::test2 {

inline constexpr double kPi = 3.14159265358979323846;

inline AudioBuffer make_buffer(int channels, int frames) {
    AudioBuffer b;
    b.resize(channels, frames);
    return b;
}

inline AudioBuffer sine(double freq, int frames, double rate = 48000.0, float amp = 0.5f,
                        int channels = 2) {
    AudioBuffer b = make_buffer(channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            b.channel(c)[i] = amp * static_cast<float>(std::sin(2.0 * kPi * freq * i / rate));
    return b;
}

// `at` must lie between 0 and frames - 1, since it indexes each channel directly.
inline AudioBuffer impulse(int frames, int channels = 2, int at = 0, float value = 1.0f) {
    AudioBuffer b = make_buffer(channels, frames);
    for (int c = 0; c < channels; ++c) b.channel(c)[at] = value;
    return b;
}

// Deterministic white noise in [-amp, amp].
inline AudioBuffer noise(int frames, int channels = 2, float amp = 0.5f, uint32_t seed = 1) {
    AudioBuffer b = make_buffer(channels, frames);
    uint32_t s = seed;
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i) {
            // Unsigned arithmetic wraps modulo 2^32. The state runs on from one channel into the
            // next, so the channels differ while a seed still repeats the whole buffer.
            s = s * 1664525u + 1013904223u;
            // The top 24 bits fit a float exactly: 0 maps to -1 and 16777215 to just under 1,
            // before scaling by `amp`.
            b.channel(c)[i] = amp * (static_cast<float>(s >> 8) / 8388608.0f - 1.0f);
        }
    return b;
}

inline void set(DeviceNode& fx, const char* id, float value) {
    uint32_t index = 0;
    // A failed check returns from this helper before set_knob gets a wrong index, but the calling
    // test carries on.
    ASSERT_TRUE(fx.find_knob(id, &index)) << fx.typeId() << " has no knob " << id;
    fx.set_knob(index, value);
}

// Runs `fx` (already prepared, or prepared here when `rate` > 0) over `input` in
// blocks of `block` frames; a null input renders `frames` frames with no input.
inline AudioBuffer render(DeviceNode& fx, const AudioBuffer* input, int frames, int block = 256,
                          double rate = 48000.0, int outChannels = 2, bool prepare = true) {
    if (prepare) fx.prepare(rate, block);
    AudioBuffer result = make_buffer(outChannels, frames);
    AudioBuffer in = make_buffer(input ? input->channels : 0, block);
    AudioBuffer out = make_buffer(outChannels, block);
    for (int start = 0; start < frames; start += block) {
        // The last block may be short: 600 frames in blocks of 256 run as 256, 256 and 88. The
        // scratch input then still holds older samples past n, so ctx.frames sets the limit.
        const int n = std::min(block, frames - start);
        for (int c = 0; input && c < input->channels; ++c)
            for (int i = 0; i < n; ++i) in.channel(c)[i] = input->channel(c)[start + i];
        ProcessContext ctx;
        ctx.frames = n;
        ctx.sampleRate = rate;
        AudioBuffer* ptr = &in;
        std::span<AudioBuffer* const> inputs =
            input ? std::span<AudioBuffer* const>(&ptr, 1) : std::span<AudioBuffer* const>();
        fx.process(ctx, inputs, out);
        for (int c = 0; c < outChannels; ++c)
            for (int i = 0; i < n; ++i) result.channel(c)[start + i] = out.channel(c)[i];
    }
    return result;
}

inline double rms(const float* x, int from, int to) {
    double e = 0.0;
    for (int i = from; i < to; ++i) e += double(x[i]) * x[i];
    // An empty range gives 0 instead of dividing by zero.
    return std::sqrt(e / std::max(1, to - from));
}

inline float peak(const float* x, int from, int to) {
    float p = 0.0f;
    for (int i = from; i < to; ++i) p = std::max(p, std::fabs(x[i]));
    return p;
}

// Amplitude of the component at `freq` (Goertzel over [from, to)).
inline double tone_level(const float* x, int from, int to, double freq, double rate = 48000.0) {
    const double w = 2.0 * kPi * freq / rate;
    double re = 0.0, im = 0.0;
    for (int i = from; i < to; ++i) {
        re += x[i] * std::cos(w * i);
        im -= x[i] * std::sin(w * i);
    }
    // The factor 2 / N turns the correlation of a sine into its amplitude. It is accurate when the
    // range holds whole cycles, such as 4800 frames at 100 Hz, which is ten.
    return 2.0 * std::sqrt(re * re + im * im) / (to - from);
}

inline bool all_finite(const AudioBuffer& b) {
    for (float v : b.samples)
        if (!std::isfinite(v)) return false;
    return true;
}

} // namespace vireon::engine::test2
