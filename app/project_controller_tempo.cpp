// Tempo, tempo and time-signature markers and the loop of the project, and
// the transport's tempo and loop turned into project edits.
#include "app/project_controller.h"

#include "app/transport_controller.h"
#include "model/tempo_map.h"
#include "model/track_commands.h"

#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <optional>

namespace vireon::app {

namespace {

// Ticks cross QML as doubles: beyond 2^53 they no longer round-trip exactly.
constexpr double kMaxMarkerTick = 9007199254740992.0;
constexpr double kMinLoopLength = 0.25;

std::optional<double> tempoValue(double bpm) {
    return model::rounded_tempo(bpm);
}

// 0 for ticks not above 0, truncated, at most kMaxMarkerTick; no value for a
// number that is not finite.
std::optional<std::int64_t> markerTick(double tick) {
    if (!std::isfinite(tick)) return std::nullopt;
    if (!(tick > 0.0)) return 0;
    return static_cast<std::int64_t>(std::min(tick, kMaxMarkerTick));
}

// A MIDI file stores the denominator as a power of two: 1, 2, 4, 8 or 16.
bool storableDenominator(int denominator) {
    return denominator == 1 || denominator == 2 || denominator == 4 || denominator == 8 ||
           denominator == 16;
}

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

template <typename Event>
std::vector<Event> withoutTick(std::vector<Event> events, std::int64_t tick) {
    std::erase_if(events, [tick](const Event& e) { return e.tick == tick; });
    return events;
}

} // namespace

void ProjectController::setTempo(double bpm) {
    const std::optional<double> value = tempoValue(bpm);
    if (!value || *value == project_.tempoBpm) return;
    execute(std::make_unique<model::SetTempoCommand>(*value));
}

QVariantList ProjectController::tempoTrack() const {
    QVariantList list;
    for (const model::TempoEvent& event : project_.tempoEvents)
        list.append(QVariantMap{{"tick", static_cast<double>(event.tick)}, {"bpm", event.bpm}});
    return list;
}

QVariantList ProjectController::timeSignatureTrack() const {
    QVariantList list;
    for (const model::TimeSignatureEvent& event : project_.timeSignatureEvents)
        list.append(QVariantMap{{"tick", static_cast<double>(event.tick)},
                                {"numerator", event.numerator},
                                {"denominator", event.denominator}});
    return list;
}

void ProjectController::setTempoMarker(double tick, double bpm) {
    const std::optional<std::int64_t> t = markerTick(tick);
    const std::optional<double> b = tempoValue(bpm);
    if (!t || !b) return;
    std::vector<model::TempoEvent> events = project_.tempoEvents;
    auto at = std::find_if(events.begin(), events.end(),
                           [&](const model::TempoEvent& e) { return e.tick == *t; });
    if (at != events.end()) {
        at->bpm = *b;
    } else {
        events.push_back({*t, *b});
        sortByTick(events);
    }
    if (events == project_.tempoEvents) return;
    execute(std::make_unique<model::SetTempoTrackCommand>(std::move(events),
                                                          project_.timeSignatureEvents));
}

void ProjectController::setTimeSignatureMarker(double tick, int numerator, int denominator) {
    const std::optional<std::int64_t> t = markerTick(tick);
    if (!t) return;
    if (numerator < 1 || numerator > 16) numerator = 4;
    if (!storableDenominator(denominator)) denominator = 4;
    std::vector<model::TimeSignatureEvent> events = project_.timeSignatureEvents;
    auto at = std::find_if(events.begin(), events.end(),
                           [&](const model::TimeSignatureEvent& e) { return e.tick == *t; });
    if (at != events.end()) {
        at->numerator = numerator;
        at->denominator = denominator;
    } else {
        events.push_back({*t, numerator, denominator});
        sortByTick(events);
    }
    if (events == project_.timeSignatureEvents) return;
    execute(std::make_unique<model::SetTempoTrackCommand>(project_.tempoEvents, std::move(events)));
}

void ProjectController::removeTempoMarker(double tick) {
    const std::optional<std::int64_t> t = markerTick(tick);
    if (!t || *t == 0 || !hasTick(project_.tempoEvents, *t)) return;
    execute(std::make_unique<model::SetTempoTrackCommand>(withoutTick(project_.tempoEvents, *t),
                                                          project_.timeSignatureEvents));
}

void ProjectController::removeTimeSignatureMarker(double tick) {
    const std::optional<std::int64_t> t = markerTick(tick);
    if (!t || *t == 0 || !hasTick(project_.timeSignatureEvents, *t)) return;
    execute(std::make_unique<model::SetTempoTrackCommand>(
        project_.tempoEvents, withoutTick(project_.timeSignatureEvents, *t)));
}

void ProjectController::setLoop(bool enabled, double start_beats, double end_beats) {
    // An infinite start or a non-finite end is no range; a NaN start reads as 0.
    if (std::isinf(start_beats) || !std::isfinite(end_beats)) return;
    storeLoop(enabled, start_beats, end_beats);
}

void ProjectController::storeLoop(bool enabled, double start, double end) {
    start = start > 0.0 ? start : 0.0;
    end = end > start + kMinLoopLength ? end : start + kMinLoopLength;
    if (project_.loopEnabled == enabled && project_.loopStartBeats == start &&
        project_.loopEndBeats == end)
        return;
    execute(std::make_unique<model::SetProjectLoopCommand>(enabled, start, end));
}

void ProjectController::onTransportTempoChanged() {
    if (tempoGuard_) return;
    setTempo(transport_->tempo());
}

void ProjectController::onTransportLoopChanged() {
    if (loopGuard_) return;
    storeLoop(transport_->loopEnabled(), transport_->loopStart(), transport_->loopEnd());
}

} // namespace vireon::app
