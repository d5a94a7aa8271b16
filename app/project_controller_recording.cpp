// Recording into clips: notes and wheel moves from the live instrument, or
// the microphone written to the samples folder as it arrives.
#include "app/project_controller.h"

#include "app/audio_controller.h"
#include "app/project_sounds.h"
#include "app/transport_controller.h"
#include "core/logger.h"
#include "model/clip_commands.h"
#include "model/tempo_map.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>

namespace vireon::app {

namespace {

constexpr const char* kRecordingCategory = "project";
constexpr double kShortestNote = 0.0625;
constexpr std::uint64_t kShortestTake = 64;
const QString kTakePrefix = QStringLiteral("Recording-");
const QString kTakeSuffix = QStringLiteral(".wav");
const QString kUnfinishedSuffix = QStringLiteral(".part");

double thousandthsOf(double beats) {
    return std::round(beats * 1000.0) / 1000.0;
}

// The document's tempo map; the base tempo stands at the start unless an
// event there says otherwise.
model::TempoMap tempoMapOf(const model::Project& project) {
    std::vector<model::TempoEvent> events{model::TempoEvent{0, project.tempoBpm}};
    events.insert(events.end(), project.tempoEvents.begin(), project.tempoEvents.end());
    return model::TempoMap(std::move(events), project.timeSignatureEvents);
}

} // namespace

QString ProjectController::recordingFallbackDirectory() const {
    return QDir(projectsDir_).filePath(QStringLiteral(".recordings"));
}

void ProjectController::startRecording(const QString& track_id) {
    core::ActionScope scope("Project > record", *logger_);
    if (recording_) return;
    const model::Track* track = findTrack(track_id);
    if (track == nullptr) {
        setMessage(tr("Choose a track to record onto first."), true);
        return;
    }
    const bool audioTrack = track->kind == "audio";
    const bool wasPlaying = transport_->playing();
    const double startBeat = wasPlaying ? transport_->positionBeats() : transport_->resumeBeat();

    if (audioTrack) {
        // The microphone opens once Play's render is done, so that no sample
        // piles up in the capture ring while it runs.
        if (!wasPlaying) transport_->play();
        AudioController* audio = transport_->audioController();
        std::string error;
        const bool opened = audio != nullptr && audio->startInputCapture(&error);
        if (opened && !openAudioTake(&error)) {
            audio->stopInputCapture(nullptr);
            setMessage(tr("Could not save the recording: %1").arg(QString::fromStdString(error)),
                       true);
            if (!wasPlaying) transport_->stop();
            return;
        }
        if (!opened) {
            if (!wasPlaying) transport_->stop();
            setMessage(tr("Could not record the microphone: %1")
                           .arg(error.empty() ? QStringLiteral("no microphone")
                                              : QString::fromStdString(error)),
                       true);
            return;
        }
    }

    recording_ = true;
    recordingAudio_ = audioTrack;
    recordTrackId_ = track_id;
    recordedNotes_.clear();
    // Starting the transport emits playingChanged with playing set, which
    // leaves the recording running.
    if (!audioTrack && !wasPlaying) transport_->play();
    recordStartBeat_ = startBeat;
    recordedBends_.clear();
    setMessage(audioTrack ? tr("Recording the microphone… press Record again to keep it.")
                          : tr("Recording… play the instrument, then press Record again to keep "
                               "it."),
               false);
    Q_EMIT recordingChanged();
}

void ProjectController::stopRecording() {
    if (recording_) finalizeRecording();
}

void ProjectController::recordNote(int pitch, int velocity) {
    if (!recording_) return;
    const double position = transport_->positionBeats();
    for (RecordedNote& note : recordedNotes_) {
        if (note.pitch != pitch || note.released) continue;
        note.lengthBeats = std::max(kShortestNote, position - note.startBeat);
        note.released = true;
    }
    RecordedNote note;
    note.pitch = pitch;
    note.velocity = std::clamp(velocity, 1, 127);
    note.startBeat = std::max(recordStartBeat_, position);
    recordedNotes_.push_back(note);
}

void ProjectController::recordNoteOff(int pitch) {
    if (!recording_) return;
    const auto open =
        std::find_if(recordedNotes_.begin(), recordedNotes_.end(),
                     [&](const RecordedNote& n) { return n.pitch == pitch && !n.released; });
    if (open == recordedNotes_.end()) return;
    open->lengthBeats = std::max(kShortestNote, transport_->positionBeats() - open->startBeat);
    open->released = true;
}

void ProjectController::recordPitchBend(double value) {
    if (!recording_) return;
    RecordedBend bend;
    bend.beat = std::max(0.0, transport_->positionBeats() - recordStartBeat_);
    bend.value = std::isnan(value) ? 0.0 : std::clamp(value, -1.0, 1.0);
    recordedBends_.push_back(bend);
}

void ProjectController::onTransportPlayingForRecording() {
    if (recording_ && !transport_->playing()) finalizeRecording();
}

void ProjectController::finalizeRecording() {
    recording_ = false;
    Q_EMIT recordingChanged();
    const QString trackId = std::exchange(recordTrackId_, QString());
    const bool audio = std::exchange(recordingAudio_, false);
    if (audio) {
        finalizeAudioRecording(trackId);
        recordedNotes_.clear();
        recordedBends_.clear();
        return;
    }
    std::vector<RecordedNote> recorded = std::move(recordedNotes_);
    std::vector<RecordedBend> bends = std::move(recordedBends_);
    recordedNotes_.clear();
    recordedBends_.clear();

    model::Uuid trackUuid;
    if (findTrack(trackId, &trackUuid) == nullptr) {
        setMessage(tr("Recording finished, but the track is gone."), true);
        return;
    }
    const double position = transport_->positionBeats();
    double end = recordStartBeat_;
    std::vector<model::Note> notes;
    for (RecordedNote& entry : recorded) {
        if (!entry.released) {
            entry.lengthBeats = std::max(kShortestNote, position - entry.startBeat);
            entry.released = true;
        }
        if (!(entry.lengthBeats > 0.0) || entry.pitch < 0 || entry.pitch > 127) continue;
        model::Note note;
        note.id = model::generate_uuid();
        note.pitch = entry.pitch;
        note.velocity = entry.velocity;
        note.startBeats = std::max(0.0, entry.startBeat - recordStartBeat_);
        note.lengthBeats = entry.lengthBeats;
        note.probability = 1.0;
        end = std::max(end, note.startBeats + recordStartBeat_ + note.lengthBeats);
        notes.push_back(std::move(note));
    }
    if (notes.empty() && bends.empty()) {
        setMessage(tr("Recording stopped — nothing was played, so no clip was added."), false);
        return;
    }
    std::vector<model::ControlEvent> controls;
    for (const RecordedBend& bend : bends) {
        model::ControlEvent event;
        event.id = model::generate_uuid();
        event.controller = -1;
        event.beat = std::max(0.0, bend.beat);
        event.value = bend.value;
        end = std::max(end, bend.beat + recordStartBeat_);
        controls.push_back(std::move(event));
    }
    model::Clip clip;
    clip.id = model::generate_uuid();
    clip.name = tr("Recording").toStdString();
    clip.startBeats = recordStartBeat_;
    clip.lengthBeats = std::max(4.0, std::ceil(end / 4.0) * 4.0) - recordStartBeat_;
    const std::size_t noteCount = notes.size();
    const std::size_t bendCount = controls.size();
    clip.notes = std::move(notes);
    clip.controls = std::move(controls);
    transaction("Record performance", [&] {
        execute(std::make_unique<model::AddClipCommand>(trackUuid, std::move(clip)));
    });
    if (noteCount > 0)
        setMessage(tr("Recorded %1 notes into a clip. It can be undone.").arg(noteCount), false);
    else
        setMessage(tr("Recorded %1 wheel move(s) into a clip. It can be undone.").arg(bendCount),
                   false);
}

// Microphone takes

QString ProjectController::nextRecordingName(const QString& folder) const {
    const QDir dir(folder);
    std::set<std::string> used;
    for (const std::string& name : document_sound_names(project_)) used.insert(name);
    for (int n = 1;; ++n) {
        const QString name = kTakePrefix + QString::number(n);
        const QString file = name + kTakeSuffix;
        if (used.count(file.toStdString()) == 0 && !QFileInfo::exists(dir.filePath(file)) &&
            !QFileInfo::exists(dir.filePath(file + kUnfinishedSuffix)))
            return name;
    }
}

bool ProjectController::openAudioTake(std::string* error) {
    AudioTake take;
    const double rate = transport_->outputSampleRate();
    take.sampleRate = rate > 0.0 ? static_cast<int>(rate) : 48000;
    take.file = std::make_unique<services::WavTakeWriter>();
    // The samples folder first, else a folder of the controller's own: the
    // take is on the disk either way.
    for (const QString& folder : {samplesDir_, recordingFallbackDirectory()}) {
        if (!QDir().mkpath(folder)) {
            *error = "cannot create the folder " + QDir::toNativeSeparators(folder).toStdString();
            continue;
        }
        take.folder = folder;
        take.name = nextRecordingName(folder);
        const QString part = QDir(folder).filePath(take.name + kTakeSuffix + kUnfinishedSuffix);
        if (take.file->open(part.toStdString(), 1, take.sampleRate, error)) {
            error->clear();
            audioTake_ = std::move(take);
            return true;
        }
        logger_->warn(kRecordingCategory, "could not start the recording's file: " + *error);
    }
    return false;
}

void ProjectController::appendAudioTake() {
    if (!audioTake_) return;
    AudioController* audio = transport_->audioController();
    if (audio == nullptr) return;
    std::vector<float> samples = audio->takeRecordedSamples();
    audioTake_->samples += samples.size();
    std::vector<float>& unwritten = audioTake_->unwritten;
    unwritten.insert(unwritten.end(), samples.begin(), samples.end());
    if (unwritten.empty()) return;
    // What a failed write kept back goes first the next time.
    std::string error;
    if (audioTake_->file->append(unwritten, &error)) {
        unwritten.clear();
    } else if (error != audioTake_->error) {
        logger_->warn(kRecordingCategory, "the recording could not be written yet: " + error);
        audioTake_->error = error;
    }
}

void ProjectController::finalizeAudioRecording(const QString& trackId) {
    AudioController* audio = transport_->audioController();
    std::vector<float> rest;
    if (audio != nullptr) audio->stopInputCapture(&rest);
    if (!audioTake_) return;
    AudioTake take = std::move(*audioTake_);
    audioTake_.reset();
    take.samples += rest.size();
    take.unwritten.insert(take.unwritten.end(), rest.begin(), rest.end());
    const QDir folder(take.folder);
    const QString partPath = folder.filePath(take.name + kTakeSuffix + kUnfinishedSuffix);
    if (take.samples < kShortestTake) {
        take.file->close();
        QFile::remove(partPath);
        setMessage(tr("Recording stopped — the microphone heard nothing, so no clip was added."),
                   false);
        return;
    }
    std::string writeError;
    if (!take.unwritten.empty() && !take.file->append(take.unwritten, &writeError))
        logger_->error(kRecordingCategory, "the end of the recording was lost: " + writeError);
    // The file is finished under its name first, whatever becomes of the clip.
    const QString fileName = take.name + kTakeSuffix;
    std::string error;
    if (!take.file->finish(folder.filePath(fileName).toStdString(), &error)) {
        logger_->error(kRecordingCategory, error);
        setMessage(tr("Could not save the recording: %1").arg(QString::fromStdString(error)), true);
        return;
    }
    const QString filePath = QDir::toNativeSeparators(folder.filePath(fileName));
    const std::uint64_t kept = take.file->frames();
    logger_->info(kRecordingCategory,
                  "recorded " + std::to_string(kept) + " sample(s) into " + filePath.toStdString());
    const bool inSamples = take.folder == samplesDir_;
    if (inSamples) refreshSamples();
    if (!writeError.empty()) {
        setMessage(tr("Could not save the whole recording: %1. What was written is kept as %2.")
                       .arg(QString::fromStdString(writeError), filePath),
                   true);
        return;
    }
    if (!inSamples) {
        setMessage(tr("Could not save the recording in the samples folder (no samples folder); "
                      "it is kept as %1.")
                       .arg(filePath),
                   true);
        return;
    }
    model::Uuid trackUuid;
    if (findTrack(trackId, &trackUuid) == nullptr) {
        setMessage(
            tr("Recording finished, but the track is gone. The take is kept as %1.").arg(fileName),
            true);
        return;
    }

    const double seconds = static_cast<double>(kept) / static_cast<double>(take.sampleRate);
    const double start = std::max(0.0, thousandthsOf(recordStartBeat_));
    // Beats through the tempo map from the take's start: tempo changes count.
    const model::TempoMap tempo = tempoMapOf(project_);
    const double beats = model::beats_spanning_seconds(tempo, start, seconds);
    model::Clip clip;
    clip.id = model::generate_uuid();
    clip.name = take.name.toStdString();
    clip.audioSource = fileName.toStdString();
    clip.startBeats = start;
    clip.lengthBeats = std::max(0.25, thousandthsOf(std::max(1.0, std::ceil(beats / 4.0)) * 4.0));
    transaction("Record microphone", [&] {
        execute(std::make_unique<model::AddClipCommand>(trackUuid, std::move(clip)));
    });
    setMessage(tr("Recorded %1 s of audio into a clip. It can be undone.")
                   .arg(QString::number(seconds, 'f', 1)),
               false);
}

void ProjectController::recoverUnfinishedTakes() {
    QStringList recovered;
    for (const QString& folderPath : {samplesDir_, recordingFallbackDirectory()}) {
        const QDir folder(folderPath);
        if (!folder.exists()) continue;
        const QStringList parts =
            folder.entryList({kTakePrefix + QStringLiteral("*") + kTakeSuffix + kUnfinishedSuffix},
                             QDir::Files, QDir::Name);
        for (const QString& part : parts) {
            QString fileName = part.chopped(kUnfinishedSuffix.size());
            if (QFileInfo::exists(folder.filePath(fileName)))
                fileName = nextRecordingName(folderPath) + kTakeSuffix;
            std::uint64_t frames = 0;
            std::string error;
            if (!services::recover_wav_take(folder.filePath(part).toStdString(),
                                            folder.filePath(fileName).toStdString(), &frames,
                                            &error)) {
                logger_->warn(kRecordingCategory, "an unfinished recording was left as it is: " + error);
                continue;
            }
            const QString path = QDir::toNativeSeparators(folder.filePath(fileName));
            if (frames == 0) {
                QFile::remove(folder.filePath(fileName));
                continue;
            }
            logger_->warn(kRecordingCategory, "recovered the unfinished recording " + path.toStdString() +
                                         " (" + std::to_string(frames) + " sample(s))");
            recovered << path;
        }
    }
    if (!recovered.isEmpty())
        setMessage(tr("Recovered %1 unfinished recording(s) of an earlier run: %2")
                       .arg(recovered.size())
                       .arg(recovered.join(QStringLiteral(", "))),
                   false);
}

} // namespace vireon::app
