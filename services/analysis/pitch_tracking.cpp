/*
 * Finds the pitch of a frame by comparing it with delayed copies of itself, and turns a recording
 * into notes by doing so on overlapping frames and joining neighbours of similar pitch. An
 * estimate of 0 marks a frame as unvoiced, which ends a run.
 */
#include "services/analysis/pitch_tracking.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace vireon::services {

double estimate_pitch(const float* samples, size_t count, int sampleRate) {
    if (samples == nullptr || count == 0 || sampleRate < 1) return 0.0;

    double sum = 0.0, sumSquares = 0.0;
    for (size_t i = 0; i < count; ++i) {
        sum += samples[i];
        sumSquares += double(samples[i]) * samples[i];
    }
    // Written as a negated >= so that a NaN level also ends here.
    if (!(std::sqrt(sumSquares / double(count)) >= 0.01)) return 0.0;

    const double mean = sum / double(count);
    std::vector<double> x(count);
    for (size_t i = 0; i < count; ++i) x[i] = samples[i] - mean;

    // A lag is a period in samples, so the highest pitch sets the shortest: at 44100 Hz the search
    // runs from 49 to 735.
    const size_t minLag = static_cast<size_t>(std::max(sampleRate / 900, 1));
    const size_t maxLag = std::min(static_cast<size_t>(sampleRate / 60), count - 1);
    if (minLag > maxLag) return 0.0;

    double e0 = 0.0;
    for (double v : x) e0 += v * v;
    if (e0 <= 1e-12) return 0.0;

    // Ties keep the shorter lag.
    size_t bestLag = 0;
    double bestScore = 0.0;
    for (size_t lag = minLag; lag <= maxLag; ++lag) {
        double r = 0.0, e1 = 0.0;
        const double* lagged = x.data() + lag;
        for (size_t i = 0; i + lag < count; ++i) {
            r += lagged[i] * x[i];
            e1 += lagged[i] * lagged[i];
        }
        if (e1 <= 1e-12) continue;
        // e0 covers the whole frame but e1 only the overlap, so long lags score lower even for a
        // perfect repeat: about sqrt(1 - 735/1764) = 0.76 for 60 Hz in a 40 ms frame at 44100 Hz,
        // still above the 0.7 needed.
        const double score = r / std::sqrt(e0 * e1);
        if (score > bestScore) {
            bestScore = score;
            bestLag = lag;
        }
    }
    if (bestLag == 0 || bestScore < 0.7) return 0.0;
    return double(sampleRate) / double(bestLag);
}

std::vector<SungNote> track_sung_notes(const float* samples, size_t count, int sampleRate) {
    std::vector<SungNote> notes;
    if (samples == nullptr || count == 0 || sampleRate < 1) return notes;
    const long long frame = std::llround(0.04 * sampleRate);
    const long long hop = std::llround(0.02 * sampleRate);
    if (frame < 1 || hop < 1 || static_cast<unsigned long long>(frame) > count) return notes;
    // Sample positions are ints in the result.
    const size_t usable = std::min<size_t>(count, INT_MAX);

    struct Frame {
        size_t start;
        double pitch; // fractional MIDI note, below 0 when unvoiced
    };
    std::vector<Frame> frames;
    for (size_t s = 0; s + size_t(frame) <= usable; s += size_t(hop)) {
        const double f = estimate_pitch(samples + s, size_t(frame), sampleRate);
        // 440 Hz gives 69 and 220 Hz gives 57. The search's 60 Hz floor keeps voiced pitches above
        // 34, so -1 cannot be mistaken for one.
        frames.push_back({s, f > 0.0 ? 69.0 + 12.0 * std::log2(f / 440.0) : -1.0});
    }

    const long long shortest = std::llround(0.07 * sampleRate);
    size_t i = 0;
    while (i < frames.size()) {
        if (frames[i].pitch < 0.0) {
            ++i;
            continue;
        }
        // The run's mean moves as frames join it.
        double sum = frames[i].pitch, mean = sum;
        int n = 1;
        size_t last = i;
        while (last + 1 < frames.size() && frames[last + 1].pitch >= 0.0 &&
               std::fabs(frames[last + 1].pitch - mean) <= 0.55) {
            ++last;
            sum += frames[last].pitch;
            ++n;
            mean = sum / n;
        }
        const long long start = static_cast<long long>(frames[i].start);
        // The end takes in the whole last frame, so a run starting one hop later overlaps this
        // note. At 48000 Hz two frames span 2880 samples and miss the 3360 needed; three span
        // 3840.
        const long long end = static_cast<long long>(frames[last].start) + frame;
        if (end - start >= shortest)
            notes.push_back({static_cast<int>(std::llround(mean)), static_cast<int>(start),
                             static_cast<int>(end), 1.0f});
        i = last + 1;
    }
    return notes;
}

} // namespace vireon::services
