/*
 * Edits the tempo, the tempo and time-signature markers and the loop of the document through
 * undoable commands. Each setter first brings its input into a storable form, then compares it
 * with what the document holds and refuses when nothing would change, so that no empty edit is
 * run. Marker edits work on a copy of the event list and hand over both lists together, because
 * one command replaces the whole tempo track. The loop functions share held_loop, so checking and
 * storing agree on the range.
 */
#include "app/project/tempo.h"

#include "model/tempo_map.h"
#include "model/track_commands.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace vireon::app::project {

namespace {

// Ticks cross QML as doubles: beyond 2^53 they no longer round-trip exactly.
constexpr double kMaxMarkerTick = 9007199254740992.0;

// 0 for ticks not above 0, truncated, at most kMaxMarkerTick; no value for a
// number that is not finite.
std::optional<std::int64_t> markerTick(double tick) {
    // This comes first because converting a NaN or an infinity to an integer is undefined.
    if (!std::isfinite(tick)) return std::nullopt;
    if (!(tick > 0.0)) return 0;
    // Capped before the conversion, which keeps the value within the range of the integer. The
    // fraction is dropped: 959.9 becomes 959.
    return static_cast<std::int64_t>(std::min(tick, kMaxMarkerTick));
}

// A MIDI file stores the denominator as a power of two: 1, 2, 4, 8 or 16.
bool storableDenominator(int denominator) {
    return denominator == 1 || denominator == 2 || denominator == 4 || denominator == 8 ||
           denominator == 16;
}

// Events at equal ticks keep their order.
template <typename Event>
void sortByTick(std::vector<Event>& events) {
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.tick < b.tick; });
}

template <typename Event>
bool hasTick(const std::vector<Event>& events, std::int64_t tick) {
    return std::any_of(events.begin(), events.end(),
                       [tick](const Event& e) { return e.tick == tick; });
}

// Takes the list by value, so the document's own list stays untouched until the command runs.
template <typename Event>
std::vector<Event> withoutTick(std::vector<Event> events, std::int64_t tick) {
    std::erase_if(events, [tick](const Event& e) { return e.tick == tick; });
    return events;
}

} // namespace

Result<> set_tempo(const Editor& editor, double bpm) {
    // Compared after rounding, so a value that rounds to the current tempo is refused.
    const std::optional<double> value = model::rounded_tempo(bpm);
    if (!value || *value == editor.document().tempoBpm) return refused();
    return editor.run(std::make_unique<model::SetTempoCommand>(*value));
}

Result<> set_tempo_marker(const Editor& editor, double tick, double bpm) {
    const std::optional<std::int64_t> t = markerTick(tick);
    const std::optional<double> b = model::rounded_tempo(bpm);
    if (!t || !b) return refused();
    const model::Project& project = editor.document();
    std::vector<model::TempoEvent> events = project.tempoEvents;
    // A tick holds one marker: a second one placed there changes the first instead of adding
    // another.
    auto at = std::find_if(events.begin(), events.end(),
                           [&](const model::TempoEvent& e) { return e.tick == *t; });
    if (at != events.end()) {
        at->bpm = *b;
    } else {
        // Appended and then sorted: with markers at 0 and 3840, a new one at 1920 ends up between
        // them.
        events.push_back({*t, *b});
        sortByTick(events);
    }
    // Catches a marker that was set to the tempo it already had.
    if (events == project.tempoEvents) return refused();
    // The command stores both lists, so the time signatures are passed along as they are; leaving
    // them out would lose them.
    return editor.run(std::make_unique<model::SetTempoTrackCommand>(std::move(events),
                                                                    project.timeSignatureEvents));
}

Result<> set_time_signature_marker(const Editor& editor, double tick, int numerator,
                                   int denominator) {
    const std::optional<std::int64_t> t = markerTick(tick);
    if (!t) return refused();
    // The two parts fall back separately: 7/5 is stored as 7/4, and 20/8 as 4/8.
    if (numerator < 1 || numerator > 16) numerator = 4;
    if (!storableDenominator(denominator)) denominator = 4;
    const model::Project& project = editor.document();
    std::vector<model::TimeSignatureEvent> events = project.timeSignatureEvents;
    auto at = std::find_if(events.begin(), events.end(),
                           [&](const model::TimeSignatureEvent& e) { return e.tick == *t; });
    if (at != events.end()) {
        at->numerator = numerator;
        at->denominator = denominator;
    } else {
        events.push_back({*t, numerator, denominator});
        sortByTick(events);
    }
    if (events == project.timeSignatureEvents) return refused();
    // Here the tempo events are the list that is passed along unchanged.
    return editor.run(
        std::make_unique<model::SetTempoTrackCommand>(project.tempoEvents, std::move(events)));
}

Result<> remove_tempo_marker(const Editor& editor, double tick) {
    const std::optional<std::int64_t> t = markerTick(tick);
    const model::Project& project = editor.document();
    // The test uses the truncated tick, so 0.5 or a negative number means the marker at 0 and is
    // refused. A tick without a marker is refused too.
    if (!t || *t == 0 || !hasTick(project.tempoEvents, *t)) return refused();
    return editor.run(std::make_unique<model::SetTempoTrackCommand>(
        withoutTick(project.tempoEvents, *t), project.timeSignatureEvents));
}

Result<> remove_time_signature_marker(const Editor& editor, double tick) {
    const std::optional<std::int64_t> t = markerTick(tick);
    const model::Project& project = editor.document();
    if (!t || *t == 0 || !hasTick(project.timeSignatureEvents, *t)) return refused();
    return editor.run(std::make_unique<model::SetTempoTrackCommand>(
        project.tempoEvents, withoutTick(project.timeSignatureEvents, *t)));
}

LoopRange held_loop(double start_beats, double end_beats) {
    // Written so that a NaN, which fails the comparison, gives 0.
    const double start = start_beats > 0.0 ? start_beats : 0.0;
    // A loop from 4 to 4.1 becomes 4 to 4.25, and so does one whose end lies before its start. A
    // NaN end also fails the comparison and gives the shortest loop.
    const double end = end_beats > start + kMinLoopLength ? end_beats : start + kMinLoopLength;
    return {start, end};
}

std::optional<LoopRange> loop_range(double start_beats, double end_beats) {
    // The start is tested for infinity alone, so that a NaN passes and held_loop can read it as 0.
    if (std::isinf(start_beats) || !std::isfinite(end_beats)) return std::nullopt;
    return held_loop(start_beats, end_beats);
}

Result<> set_loop(const Editor& editor, bool enabled, double start_beats, double end_beats) {
    // The range is used here just as a test; store_loop derives it again from the same numbers.
    if (!loop_range(start_beats, end_beats)) return refused();
    return store_loop(editor, enabled, start_beats, end_beats);
}

Result<> store_loop(const Editor& editor, bool enabled, double start_beats, double end_beats) {
    const LoopRange loop = held_loop(start_beats, end_beats);
    const model::Project& project = editor.document();
    // Compared with the adjusted range, so asking again for a loop that was lengthened to the
    // minimum changes nothing.
    if (project.loopEnabled == enabled && project.loopStartBeats == loop.start &&
        project.loopEndBeats == loop.end)
        return refused();
    return editor.run(
        std::make_unique<model::SetProjectLoopCommand>(enabled, loop.start, loop.end));
}

} // namespace vireon::app::project
