// Tempo, tempo and time-signature markers and the loop of the project
// (app/project/tempo.h), and the transport's tempo and loop turned into
// project edits.
#include "app/project_controller.h"

#include "app/project/tempo.h"
#include "app/transport_controller.h"

#include <QVariantMap>

namespace vireon::app {

// Also the way in for tempo changes made on the transport, through onTransportTempoChanged.
void ProjectController::setTempo(double bpm) {
    report(project::set_tempo(editor(), bpm));
}

QVariantList ProjectController::tempoTrack() const {
    QVariantList list;
    // The tick is given as a double, the type in which setTempoMarker and removeTempoMarker take
    // it, so a listed value can be handed straight back. Whole numbers up to 2^53 are exact in a
    // double.
    for (const model::TempoEvent& event : project_.tempoEvents)
        list.append(QVariantMap{{"tick", static_cast<double>(event.tick)}, {"bpm", event.bpm}});
    return list;
}

QVariantList ProjectController::timeSignatureTrack() const {
    QVariantList list;
    // Ticks are doubles here too, to match setTimeSignatureMarker and removeTimeSignatureMarker.
    for (const model::TimeSignatureEvent& event : project_.timeSignatureEvents)
        list.append(QVariantMap{{"tick", static_cast<double>(event.tick)},
                                {"numerator", event.numerator},
                                {"denominator", event.denominator}});
    return list;
}

void ProjectController::setTempoMarker(double tick, double bpm) {
    report(project::set_tempo_marker(editor(), tick, bpm));
}

void ProjectController::setTimeSignatureMarker(double tick, int numerator, int denominator) {
    report(project::set_time_signature_marker(editor(), tick, numerator, denominator));
}

void ProjectController::removeTempoMarker(double tick) {
    report(project::remove_tempo_marker(editor(), tick));
}

void ProjectController::removeTimeSignatureMarker(double tick) {
    report(project::remove_time_signature_marker(editor(), tick));
}

void ProjectController::setLoop(bool enabled, double start_beats, double end_beats) {
    // A loop set in the project goes through set_loop, while one coming from the transport goes
    // through store_loop below.
    report(project::set_loop(editor(), enabled, start_beats, end_beats));
}

void ProjectController::onTransportTempoChanged() {
    setTempo(transport_->tempo());
}

void ProjectController::onTransportLoopChanged() {
    // Switch, start and end are read together, so a change of one of them stores the whole loop as
    // it now is.
    report(project::store_loop(editor(), transport_->loopEnabled(), transport_->loopStart(),
                               transport_->loopEnd()));
}

} // namespace vireon::app
