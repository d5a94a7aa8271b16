/*
 * Converts between song frames and beats and finds the tempo or metre in force at a frame, by
 * binary search over lists that must already be sorted. Tempo points are searched by frame one way
 * and by beat the other, so both must rise together. Before the first tempo point, time counts
 * from beat 0 at frame 0 at that point's tempo.
 */
#include "engine/transport_snapshot.h"

#include "engine/rounding.h"

#include <algorithm>
#include <cmath>

namespace vireon::engine {

namespace {

// The last point at or before `frame`, or null; `next` is the frame of the one after.
template <typename Point>
const Point* point_at(const std::vector<Point>& points, int64_t frame, int64_t* next) {
    // Of several points on the same frame, the last one wins.
    auto after = std::upper_bound(points.begin(), points.end(), frame,
                                  [](int64_t value, const Point& p) { return value < p.frame; });
    // Ahead of the first point this is that point's own frame, although the result is null.
    if (next != nullptr) *next = after == points.end() ? -1 : after->frame;
    return after == points.begin() ? nullptr : &*(after - 1);
}

double frames_per_beat(double sampleRate, double bpm) {
    // Zero, negative and NaN tempos count as 120; at 48000 Hz that gives 24000 frames per beat.
    return sampleRate * 60.0 / (bpm > 0.0 ? bpm : 120.0);
}

} // namespace

double TransportSnapshot::bpm_at(int64_t frame, int64_t* next) const {
    const TempoPoint* point = point_at(tempos, frame, next);
    if (point != nullptr) return point->bpm;
    return tempos.empty() ? 120.0 : tempos.front().bpm;
}

MetrePoint TransportSnapshot::metre_at(int64_t frame, int64_t* next) const {
    const MetrePoint* point = point_at(metres, frame, next);
    MetrePoint metre = point != nullptr ? *point : MetrePoint{};
    metre.beatsPerBar = std::max(1, metre.beatsPerBar);
    return metre;
}

double TransportSnapshot::beat_at(int64_t frame) const {
    const TempoPoint* point = point_at(tempos, frame, nullptr);
    const TempoPoint origin = point != nullptr ? *point
                              : tempos.empty() ? TempoPoint{}
                                               : TempoPoint{0, 0.0, tempos.front().bpm};
    // With 60 BPM from frame 96000 at beat 4 and 48000 Hz, frame 120000 is beat 4.5.
    return origin.beat +
           static_cast<double>(frame - origin.frame) / frames_per_beat(sampleRate, origin.bpm);
}

int64_t TransportSnapshot::frame_at(double beat) const {
    // NaN would break the search's ordering, and no frame number can stand for an infinity.
    if (!std::isfinite(beat)) return 0;
    auto after = std::upper_bound(tempos.begin(), tempos.end(), beat,
                                  [](double value, const TempoPoint& p) { return value < p.beat; });
    const TempoPoint origin = after != tempos.begin() ? *(after - 1)
                              : tempos.empty()        ? TempoPoint{}
                                                      : TempoPoint{0, 0.0, tempos.front().bpm};
    return origin.frame +
           round_half_away((beat - origin.beat) * frames_per_beat(sampleRate, origin.bpm));
}

} // namespace vireon::engine
