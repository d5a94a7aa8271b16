// Clips of the timeline and the notes inside MIDI clips (app/project/clips.h):
// adding, moving, resizing, splitting, copying and removing clips, the clip
// clipboard, clip files, the note editor's operations and the pattern starter.
#include "app/project_controller.h"

#include "app/project/clips.h"
#include "app/qt_texts.h"
#include "app/step_grid_model.h"

#include <QString>

#include <string>

namespace vireon::app {

// Notes

const model::Clip* ProjectController::findTrackClip(const QString& track_id,
                                                    const QString& clip_id) const {
    // Joins the two lookups so that the readers below test a single pointer: it is null when the
    // track is unknown and also when the track has no such clip. The clip is looked up afresh on
    // each call and no pointer is stored, so callers should use the result at once and not hold it
    // across an edit.
    const model::Track* track = findTrack(track_id);
    return track == nullptr ? nullptr : project::find_clip(*track, clip_id.toStdString());
}

// Flattens the notes into one list with five strings for each: id, pitch, velocity, start and
// length. Note n begins at index 5 * n, so with two notes the list has ten entries and the second
// note's pitch is at index 6. An unknown clip and a clip without notes both give an empty list.
QStringList ProjectController::clipNotes(const QString& track_id, const QString& clip_id) const {
    const model::Clip* clip = findTrackClip(track_id, clip_id);
    if (clip == nullptr) return {};
    QStringList out;
    for (const model::Note& note : clip->notes) {
        // The 'g' format with 6 keeps six significant digits, not six decimals: a start of
        // 1234.5678 becomes "1234.57" and a third of a beat "0.333333". Code that needs the
        // unrounded numbers reads clipNoteValues instead.
        out << idText(note.id) << QString::number(note.pitch) << QString::number(note.velocity)
            << QString::number(note.startBeats, 'g', 6)
            << QString::number(note.lengthBeats, 'g', 6);
    }
    return out;
}

// The numeric counterpart of clipNotes: five doubles for each note with the probability last, and
// no id, since a list of doubles can't hold one. Values 5 * n to 5 * n + 4 belong to entry n of
// clipNoteIds. Both walk the notes in the same order, so the pairing holds as long as no edit
// comes between the two calls.
QList<double> ProjectController::clipNoteValues(const QString& track_id,
                                              const QString& clip_id) const {
    const model::Clip* clip = findTrackClip(track_id, clip_id);
    if (clip == nullptr) return {};
    QList<double> out;
    // The factor 5 is the number of values the loop appends for each note, and readers use it as
    // their stride. A value added to the row changes both.
    out.reserve(static_cast<qsizetype>(clip->notes.size()) * 5);
    for (const model::Note& note : clip->notes)
        out << note.pitch << note.velocity << note.startBeats << note.lengthBeats << note.probability;
    return out;
}

// Keeps the order of the clip's notes and skips none, because clipNoteValues relies on the
// position to tie its numbers to an id.
QStringList ProjectController::clipNoteIds(const QString& track_id, const QString& clip_id) const {
    const model::Clip* clip = findTrackClip(track_id, clip_id);
    if (clip == nullptr) return {};
    QStringList out;
    out.reserve(static_cast<qsizetype>(clip->notes.size()));
    for (const model::Note& note : clip->notes) out << idText(note.id);
    return out;
}

// The model is made on the first call and the same object is returned from then on, so bindings
// and connections to it stay valid. It gets this controller as its parent, which ties its lifetime
// to the controller's.
QObject* ProjectController::stepGrid() {
    if (stepGrid_ != nullptr) return stepGrid_;
    // The model gets a reader in place of a pointer to the clip. Each call finds the clip again by
    // its ids, so a clip that was removed, or moved in memory by an edit, is never reached through
    // an old pointer. For a missing clip it returns false and leaves out as it was.
    const auto read = [this](const QString& track_id, const QString& clip_id, StepGridModel::Clip& out) {
        const model::Clip* clip = findTrackClip(track_id, clip_id);
        if (clip == nullptr) return false;
        out.length = clip->lengthBeats;
        // Notes are appended and out.notes is not cleared first, so the caller has to hand in an
        // empty Clip. One that still held 4 notes would end with those 4 followed by the clip's
        // own.
        out.notes.reserve(clip->notes.size());
        for (const model::Note& note : clip->notes)
            out.notes.push_back({idText(note.id), note.pitch, note.velocity, note.startBeats,
                                 note.lengthBeats, note.probability});
        return true;
    };
    stepGrid_ = new StepGridModel(read, this);
    return stepGrid_;
}

// An unknown track, clip or note reads as 1.0, the same value the shorter editNote writes, so the
// answer alone doesn't show whether the note exists.
double ProjectController::noteProbability(const QString& track_id, const QString& clip_id,
                                          const QString& note_id) const {
    const model::Clip* clip = findTrackClip(track_id, clip_id);
    const model::Note* note =
        clip == nullptr ? nullptr : project::find_note(*clip, note_id.toStdString());
    return note == nullptr ? 1.0 : note->probability;
}

// Shows the pattern of the edits below: ids become std::string, the project function makes the
// change through editor(), and report hands its result back so that the new id can be taken from
// it.
QString ProjectController::addNote(const QString& track_id, const QString& clip_id, int pitch,
                                   int velocity, double start_beats, double length_beats) {
    return newIdText(
        report(project::add_note(editor(), track_id.toStdString(), clip_id.toStdString(), pitch,
                                 velocity, start_beats, length_beats)));
}

void ProjectController::removeNote(const QString& track_id, const QString& clip_id,
                                   const QString& note_id) {
    report(project::remove_note(editor(), track_id.toStdString(), clip_id.toStdString(),
                                note_id.toStdString()));
}

// Writes all five values of the note together. A caller that changes just one, such as the pitch,
// has to pass the present values for the other four.
void ProjectController::editNote(const QString& track_id, const QString& clip_id,
                                 const QString& note_id, int pitch, int velocity,
                                 double start_beats, double length_beats, double probability) {
    report(project::edit_note(editor(), track_id.toStdString(), clip_id.toStdString(),
                              note_id.toStdString(), pitch, velocity, start_beats, length_beats,
                              probability));
}

// For callers that have no probability to give. It writes 1.0 and doesn't keep the note's own
// value, so a note at 0.5 is sent on with 1.0; use the longer overload to preserve it.
void ProjectController::editNote(const QString& track_id, const QString& clip_id,
                                 const QString& note_id, int pitch, int velocity,
                                 double start_beats, double length_beats) {
    editNote(track_id, clip_id, note_id, pitch, velocity, start_beats, length_beats, 1.0);
}

// Uses a grid of a quarter of a beat, which puts four grid steps in a beat.
int ProjectController::quantizeClip(const QString& track_id, const QString& clip_id) {
    return quantizeClip(track_id, clip_id, 0.25);
}

// A failure is turned into 0, so a caller can't tell it from a successful call whose count is 0.
// The result passed to report is where the difference shows.
int ProjectController::quantizeClip(const QString& track_id, const QString& clip_id,
                                    double grid_beats) {
    return report(project::quantize_clip(editor(), track_id.toStdString(), clip_id.toStdString(),
                                         grid_beats))
        .valueOr(0);
}

// Clips

QString ProjectController::addEmptyClip(const QString& track_id, double start_beats,
                                        double length_beats) {
    return newIdText(report(
        project::add_empty_clip(editor(), track_id.toStdString(), start_beats, length_beats)));
}

// track_id says where the clip is now and to_track_id where it goes. For a move along the same
// track both carry the same id.
void ProjectController::moveClip(const QString& track_id, const QString& clip_id,
                                 const QString& to_track_id, double start_beats) {
    report(project::move_clip(editor(), track_id.toStdString(), clip_id.toStdString(),
                              to_track_id.toStdString(), start_beats));
}

void ProjectController::resizeClip(const QString& track_id, const QString& clip_id,
                                   double length_beats) {
    report(project::resize_clip(editor(), track_id.toStdString(), clip_id.toStdString(),
                                length_beats));
}

QString ProjectController::splitClip(const QString& track_id, const QString& clip_id,
                                     double at_beats) {
    return newIdText(report(
        project::split_clip(editor(), track_id.toStdString(), clip_id.toStdString(), at_beats)));
}

void ProjectController::removeClip(const QString& track_id, const QString& clip_id) {
    report(project::remove_clip(editor(), track_id.toStdString(), clip_id.toStdString()));
}

// Doesn't go through clipClipboard_, so a clip copied earlier can still be pasted after a
// duplicate.
QString ProjectController::duplicateClip(const QString& track_id, const QString& clip_id) {
    return newIdText(
        report(project::duplicate_clip(editor(), track_id.toStdString(), clip_id.toStdString())));
}

// Spaces at both ends are dropped and inner ones kept: "  Bass line " is sent on as "Bass line". A
// name of spaces alone arrives as an empty string.
void ProjectController::setClipName(const QString& track_id, const QString& clip_id,
                                    const QString& name) {
    report(project::set_clip_name(editor(), track_id.toStdString(), clip_id.toStdString(),
                                  name.trimmed().toStdString()));
}

void ProjectController::setClipWarp(const QString& track_id, const QString& clip_id, bool warp) {
    report(project::set_clip_warp(editor(), track_id.toStdString(), clip_id.toStdString(), warp));
}

void ProjectController::setClipSwing(const QString& track_id, const QString& clip_id,
                                     double swing) {
    report(project::set_clip_swing(editor(), track_id.toStdString(), clip_id.toStdString(), swing));
}

// Clipboard

void ProjectController::copyClip(const QString& track_id, const QString& clip_id) {
    // copy_clip is handed clipClipboard_ to fill. The signal follows only a successful result, so
    // listeners that ask hasClipboard again do so after the clipboard has been written.
    if (report(project::copy_clip(editor(), track_id.toStdString(), clip_id.toStdString(),
                                  clipClipboard_)))
        Q_EMIT clipboardChanged();
}

void ProjectController::cutClip(const QString& track_id, const QString& clip_id) {
    // Cut and copy share the one clipboard, so pasteClip makes no difference between them.
    if (report(project::cut_clip(editor(), track_id.toStdString(), clip_id.toStdString(),
                                 clipClipboard_)))
        Q_EMIT clipboardChanged();
}

bool ProjectController::hasClipboard() const {
    return clipClipboard_.has_value();
}

// The clipboard is passed on as the optional it is, without a test here, so the answer for an
// empty one comes from paste_clip and is reported like other results.
QString ProjectController::pasteClip(const QString& track_id, double start_beats) {
    return newIdText(
        report(project::paste_clip(editor(), track_id.toStdString(), start_beats, clipClipboard_)));
}

// Clip files

bool ProjectController::saveClipToFile(const QString& track_id, const QString& clip_id,
                                       const QString& path) {
    // The check is built from the clip file rule for writing, while pasteClipFromFile uses the one
    // for reading. The two must not be swapped, as the rule depends on what is done with the path.
    const project::PathCheck check = pathCheck(project::clip_file_rule(project::PathUse::Write));
    return report(project::save_clip_to_file(editor(), track_id.toStdString(),
                                             clip_id.toStdString(), path.toStdString(), check))
        .ok();
}

QString ProjectController::pasteClipFromFile(const QString& track_id, const QString& path,
                                             double start_beats) {
    const project::PathCheck check = pathCheck(project::clip_file_rule(project::PathUse::Read));
    return newIdText(report(project::paste_clip_from_file(editor(), track_id.toStdString(),
                                                          path.toStdString(), start_beats, check)));
}

// Pattern starter

void ProjectController::addPattern(const QString& id) {
    report(project::add_pattern(editor(), id.toStdString()));
}

} // namespace vireon::app
