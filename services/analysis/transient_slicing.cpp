/*
 * Cuts a sound into drum pads, either in equal parts or at its attacks. slice_at_transients takes
 * the times from detect_onsets and lets each pad run to the next onset; it falls back to
 * slice_evenly when the sound is unusable or gives fewer than two onsets. Pads refer to the shared
 * sound and carry start and end times in seconds, so cutting does not touch the samples.
 */
#include "services/analysis/transient_slicing.h"

#include <algorithm>
#include <cmath>

namespace vireon::services {

namespace {

constexpr int kMaxPads = 16;
constexpr double kMinOnsetGap = 0.12; // seconds
constexpr double kLastSlice = 0.15;   // seconds

engine::DrumPad slice_pad(const std::shared_ptr<const engine::AudioData>& sound, int index,
                          double start, double end) {
    engine::DrumPad pad;
    pad.note = 36 + index;
    pad.sound = sound;
    pad.gain = 1.0;
    pad.tuneCents = 0.0;
    pad.releaseMs = 40.0;
    pad.start = start;
    pad.end = end;
    pad.choke = 0;
    return pad;
}

// Gives 0 for a null sound or a rate that is not positive, so slice_evenly then returns pads of
// zero length instead of dividing by zero.
double length_seconds(const engine::AudioData* sound) {
    if (sound == nullptr || !(sound->sampleRate > 0.0)) return 0.0;
    return static_cast<double>(sound->frames) / sound->sampleRate;
}

} // namespace

void detect_onsets(const engine::AudioData& sound, std::vector<double>& out, int maxCount) {
    out.clear();
    const double sr = sound.sampleRate;
    if (!(sr > 0.0) || sound.frames <= 0 || sound.channels <= 0) return;
    const size_t stride = static_cast<size_t>(sound.channels);
    // The stated frame count may exceed the samples held; the smaller one keeps the indexing in
    // bounds.
    const size_t frames =
        std::min(static_cast<size_t>(sound.frames), sound.samples.size() / stride);
    // At 48000 Hz the window is 480 frames and the hop 240. The minimum of 1 keeps the loop below
    // advancing at very low rates.
    const size_t window = static_cast<size_t>(std::max(std::llround(0.01 * sr), 1ll));
    const size_t hop = static_cast<size_t>(std::max(std::llround(0.005 * sr), 1ll));
    const size_t used = std::min<size_t>(stride, 2);

    // RMS of each window over the first one or two channels.
    std::vector<float> energy;
    energy.reserve(frames / hop + 1);
    for (size_t p = 0; p < frames; p += hop) {
        // The last windows are cut short at the end, and dividing by their real size keeps their
        // RMS comparable.
        const size_t n = std::min(window, frames - p);
        double squares = 0.0;
        for (size_t f = p; f < p + n; ++f)
            for (size_t c = 0; c < used; ++c) {
                const double x = sound.samples[f * stride + c];
                squares += x * x;
            }
        energy.push_back(static_cast<float>(std::sqrt(squares / double(n * used))));
    }
    if (energy.empty()) return;

    // The mean reaches back about 0.2 s, counted in hops: 40 at 48000 Hz.
    const double smoothing = double(std::max(std::llround(0.2 * sr / double(hop)), 1ll));
    const double loudest = *std::max_element(energy.begin(), energy.end());
    // The small constant keeps a silent sound from giving onsets, since 0 is never above it.
    const double floor = 0.001 * loudest + 1e-7;
    const double half = 0.5 * loudest;
    double mean = 0.0;
    for (size_t w = 0; w < energy.size(); ++w) {
        const double e = energy[w];
        // The current window is mixed in before the comparison. When a steady tone follows silence
        // with a smoothing of 40, the mean passes a third of its level at the 17th window, about
        // 80 ms in. The tone therefore stops counting as rising before kMinOnsetGap has passed and
        // gives one onset.
        mean = (mean * smoothing + e) / (smoothing + 1.0);
        const double time = double(w * hop) / sr;
        const bool rises = e > std::max(floor, 3.0 * mean);
        const bool spaced = out.empty() || time - out.back() >= kMinOnsetGap;
        if (rises && e >= half && spaced) {
            out.push_back(time);
            if (static_cast<int>(out.size()) >= maxCount) return;
        }
    }
}

std::vector<engine::DrumPad> slice_evenly(std::shared_ptr<const engine::AudioData> sound,
                                          int count) {
    const int n = std::clamp(count, 1, kMaxPads);
    const double length = length_seconds(sound.get());
    std::vector<engine::DrumPad> pads;
    pads.reserve(static_cast<size_t>(n));
    // The last pad ends at the length itself, so rounding in the product cannot move it off the
    // end of the sound.
    for (int i = 0; i < n; ++i)
        pads.push_back(
            slice_pad(sound, i, i * length / n, i + 1 == n ? length : (i + 1) * length / n));
    return pads;
}

std::vector<engine::DrumPad> slice_at_transients(std::shared_ptr<const engine::AudioData> sound,
                                                 int count) {
    const int n = std::clamp(count, 1, kMaxPads);
    if (sound == nullptr || !(sound->sampleRate > 0.0) || sound->frames <= 0)
        return slice_evenly(std::move(sound), n);
    std::vector<double> onsets;
    detect_onsets(*sound, onsets, n);
    if (onsets.size() < 2) return slice_evenly(std::move(sound), n);

    const double length = length_seconds(sound.get());
    std::vector<engine::DrumPad> pads;
    pads.reserve(onsets.size());
    for (size_t i = 0; i < onsets.size(); ++i) {
        const double start = onsets[i];
        // The last onset has no successor, so its pad takes kLastSlice, cut off where the sound
        // ends.
        double end = i + 1 < onsets.size() ? onsets[i + 1] : std::min(start + kLastSlice, length);
        if (!(end > start)) end = std::min(start + kLastSlice, length);
        pads.push_back(slice_pad(sound, static_cast<int>(i), start, end));
    }
    return pads;
}

} // namespace vireon::services
