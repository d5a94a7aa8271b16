#pragma once

#include "engine/audio_buffer.h"
#include "engine/fft.h"
#include "engine/node.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <span>
#include <vector>

namespace vireon::engine::testing {

inline constexpr double kPi = 3.141592653589793;

// Deterministic white noise in [-amplitude, amplitude].
class Noise {
public:
    explicit Noise(uint32_t seed) : state_(seed ? seed : 1u) {}
    float next(float amplitude = 1.0f) {
        return amplitude * (static_cast<float>(step()) / 2147483648.0f - 1.0f);
    }
    uint32_t next_int(uint32_t bound) { return step() % bound; }

private:
    uint32_t step() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    uint32_t state_;
};

inline AudioBuffer sine(int channels, int frames, double frequency, double rate, float amplitude) {
    AudioBuffer s(channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            s.channel(c)[i] =
                amplitude * static_cast<float>(std::sin(2.0 * kPi * frequency * i / rate));
    return s;
}

inline AudioBuffer impulse(int channels, int frames, int at = 0, float value = 1.0f) {
    AudioBuffer s(channels, frames);
    for (int c = 0; c < channels; ++c) s.channel(c)[at] = value;
    return s;
}

inline AudioBuffer constant(int channels, int frames, float value) {
    AudioBuffer s(channels, frames);
    for (float& v : s.samples) v = value;
    return s;
}

inline AudioBuffer noise(int channels, int frames, uint32_t seed, float amplitude = 1.0f) {
    AudioBuffer s(channels, frames);
    Noise n(seed);
    for (float& v : s.samples) v = n.next(amplitude);
    return s;
}

// Runs `input` through `effect` in blocks of `block` frames into a signal of
// `outChannels` channels; `events` go to the first block.
inline AudioBuffer render(DeviceNode& effect, const AudioBuffer& input, int block,
                          int outChannels = 2, double rate = 48000.0,
                          std::span<const Event> events = {}, int64_t position = 0) {
    AudioBuffer result(outChannels, input.frames);
    AudioBuffer in(input.channels, block), out(outChannels, block);
    AudioBuffer* inputs[] = {&in};
    for (int start = 0; start < input.frames; start += block) {
        const int n = std::min(block, input.frames - start);
        for (int c = 0; c < input.channels; ++c)
            std::copy_n(input.channel(c) + start, n, in.channel(c));
        ProcessContext ctx;
        ctx.frames = n;
        ctx.sampleRate = rate;
        ctx.position = position + start;
        if (start == 0) ctx.events = events;
        effect.process(ctx, inputs, out);
        for (int c = 0; c < outChannels; ++c)
            std::copy_n(out.channel(c), n, result.channel(c) + start);
    }
    return result;
}

// Prepares `effect` at `rate` for blocks of `block` frames, then renders `input`.
inline AudioBuffer prepare_and_render(DeviceNode& effect, const AudioBuffer& input, int block = 256,
                                      int outChannels = 2, double rate = 48000.0) {
    effect.prepare(rate, block);
    return render(effect, input, block, outChannels, rate);
}

// A knob turned while a 1 kHz tone plays: the largest second difference
// from the turn on, over the larger of the steady tone's before and long
// after it (1 when the turn is as smooth as the tone itself).
inline double knob_turn_roughness(DeviceNode& effect, const char* id, float from, float to,
                                  int block, double rate = 48000.0) {
    uint32_t index = 0;
    if (!effect.find_knob(id, &index)) return -1.0;
    const int before = 16 * block, total = before + 24000;
    const AudioBuffer tone = sine(2, total, 1000.0, rate, 0.25f);
    effect.prepare(rate, block);
    effect.set_knob(index, from);
    AudioBuffer first(2, before), second(2, total - before);
    for (int c = 0; c < 2; ++c) {
        std::copy_n(tone.channel(c), before, first.channel(c));
        std::copy_n(tone.channel(c) + before, total - before, second.channel(c));
    }
    const AudioBuffer a = render(effect, first, block, 2, rate);
    effect.set_knob(index, to);
    const AudioBuffer b = render(effect, second, block, 2, rate, {}, before);
    std::vector<float> out(a.channel(0), a.channel(0) + before);
    out.insert(out.end(), b.channel(0), b.channel(0) + (total - before));
    const auto roughest = [&](int first, int last) {
        double most = 0.0;
        for (int i = std::max(first, 1); i + 1 < std::min(last, total); ++i)
            most = std::max(most,
                            std::fabs(static_cast<double>(out[i + 1]) - 2.0 * out[i] + out[i - 1]));
        return most;
    };
    const double steady = std::max(roughest(before - 4800, before), roughest(total - 4800, total));
    return roughest(before - 1, before + 4800) / steady;
}

inline Event knob_event(uint32_t knob, float value, int32_t offset = 0, int32_t ramp = 0) {
    Event e;
    e.type = EventType::Knob;
    e.nodeIndex = kAllNodes;
    e.knobIndex = knob;
    e.value = value;
    e.offset = offset;
    e.rampFrames = ramp;
    return e;
}

// Sets a knob by id; a missing knob fails the calling test and returns false.
inline bool set(DeviceNode& effect, const char* id, float value) {
    uint32_t index = 0;
    if (!effect.find_knob(id, &index)) {
        ADD_FAILURE() << effect.typeId() << " has no knob " << id;
        return false;
    }
    effect.set_knob(index, value);
    return true;
}

// Magnitude response in dB at `frequency` from an impulse response, through
// the FFT (size: the response's length rounded down to a power of two).
inline double response_db(const float* ir, int frames, double frequency, double rate) {
    size_t n = 1;
    while (n * 2 <= static_cast<size_t>(frames)) n *= 2;
    std::vector<std::complex<double>> spectrum(n);
    for (size_t i = 0; i < n; ++i) spectrum[i] = {ir[i], 0.0};
    engine::fft(spectrum, false);
    const double bin = frequency * static_cast<double>(n) / rate;
    const auto k = static_cast<size_t>(std::lround(bin));
    return 20.0 * std::log10(std::abs(spectrum[k]) + 1e-30);
}

// Frequency of the largest magnitude bin at or above `lowest` Hz of an impulse response.
inline double peak_frequency(const float* ir, int frames, double rate, double lowest = 1.0) {
    size_t n = 1;
    while (n * 2 <= static_cast<size_t>(frames)) n *= 2;
    std::vector<std::complex<double>> spectrum(n);
    for (size_t i = 0; i < n; ++i) spectrum[i] = {ir[i], 0.0};
    engine::fft(spectrum, false);
    const auto first = std::max<size_t>(1, static_cast<size_t>(std::ceil(lowest * n / rate)));
    size_t best = first;
    for (size_t k = first; k < n / 2; ++k)
        if (std::abs(spectrum[k]) > std::abs(spectrum[best])) best = k;
    return static_cast<double>(best) * rate / static_cast<double>(n);
}

inline double rms(const float* x, int frames) {
    double e = 0.0;
    for (int i = 0; i < frames; ++i) e += static_cast<double>(x[i]) * x[i];
    return frames > 0 ? std::sqrt(e / frames) : 0.0;
}

inline float peak(const float* x, int frames) {
    float p = 0.0f;
    for (int i = 0; i < frames; ++i) p = std::max(p, std::fabs(x[i]));
    return p;
}

// Amplitude of the component at `frequency` (Goertzel over `frames` samples).
inline double tone_level(const float* x, int frames, double frequency, double rate = 48000.0) {
    const double w = 2.0 * kPi * frequency / rate;
    double re = 0.0, im = 0.0;
    for (int i = 0; i < frames; ++i) {
        re += x[i] * std::cos(w * i);
        im -= x[i] * std::sin(w * i);
    }
    return frames > 0 ? 2.0 * std::sqrt(re * re + im * im) / frames : 0.0;
}

inline bool all_finite(const AudioBuffer& s) {
    for (float v : s.samples)
        if (!std::isfinite(v)) return false;
    return true;
}

} // namespace vireon::engine::testing
