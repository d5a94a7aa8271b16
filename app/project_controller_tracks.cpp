// Tracks and the mixer (app/project/tracks.h): adding, copying, removing and
// renaming tracks, mute, solo, volume, pan, group routing, sends and the
// master volume.
#include "app/project_controller.h"

#include "app/project/tracks.h"
#include "app/qt_texts.h"

#include <QString>

namespace vireon::app {

// The edit's result goes through report(), which hands it on, so newIdText() can build the
// returned text from that same result. The other adding calls and duplicateTrack() take the same
// path.
QString ProjectController::addTrack() {
    return newIdText(report(project::add_track(editor())));
}

QString ProjectController::addAudioTrack() {
    return newIdText(report(project::add_audio_track(editor())));
}

QString ProjectController::addGroupTrack() {
    return newIdText(report(project::add_group_track(editor())));
}

QString ProjectController::addReturnTrack() {
    return newIdText(report(project::add_return_track(editor())));
}

QString ProjectController::duplicateTrack(const QString& id) {
    return newIdText(report(project::duplicate_track(editor(), id.toStdString())));
}

void ProjectController::removeTrack(const QString& id) {
    // There is no id to give back here, so what report() returns is dropped.
    report(project::remove_track(editor(), id.toStdString()));
}

void ProjectController::renameTrack(const QString& id, const QString& name) {
    // Blanks at both ends are cut first, so "  Bass " arrives as "Bass". A name made only of
    // blanks arrives empty, and rename_track() decides what becomes of it.
    report(project::rename_track(editor(), id.toStdString(), name.trimmed().toStdString()));
}

QString ProjectController::trackKind(const QString& id) const {
    const model::Track* track = findTrack(id);
    // An id that finds no track gives a null QString, so callers can tell it from a real kind by
    // isEmpty().
    return track == nullptr ? QString() : QString::fromLatin1(model::track_kind_name(track->kind));
}

// Mixer

void ProjectController::setTrackMuted(const QString& id, bool muted) {
    report(project::set_track_muted(editor(), id.toStdString(), muted));
}

void ProjectController::setTrackSolo(const QString& id, bool solo) {
    report(project::set_track_solo(editor(), id.toStdString(), solo));
}

void ProjectController::setTrackVolume(const QString& id, double volume) {
    // The volume is passed on as given, with no clamping at this level. maxVolume() is where a
    // caller can read the upper limit.
    report(project::set_track_volume(editor(), id.toStdString(), volume));
}

void ProjectController::setTrackPan(const QString& id, double pan) {
    report(project::set_track_pan(editor(), id.toStdString(), pan));
}

void ProjectController::setTrackGroup(const QString& id, const QString& group_id) {
    report(project::set_track_group(editor(), id.toStdString(), group_id.toStdString()));
}

void ProjectController::setTrackSend(const QString& id, const QString& return_id, double level) {
    // A send is addressed by the pair of track id and return id. Its level, pre switch and pan are
    // three separate edits, each reported by itself.
    report(project::set_track_send(editor(), id.toStdString(), return_id.toStdString(), level));
}

void ProjectController::setTrackSendPre(const QString& id, const QString& return_id, bool pre) {
    report(project::set_track_send_pre(editor(), id.toStdString(), return_id.toStdString(), pre));
}

void ProjectController::setTrackSendPan(const QString& id, const QString& return_id, double pan) {
    report(project::set_track_send_pan(editor(), id.toStdString(), return_id.toStdString(), pan));
}

double ProjectController::maxVolume() const {
    return project::kMaxMixerVolume;
}

double ProjectController::masterVolume() const {
    // Read straight from the document; only the setter goes through editor() and report().
    return project_.masterVolume;
}

void ProjectController::setMasterVolume(double volume) {
    report(project::set_master_volume(editor(), volume));
}

} // namespace vireon::app
