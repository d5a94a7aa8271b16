/*
 * Runs the sound card's output, the test tone and the microphone on behalf of the user interface.
 * Output is opened through startOutput, and a regular tick asks schedule_ when to close or reopen
 * it. Microphone samples travel from captureCallback through a ring to drainCapture, which gathers
 * them for the caller. While an opener is at work the backend belongs to it, so startOutput and
 * openCapture take its outcome first and the tick does nothing until then. Recording and pitch
 * listening share one capture stream and exclude each other; their rings are published before that
 * stream opens and freed only after it has closed.
 */
#include "app/audio_controller.h"

#include "app/settings_bridge.h"
#include "core/logger.h"

#include <QElapsedTimer>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

namespace vireon::app {

using engine::BackendState;

namespace {

constexpr const char* kAudioCategory = "audio";
// Deadlines are looked at only on a tick, so a close, the end of the tone or a reconnect can come
// about a quarter of a second late.
constexpr std::chrono::milliseconds kStatsTickMs{250};
// The ring has to hold what arrives between two drains: at 48000 Hz, 30 ms is 1440 samples.
constexpr std::chrono::milliseconds kCaptureDrainMs{30};

// The three map keys are the interface for whoever reads the list, so renaming one here needs the
// same change there.
QVariantList device_maps(const std::vector<engine::AudioDeviceInfo>& records) {
    QVariantList list;
    for (const auto& record : records) {
        QVariantMap map;
        map.insert("id", QString::fromStdString(record.id));
        map.insert("name", QString::fromStdString(record.name));
        map.insert("isDefault", record.isDefault);
        list.append(map);
    }
    return list;
}

// For log texts only. The stream requests carry the empty id itself, which stands for the system
// default.
std::string id_or_default(const QString& id) {
    return id.isEmpty() ? std::string("(system default)") : id.toStdString();
}

} // namespace

// Both `settings` and `logger` may be null. With Start::besideWindow the output opens in the
// background; otherwise only the device lists are read and the output stays closed until something
// needs it.
AudioController::AudioController(std::unique_ptr<engine::IAudioBackend> backend,
                                 SettingsBridge* settings, core::Logger* logger,
                                 Scheduler& scheduler, QObject* parent, Start start)
    : QObject(parent), engine_(std::move(backend)), settings_(settings), logger_(logger),
      status_(tr("Stopped")) {
    statsTimer_ = scheduler.repeating([this] { onStatsTick(); });
    statsTimer_->start(kStatsTickMs);
    captureTimer_ = scheduler.repeating([this] { drainCapture(); });
    // The clock counts milliseconds from construction. The lambda shares ownership of the timer,
    // so the timer lives for as long as the clock that reads it.
    auto elapsed = std::make_shared<QElapsedTimer>();
    elapsed->start();
    clock_ = [elapsed] { return static_cast<std::int64_t>(elapsed->elapsed()); };
    if (settings_ != nullptr)
        connect(settings_, &SettingsBridge::valueChanged, this, &AudioController::onSettingChanged);
    if (start == Start::besideWindow)
        openBesideWindow();
    else
        refreshDevices();
}

AudioController::~AudioController() {
    // An open still under way keeps the backend and ends it on its own
    // thread: quitting never waits for a slow device.
    if (opener_ != nullptr && opener_->abandon()) return;
    // Close the devices first so no callback reaches a half-destroyed object;
    // the rings go with the members afterwards.
    engine_.stop();
    engine_.backend().closeCapture();
}

// Starts the opening and returns. The outcome is collected by finishOpening, called either by the
// queued notice below or earlier by a method that needs the device.
void AudioController::openBesideWindow() {
    std::string error;
    // The engine is ready before the stream can call it.
    const bool prepared = engine_.prepare(outputRequest(), &error);
    if (!prepared && logger_ != nullptr) logger_->error(kAudioCategory, error);
    // The opener is created even after a failed prepare and is told of it, so both cases end in
    // finishOpening.
    opener_ = std::make_unique<DeviceOpener>(engine_, prepared, [this] {
        // The notice is queued so that finishOpening runs on this object's thread. With `this` as
        // the context object, Qt drops the call if the controller is destroyed first.
        QMetaObject::invokeMethod(
            this, [this] { finishOpening(); }, Qt::QueuedConnection);
    });
}

// Takes the outcome once. Whoever comes first gets it; a queued notice that arrives after, say,
// ensureOutputRunning has already taken it finds nothing opening and returns.
void AudioController::finishOpening() {
    if (!opening()) return;
    DeviceOpener::Outcome outcome = opener_->take();
    driverName_ = QString::fromStdString(outcome.driverName);
    devices_ = device_maps(outcome.outputs);
    inputDevices_ = device_maps(outcome.inputs);
    Q_EMIT devicesChanged();
    // There are three endings: opened, failed with a text, and neither, in which case the status
    // keeps its former words.
    if (outcome.opened) {
        if (logger_ != nullptr)
            logger_->info(
                kAudioCategory,
                "output started (" + outcome.driverName + ", " +
                    std::to_string(engine_.settings().blockFrames) + " samples at " +
                    std::to_string(static_cast<long long>(engine_.settings().sampleRate)) + " Hz)");
        // Closed again after a minute unless something plays.
        schedule_.playing(nowMs(), engineRunning());
        setStatus(tr("Sound card open"), false);
        Q_EMIT streamStarted();
    } else if (!outcome.error.empty()) {
        if (logger_ != nullptr) logger_->error(kAudioCategory, outcome.error);
        setStatus(tr("Could not start audio: %1").arg(QString::fromStdString(outcome.error)), true);
    }
}

// An empty function is ignored, so clock_ stays callable. Deadlines already in schedule_ keep the
// old clock's values, so a clock with another zero point belongs in before anything is scheduled.
void AudioController::setClock(Clock clock) {
    if (clock) clock_ = std::move(clock);
}

QString AudioController::selectedDeviceId() const {
    return settings_ != nullptr ? settings_->value("audio.output_device").toString() : QString();
}

QString AudioController::inputDeviceId() const {
    return settings_ != nullptr ? settings_->value("audio.input_device").toString() : QString();
}

// Only the state Running counts. A lost device therefore reads as not running, and
// ensureOutputRunning will try to open it again.
bool AudioController::engineRunning() const {
    return const_cast<engine::AudioEngine&>(engine_).backend().state() == BackendState::Running;
}

void AudioController::refreshDevices() {
    // The lists come with the opening's outcome.
    if (opening()) return;
    engine::IAudioBackend& backend = engine_.backend();
    driverName_ = QString::fromStdString(backend.name());
    devices_ = device_maps(backend.outputDevices());
    inputDevices_ = device_maps(backend.inputDevices());
    Q_EMIT devicesChanged();
}

void AudioController::selectDevice(const QString& id) {
    if (logger_ != nullptr)
        logger_->noteStep(kAudioCategory, "selected output device " + id_or_default(id));
    // The setting is where the choice is kept, and selectedDeviceId reads it back from there. A
    // running output is not reopened here but in onSettingChanged, which listens for valueChanged.
    if (settings_ != nullptr) settings_->setValue("audio.output_device", id);
    Q_EMIT selectionChanged();
}

void AudioController::selectInputDevice(const QString& id) {
    if (logger_ != nullptr)
        logger_->noteStep(kAudioCategory, "selected input device " + id_or_default(id));
    if (settings_ != nullptr) settings_->setValue("audio.input_device", id);
    // The new id must be stored before this call, because captureRequest reads it from the
    // settings. onSettingChanged restarts only the output, so a recording has to be moved here.
    if (inputRecording_) continueRecordingOnNewDevice();
    Q_EMIT selectionChanged();
}

void AudioController::onSettingChanged(const QString& id) {
    // Keys with this prefix are treated alike: a new device, rate or buffer size restarts the
    // output if it is running, and otherwise takes effect at the next start.
    if (!id.startsWith(QStringLiteral("audio."))) return;
    Q_EMIT selectionChanged();
    // Must come before the running test. An opening begun with the old settings then counts as
    // running and is started again with the new ones.
    finishOpening();
    if (!engineRunning()) return;
    const bool toneWasOn = testToneOn_;
    // The tone is switched on again in the restarted stream, but its end is not moved because
    // toneStarted is not called: a tone that was 10 seconds old still stops 5 seconds later.
    if (startOutput() && toneWasOn) engine_.set_test_tone(true, testToneLevel_);
    // A failed restart leaves nothing to play the tone, so the flag is lowered to match and
    // listeners are told.
    if (!engineRunning() && testToneOn_) {
        testToneOn_ = false;
        Q_EMIT testToneChanged();
    }
}

engine::StreamSettings AudioController::outputRequest() const {
    engine::StreamSettings stream;
    stream.deviceId = selectedDeviceId().toStdString();
    if (settings_ != nullptr) {
        // The settings are read as text and then converted; text that is not a number gives 0.
        // Without settings the defaults of StreamSettings stand.
        stream.sampleRate = settings_->value("audio.sample_rate").toString().toDouble();
        stream.blockFrames = settings_->value("audio.buffer_size").toString().toInt();
        // Only the text "true" asks for exclusive use; a missing value means shared.
        stream.exclusive = settings_->value("audio.exclusive").toString() == QLatin1String("true");
    }
    stream.channels = 2;
    return stream;
}

// Opens the output with the current settings, also when it is already running, and reports the
// result in the status and the log. It leaves the schedule alone: the callers set the idle close,
// the end of the tone or the next try to suit their own case.
bool AudioController::startOutput() {
    finishOpening();
    const QString dev = selectedDeviceId();
    // An optional lets the scope exist only when there is a logger and still last to the end of
    // the function, so the result is logged inside it.
    std::optional<core::ActionScope> scope;
    if (logger_ != nullptr)
        scope.emplace("Audio > open output device " + id_or_default(dev), *logger_);
    const engine::StreamSettings stream = outputRequest();
    std::string error;
    if (engine_.start(stream, &error)) {
        if (logger_ != nullptr)
            logger_->info(kAudioCategory,
                          "output started (" + engine_.backend().name() + ", " +
                              std::to_string(stream.blockFrames) + " samples at " +
                              std::to_string(static_cast<long long>(stream.sampleRate)) + " Hz)");
        setStatus(tr("Sound card open"), false);
        Q_EMIT streamStarted();
        return true;
    }
    if (logger_ != nullptr) logger_->error(kAudioCategory, error);
    setStatus(tr("Could not start audio: %1").arg(QString::fromStdString(error)), true);
    return false;
}

bool AudioController::ensureOutputRunning() {
    // Something is to play: the opening under way is waited for.
    finishOpening();
    // Comes before the start so that a close still pending from the test tone cannot shut the
    // stream that is about to be used. If the start fails during a reconnect, the next try is
    // already due at the coming tick.
    schedule_.playRequested();
    if (!engineRunning() && !startOutput()) return false;
    // Moves the idle close to a minute from now. The state is asked again because only a stream
    // that really runs ends a reconnect.
    schedule_.playing(nowMs(), engineRunning());
    return true;
}

// Has to be called at least once a minute during use that does not go through ensureOutputRunning,
// or the tick closes the stream as idle.
void AudioController::touchActivity() {
    schedule_.touched(nowMs());
}

void AudioController::setStatus(const QString& text, bool problem) {
    // Text and flag must both match to count as a repeat, since the same words can turn from a
    // notice into a problem.
    if (text == status_ && problem == problem_) return;
    status_ = text;
    problem_ = problem;
    Q_EMIT statusChanged();
}

void AudioController::setTestTone(bool on) {
    if (on == testToneOn_) return;
    if (!on) {
        switchTestToneOff(nowMs());
        return;
    }
    if (logger_ != nullptr) logger_->noteStep(kAudioCategory, "test tone requested");
    finishOpening();
    // Raised before the stream starts, so whatever reacts to streamStarted already sees the tone
    // as on. When the start fails it is lowered again without a signal, because nobody was told
    // that it had gone up.
    testToneOn_ = true;
    // Reopening the stream brings back the test-tone graph that a live
    // instrument may have replaced.
    if ((!engineRunning() || !engine_.test_tone_graph_live()) && !startOutput()) {
        testToneOn_ = false;
        return;
    }
    engine_.set_test_tone(true, testToneLevel_);
    // Also calls off the close left by an earlier tone: switching the tone on again 200 ms after
    // switching it off keeps the stream open, where the close would have come at 300 ms.
    schedule_.toneStarted(nowMs());
    setStatus(tr("Playing the test tone"), false);
    Q_EMIT testToneChanged();
}

// Shared by the user's switch and the 15-second limit. The stream is not closed here; the schedule
// gets a close time and a later tick acts on it.
void AudioController::switchTestToneOff(std::int64_t now) {
    engine_.set_test_tone(false, 0.1f);
    testToneOn_ = false;
    schedule_.toneStopped(now);
    if (logger_ != nullptr) logger_->noteStep(kAudioCategory, "test tone stopped");
    Q_EMIT testToneChanged();
}

void AudioController::onStatsTick() {
    // The backend is the opener's until its outcome is taken.
    if (opening()) return;
    // One reading serves the whole tick, so all the questions are judged against the same moment.
    const std::int64_t now = nowMs();
    engine_.collect_garbage();

    // Asked first because it sets the close time for the question further down. That time is 300
    // ms ahead, so it is never due in the same tick: a tone ended at 15000 ms gets 15300, which
    // ticks at 15250 and 15500 answer with no and then yes.
    if (schedule_.toneEnds(now, testToneOn_)) {
        if (logger_ != nullptr)
            logger_->info(kAudioCategory, "test tone switched itself off after 15 seconds");
        switchTestToneOff(now);
    }

    // A true answer has cleared the deadline, so the close happens once. The next
    // ensureOutputRunning sets a new one.
    if (schedule_.idleCloses(now, testToneOn_, engineRunning())) {
        if (logger_ != nullptr)
            logger_->info(kAudioCategory,
                          "the instrument was idle for a minute: closing the sound card");
        engine_.stop();
        setStatus(tr("Stopped"), false);
    }

    if (schedule_.closesAfterTone(now, testToneOn_)) {
        engine_.stop();
        setStatus(tr("Stopped"), false);
    }

    using Reconnect = audio::OutputSchedule::Reconnect;
    // Figures are published only while no loss is being handled; during the tries the last ones
    // stay in place.
    switch (schedule_.reconnect(now, engine_.backend().state() == BackendState::Disconnected)) {
    case Reconnect::none:
        publishStats();
        return;
    case Reconnect::lossNoticed:
        if (logger_ != nullptr)
            logger_->warn(kAudioCategory, "the output device disconnected; will try to reconnect");
        return;
    case Reconnect::wait:
        return;
    case Reconnect::attempt:
        break;
    }
    // The lists are read afresh before each try, so the user sees which devices are present
    // whether or not the try succeeds.
    refreshDevices();
    if (startOutput()) {
        if (logger_ != nullptr) logger_->info(kAudioCategory, "reconnected to the output device");
        // Without this call the old try would still be due, and the next tick would open the
        // working stream a second time.
        schedule_.reconnected();
        setStatus(tr("Sound card open"), false);
        return;
    }
    // While tries remain, the status keeps the failure text that startOutput has just set.
    if (schedule_.attemptFailed(now)) return;
    if (logger_ != nullptr)
        logger_->warn(kAudioCategory, "the output device disconnected and did not come back");
    // attemptFailed has set the count back to 0, so a backend still reporting Disconnected at the
    // next tick would be taken for a new loss. The engine is stopped before that tick can come.
    engine_.stop();
    testToneOn_ = false;
    Q_EMIT testToneChanged();
    setStatus(tr("The sound card was disconnected. Pick a device and press Play test tone to "
                 "reconnect."),
              true);
}

// Turns the backend's counters into the values on display and signals only when at least one of
// them differs.
void AudioController::publishStats() {
    const engine::BackendStats stats = engine_.backend().stats();
    // Zero while nothing runs, so a latency from an earlier stream does not linger on screen.
    const double latency = engineRunning() ? engine_.latency_ms() : 0.0;
    // The load is a fraction: 0.25 is shown as 25 percent.
    const double cpu = stats.load.load(std::memory_order_relaxed) * 100.0;
    const int dropouts = static_cast<int>(stats.overruns.load(std::memory_order_relaxed));
    // A block size below 1 means there is no format to show, so the text stays empty instead of
    // reading "0 samples at 0 Hz".
    const QString format = stats.blockFrames < 1
                               ? QString()
                               : tr("%1 samples at %2 Hz")
                                     .arg(stats.blockFrames)
                                     .arg(static_cast<long long>(stats.sampleRate));
    // The doubles are compared exactly on purpose: this only holds back true repeats, and even a
    // tiny change may be shown.
    if (latency == latencyMs_ && cpu == cpuPercent_ && dropouts == dropouts_ &&
        format == actualFormat_)
        return;
    latencyMs_ = latency;
    cpuPercent_ = cpu;
    dropouts_ = dropouts;
    actualFormat_ = format;
    Q_EMIT statsChanged();
}

// Uses the same rate and buffer settings as the output, but asks for one channel and for shared
// access whatever "audio.exclusive" says.
engine::StreamSettings AudioController::captureRequest() const {
    engine::StreamSettings request;
    request.deviceId = inputDeviceId().toStdString();
    if (settings_ != nullptr) {
        request.sampleRate = settings_->value("audio.sample_rate").toString().toDouble();
        request.blockFrames = settings_->value("audio.buffer_size").toString().toInt();
    }
    request.channels = 1;
    request.exclusive = false;
    return request;
}

// The caller must have published its ring already, because the callback may run before this
// returns. The drain timer starts only after a successful open; on failure the caller withdraws
// and frees the ring.
bool AudioController::openCapture(std::string* error) {
    finishOpening();
    const engine::StreamSettings request = captureRequest();
    if (!engine_.backend().openCapture(request, &AudioController::captureCallback, this, error))
        return false;
    // The backends open at the whole number of the rate asked for.
    captureRate_ = static_cast<int>(request.sampleRate);
    captureTimer_->start(kCaptureDrainMs);
    return true;
}

void AudioController::closeCapture() {
    // No callback runs once this returns, so the rings may go afterwards.
    engine_.backend().closeCapture();
    // With the timer stopped, samples may still lie in the ring, so the callers that want them
    // drain once more by hand.
    captureTimer_->stop();
}

bool AudioController::startInputCapture(std::string* error) {
    if (inputRecording_) return true;
    std::optional<core::ActionScope> scope;
    if (logger_ != nullptr) scope.emplace("Audio > record microphone", *logger_);
    // One capture stream serves both: opening it for one would cut off the other.
    if (pitchListening()) {
        const std::string reason = "pitch listening is using the microphone";
        if (error != nullptr) *error = reason;
        setStatus(tr("Could not record: %1").arg(QString::fromStdString(reason)), true);
        return false;
    }
    // The pointer is cleared before the assignment below frees an earlier ring, so the callback
    // can never be handed a ring that is gone. The new one is published only when it is complete.
    recordTarget_.store(nullptr);
    recordRing_ = std::make_unique<CaptureRing>();
    recordTarget_.store(recordRing_.get());
    // Losses are counted per take, so the count starts again here.
    captureDrops_.store(0);
    if (!openCapture(error)) {
        // The pointer is withdrawn before the ring is freed, the reverse of the order in which
        // they were set up.
        recordTarget_.store(nullptr);
        recordRing_.reset();
        const QString reason = error != nullptr && !error->empty() ? QString::fromStdString(*error)
                                                                   : tr("no microphone");
        setStatus(tr("Could not record: %1").arg(reason), true);
        return false;
    }
    inputRecording_ = true;
    // Cleared only after the open has succeeded. A failed start returns earlier and leaves samples
    // kept from a previous take for stopInputCapture to hand over.
    recordedSamples_.clear();
    if (monitorOn()) engine_.monitorGain.store(0.5f);
    if (logger_ != nullptr) logger_->info(kAudioCategory, "microphone recording started");
    Q_EMIT inputRecordingChanged();
    return true;
}

bool AudioController::stopInputCapture(std::vector<float>* samples) {
    if (inputRecording_) {
        // The order matters: closing ends the callbacks, the last drain empties the ring, and only
        // then is the ring freed. Freeing it before the drain would lose the end of the take,
        // about 30 ms or 1440 samples at 48000 Hz.
        closeCapture();
        inputRecording_ = false;
        engine_.monitorGain.store(0.0f);
        drainCapture();
        recordTarget_.store(nullptr);
        recordRing_.reset();
        const std::uint64_t dropped = droppedCaptureSamples();
        if (dropped > 0 && logger_ != nullptr)
            logger_->warn(kAudioCategory, "microphone recording lost " + std::to_string(dropped) +
                                         " sample(s): the capture buffer was full");
        if (logger_ != nullptr) logger_->info(kAudioCategory, "microphone recording stopped");
        Q_EMIT inputRecordingChanged();
    } else if (recordedSamples_.empty()) {
        return false;
    }
    // Samples kept from a take whose device switch failed are still handed over.
    const bool captured = !recordedSamples_.empty();
    // A null pointer discards the take. The address test avoids moving the vector into itself when
    // the caller passes recordedSamples_.
    if (samples != nullptr && samples != &recordedSamples_) *samples = std::move(recordedSamples_);
    // A vector that was moved from has no promised content, so it is emptied explicitly. The
    // result was worked out beforehand for the same reason.
    recordedSamples_.clear();
    return captured;
}

void AudioController::continueRecordingOnNewDevice() {
    // The take so far is kept; the new device appends to it.
    closeCapture();
    // Empties the old ring into recordedSamples_ before the ring is replaced. The count of lost
    // samples is not reset, so the warning at the end covers the take on both devices.
    drainCapture();
    recordTarget_.store(nullptr);
    recordRing_ = std::make_unique<CaptureRing>();
    recordTarget_.store(recordRing_.get());
    std::string error;
    if (openCapture(&error)) {
        if (logger_ != nullptr)
            logger_->info(kAudioCategory, "microphone recording continues on input device " +
                                         id_or_default(inputDeviceId()));
        return;
    }
    recordTarget_.store(nullptr);
    recordRing_.reset();
    // The recording ends here, but recordedSamples_ is left filled, so the part from the old
    // device can still be fetched.
    inputRecording_ = false;
    engine_.monitorGain.store(0.0f);
    if (logger_ != nullptr) logger_->info(kAudioCategory, "microphone recording stopped");
    setStatus(tr("Could not record: %1")
                  .arg(error.empty() ? tr("no microphone") : QString::fromStdString(error)),
              true);
    Q_EMIT inputRecordingChanged();
}

bool AudioController::startPitchListen(std::string* error) {
    if (pitchListening()) return true;
    if (inputRecording_) {
        const std::string reason = "a recording is using the microphone";
        if (error != nullptr) *error = reason;
        setStatus(tr("Could not listen: %1").arg(QString::fromStdString(reason)), true);
        return false;
    }
    // The same order as for a recording: withdraw the pointer, replace the ring, publish it, and
    // only then open the stream.
    pitchTarget_.store(nullptr);
    pitchRing_ = std::make_unique<CaptureRing>();
    pitchTarget_.store(pitchRing_.get());
    captureDrops_.store(0);
    // The callback feeds the pitch ring only once the flag is up.
    pitchListening_.store(true);
    if (!openCapture(error)) {
        pitchListening_.store(false);
        pitchTarget_.store(nullptr);
        pitchRing_.reset();
        const QString reason = error != nullptr && !error->empty() ? QString::fromStdString(*error)
                                                                   : tr("no microphone");
        setStatus(tr("Could not listen: %1").arg(reason), true);
        return false;
    }
    pitchSamples_.clear();
    if (logger_ != nullptr)
        logger_->info(kAudioCategory, "pitch listening started (Cantora voice-to-MIDI)");
    Q_EMIT pitchListeningChanged();
    return true;
}

bool AudioController::stopPitchListen() {
    if (!pitchListening()) return false;
    closeCapture();
    // Drained while the flag is still up, because drainCapture chooses the ring by that flag.
    // Lowered earlier, it would turn to the recording's ring and the last pitch samples would be
    // lost with theirs.
    drainCapture();
    pitchListening_.store(false);
    pitchTarget_.store(nullptr);
    pitchRing_.reset();
    const std::uint64_t dropped = droppedCaptureSamples();
    if (dropped > 0 && logger_ != nullptr)
        logger_->warn(kAudioCategory, "pitch listening lost " + std::to_string(dropped) +
                                     " sample(s): the capture buffer was full");
    if (logger_ != nullptr)
        logger_->info(kAudioCategory, "pitch listening stopped (Cantora voice-to-MIDI)");
    Q_EMIT pitchListeningChanged();
    // Tells only whether samples are still waiting; those already fetched with takePitchSamples do
    // not count.
    return !pitchSamples_.empty();
}

// Can be called in the middle of a take. Samples fetched here are gone from the store, so
// stopInputCapture hands over only the rest and returns false if nothing is left.
std::vector<float> AudioController::takeRecordedSamples() {
    std::vector<float> taken;
    taken.swap(recordedSamples_);
    return taken;
}

// Each sample is handed out once: the store is emptied after copying, and a second call gives an
// empty list until more arrive.
QList<double> AudioController::takePitchSamples() {
    QList<double> list;
    list.reserve(static_cast<qsizetype>(pitchSamples_.size()));
    for (const float sample : pitchSamples_) list.append(static_cast<double>(sample));
    pitchSamples_.clear();
    return list;
}

void AudioController::setMonitor(bool on) {
    if (on == monitorOn()) return;
    if (on) {
        // Made on first use and then kept, so switching monitoring off and on again reuses the
        // same ring and the callback's pointer to it stays valid.
        if (!monitorRing_) {
            monitorRing_ = std::make_shared<engine::MonitorRing>();
            monitorTarget_.store(monitorRing_.get());
        }
        engine_.set_monitor_ring(monitorRing_);
    } else {
        // The ring stays allocated: the audio thread may still be reading it.
        engine_.set_monitor_ring(nullptr);
        engine_.monitorGain.store(0.0f);
    }
    // Raised only after the ring is in place. The callback tests both this flag and the pointer
    // before it pushes.
    monitorOn_.store(on);
    if (logger_ != nullptr)
        logger_->info(kAudioCategory, on ? "live input monitoring armed" : "live input monitoring off");
    Q_EMIT monitorChanged();
}

// Called by the backend, possibly on a thread of its own, so it hands samples over through rings
// and atomics alone and leaves the signals to drainCapture. `user` is the controller that
// openCapture passed in, which therefore has to close the capture before it goes away.
void AudioController::captureCallback(void* user, const float* samples, int count) {
    auto* self = static_cast<AudioController*>(user);
    std::uint64_t dropped = 0;
    // Pitch listening takes the whole block: the recording ring and the monitor get nothing while
    // the flag is up. The acquire loads make sure a ring seen here is seen fully built.
    if (self->pitchListening_.load(std::memory_order_acquire)) {
        // A full ring refuses the sample, which is then dropped and counted: a block of 480
        // samples meeting room for 400 adds 80 unless a drain makes room meanwhile. Without a ring
        // the block is passed over and nothing is counted.
        if (CaptureRing* ring = self->pitchTarget_.load(std::memory_order_acquire))
            for (int i = 0; i < count; ++i) dropped += ring->push(samples[i]) ? 0 : 1;
    } else {
        if (CaptureRing* ring = self->recordTarget_.load(std::memory_order_acquire))
            for (int i = 0; i < count; ++i) dropped += ring->push(samples[i]) ? 0 : 1;
        engine::MonitorRing* monitor = self->monitorTarget_.load(std::memory_order_acquire);
        // What the monitor ring refuses is not counted: the count tells how much is missing from a
        // take, and the monitor only feeds live listening.
        if (monitor != nullptr && count >= 1 && self->monitorOn_.load(std::memory_order_acquire))
            for (int i = 0; i < count; ++i) monitor->push(samples[i]);
    }
    // One addition per block instead of one per lost sample keeps the shared counter out of the
    // loop.
    if (dropped > 0) self->captureDrops_.fetch_add(dropped, std::memory_order_relaxed);
}

void AudioController::drainCapture() {
    const bool listening = pitchListening();
    // Only one of the two rings is in use at a time, and the flag says which. A null ring means no
    // capture is set up, so there is nothing to move.
    CaptureRing* ring = listening ? pitchRing_.get() : recordRing_.get();
    if (ring == nullptr) return;
    std::vector<float>& into = listening ? pitchSamples_ : recordedSamples_;
    const std::size_t before = into.size();
    float sample = 0.0f;
    while (ring->pop(sample)) into.push_back(sample);
    // Listeners hear of new samples once per drain, and not at all when the ring was empty, so a
    // silent timer tick causes no work for them.
    if (into.size() == before) return;
    if (listening)
        Q_EMIT pitchSamplesReady();
    else
        Q_EMIT recordedSamplesReady();
}

} // namespace vireon::app
