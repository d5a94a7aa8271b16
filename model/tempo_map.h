#pragma once

#include "model/records.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace vireon::model {

inline constexpr std::int64_t kTicksPerQuarter = 960;
// The tempo range of the model; a map plays any other positive tempo at the
// nearest end of it.
inline constexpr double kMinTempoBpm = 20.0;
inline constexpr double kMaxTempoBpm = 300.0;

struct TempoSegment {
    std::int64_t tick = 0;
    double bpm = 120.0;
    double seconds = 0.0; // from the first segment's start to this one's
};

struct SignatureSegment {
    std::int64_t tick = 0;
    std::int32_t numerator = 4;
    std::int32_t denominator = 4;
    std::int64_t ticksPerBeat = 960;
    std::int64_t ticksPerBar = 3840;
    std::int64_t bar = 1; // counting from 1
};

// Sorted, one event per tick, an event at tick 0. Of several events at one
// tick the last given wins.
std::vector<TempoEvent> normalise_tempo_events(std::vector<TempoEvent> events);
std::vector<TimeSignatureEvent> normalise_time_signatures(std::vector<TimeSignatureEvent> events);

// The project's tempo and signature lists in queryable form. A tempo of 0 or
// below (or not a number) counts as 120 BPM, others are held within
// kMinTempoBpm..kMaxTempoBpm, and a signature whose beat would be shorter than
// one tick as 4/4, so no conversion divides by zero. Any tick of the 64-bit
// range converts without overflow: sample positions beyond it saturate, bar
// numbers too.
class TempoMap {
public:
    TempoMap();
    TempoMap(std::vector<TempoEvent> tempo, std::vector<TimeSignatureEvent> signatures);

    const TempoSegment& segmentAt(std::int64_t tick) const;
    // The first sample at or after the tick's exact time.
    std::int64_t ticksToSamples(std::int64_t tick, double sampleRate) const;
    // The tick where bar `bar` (counted from 1; anything lower counts as 1)
    // begins, in the metre that holds there. A bar whose signature changes
    // part-way begins where it first began.
    std::int64_t barStartTick(std::int64_t bar) const;

    std::vector<TempoEvent> tempoEvents;
    std::vector<TimeSignatureEvent> timeSignatureEvents;
    std::vector<TempoSegment> tempoSegments;
    std::vector<SignatureSegment> signatureSegments;

private:
    void buildSegments();
};

// Seconds from the song's start to a position in quarter-note beats (negative
// positions count from the first tempo).
double seconds_at_beats(const TempoMap& map, double beats);
// How many beats from `startBeats` on last `seconds` under the map's tempos;
// 0 for a non-finite or non-positive duration.
double beats_spanning_seconds(const TempoMap& map, double startBeats, double seconds);

// A tempo on the project's grid: rounded to 0.1 BPM within kMinTempoBpm..
// kMaxTempoBpm; no value for a number that is not finite.
std::optional<double> rounded_tempo(double bpm);

// Ticks per beat and per bar of a signature, with the same guards as the map.
std::int64_t signature_ticks_per_beat(const TimeSignatureEvent& signature);
std::int64_t signature_ticks_per_bar(const TimeSignatureEvent& signature);

} // namespace vireon::model
