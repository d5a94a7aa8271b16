// Recording into clips (app/project/recording.h): notes and wheel moves from
// the live instrument, or the microphone written to the samples folder as it
// arrives. The capture and the transport stay here.
#include "app/project_controller.h"

#include "app/audio_controller.h"
#include "app/project/recording.h"
#include "app/transport_controller.h"
#include "core/logger.h"

#include <QDir>

#include <string>
#include <utility>
#include <vector>

namespace vireon::app {

QString ProjectController::recordingFallbackDirectory() const {
    return QDir(projectsDir_).filePath(QStringLiteral(".recordings"));
}

// The samples folder comes first and the fallback second. Opening a take and recovering unfinished
// ones use this same list, so a take left in either folder is looked for later.
std::vector<std::string> ProjectController::recordingFolders() const {
    return {samplesDir_.toStdString(), recordingFallbackDirectory().toStdString()};
}

void ProjectController::startRecording(const QString& track_id) {
    core::ActionScope scope("Project > record", *logger_);
    // A second start while a take runs is ignored and leaves that take untouched.
    if (recording_) return;
    const project::Result<project::RecordingSource> source =
        report(project::recording_source(editor(), track_id.toStdString()));
    if (!source) return;
    const bool microphone = source.value().microphone;
    // Both values are read before startMicrophone, which may start the transport itself. Read
    // later, playing() would be true and the start would come from a moving position: stopped with
    // a resume beat of 8, the take has to begin at 8.
    const bool wasPlaying = transport_->playing();
    const double startBeat = wasPlaying ? transport_->positionBeats() : transport_->resumeBeat();
    if (microphone && !startMicrophone(wasPlaying)) return;

    // Set after the microphone has opened, so a refusal leaves no half-started recording. While
    // startMicrophone starts or stops the transport the flag is still false, and
    // onTransportPlayingForRecording ignores those changes.
    recording_ = true;
    recordingAudio_ = microphone;
    recordTrackId_ = track_id;
    // Made for a microphone take as well: finalizeRecording reads the start beat of the audio clip
    // from it.
    performance_ = project::PerformanceTake(startBeat);
    // Starting the transport emits playingChanged with playing set, which
    // leaves the recording running.
    if (!microphone && !wasPlaying) transport_->play();
    setMessage(QString::fromStdString(source.value().sentence), false);
    Q_EMIT recordingChanged();
}

// On false, what was begun here is undone: the capture is closed, the take dropped, and the
// transport stopped if it was this call that started it. A transport that was already playing goes
// on.
bool ProjectController::startMicrophone(bool was_playing) {
    // The microphone opens once Play's render is done, so that no sample
    // piles up in the capture ring while it runs.
    if (!was_playing) transport_->play();
    AudioController* audio = transport_->audioController();
    std::string error;
    if (audio == nullptr || !audio->startInputCapture(&error)) {
        if (!was_playing) transport_->stop();
        report(project::Result<>(project::microphone_refusal(error)));
        return false;
    }
    // The take must exist before it can be opened. An empty audioTake_ means that no microphone
    // take is under way, which appendAudioTake and finalizeAudioRecording rely on.
    audioTake_.emplace();
    if (report(audioTake_->open(recordingFolders(),
                                project::take_sample_rate(transport_->outputSampleRate()),
                                project_, *logger_)))
        return true;
    audioTake_.reset();
    // No buffer is passed, since there is no open file that the captured samples could go to.
    audio->stopInputCapture(nullptr);
    if (!was_playing) transport_->stop();
    return false;
}

void ProjectController::stopRecording() {
    if (recording_) finalizeRecording();
}

void ProjectController::recordNote(int pitch, int velocity) {
    // Stamped with the transport's position at the moment of the call. Notes played during a
    // microphone take are gathered too, but finalizeRecording drops them.
    if (recording_) performance_.noteOn(pitch, velocity, transport_->positionBeats());
}

void ProjectController::recordNoteOff(int pitch) {
    if (recording_) performance_.noteOff(pitch, transport_->positionBeats());
}

void ProjectController::recordPitchBend(double value) {
    if (recording_) performance_.bend(value, transport_->positionBeats());
}

void ProjectController::onTransportPlayingForRecording() {
    // Only a stop ends the take. With recording_ already cleared by finalizeRecording, a later
    // stop does nothing.
    if (recording_ && !transport_->playing()) finalizeRecording();
}

void ProjectController::finalizeRecording() {
    // Cleared before anything else, so that a transport stop or a second stopRecording during the
    // steps below cannot finish the same take twice. The remaining state is moved into locals for
    // the same reason, and a new recording finds it reset.
    recording_ = false;
    Q_EMIT recordingChanged();
    const QString trackId = std::exchange(recordTrackId_, QString());
    const project::PerformanceTake performance = std::exchange(performance_, {});
    if (std::exchange(recordingAudio_, false)) {
        finalizeAudioRecording(trackId, performance.startBeat());
        return;
    }
    report(performance.keep(editor(), trackId.toStdString(), transport_->positionBeats()));
}

// Microphone takes

void ProjectController::appendAudioTake() {
    AudioController* audio = transport_->audioController();
    // Moves what has arrived since the last call from the capture to the file; samples wait in the
    // capture until then.
    if (audioTake_ && audio != nullptr) audioTake_->append(audio->takeRecordedSamples(), *logger_);
}

void ProjectController::finalizeAudioRecording(const QString& trackId, double start_beat) {
    AudioController* audio = transport_->audioController();
    std::vector<float> rest;
    // Closes the capture first and collects the samples that appendAudioTake had not yet fetched,
    // so the end of the take is not lost. The capture is closed even when there is no take to
    // finish.
    if (audio != nullptr) audio->stopInputCapture(&rest);
    if (!audioTake_) return;
    // Taken out of the member before it is finished, so that appendAudioTake finds no take to
    // write to from here on.
    project::MicrophoneTake take = std::move(*audioTake_);
    audioTake_.reset();
    const project::Result<project::FinishedTake> file = report(take.finish(rest, *logger_));
    if (!file) return;
    // A take that ended up in the fallback folder does not change the sample list. The refresh
    // comes before the clip is made, so that rows built after that edit look the file up in a
    // fresh list.
    if (file.value().folder == samplesDir_.toStdString()) refreshSamples();
    report(project::keep_microphone_take(editor(), trackId.toStdString(), file.value(), start_beat,
                                         samplesDir_.toStdString()));
}

void ProjectController::recoverUnfinishedTakes() {
    report(project::recover_unfinished_takes(recordingFolders(), project_, *logger_));
}

} // namespace vireon::app
