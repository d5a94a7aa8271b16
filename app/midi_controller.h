#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "app/midi/controller_map.h"
#include "app/midi/inputs.h"
#include "app/midi/profiles.h"
#include "app/scheduler.h"
#include "engine/midi_input.h"

namespace vireon::core {
class Logger;
}

namespace vireon::app {

class InstrumentController;
class ProjectController;
class SettingsBridge;

// MIDI keyboards and controllers for QML (context property "midi"): listens
// to the chosen inputs, plays their notes on the live instrument, drives bound
// controllers' targets (instrument knobs, effect knobs, application actions),
// learns bindings, keeps them and named profiles in the settings, and follows
// inputs that are unplugged and plugged in again. The MIDI input thread only
// packs messages into a lock-free ring that the GUI thread drains every 4 ms.
// The bindings, learning and profiles are midi::ControllerMap and
// midi::Profiles; this converts and forwards.
class MidiController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString driverName READ driverName NOTIFY devicesChanged)
    Q_PROPERTY(QVariantList devices READ devices NOTIFY devicesChanged)
    Q_PROPERTY(QString selectedDeviceId READ selectedDeviceId NOTIFY selectionChanged)
    Q_PROPERTY(QVariantList openDevices READ openDevices NOTIFY selectionChanged)
    Q_PROPERTY(bool connected READ connected NOTIFY statusChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool problem READ problem NOTIFY statusChanged)
    Q_PROPERTY(QString lastMessage READ lastMessage NOTIFY activity)
    Q_PROPERTY(QString currentProfile READ currentProfile NOTIFY mapChanged)
    Q_PROPERTY(int messageCount READ messageCount NOTIFY activity)
    Q_PROPERTY(QVariantMap actionMap READ actionMap NOTIFY mapChanged)
    Q_PROPERTY(QString learningAction READ learningAction NOTIFY mapChanged)
    Q_PROPERTY(bool mapMode READ mapMode WRITE setMapMode NOTIFY mapChanged)
    Q_PROPERTY(QVariantMap ccMap READ ccMap NOTIFY mapChanged)
    Q_PROPERTY(int bendCC READ bendCC NOTIFY mapChanged)
    Q_PROPERTY(QStringList profiles READ profiles NOTIFY mapChanged)

public:
    static constexpr int kRingSize = 1024;
    static constexpr int kBendCC = midi::kBendController;
    static constexpr int kDrainMs = 4;
    static constexpr int kPollMs = 2000;
    static constexpr int kMaxProfileName = midi::kMaxProfileName;

    MidiController(std::unique_ptr<engine::IMidiBackend> backend, SettingsBridge& settings,
                   InstrumentController& instrument, core::Logger& logger,
                   ProjectController* project, Scheduler& scheduler = eventLoopScheduler(),
                   QObject* parent = nullptr);
    ~MidiController() override;

    QString driverName() const { return driverName_; }
    QVariantList devices() const { return devices_; }
    QString selectedDeviceId() const;
    QVariantList openDevices() const;
    bool connected() const;
    QString status() const { return status_; }
    bool problem() const { return problem_; }
    QString lastMessage() const { return lastMessage_; }
    QString currentProfile() const { return QString::fromStdString(profiles_.current()); }
    int messageCount() const { return messageCount_; }
    QVariantMap actionMap() const;
    QString learningAction() const;
    bool mapMode() const { return map_.map_mode(); }
    QVariantMap ccMap() const;
    int bendCC() const { return kBendCC; }
    QStringList profiles() const;

    // Inputs
    Q_INVOKABLE void refreshDevices();
    Q_INVOKABLE void selectDevice(const QString& id);
    Q_INVOKABLE void toggleDevice(const QString& id);
    // Learn, bindings and map mode
    Q_INVOKABLE void setMapMode(bool on);
    Q_INVOKABLE void armTarget(const QString& target);
    Q_INVOKABLE void cancelLearn();
    Q_INVOKABLE void clearTarget(const QString& target);
    Q_INVOKABLE void clearCC(int cc);
    Q_INVOKABLE void clearAllMappings();
    // Profiles
    Q_INVOKABLE QString saveProfile(const QString& name);
    Q_INVOKABLE QString applyProfile(const QString& name);
    Q_INVOKABLE QString removeProfile(const QString& name);
    Q_INVOKABLE QString ccForTarget(const QString& target) const;
    Q_INVOKABLE void learnAction(const QString& action_id);
    Q_INVOKABLE void cancelLearnAction();
    Q_INVOKABLE void clearAction(const QString& action_id);

    // MIDI input thread: packs one short message into the ring.
    static void enqueueMidiBytes(void* user, const uint8_t* bytes, int count);
    // Drives one target with a value of 0 to 1.
    void applyTarget(const QString& target, double value);
    void setStatus(const QString& text, bool problem);
    // The bindings as compact JSON object text.
    QString mappingsJson() const;

    QMap<int, QString> bindings() const;
    QStringList selection() const;
    bool drainTimerActive() const { return drainTimer_->active(); }
    bool pollTimerActive() const { return pollTimer_->active(); }
    // Words the full ring has turned away since start.
    std::uint64_t droppedWords() const { return droppedTotal_.load(std::memory_order_relaxed); }

Q_SIGNALS:
    void devicesChanged();
    void selectionChanged();
    void statusChanged();
    void activity();
    void actionTriggered(const QString& action_id);
    void mapChanged();

public Q_SLOTS:
    // The 4 ms drain: routes every word in the ring.
    void drainMidiQueue();
    // The 2000 ms poll: notices inputs unplugged and plugged in again.
    void pollDevices();

private:
    void route(const engine::Event& event);
    void learned(int number, const QString& target);
    void loadSelection();
    QStringList savedInputDevices() const;
    void saveSelection();
    void setSelection(const QStringList& ids);
    void openSelectedDevices();
    void showStatus(const midi::Status& status);
    // Shows the status of a profile call and gives its reply.
    QString replyToProfile(const midi::ProfileReply& reply);
    void updateDrainTimer();
    void loadMappings();
    void saveCcMap();
    void loadProfiles();
    void saveProfiles();
    QString settingText(const char* key) const;

    std::unique_ptr<engine::IMidiBackend> backend_;
    SettingsBridge& settings_;
    InstrumentController& instrument_;
    ProjectController* project_;
    core::Logger& logger_;
    // The ring: the MIDI input thread alone writes the slots and writeIndex_,
    // the GUI thread alone writes readIndex_.
    alignas(64) std::atomic<std::uint64_t> writeIndex_{0};
    alignas(64) std::atomic<std::uint64_t> readIndex_{0};
    alignas(64) std::array<std::uint32_t, kRingSize> ring_{};
    alignas(64) std::atomic<std::uint64_t> dropped_{0}; // since the last drain
    std::atomic<std::uint64_t> droppedTotal_{0};
    std::unique_ptr<ScheduledTimer> drainTimer_;
    std::unique_ptr<ScheduledTimer> pollTimer_;
    QString driverName_;
    QVariantList devices_;
    QString status_;
    bool problem_ = false;
    QString lastMessage_;
    int messageCount_ = 0;
    midi::ControllerMap map_;
    midi::Profiles profiles_;
    // After the backend and the logger, which it uses.
    midi::Inputs inputs_;
};

} // namespace vireon::app
