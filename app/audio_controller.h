#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>

#include <cstdint>
#include <functional>
#include <memory>

// Qt's "slots" keyword macro would eat the engine's field of that name.
#pragma push_macro("slots")
#undef slots
#include "engine/audio_engine.h"
#pragma pop_macro("slots")

namespace vireon::core {
class Logger;
}

namespace vireon::app {

class SettingsBridge;

// The sound card for QML (context property "audio"): owns the engine and its
// backend, lists the devices, opens the output only when something plays,
// closes it after a minute of idleness or 300 ms after the test tone,
// reconnects a lost device and publishes the stream's statistics. GUI thread
// only.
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

public:
    // Milliseconds of a monotonic clock; every deadline here is a time on it.
    using Clock = std::function<std::int64_t()>;

    AudioController(std::unique_ptr<engine::IAudioBackend> backend, SettingsBridge* settings,
                    core::Logger* logger, QObject* parent = nullptr);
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

    Q_INVOKABLE void refreshDevices();
    Q_INVOKABLE void selectDevice(const QString& id);
    Q_INVOKABLE void selectInputDevice(const QString& id);
    Q_INVOKABLE void setTestTone(bool on);

    // Opens the output when it is not running; false when it cannot be opened.
    bool ensureOutputRunning();
    // Pushes the idle close a minute into the future.
    void touchActivity();
    bool startOutput();
    void setStatus(const QString& text, bool problem);
    engine::AudioEngine& engine() { return engine_; }

    // Replaces the activity clock (tests drive the deadlines with it).
    void setClock(Clock clock);
    std::int64_t nowMs() const { return clock_(); }

    static constexpr std::int64_t kIdleTimeoutMs = 60000;
    static constexpr std::int64_t kTestToneMs = 15000;
    static constexpr std::int64_t kCloseAfterToneMs = 300;
    static constexpr int kReconnectAttempts = 5;

signals:
    void devicesChanged();
    void selectionChanged();
    void testToneChanged();
    void statusChanged();
    void statsChanged();
    void streamStarted();

public slots:
    // The 250 ms housekeeping tick: test tone expiry, idle close, reconnects
    // and statistics.
    void onStatsTick();

private:
    void onSettingChanged(const QString& id);
    void switchTestToneOff(std::int64_t now);
    void publishStats();

    std::int64_t retryBaseMs_ = 400;
    int reconnectAttempts_ = 0;
    std::int64_t retryAtMs_ = -1;
    engine::AudioEngine engine_;
    SettingsBridge* settings_;
    core::Logger* logger_;
    QTimer statsTimer_;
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
    std::int64_t testToneOffAtMs_ = -1;
    std::int64_t closeAtMs_ = -1;
    std::int64_t idleTimeoutMs_ = kIdleTimeoutMs;
    std::int64_t idleDeadlineMs_ = -1;
};

} // namespace vireon::app
