/*
 * Turns singing into notes for a MIDI clip and answers chord and key questions for QML. Microphone
 * blocks arrive by signal from the audio controller, grow the take and update the live pitch; a
 * worker reads the take into notes, which are converted to beats and written to a clip on commit.
 * The take's generation number ties these steps together: a reading counts only while its number
 * matches the take's. A timer fetches the worker's results, so notes may follow some time after
 * listening stops. The chord methods leave the take alone and work from their arguments and the
 * project.
 */
#include "app/cantora_controller.h"

#include "app/audio_controller.h"
#include "app/project/chord_voicing.h"
#include "app/project/clips.h"
#include "app/project_controller.h"
#include "app/qt_texts.h"
#include "services/theory/chord_explanation.h"
#include "services/theory/chords.h"
#include "services/theory/scales.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

namespace vireon::app {

namespace {

// Milliseconds between two looks at the worker; the timer runs from a submission until a look
// finds the worker idle.
constexpr int kPollMs = 16;

// The remainder keeps the sign of a negative value, so -1 % 12 is -1; adding 12 and folding again
// gives 11, while 14 gives 2.
int foldRoot(int value) {
    return ((value % 12) + 12) % 12;
}

} // namespace

CantoraController::CantoraController(AudioController& audio, InstrumentController& instrument,
                                     ProjectController& project, int sampleRate,
                                     Scheduler& scheduler, QObject* parent)
    : QObject(parent), audio_(audio), instrument_(instrument), project_(project) {
    // This rate holds for samples fed in before any listening; startListening replaces it with the
    // stream's own.
    take_.setSampleRate(sampleRate);
    pollTimer_ = scheduler.repeating([this] { pollTracking(); });
    connect(&audio_, &AudioController::pitchSamplesReady, this,
            &CantoraController::onPitchSamplesReady);
}

CantoraController::~CantoraController() {
    // The timer's callback holds this object, so it is stopped while the worker and the take still
    // exist.
    pollTimer_->stop();
}

// Neither starts nor stops a take: stopListening looks at the flag, so it can be switched until
// the singing ends.
void CantoraController::setRecord(bool on) {
    if (on == record_) return;
    record_ = on;
    Q_EMIT recordChanged();
}

// ---- Listening and the take ----

bool CantoraController::startListening() {
    if (listening_) return true;
    std::string error;
    // A refusal, for instance while a recording holds the microphone, returns before anything is
    // reset, so the last take and its notes survive.
    if (!audio_.startPitchListen(&error)) return false;
    // The take is read at the stream's own rate (often 48000 here, not 44100).
    take_.restart(audio_.captureSampleRate());
    listening_ = true;
    // A rebuild still waiting belongs to the previous take; left set, it could make pollTracking
    // submit the new one while it is still being sung.
    rebuildPending_ = false;
    notes_.clear();
    // -1 means nothing heard yet, so the first real pitch differs from it and is announced.
    livePitch_ = -1;
    Q_EMIT listeningChanged();
    Q_EMIT noteChanged();
    Q_EMIT notesChanged();
    return true;
}

bool CantoraController::stopListening() {
    if (!listening_) return false;
    // Cleared first: stopping drains the microphone once more, and the
    // samples that brings must not stop listening again.
    listening_ = false;
    audio_.stopPitchListen();
    Q_EMIT listeningChanged();
    if (record_) {
        rebuildNotes();
    } else if (!take_.empty()) {
        startTracking(); // ready for a commit
    }
    // With record on, the worker has usually not answered yet, so a pending rebuild also counts as
    // true; the take may still turn out to hold no notes.
    return !notes_.empty() || rebuildPending_;
}

void CantoraController::onPitchSamplesReady() {
    const QList<double> samples = audio_.takePitchSamples();
    if (samples.isEmpty()) return;
    std::vector<float> block;
    block.reserve(static_cast<std::size_t>(samples.size()));
    for (const double sample : samples) block.push_back(static_cast<float>(sample));
    processSamples(block);
}

// Brings samples in past the microphone, whether listening or not. Without listening, a full take
// neither stops anything nor shows a message.
void CantoraController::feedSamples(const QVariantList& mono) {
    std::vector<float> block;
    block.reserve(static_cast<std::size_t>(mono.size()));
    for (const QVariant& sample : mono) block.push_back(static_cast<float>(sample.toDouble()));
    processSamples(block);
}

void CantoraController::processSamples(const std::vector<float>& block) {
    if (block.empty()) return;
    // A false from append means the take has reached its limit. Stopping drains the microphone and
    // can re-enter this method, but listening_ is false by then, so the inner call skips this
    // branch and the message appears once.
    if (!take_.append(block, takeLimitSeconds_) && listening_) {
        stopListening();
        project_.setMessage(qtText(project::take_limit_sentence(takeLimitSeconds_)), true);
    }
    const std::optional<int> pitch = take_.pitchAtEnd(block.size(), listening_);
    // No answer leaves the last pitch standing, and a repeated one is not announced, so a held
    // note signals once and not per block.
    if (!pitch || *pitch == livePitch_) return;
    livePitch_ = *pitch;
    Q_EMIT noteChanged();
}

QVariantList CantoraController::notes() const {
    QVariantList list;
    for (const project::BeatNote& note : notes_)
        list.append(QVariantMap{{"pitch", note.pitch},
                                {"startBeats", note.startBeats},
                                {"lengthBeats", note.lengthBeats}});
    return list;
}

// Empties the list only: the take and its reading stay, so a later commitToClip builds the notes
// again from them.
void CantoraController::clearNotes() {
    notes_.clear();
    Q_EMIT notesChanged();
}

// ---- The take to notes ----

bool CantoraController::trackingCurrent() const {
    return tracked_ && tracked_->generation == take_.generation();
}

void CantoraController::startTracking() {
    if (trackingCurrent()) return;
    // This very take is already being read. A stop followed quickly by a commit thus shares one
    // reading.
    if (submitted_ == take_.generation() && worker_.busy()) return;
    submitted_ = take_.generation();
    // The generation travels with the samples and comes back in the result, which lets
    // pollTracking tell an outdated reading from a current one.
    worker_.submit(take_.samples(), take_.sampleRate(), take_.generation());
    pollTimer_->start(std::chrono::milliseconds(kPollMs));
}

// Ends in one of three ways: an empty take clears the notes, a current reading is converted at
// once, and otherwise the old notes stay until pollTracking brings the new ones. Callers recognise
// the last case by rebuildPending_.
void CantoraController::rebuildNotes() {
    if (take_.empty()) {
        rebuildPending_ = false;
        notes_.clear();
        Q_EMIT notesChanged();
        return;
    }
    if (trackingCurrent()) {
        rebuildPending_ = false;
        notesFromTracking();
        return;
    }
    rebuildPending_ = true;
    startTracking();
}

void CantoraController::notesFromTracking() {
    // Needs a current tracked_, which both callers check first. The tempo is applied here and not
    // in the worker, so rebuilding the same take after a tempo change needs no second reading.
    notes_ = project::sung_notes_in_beats(tracked_->notes, project_.tempo(), take_.sampleRate());
    Q_EMIT notesChanged();
}

void CantoraController::pollTracking() {
    if (std::optional<SungNoteWorker::Result> result = worker_.take()) {
        // If generation 5 was submitted and the take has since moved on to 6, the result is
        // dropped and tracked_ keeps what it had.
        if (result->generation == take_.generation()) tracked_ = std::move(result);
    }
    if (rebuildPending_ && trackingCurrent()) {
        rebuildPending_ = false;
        notesFromTracking();
    }
    if (worker_.busy()) return;
    // Stopped before the possible resubmission below, because startTracking starts the timer
    // again; the other way round nothing would fetch the new result.
    pollTimer_->stop();
    // The take changed while the worker read an older one.
    if (rebuildPending_) startTracking();
}

// Blocks until the worker is done. The first round may bring the reading of an older take, after
// which pollTracking submits the current one if a rebuild is pending; the second round waits for
// that.
void CantoraController::finishTracking() {
    if (!take_.empty()) startTracking();
    for (int round = 0; round < 2; ++round) {
        worker_.waitIdle();
        pollTracking();
    }
}

QVariantMap CantoraController::commitToClip(const QString& track, const QString& clip,
                                            const QString& scaleId, int scaleRoot) {
    QVariantMap result{{"ok", false}, {"message", QString()}};
    if (track.isEmpty() || clip.isEmpty()) {
        result["message"] = tr("pick a MIDI clip to record the notes into first");
        return result;
    }
    // Runs even when notes are already there, so that they match the take and tempo of this
    // moment. If the worker is still reading, nothing is written; pollTracking fills the notes
    // later and a repeated call can go through.
    rebuildNotes();
    if (rebuildPending_) {
        result["message"] = tr("still reading what was sung — try again in a moment");
        return result;
    }
    if (notes_.empty()) {
        result["message"] = tr("nothing was sung yet — press Listen and sing first");
        return result;
    }
    model::Track* target = project_.findTrack(track);
    if (target == nullptr || project_.findClip(*target, clip) == nullptr) {
        result["message"] = tr("that clip is not on that track any more");
        return result;
    }
    int written = 0;
    const std::string trackId = track.toStdString();
    const std::string clipId = clip.toStdString();
    const std::string scale = scaleId.toStdString();
    project_.editor().transaction("Write sung notes", [&] {
        // A refused note is reported and left out while the others still go in: with 2 of 3
        // accepted the commit succeeds and its message is given 2.
        for (const project::BeatNote& note : project::sung_notes_to_write(notes_, scale, scaleRoot))
            if (project_.report(project::add_note(project_.editor(), trackId, clipId, note.pitch,
                                                  project::kSungNoteVelocity, note.startBeats,
                                                  note.lengthBeats)))
                ++written;
    });
    if (written == 0) {
        result["message"] = tr("none of the sung notes fit into the clip");
        return result;
    }
    result["ok"] = true;
    result["message"] = qtText(project::sung_notes_written_sentence(written, scale));
    return result;
}

// ---- Chords and keys ----

QVariantMap CantoraController::chordFromPitches(const QVariantList& pitches) const {
    std::vector<int> values;
    values.reserve(static_cast<std::size_t>(pitches.size()));
    // An entry that does not convert to a number becomes pitch 0; it is not skipped.
    for (const QVariant& pitch : pitches) values.push_back(pitch.toInt());
    const services::Chord chord = services::chord_from_pitches(values);
    return QVariantMap{{"root", chord.root},
                       {"quality", qtText(chord.quality)},
                       {"name", qtText(services::chord_name(chord.root, chord.quality))}};
}

QVariantMap CantoraController::explainChord(int chordRoot, const QString& chordQuality, int keyRoot,
                                            const QString& scaleId) const {
    const services::Scale* scale = services::find_scale(scaleId.toStdString());
    if (scale == nullptr)
        return QVariantMap{{"ok", false}, {"message", tr("Pick a key and scale first.")}};
    const std::string quality = chordQuality.toStdString();
    // The caller names only root and quality, so the intervals are looked up here. The root may be
    // a full pitch: 60 folds to 0.
    const services::Chord chord{foldRoot(chordRoot), quality, services::chord_intervals(quality)};
    const services::ChordExplanation e = services::explain_chord_in_key(keyRoot, *scale, chord);
    return QVariantMap{{"ok", true},
                       {"name", qtText(e.name)},
                       {"notes", qtText(e.notes)},
                       {"degree", qtText(e.degree)},
                       {"function", qtText(e.function)},
                       {"explanation", qtText(e.explanation)}};
}

QVariantList CantoraController::nextChords(int keyRoot, const QString& scaleId, int chordRoot,
                                           const QString& chordQuality) const {
    const services::Scale* scale = services::find_scale(scaleId.toStdString());
    // An unknown scale gives an empty list here, without the message explainChord returns.
    if (scale == nullptr) return {};
    const services::Chord current{foldRoot(chordRoot), chordQuality.toStdString(), {}};
    QVariantList list;
    for (const services::Chord& c : services::suggest_next_chords(keyRoot, *scale, current, 3)) {
        // Holds the list to three entries however many suggestions come back.
        if (list.size() >= 3) break;
        const services::ChordExplanation e = services::explain_chord_in_key(keyRoot, *scale, c);
        list.append(QVariantMap{{"root", c.root},
                                {"quality", qtText(c.quality)},
                                {"name", qtText(services::chord_name(c.root, c.quality))},
                                {"degree", qtText(e.degree)},
                                {"function", qtText(e.function)},
                                {"notes", qtText(e.notes)},
                                {"explanation", qtText(e.explanation)}});
    }
    return list;
}

QVariantMap CantoraController::addChordToClip(const QString& track, const QString& clip,
                                              int chordRoot, const QString& chordQuality,
                                              double startBeats, double lengthBeats, int octaveBase,
                                              const QString& voicing, int inversion,
                                              bool humanize) {
    QVariantMap result{{"ok", false}, {"message", QString()}};
    if (track.isEmpty() || clip.isEmpty()) {
        result["message"] = tr("pick a MIDI clip to write the chord into first");
        return result;
    }
    model::Track* target = project_.findTrack(track);
    if (target == nullptr || project_.findClip(*target, clip) == nullptr) {
        result["message"] = tr("that clip is not on that track any more");
        return result;
    }
    project::ChordRequest request;
    request.root = chordRoot;
    request.quality = chordQuality.toStdString();
    request.startBeats = startBeats;
    request.lengthBeats = lengthBeats;
    request.octaveBase = octaveBase;
    request.voicing = voicing.toStdString();
    request.inversion = inversion;
    request.humanize = humanize;
    int written = 0;
    const std::string trackId = track.toStdString();
    const std::string clipId = clip.toStdString();
    project_.editor().transaction("Write chord", [&] {
        // Notes are accepted one by one, so a chord may go in partly; only when none is accepted
        // does the call fail.
        for (const project::ChordNote& note : project::chord_notes(request))
            if (project_.report(project::add_note(project_.editor(), trackId, clipId, note.pitch,
                                                  note.velocity, note.startBeats,
                                                  note.lengthBeats)))
                ++written;
    });

    // The symbol comes from the same request as the notes, so the message names the chord that was
    // asked for, even if some of its notes were refused.
    const QString name = qtText(project::chord_symbol(request));
    if (written == 0) {
        result["message"] = tr("no note of %1 fits into the clip").arg(name);
        return result;
    }
    result["ok"] = true;
    result["message"] = tr("wrote %1 into the clip").arg(name);
    return result;
}

QVariantMap CantoraController::keyOfClip(const QString& track, const QString& clip) {
    const project::Result<project::ClipKey> key =
        project::clip_key(project_.document(), track.toStdString(), clip.toStdString(),
                          project_.samplesDirectory().toStdString());
    // A failure carries only ok and message; the key's fields exist only in a successful map, so
    // ok has to be checked first.
    if (!key) return QVariantMap{{"ok", false}, {"message", qtText(key.message())}};
    return QVariantMap{{"ok", true},
                       {"message", QString()},
                       {"scaleId", qtText(key.value().scaleId)},
                       {"root", key.value().root},
                       {"inScale", key.value().inScale},
                       {"total", key.value().total},
                       {"name", qtText(key.value().name)}};
}

} // namespace vireon::app
