/*
 * Turns tempo and signature events into sorted segments that carry the seconds or the bar number
 * reached at their start, then converts between ticks, beats, seconds, samples and bars from them.
 * A conversion finds the segment that holds at a position and extrapolates from its start. The
 * constructor normalises both lists before buildSegments runs, which leaves at least one segment
 * of either kind, as the lookups require. Conversions read the segments, so editing the public
 * event lists later does not change their results, whereas SessionGrid::nextBoundary reads the
 * signature list itself.
 */
#include "model/tempo_map.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vireon::model {

namespace {

// The fallback must carry tick 0, since it is added when no event sits there; an empty list
// becomes just the fallback. Events at negative ticks are kept and sort before it.
template <class Event>
std::vector<Event> normalise(std::vector<Event> events, const Event& fallback) {
    const bool hasZero =
        std::any_of(events.begin(), events.end(), [](const Event& e) { return e.tick == 0; });
    if (!hasZero) events.push_back(fallback);
    // The sort must be stable: events sharing a tick stay in the given order, so the loop below
    // can let the last one overwrite the others.
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.tick < b.tick; });
    std::vector<Event> result;
    result.reserve(events.size());
    for (const auto& event : events) {
        // Tempos of 100 and then 140 at tick 960 leave one event of 140.
        if (!result.empty() && result.back().tick == event.tick) {
            result.back() = event;
        } else {
            result.push_back(event);
        }
    }
    return result;
}

// Written as a negated comparison so that NaN is caught too. Infinity also gives 120, while 5
// becomes 20 and 1000 becomes 300. The result is positive, so dividing by it is well defined.
double usable_bpm(double bpm) {
    if (!(bpm > 0.0) || !std::isfinite(bpm)) return 120.0;
    return std::clamp(bpm, kMinTempoBpm, kMaxTempoBpm);
}

// Ticks may lie anywhere in the 64-bit range (a file may hold any of them):
// their distances are taken in doubles, or unsigned when exact counts matter,
// so no subtraction overflows.
double tick_distance(std::int64_t from, std::int64_t to) {
    return static_cast<double>(to) - static_cast<double>(from);
}

// a must not be negative, or the subtraction for room could overflow; saturated_tick_add handles
// negative values before calling this.
std::int64_t saturated_add(std::int64_t a, std::uint64_t b) {
    const auto room = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() - a);
    return b > room ? std::numeric_limits<std::int64_t>::max() : a + static_cast<std::int64_t>(b);
}

// a + b where a may be negative (a tick before the song's start).
std::int64_t saturated_tick_add(std::int64_t a, std::uint64_t b) {
    if (a >= 0) return saturated_add(a, b);
    // Adding 1 before negating keeps the lowest int64 from overflowing. For a = -5 the magnitude
    // is 5: b = 3 gives -2, and b = 8 passes zero and gives 3.
    const std::uint64_t magnitude = static_cast<std::uint64_t>(-(a + 1)) + 1;
    if (b < magnitude) return a + static_cast<std::int64_t>(b);
    return saturated_add(0, b - magnitude);
}

// The nearest int64 to a double, NaN as 0: a cast out of range is undefined.
std::int64_t saturated_int64(double value) {
    // The largest int64 has no exact double, so the upper test uses 2^63 itself with >=. The lower
    // limit, -2^63, is exact and may be cast, hence the plain <.
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (!(value == value)) return 0;
    if (value >= kTwoTo63) return std::numeric_limits<std::int64_t>::max();
    if (value < -kTwoTo63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

} // namespace

std::vector<TempoEvent> normalise_tempo_events(std::vector<TempoEvent> events) {
    return normalise(std::move(events), TempoEvent{0, 120.0});
}

std::vector<TimeSignatureEvent> normalise_time_signatures(std::vector<TimeSignatureEvent> events) {
    return normalise(std::move(events), TimeSignatureEvent{0, 4, 4});
}

// Unlike the map, which plays 0 or a negative tempo at 120, this clamps it to 20. 120.04 becomes
// 120.0. A product that overflows to infinity still ends at 300.
std::optional<double> rounded_tempo(double bpm) {
    if (!std::isfinite(bpm)) return std::nullopt;
    return std::clamp(std::round(bpm * 10.0) / 10.0, kMinTempoBpm, kMaxTempoBpm);
}

// A denominator of 8 gives 3840 / 8 = 480 ticks; 0 or a negative one counts as a quarter note. The
// result is at least 1.
std::int64_t signature_ticks_per_beat(const TimeSignatureEvent& signature) {
    if (signature.denominator <= 0) return kTicksPerQuarter;
    const std::int64_t perBeat = 4 * kTicksPerQuarter / signature.denominator;
    // A beat shorter than one tick cannot count bars; such a metre counts as 4/4.
    return perBeat >= 1 ? perBeat : kTicksPerQuarter;
}

std::int64_t signature_ticks_per_bar(const TimeSignatureEvent& signature) {
    const std::int64_t perBeat = signature_ticks_per_beat(signature);
    // The beat has fallen back to a quarter note here, so the numerator is ignored too and the bar
    // is 4 * 960 = 3840 ticks.
    if (signature.denominator > 4 * kTicksPerQuarter) return 4 * perBeat;
    return std::max<std::int64_t>(signature.numerator, 1) * perBeat;
}

TempoMap::TempoMap() : TempoMap({TempoEvent{0, 120.0}}, {TimeSignatureEvent{0, 4, 4}}) {}

TempoMap::TempoMap(std::vector<TempoEvent> tempo, std::vector<TimeSignatureEvent> signatures)
    : tempoEvents(normalise_tempo_events(std::move(tempo))),
      timeSignatureEvents(normalise_time_signatures(std::move(signatures))) {
    buildSegments();
}

// Must run after both lists are normalised: it needs ascending ticks, and each later segment
// builds on the one before it.
void TempoMap::buildSegments() {
    tempoSegments.clear();
    tempoSegments.reserve(tempoEvents.size());
    for (std::size_t i = 0; i < tempoEvents.size(); ++i) {
        double seconds = 0.0;
        if (i > 0) {
            // The stretch up to this event runs at the previous segment's tempo, already made
            // usable. With 120 BPM at tick 0 and a change at 1920, two quarters of 0.5 s put this
            // segment at 1.0 s.
            const auto& previous = tempoSegments[i - 1];
            const double quarters = tick_distance(previous.tick, tempoEvents[i].tick) / 960.0;
            seconds = previous.seconds + quarters * (60.0 / previous.bpm);
        }
        tempoSegments.push_back(
            TempoSegment{tempoEvents[i].tick, usable_bpm(tempoEvents[i].bpm), seconds});
    }

    signatureSegments.clear();
    signatureSegments.reserve(timeSignatureEvents.size());
    for (std::size_t i = 0; i < timeSignatureEvents.size(); ++i) {
        const auto& event = timeSignatureEvents[i];
        SignatureSegment segment{event.tick,
                                 event.numerator,
                                 event.denominator,
                                 signature_ticks_per_beat(event),
                                 signature_ticks_per_bar(event),
                                 1};
        if (i > 0) {
            const auto& previous = signatureSegments[i - 1];
            // Ticks ascend, so the unsigned distance is exact; ticksPerBar >= 1.
            const std::uint64_t distance =
                static_cast<std::uint64_t>(event.tick) - static_cast<std::uint64_t>(previous.tick);
            // Whole bars are counted and a part bar is dropped. From 4/4 at tick 0, a change at
            // 7680 starts bar 1 + 2 = 3, while one at 960 still has bar 1, so neighbours can share
            // a number.
            segment.bar = saturated_add(
                previous.bar, distance / static_cast<std::uint64_t>(previous.ticksPerBar));
        }
        signatureSegments.push_back(segment);
    }
}

// An event takes effect on its own tick. Ticks before the first segment use that segment, so
// callers extrapolate backwards at its tempo. The reference points into tempoSegments.
const TempoSegment& TempoMap::segmentAt(std::int64_t tick) const {
    const auto after = std::upper_bound(
        tempoSegments.begin(), tempoSegments.end(), tick,
        [](std::int64_t value, const TempoSegment& segment) { return value < segment.tick; });
    if (after == tempoSegments.begin()) return tempoSegments.front();
    return *(after - 1);
}

std::int64_t TempoMap::ticksToSamples(std::int64_t tick, double sampleRate) const {
    const TempoSegment& segment = segmentAt(tick);
    // Samples from the segment's start plus those before it. At 120 BPM and 44100 Hz, tick 1 of
    // the first segment is 22050 / 960 = 22.97, which rounds up to sample 23.
    const double exact =
        ((sampleRate * 60.0) / segment.bpm) * (tick_distance(segment.tick, tick) / 960.0) +
        sampleRate * segment.seconds;
    return saturated_int64(std::ceil(exact));
}

std::int64_t TempoMap::barStartTick(std::int64_t bar) const {
    bar = std::max<std::int64_t>(bar, 1);
    // Bar numbers ascend with the segments; several may share one number.
    auto last = std::upper_bound(
        signatureSegments.begin(), signatureSegments.end(), bar,
        [](std::int64_t value, const SignatureSegment& segment) { return value < segment.bar; });
    // The first segment has bar 1 and bar is at least 1, so there is a segment to step back to.
    if (last != signatureSegments.begin()) --last;
    if (last->bar == bar) {
        while (last != signatureSegments.begin() && (last - 1)->bar == bar) --last;
        return last->tick;
    }
    // Counts on from the segment's start. With 3/4 from tick 7680 as bar 3, bar 5 is 2 bars of
    // 2880 further, at 13440.
    const auto bars = static_cast<std::uint64_t>(bar - last->bar);
    const auto perBar = static_cast<std::uint64_t>(last->ticksPerBar);
    // Tested by division because the product itself could wrap; perBar is at least 1.
    if (bars > std::numeric_limits<std::uint64_t>::max() / perBar)
        return std::numeric_limits<std::int64_t>::max();
    return saturated_tick_add(last->tick, bars * perBar);
}

double seconds_at_beats(const TempoMap& map, double beats) {
    if (!std::isfinite(beats)) return 0.0;
    const double ticks = beats * static_cast<double>(kTicksPerQuarter);
    // The whole tick merely selects the segment; the fraction stays in ticks and counts in the
    // result. At a steady 120 BPM, beat 1.5 is 1440 ticks or 0.75 s.
    const TempoSegment& segment = map.segmentAt(saturated_int64(ticks));
    return segment.seconds + (ticks - static_cast<double>(segment.tick)) /
                                 static_cast<double>(kTicksPerQuarter) * 60.0 / segment.bpm;
}

// Converts the start to seconds, adds the duration and converts back, so tempo changes in between
// count. With 120 BPM up to beat 2 and 60 after it, one second from beat 1 ends at 1.5 s, which is
// beat 2.5, so the result is 1.5.
double beats_spanning_seconds(const TempoMap& map, double startBeats, double seconds) {
    if (!(seconds > 0.0) || !std::isfinite(seconds) || !std::isfinite(startBeats)) return 0.0;
    const double end = seconds_at_beats(map, startBeats) + seconds;
    // The last segment starting at or before the end time.
    const auto& segments = map.tempoSegments;
    // Searching by seconds works because they ascend with the ticks. An end before the first
    // segment is extrapolated from that segment.
    auto it = std::upper_bound(segments.begin(), segments.end(), end,
                               [](double time, const TempoSegment& s) { return time < s.seconds; });
    const TempoSegment& segment = it == segments.begin() ? segments.front() : *(it - 1);
    const double endBeats =
        static_cast<double>(segment.tick) / static_cast<double>(kTicksPerQuarter) +
        (end - segment.seconds) * segment.bpm / 60.0;
    // Rounding could put the end of a very short span just below its start, so the result is held
    // at 0.
    return std::max(0.0, endBeats - startBeats);
}

} // namespace vireon::model
