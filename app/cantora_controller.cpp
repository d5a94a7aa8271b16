#include "app/cantora_controller.h"

#include "app/audio_controller.h"
#include "app/project/chord_voicing.h"
#include "app/project/clips.h"
#include "app/project/paths.h"
#include "app/project_controller.h"
#include "engine/audio_buffer.h"
#include "engine/wav_reader.h"
#include "services/analysis/pitch_tracking.h"
#include "services/theory/chord_explanation.h"
#include "services/theory/chords.h"
#include "services/theory/scales.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>

namespace vireon::app {

namespace {

// While listening, shorter blocks only grow the take.
constexpr std::size_t kLiveBlockMin = 220;
constexpr double kLiveWindowSeconds = 0.3;
constexpr int kNoteVelocity = 100;
constexpr double kShortestSungNote = 0.25;
constexpr int kPollMs = 16;

int foldRoot(int value) {
    return ((value % 12) + 12) % 12;
}

QString qtext(const std::string& text) {
    return QString::fromStdString(text);
}

// The item whose id text is exactly `id`, or null.
template <typename Item>
const Item* itemWithText(const std::vector<Item>& items, const QString& id) {
    const std::string text = id.toStdString();
    model::Uuid wanted;
    if (!model::parse_uuid(text, wanted) || model::to_string(wanted) != text) return nullptr;
    for (const Item& item : items)
        if (item.id == wanted) return &item;
    return nullptr;
}

// The clip of that track, both named by their exact id texts, or null.
const model::Clip* clipWithText(const model::Project& project, const QString& track,
                                const QString& clip) {
    const model::Track* owner = itemWithText(project.tracks, track);
    return owner == nullptr ? nullptr : itemWithText(owner->clips, clip);
}

} // namespace

CantoraController::CantoraController(AudioController& audio, InstrumentController& instrument,
                                     ProjectController& project, int sampleRate,
                                     Scheduler& scheduler, QObject* parent)
    : QObject(parent), audio_(audio), instrument_(instrument), project_(project),
      sampleRate_(sampleRate > 0 ? sampleRate : 44100),
      take_(std::make_shared<std::vector<float>>()) {
    pollTimer_ = scheduler.repeating([this] { pollTracking(); });
    connect(&audio_, &AudioController::pitchSamplesReady, this,
            &CantoraController::onPitchSamplesReady);
}

CantoraController::~CantoraController() {
    pollTimer_->stop();
}

void CantoraController::setRecord(bool on) {
    if (on == record_) return;
    record_ = on;
    Q_EMIT recordChanged();
}

// ---- Listening and the take ----

bool CantoraController::startListening() {
    if (listening_) return true;
    std::string error;
    if (!audio_.startPitchListen(&error)) return false;
    // The take is read at the stream's own rate (often 48000 here, not 44100).
    if (audio_.captureSampleRate() > 0) sampleRate_ = audio_.captureSampleRate();
    listening_ = true;
    take_ = std::make_shared<std::vector<float>>();
    ++takeGeneration_;
    rebuildPending_ = false;
    notes_.clear();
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
    } else if (!take_->empty()) {
        startTracking(); // ready for a commit
    }
    return !notes_.isEmpty() || rebuildPending_;
}

void CantoraController::onPitchSamplesReady() {
    const QList<double> samples = audio_.takePitchSamples();
    if (samples.isEmpty()) return;
    std::vector<float> block;
    block.reserve(static_cast<std::size_t>(samples.size()));
    for (const double sample : samples) block.push_back(static_cast<float>(sample));
    processSamples(block);
}

void CantoraController::feedSamples(const QVariantList& mono) {
    std::vector<float> block;
    block.reserve(static_cast<std::size_t>(mono.size()));
    for (const QVariant& sample : mono) block.push_back(static_cast<float>(sample.toDouble()));
    processSamples(block);
}

void CantoraController::appendToTake(const float* samples, std::size_t count) {
    // The worker may still read the take it was given: never change that one.
    if (take_.use_count() > 1) take_ = std::make_shared<std::vector<float>>(*take_);
    take_->insert(take_->end(), samples, samples + count);
    ++takeGeneration_;
}

void CantoraController::processSamples(const std::vector<float>& block) {
    if (block.empty()) return;
    const std::size_t limit = static_cast<std::size_t>(sampleRate_) *
                              static_cast<std::size_t>(std::max(takeLimitSeconds_, 0));
    const std::size_t room = limit > take_->size() ? limit - take_->size() : 0;
    const std::size_t kept = std::min(room, block.size());
    if (kept > 0) appendToTake(block.data(), kept);
    if (kept < block.size() && listening_) {
        stopListening();
        const QString limit = takeLimitSeconds_ % 60 == 0
                                  ? tr("%1 minutes").arg(takeLimitSeconds_ / 60)
                                  : tr("%1 seconds").arg(takeLimitSeconds_);
        project_.setMessage(tr("Listening stopped: a take is at most %1 long.").arg(limit), true);
    }
    if (listening_ && block.size() < kLiveBlockMin) return;

    const auto window = static_cast<std::size_t>(std::lround(sampleRate_ * kLiveWindowSeconds));
    const std::size_t count = std::min(window, take_->size());
    if (count == 0) return;
    const std::vector<services::SungNote> found =
        services::track_sung_notes(take_->data() + (take_->size() - count), count, sampleRate_);
    if (found.empty() || found.back().pitch == livePitch_) return;
    livePitch_ = found.back().pitch;
    Q_EMIT noteChanged();
}

void CantoraController::clearNotes() {
    notes_.clear();
    Q_EMIT notesChanged();
}

// ---- The take to notes ----

bool CantoraController::trackingCurrent() const {
    return tracked_ && tracked_->generation == takeGeneration_;
}

void CantoraController::startTracking() {
    if (trackingCurrent()) return;
    if (submitted_ == takeGeneration_ && worker_.busy()) return;
    submitted_ = takeGeneration_;
    worker_.submit(take_, sampleRate_, takeGeneration_);
    pollTimer_->start(std::chrono::milliseconds(kPollMs));
}

void CantoraController::rebuildNotes() {
    if (take_->empty()) {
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
    notes_.clear();
    const double beatsPerSample = std::max(project_.tempo(), 1.0) / 60.0 / sampleRate_;
    for (const services::SungNote& note : tracked_->notes)
        notes_.append(
            QVariantMap{{"pitch", note.pitch},
                        {"startBeats", note.startSample * beatsPerSample},
                        {"lengthBeats", (note.endSample - note.startSample) * beatsPerSample}});
    Q_EMIT notesChanged();
}

void CantoraController::pollTracking() {
    if (std::optional<SungNoteWorker::Result> result = worker_.take()) {
        if (result->generation == takeGeneration_) tracked_ = std::move(result);
    }
    if (rebuildPending_ && trackingCurrent()) {
        rebuildPending_ = false;
        notesFromTracking();
    }
    if (worker_.busy()) return;
    pollTimer_->stop();
    // The take changed while the worker read an older one.
    if (rebuildPending_) startTracking();
}

void CantoraController::finishTracking() {
    if (!take_->empty()) startTracking();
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
    rebuildNotes();
    if (rebuildPending_) {
        result["message"] = tr("still reading what was sung — try again in a moment");
        return result;
    }
    if (notes_.isEmpty()) {
        result["message"] = tr("nothing was sung yet — press Listen and sing first");
        return result;
    }
    model::Track* target = project_.findTrack(track);
    if (target == nullptr || project_.findClip(*target, clip) == nullptr) {
        result["message"] = tr("that clip is not on that track any more");
        return result;
    }
    const services::Scale* scale =
        scaleId.isEmpty() ? nullptr : services::find_scale(scaleId.toStdString());
    int written = 0;
    const std::string trackId = track.toStdString();
    const std::string clipId = clip.toStdString();
    project_.editor().transaction("Write sung notes", [&] {
        for (const QVariant& entry : notes_) {
            const QVariantMap note = entry.toMap();
            int pitch = note.value("pitch").toInt();
            if (scale != nullptr) pitch = services::snap_to_scale(pitch, *scale, scaleRoot);
            const double length = std::max(note.value("lengthBeats").toDouble(), kShortestSungNote);
            const double start = note.value("startBeats").toDouble();
            if (project_.report(project::add_note(project_.editor(), trackId, clipId, pitch,
                                                  kNoteVelocity, start, length)))
                ++written;
        }
    });
    if (written == 0) {
        result["message"] = tr("none of the sung notes fit into the clip");
        return result;
    }
    result["ok"] = true;
    result["message"] =
        scale != nullptr ? tr("wrote %1 sung notes into the clip, snapped to the key").arg(written)
                         : tr("wrote %1 sung notes into the clip").arg(written);
    return result;
}

// ---- Chords and keys ----

QVariantMap CantoraController::chordFromPitches(const QVariantList& pitches) const {
    std::vector<int> values;
    values.reserve(static_cast<std::size_t>(pitches.size()));
    for (const QVariant& pitch : pitches) values.push_back(pitch.toInt());
    const services::Chord chord = services::chord_from_pitches(values);
    return QVariantMap{{"root", chord.root},
                       {"quality", qtext(chord.quality)},
                       {"name", qtext(services::chord_name(chord.root, chord.quality))}};
}

QVariantMap CantoraController::explainChord(int chordRoot, const QString& chordQuality, int keyRoot,
                                            const QString& scaleId) const {
    const services::Scale* scale = services::find_scale(scaleId.toStdString());
    if (scale == nullptr)
        return QVariantMap{{"ok", false}, {"message", tr("Pick a key and scale first.")}};
    const std::string quality = chordQuality.toStdString();
    const services::Chord chord{foldRoot(chordRoot), quality, services::chord_intervals(quality)};
    const services::ChordExplanation e = services::explain_chord_in_key(keyRoot, *scale, chord);
    return QVariantMap{{"ok", true},
                       {"name", qtext(e.name)},
                       {"notes", qtext(e.notes)},
                       {"degree", qtext(e.degree)},
                       {"function", qtext(e.function)},
                       {"explanation", qtext(e.explanation)}};
}

QVariantList CantoraController::nextChords(int keyRoot, const QString& scaleId, int chordRoot,
                                           const QString& chordQuality) const {
    const services::Scale* scale = services::find_scale(scaleId.toStdString());
    if (scale == nullptr) return {};
    const services::Chord current{foldRoot(chordRoot), chordQuality.toStdString(), {}};
    QVariantList list;
    for (const services::Chord& c : services::suggest_next_chords(keyRoot, *scale, current, 3)) {
        if (list.size() >= 3) break;
        const services::ChordExplanation e = services::explain_chord_in_key(keyRoot, *scale, c);
        list.append(QVariantMap{{"root", c.root},
                                {"quality", qtext(c.quality)},
                                {"name", qtext(services::chord_name(c.root, c.quality))},
                                {"degree", qtext(e.degree)},
                                {"function", qtext(e.function)},
                                {"notes", qtext(e.notes)},
                                {"explanation", qtext(e.explanation)}});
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
        for (const project::ChordNote& note : project::chord_notes(request))
            if (project_.report(project::add_note(project_.editor(), trackId, clipId, note.pitch,
                                                  note.velocity, note.startBeats,
                                                  note.lengthBeats)))
                ++written;
    });

    const QString name = qtext(project::chord_symbol(request));
    if (written == 0) {
        result["message"] = tr("no note of %1 fits into the clip").arg(name);
        return result;
    }
    result["ok"] = true;
    result["message"] = tr("wrote %1 into the clip").arg(name);
    return result;
}

QVariantMap CantoraController::keyOfClip(const QString& track, const QString& clip) {
    QVariantMap result{{"ok", false}, {"message", QString()}};
    const model::Clip* found = clipWithText(project_.document(), track, clip);
    if (found == nullptr) {
        result["message"] = tr("pick a clip first");
        return result;
    }

    std::vector<int> pitches;
    if (!found->audioSource.empty()) {
        const QString source = qtext(found->audioSource);
        // A clip source names a file of the samples folder, never one past it.
        const std::filesystem::path path = project::file_inside_folder(
            project::path_of_text(project_.samplesDirectory().toStdString()),
            project::path_of_text(source.toStdString()));
        engine::AudioData sound;
        if (path.empty() || !engine::load_wav_file(path, sound, nullptr)) {
            result["message"] = tr("could not read the clip's sound (%1)").arg(source);
            return result;
        }
        const auto channels = static_cast<std::size_t>(std::max(sound.channels, 1));
        const auto frames = static_cast<std::size_t>(std::max<std::int64_t>(sound.frames, 0));
        std::vector<float> mono;
        mono.reserve(frames);
        for (std::size_t i = 0; i < frames; ++i) {
            const std::size_t at = i * channels;
            if (at >= sound.samples.size()) break;
            float sample = sound.samples[at];
            if (channels > 1 && at + 1 < sound.samples.size())
                sample = 0.5f * (sample + sound.samples[at + 1]);
            mono.push_back(sample);
        }
        const int rate = sound.sampleRate > 0.0 ? static_cast<int>(sound.sampleRate) : 44100;
        for (const services::SungNote& note :
             services::track_sung_notes(mono.data(), mono.size(), rate))
            pitches.push_back(note.pitch);
    } else {
        for (const model::Note& note : found->notes) pitches.push_back(note.pitch);
    }
    if (pitches.empty()) {
        result["message"] = tr("nothing to read a key from");
        return result;
    }
    const services::KeyEstimate key = services::detect_key(pitches);
    const services::Scale* scale = services::find_scale(key.scaleId);
    result["ok"] = true;
    result["scaleId"] = qtext(key.scaleId);
    result["root"] = key.root;
    result["inScale"] = key.inScale;
    result["total"] = key.total;
    result["name"] = qtext(services::note_name(key.root)) + QLatin1Char(' ') +
                     qtext(scale != nullptr ? scale->name : key.scaleId);
    return result;
}

} // namespace vireon::app
