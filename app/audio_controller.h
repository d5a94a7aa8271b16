#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

#include <QList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/audio/output_schedule.h"
#include "app/device_opener.h"
#include "app/scheduler.h"
#include "engine/audio_engine.h"
#include "engine/capture_ring.h"

namespace vireon::core {
class Logger;
}

namespace vireon::app {

class SettingsBridge;

// The sound card for QML (context property "audio"): owns the engine and its
// backend, lists the devices, opens the output only when something plays,
// closes it and reconnects a lost device when its schedule
// (app/audio/output_schedule.h) says, and publishes the stream's statistics. It also
// owns the microphone: recording, pitch listening and input monitoring share
// one capture stream whose thread fills lock-free rings that a 30 ms timer
// drains. GUI thread only, except for the capture callback.
class AudioController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString driverName READ driverName NOTIFY devicesChanged)
    Q_PROPERTY(QVariantList devices READ devices NOTIFY devicesChanged)
    Q_PROPERTY(QString selectedDeviceId READ selectedDeviceId NOTIFY selectionChanged)
    Q_PROPERTY(QVariantList inputDevices READ inputDevices NOTIFY devicesChanged)
    Q_PROPERTY(QString inputDeviceId READ inputDeviceId NOTIFY selectionChanged)
    Q_PROPERTY(bool testToneOn READ testToneOn NOTIFY testToneChanged)
    Q_PROPERTY(bool engineRunning READ engineRunning NOTIFY statsChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool problem READ problem NOTIFY statusChanged)
    Q_PROPERTY(double latencyMs READ latencyMs NOTIFY statsChanged)
    Q_PROPERTY(double cpuPercent READ cpuPercent NOTIFY statsChanged)
    Q_PROPERTY(int dropouts READ dropouts NOTIFY statsChanged)
    Q_PROPERTY(QString actualFormat READ actualFormat NOTIFY statsChanged)
    Q_PROPERTY(bool monitorOn READ monitorOn NOTIFY monitorChanged)
    Q_PROPERTY(bool inputRecording READ inputRecording NOTIFY inputRecordingChanged)

public:
    // Milliseconds of a monotonic clock; every deadline here is a time on it.
    using Clock = std::function<std::int64_t()>;
    // About 5.5 s at 48 kHz between two drains.
    using CaptureRing = engine::CaptureRing<262144>;

    // How the sound card is met at construction: its devices listed there
    // and then, or listed and its output opened on a thread beside the window
    // (the status and the lists follow when that ends).
    enum class Start { listDevices, besideWindow };

    AudioController(std::unique_ptr<engine::IAudioBackend> backend, SettingsBridge* settings,
                    core::Logger* logger, Scheduler& scheduler = eventLoopScheduler(),
                    QObject* parent = nullptr, Start start = Start::listDevices);
    ~AudioController() override;

    QString driverName() const { return driverName_; }
    QVariantList devices() const { return devices_; }
    QString selectedDeviceId() const;
    QVariantList inputDevices() const { return inputDevices_; }
    QString inputDeviceId() const;
    bool testToneOn() const { return testToneOn_; }
    bool engineRunning() const;
    QString status() const { return status_; }
    bool problem() const { return problem_; }
    double latencyMs() const { return latencyMs_; }
    double cpuPercent() const { return cpuPercent_; }
    int dropouts() const { return dropouts_; }
    QString actualFormat() const { return actualFormat_; }
    bool monitorOn() const { return monitorOn_.load(std::memory_order_relaxed); }
    bool inputRecording() const { return inputRecording_; }
    bool pitchListening() const { return pitchListening_.load(std::memory_order_relaxed); }

    Q_INVOKABLE void refreshDevices();
    Q_INVOKABLE void selectDevice(const QString& id);
    Q_INVOKABLE void selectInputDevice(const QString& id);
    Q_INVOKABLE void setTestTone(bool on);

    // Microphone recording. A start while pitch listening holds the
    // microphone is refused with a reason.
    Q_INVOKABLE bool startInputCapture() { return startInputCapture(nullptr); }
    bool startInputCapture(std::string* error);
    // Ends the recording and moves what it captured into `samples` (may be
    // null). True when at least one sample was captured.
    bool stopInputCapture(std::vector<float>* samples);
    // Moves out what the recording has captured so far (recordedSamplesReady
    // says there is more), so a take can be written as it arrives.
    std::vector<float> takeRecordedSamples();
    // Pitch listening; refused while a recording holds the microphone.
    Q_INVOKABLE bool startPitchListen() { return startPitchListen(nullptr); }
    bool startPitchListen(std::string* error);
    Q_INVOKABLE bool stopPitchListen();
    Q_INVOKABLE QList<double> takePitchSamples();
    // Frames a second of the capture stream last opened; 0 before the first.
    int captureSampleRate() const { return captureRate_; }
    Q_INVOKABLE void setMonitor(bool on);
    // Samples of the current (or last) capture that found their ring full.
    std::uint64_t droppedCaptureSamples() const {
        return captureDrops_.load(std::memory_order_relaxed);
    }

    // Opens the output when it is not running; false when it cannot be opened.
    bool ensureOutputRunning();
    // Pushes the idle close a minute into the future.
    void touchActivity();
    bool startOutput();
    void setStatus(const QString& text, bool problem);
    engine::AudioEngine& engine() { return engine_; }

    // The sound card is being listed and opened beside the window.
    bool opening() const { return opener_ != nullptr && !opener_->taken(); }

    // Replaces the activity clock (tests drive the deadlines with it).
    void setClock(Clock clock);
    std::int64_t nowMs() const { return clock_(); }

Q_SIGNALS:
    void devicesChanged();
    void selectionChanged();
    void testToneChanged();
    void statusChanged();
    void statsChanged();
    void streamStarted();
    void inputRecordingChanged();
    void monitorChanged();
    void pitchListeningChanged();
    void pitchSamplesReady();
    void recordedSamplesReady();

public Q_SLOTS:
    // The 250 ms housekeeping tick: test tone expiry, idle close, reconnects
    // and statistics.
    void onStatsTick();
    // The 30 ms capture drain: moves the open capture's ring into its buffer.
    void drainCapture();

private:
    engine::StreamSettings outputRequest() const;
    void openBesideWindow();
    // Takes the outcome of the opening beside the window (waiting for it when
    // it has not ended); nothing when there is none.
    void finishOpening();
    void onSettingChanged(const QString& id);
    void switchTestToneOff(std::int64_t now);
    void publishStats();
    engine::StreamSettings captureRequest() const;
    bool openCapture(std::string* error);
    void closeCapture();
    void continueRecordingOnNewDevice();
    static void captureCallback(void* user, const float* samples, int count);

    audio::OutputSchedule schedule_;
    engine::AudioEngine engine_;
    SettingsBridge* settings_;
    core::Logger* logger_;
    std::unique_ptr<ScheduledTimer> statsTimer_;
    Clock clock_;
    QString driverName_;
    QVariantList devices_;
    QVariantList inputDevices_;
    QString status_;
    bool problem_ = false;
    bool testToneOn_ = false;
    double latencyMs_ = 0.0;
    double cpuPercent_ = 0.0;
    int dropouts_ = 0;
    QString actualFormat_;
    float testToneLevel_ = 0.1f;
    // Declared after the engine: a stream it opened renders through it.
    std::unique_ptr<DeviceOpener> opener_;

    // Capture. The capture thread reads only the atomics below and writes
    // only into the rings they point at; a ring is freed only while no
    // capture stream is open.
    std::unique_ptr<ScheduledTimer> captureTimer_;
    bool inputRecording_ = false;
    std::unique_ptr<CaptureRing> recordRing_;
    std::vector<float> recordedSamples_;
    std::unique_ptr<CaptureRing> pitchRing_;
    std::vector<float> pitchSamples_;
    std::shared_ptr<engine::MonitorRing> monitorRing_; // made on the first arming, then kept
    std::atomic<bool> pitchListening_{false};
    std::atomic<bool> monitorOn_{false};
    std::atomic<CaptureRing*> recordTarget_{nullptr};
    std::atomic<CaptureRing*> pitchTarget_{nullptr};
    std::atomic<engine::MonitorRing*> monitorTarget_{nullptr};
    std::atomic<std::uint64_t> captureDrops_{0};
    int captureRate_ = 0;
};

} // namespace vireon::app
