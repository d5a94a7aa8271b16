// Clips of the timeline and the notes inside MIDI clips: adding, moving,
// resizing, splitting, copying and removing clips, the clip clipboard, clip
// files, the note editor's operations and the pattern starter.
#include "app/project_controller.h"

#include "model/clip_commands.h"
#include "model/clip_file.h"
#include "model/tempo_map.h"
#include "model/track_commands.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vireon::app {

namespace {

constexpr double kMinClipLength = 1.0;
constexpr double kMinResizedLength = 0.25;
constexpr double kMinSplitPart = 0.25;
constexpr double kPatternLength = 16.0;
const QString kClipExtension = QStringLiteral(".virclip");

// A clip file is written only over a readable clip file.
PathRule clipWriteRule() {
    return {PathUse::Write, {kClipExtension}, [](const std::filesystem::path& file) {
                model::Clip clip;
                return model::load_clip_file(file, clip, nullptr, nullptr);
            }};
}

// Rounded to 1/1000 beat, halves away from zero; no value for a number that
// is not finite or that rounding would carry out of the finite range.
std::optional<double> thousandths(double beats) {
    const double rounded = std::round(beats * 1000.0) / 1000.0;
    if (!std::isfinite(beats) || !std::isfinite(rounded)) return std::nullopt;
    return rounded;
}

std::optional<double> positionAtLeast(double beats, double minimum) {
    const std::optional<double> rounded = thousandths(beats);
    if (!rounded) return std::nullopt;
    return std::max(*rounded, minimum);
}

const model::Clip* clipIn(const model::Track& track, const QString& id) {
    model::Uuid uuid;
    if (!model::parse_uuid(id.toStdString(), uuid)) return nullptr;
    for (const model::Clip& clip : track.clips)
        if (clip.id == uuid) return &clip;
    return nullptr;
}

const model::Note* noteIn(const model::Clip& clip, const QString& id) {
    model::Uuid uuid;
    if (!model::parse_uuid(id.toStdString(), uuid)) return nullptr;
    for (const model::Note& note : clip.notes)
        if (note.id == uuid) return &note;
    return nullptr;
}

bool isAudioClip(const model::Clip& clip) {
    return !clip.audioSource.empty();
}

QString text(const model::Uuid& id) {
    return QString::fromStdString(model::to_string(id));
}

// New ids for a copy of a clip and for all its notes.
void renew(model::Clip& clip) {
    clip.id = model::generate_uuid();
    for (model::Note& note : clip.notes) note.id = model::generate_uuid();
}

bool containsLetterCase(const std::string& text, const char* word) {
    return QString::fromStdString(text).contains(QLatin1String(word), Qt::CaseInsensitive);
}

enum class PatternStyle { Drums, Bass, Lead };

std::vector<model::Note> patternNotes(PatternStyle style) {
    std::vector<model::Note> notes;
    auto add = [&](int pitch, int velocity, double start, double length) {
        model::Note note;
        note.id = model::generate_uuid();
        note.pitch = pitch;
        note.velocity = velocity;
        note.startBeats = start;
        note.lengthBeats = length;
        notes.push_back(std::move(note));
    };
    if (style == PatternStyle::Drums) {
        constexpr int kKick = 36, kSnare = 38, kHat = 42, kOpenHat = 46;
        for (int bar = 0; bar < 4; ++bar) {
            const double o = 4.0 * bar;
            add(kKick, 115, o, 0.25);
            add(kKick, 100, o + 2.0, 0.25);
            add(kKick, 90, o + 2.5, 0.25);
            add(kSnare, 110, o + 1.0, 0.25);
            add(kSnare, 110, o + 3.0, 0.25);
            for (int s = 0; s < 8; ++s)
                add(bar == 3 && s == 7 ? kOpenHat : kHat, s % 2 == 0 ? 95 : 70, o + s * 0.5, 0.25);
        }
        return notes;
    }
    constexpr std::array<int, 8> kSteps = {0, 3, 7, 10, 12, 10, 7, 3};
    const int base = style == PatternStyle::Bass ? 36 : 60;
    for (int i = 0; i < 32; ++i)
        add(base + kSteps[static_cast<std::size_t>(i % 8)], i % 4 == 0 ? 115 : 90, i * 0.5, 0.45);
    return notes;
}

} // namespace

// Notes

QStringList ProjectController::clipNotes(const QString& track_id, const QString& clip_id) const {
    const model::Track* track = findTrack(track_id);
    const model::Clip* clip = track == nullptr ? nullptr : clipIn(*track, clip_id);
    if (clip == nullptr) return {};
    QStringList out;
    for (const model::Note& note : clip->notes) {
        out << text(note.id) << QString::number(note.pitch) << QString::number(note.velocity)
            << QString::number(note.startBeats, 'g', 6)
            << QString::number(note.lengthBeats, 'g', 6);
    }
    return out;
}

double ProjectController::noteProbability(const QString& track_id, const QString& clip_id,
                                          const QString& note_id) const {
    const model::Track* track = findTrack(track_id);
    const model::Clip* clip = track == nullptr ? nullptr : clipIn(*track, clip_id);
    const model::Note* note = clip == nullptr ? nullptr : noteIn(*clip, note_id);
    return note == nullptr ? 1.0 : note->probability;
}

QString ProjectController::addNote(const QString& track_id, const QString& clip_id, int pitch,
                                   int velocity, double start_beats, double length_beats) {
    model::Uuid trackId, clipId;
    model::Track* track = findTrack(track_id, &trackId);
    if (track == nullptr || findClip(*track, clip_id, &clipId) == nullptr) return QString();
    if (pitch < 0 || pitch > 127 || !std::isfinite(start_beats) || !std::isfinite(length_beats) ||
        !(length_beats > 0.0))
        return QString();
    model::Note note;
    note.id = model::generate_uuid();
    note.pitch = pitch;
    note.velocity = std::clamp(velocity, 1, 127);
    note.startBeats = std::max(start_beats, 0.0);
    note.lengthBeats = length_beats;
    const model::Uuid noteId = note.id;
    execute(std::make_unique<model::AddNoteCommand>(trackId, clipId, std::move(note)));
    return text(noteId);
}

void ProjectController::removeNote(const QString& track_id, const QString& clip_id,
                                   const QString& note_id) {
    model::Uuid trackId, clipId;
    model::Track* track = findTrack(track_id, &trackId);
    const model::Clip* clip = track == nullptr ? nullptr : findClip(*track, clip_id, &clipId);
    const model::Note* note = clip == nullptr ? nullptr : noteIn(*clip, note_id);
    if (note == nullptr) return;
    execute(std::make_unique<model::RemoveNoteCommand>(trackId, clipId, note->id));
}

void ProjectController::editNote(const QString& track_id, const QString& clip_id,
                                 const QString& note_id, int pitch, int velocity,
                                 double start_beats, double length_beats, double probability) {
    model::Uuid trackId, clipId;
    model::Track* track = findTrack(track_id, &trackId);
    const model::Clip* clip = track == nullptr ? nullptr : findClip(*track, clip_id, &clipId);
    const model::Note* note = clip == nullptr ? nullptr : noteIn(*clip, note_id);
    if (note == nullptr || pitch < 0 || pitch > 127 || !std::isfinite(start_beats) ||
        !std::isfinite(length_beats) || !(length_beats > 0.0) || !std::isfinite(probability))
        return;
    model::Note edited;
    edited.id = note->id;
    edited.pitch = pitch;
    edited.velocity = std::clamp(velocity, 1, 127);
    edited.startBeats = std::max(start_beats, 0.0);
    edited.lengthBeats = length_beats;
    edited.probability = std::clamp(probability, 0.0, 1.0);
    execute(std::make_unique<model::UpdateNoteCommand>(trackId, clipId, edited.id, edited));
}

void ProjectController::editNote(const QString& track_id, const QString& clip_id,
                                 const QString& note_id, int pitch, int velocity,
                                 double start_beats, double length_beats) {
    editNote(track_id, clip_id, note_id, pitch, velocity, start_beats, length_beats, 1.0);
}

int ProjectController::quantizeClip(const QString& track_id, const QString& clip_id) {
    return quantizeClip(track_id, clip_id, 0.25);
}

int ProjectController::quantizeClip(const QString& track_id, const QString& clip_id,
                                    double grid_beats) {
    model::Uuid trackId, clipId;
    model::Track* track = findTrack(track_id, &trackId);
    const model::Clip* clip = track == nullptr ? nullptr : findClip(*track, clip_id, &clipId);
    if (clip == nullptr || !std::isfinite(grid_beats) || !(grid_beats >= 1.0 / 64.0)) return 0;
    std::vector<model::Note> moved;
    for (const model::Note& note : clip->notes) {
        double q = std::round(note.startBeats / grid_beats) * grid_beats;
        const double hi = std::max(clip->lengthBeats - note.lengthBeats, 0.0);
        if (q > hi)
            q = hi;
        else if (q < 0.0)
            q = 0.0;
        if (std::fabs(q - note.startBeats) < 1e-9) continue;
        model::Note snapped = note;
        snapped.extras = model::JsonValue();
        snapped.startBeats = q;
        moved.push_back(std::move(snapped));
    }
    if (moved.empty()) return 0;
    transaction("Quantize clip", [&] {
        for (model::Note& note : moved) {
            const model::Uuid noteId = note.id;
            execute(std::make_unique<model::UpdateNoteCommand>(trackId, clipId, noteId,
                                                               std::move(note)));
        }
    });
    return static_cast<int>(moved.size());
}

// Clips

QString ProjectController::addEmptyClip(const QString& track_id, double start_beats,
                                        double length_beats) {
    model::Uuid trackId;
    if (findTrack(track_id, &trackId) == nullptr) return QString();
    const std::optional<double> start = positionAtLeast(start_beats, 0.0);
    const std::optional<double> length = positionAtLeast(length_beats, kMinClipLength);
    if (!start || !length) return QString();
    model::Clip clip;
    clip.id = model::generate_uuid();
    clip.name = "Clip";
    clip.startBeats = *start;
    clip.lengthBeats = *length;
    const model::Uuid clipId = clip.id;
    execute(std::make_unique<model::AddClipCommand>(trackId, std::move(clip)));
    return text(clipId);
}

void ProjectController::moveClip(const QString& track_id, const QString& clip_id,
                                 const QString& to_track_id, double start_beats) {
    model::Uuid sourceId, targetId, clipId;
    model::Track* source = findTrack(track_id, &sourceId);
    const model::Track* target = to_track_id.isEmpty() ? source : findTrack(to_track_id, &targetId);
    if (to_track_id.isEmpty()) targetId = sourceId;
    const model::Clip* clip = source == nullptr ? nullptr : findClip(*source, clip_id, &clipId);
    const std::optional<double> start = positionAtLeast(start_beats, 0.0);
    if (clip == nullptr || target == nullptr || !start) return;
    if (targetId == sourceId) {
        if (*start == clip->startBeats) return;
        execute(std::make_unique<model::UpdateClipCommand>(sourceId, clipId, *start,
                                                           clip->lengthBeats));
        return;
    }
    model::Clip moved = *clip;
    moved.startBeats = *start;
    transaction("Move clip", [&] {
        execute(std::make_unique<model::RemoveClipCommand>(sourceId, clipId));
        execute(std::make_unique<model::AddClipCommand>(targetId, std::move(moved)));
    });
}

void ProjectController::resizeClip(const QString& track_id, const QString& clip_id,
                                   double length_beats) {
    model::Uuid trackId, clipId;
    model::Track* track = findTrack(track_id, &trackId);
    const model::Clip* clip = track == nullptr ? nullptr : findClip(*track, clip_id, &clipId);
    const std::optional<double> length = positionAtLeast(length_beats, kMinResizedLength);
    if (clip == nullptr || !length || *length == clip->lengthBeats) return;
    execute(std::make_unique<model::UpdateClipCommand>(trackId, clipId, clip->startBeats, *length));
}

QString ProjectController::splitClip(const QString& track_id, const QString& clip_id,
                                     double at_beats) {
    model::Uuid trackId, clipId;
    model::Track* track = findTrack(track_id, &trackId);
    const model::Clip* clip = track == nullptr ? nullptr : findClip(*track, clip_id, &clipId);
    if (clip == nullptr) return QString();
    const std::optional<double> cut = thousandths(at_beats - clip->startBeats);
    if (!cut || *cut < kMinSplitPart || *cut > clip->lengthBeats - kMinSplitPart) return QString();

    model::Clip left = *clip;
    model::Clip right = *clip;
    left.lengthBeats = *cut;
    left.notes.clear();
    left.controls.clear();
    right.id = model::generate_uuid();
    right.startBeats = clip->startBeats + *cut;
    right.lengthBeats = clip->lengthBeats - *cut;
    right.notes.clear();
    right.controls.clear();
    // Notes and controller events that start before the cut stay left; the
    // others move right, their positions measured from the cut.
    for (const model::Note& note : clip->notes) {
        if (note.startBeats < *cut) {
            model::Note kept = note;
            kept.lengthBeats = std::min(kept.lengthBeats, *cut - kept.startBeats);
            left.notes.push_back(std::move(kept));
        } else {
            model::Note shifted = note;
            shifted.startBeats -= *cut;
            right.notes.push_back(std::move(shifted));
        }
    }
    for (const model::ControlEvent& event : clip->controls) {
        if (event.beat < *cut) {
            left.controls.push_back(event);
        } else {
            model::ControlEvent shifted = event;
            shifted.beat -= *cut;
            right.controls.push_back(std::move(shifted));
        }
    }
    if (isAudioClip(*clip)) {
        const model::TempoMap tempo(project_.tempoEvents, project_.timeSignatureEvents);
        right.audioOffsetSeconds = clip->audioOffsetSeconds +
                                   model::seconds_at_beats(tempo, right.startBeats) -
                                   model::seconds_at_beats(tempo, clip->startBeats);
    }
    const model::Uuid rightId = right.id;
    transaction("Split clip", [&] {
        execute(std::make_unique<model::RemoveClipCommand>(trackId, clipId));
        execute(std::make_unique<model::AddClipCommand>(trackId, std::move(left)));
        execute(std::make_unique<model::AddClipCommand>(trackId, std::move(right)));
    });
    return text(rightId);
}

void ProjectController::removeClip(const QString& track_id, const QString& clip_id) {
    model::Uuid trackId, clipId;
    model::Track* track = findTrack(track_id, &trackId);
    if (track == nullptr || findClip(*track, clip_id, &clipId) == nullptr) return;
    execute(std::make_unique<model::RemoveClipCommand>(trackId, clipId));
}

QString ProjectController::duplicateClip(const QString& track_id, const QString& clip_id) {
    model::Uuid trackId;
    model::Track* track = findTrack(track_id, &trackId);
    const model::Clip* clip = track == nullptr ? nullptr : findClip(*track, clip_id);
    if (clip == nullptr) return QString();
    model::Clip copy = *clip;
    renew(copy);
    copy.startBeats = clip->startBeats + clip->lengthBeats;
    const model::Uuid copyId = copy.id;
    execute(std::make_unique<model::AddClipCommand>(trackId, std::move(copy)));
    return text(copyId);
}

void ProjectController::setClipName(const QString& track_id, const QString& clip_id,
                                    const QString& name) {
    model::Uuid trackId, clipId;
    model::Track* track = findTrack(track_id, &trackId);
    const model::Clip* clip = track == nullptr ? nullptr : findClip(*track, clip_id, &clipId);
    const std::string trimmed = name.trimmed().toStdString();
    if (clip == nullptr || trimmed == clip->name) return;
    execute(std::make_unique<model::SetClipNameCommand>(trackId, clipId, trimmed));
}

void ProjectController::setClipWarp(const QString& track_id, const QString& clip_id, bool warp) {
    model::Uuid trackId, clipId;
    model::Track* track = findTrack(track_id, &trackId);
    const model::Clip* clip = track == nullptr ? nullptr : findClip(*track, clip_id, &clipId);
    if (clip == nullptr || !isAudioClip(*clip) || clip->warp == warp) return;
    execute(std::make_unique<model::SetClipWarpCommand>(trackId, clipId, warp));
}

void ProjectController::setClipSwing(const QString& track_id, const QString& clip_id,
                                     double swing) {
    model::Uuid trackId, clipId;
    model::Track* track = findTrack(track_id, &trackId);
    const model::Clip* clip = track == nullptr ? nullptr : findClip(*track, clip_id, &clipId);
    if (clip == nullptr || isAudioClip(*clip) || !std::isfinite(swing)) return;
    const double clamped = std::clamp(swing, 0.0, 1.0);
    if (clamped == clip->swing) return;
    execute(std::make_unique<model::SetClipSwingCommand>(trackId, clipId, clamped));
}

// Clipboard

void ProjectController::copyClip(const QString& track_id, const QString& clip_id) {
    model::Track* track = findTrack(track_id);
    const model::Clip* clip = track == nullptr ? nullptr : findClip(*track, clip_id);
    if (clip == nullptr) return;
    clipClipboard_ = *clip;
    Q_EMIT clipboardChanged();
}

void ProjectController::cutClip(const QString& track_id, const QString& clip_id) {
    model::Uuid trackId, clipId;
    model::Track* track = findTrack(track_id, &trackId);
    const model::Clip* clip = track == nullptr ? nullptr : findClip(*track, clip_id, &clipId);
    if (clip == nullptr) return;
    clipClipboard_ = *clip;
    execute(std::make_unique<model::RemoveClipCommand>(trackId, clipId));
    Q_EMIT clipboardChanged();
}

bool ProjectController::hasClipboard() const {
    return clipClipboard_.has_value();
}

QString ProjectController::pasteClip(const QString& track_id, double start_beats) {
    model::Uuid trackId;
    if (!clipClipboard_ || findTrack(track_id, &trackId) == nullptr) return QString();
    const std::optional<double> start = positionAtLeast(start_beats, 0.0);
    if (!start) return QString();
    model::Clip copy = *clipClipboard_;
    renew(copy);
    copy.startBeats = *start;
    const model::Uuid copyId = copy.id;
    execute(std::make_unique<model::AddClipCommand>(trackId, std::move(copy)));
    return text(copyId);
}

// Clip files

bool ProjectController::saveClipToFile(const QString& track_id, const QString& clip_id,
                                       const QString& path) {
    model::Track* track = findTrack(track_id);
    if (track == nullptr) {
        setMessage(tr("Clip not saved: no track with that id."), true);
        return false;
    }
    const model::Clip* clip = findClip(*track, clip_id);
    if (clip == nullptr) {
        setMessage(tr("Clip not saved: no clip with that id on the track."), true);
        return false;
    }
    if (const QString refusal = checkPath(path, clipWriteRule()); !refusal.isEmpty()) {
        setMessage(refusal, true);
        return false;
    }
    std::string error;
    if (!model::save_clip_file(path.toStdString(), *clip, &error)) {
        setMessage(QString::fromStdString(error), true);
        return false;
    }
    setMessage(tr("Saved clip \"%1\" to %2.").arg(QString::fromStdString(clip->name), path), false);
    return true;
}

QString ProjectController::pasteClipFromFile(const QString& track_id, const QString& path,
                                             double start_beats) {
    model::Uuid trackId;
    if (findTrack(track_id, &trackId) == nullptr) return QString();
    const std::optional<double> start = positionAtLeast(start_beats, 0.0);
    if (!start) return QString();
    if (const QString refusal = checkPath(path, {PathUse::Read, {kClipExtension}, {}});
        !refusal.isEmpty()) {
        setMessage(refusal, true);
        return QString();
    }
    model::Clip clip;
    std::string error;
    if (!model::load_clip_file(path.toStdString(), clip, &error, nullptr)) {
        setMessage(QString::fromStdString(error), true);
        return QString();
    }
    renew(clip);
    clip.startBeats = *start;
    const model::Uuid clipId = clip.id;
    execute(std::make_unique<model::AddClipCommand>(trackId, std::move(clip)));
    setMessage(tr("Pasted clip from %1.").arg(path), false);
    return text(clipId);
}

// Pattern starter

void ProjectController::addPattern(const QString& id) {
    model::Uuid trackId;
    const model::Track* track = findTrack(id, &trackId);
    if (track == nullptr || track->kind == "audio") return;
    const PatternStyle style =
        containsLetterCase(track->name, "drum") || track->instrumentPatch == "Modular Drums"
            ? PatternStyle::Drums
        : containsLetterCase(track->name, "bass") ? PatternStyle::Bass
                                                  : PatternStyle::Lead;
    model::Clip clip;
    clip.id = model::generate_uuid();
    clip.name = "Pattern";
    clip.lengthBeats = kPatternLength;
    for (const model::Clip& other : track->clips)
        clip.startBeats = std::max(clip.startBeats, other.startBeats + other.lengthBeats);
    clip.notes = patternNotes(style);
    const bool setInstrument = track->instrumentPatch.empty();
    const char* instrument = style == PatternStyle::Drums  ? "Modular Drums"
                             : style == PatternStyle::Bass ? "Modular Bass"
                                                           : "Modular Lead";
    transaction("Add pattern", [&] {
        execute(std::make_unique<model::AddClipCommand>(trackId, std::move(clip)));
        if (setInstrument)
            execute(std::make_unique<model::SetTrackInstrumentCommand>(trackId, instrument));
    });
    setMessage(style == PatternStyle::Drums
                   ? tr("Added a 4-bar drum beat. Press Render to hear it.")
                   : tr("Added a 4-bar pattern. Press Render to hear it."),
               false);
}

} // namespace vireon::app
