#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace vireon::core {
class Logger;
class Settings;
class SettingsRegistry;
struct SettingDefinition;
} // namespace vireon::core

namespace vireon::app {

// Writes one file on a thread of its own: of the texts posted, the latest
// waiting one; a text written at once drops the one waiting, so an older text
// never lands over a newer one. Destruction writes what waits, then joins.
class LatestFileWriter {
public:
    // Called on the writer's thread with the reason of a failed write.
    using Failure = std::function<void(const std::string& message)>;

    LatestFileWriter(std::filesystem::path path, Failure failure);
    ~LatestFileWriter();
    LatestFileWriter(const LatestFileWriter&) = delete;
    LatestFileWriter& operator=(const LatestFileWriter&) = delete;

    void post(std::string text);
    bool writeNow(const std::string& text, std::string* message);
    // Returns once nothing waits and no write runs.
    void finish();

private:
    void loop();
    bool write(const std::string& text, std::string* message);

    std::filesystem::path path_;
    Failure failure_;
    std::mutex fileMutex_; // held while the file is written, taken before mutex_
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<std::string> waiting_;
    bool stop_ = false;
    std::thread thread_;
};

// The typed settings for QML (context property "settings"): definitions and
// values as maps, values from the views converted to the setting's type, the
// settings file saved after every accepted change (at once, or on a writer
// thread for changes made in passing, such as the live instrument's patch;
// destruction writes what waits). Values of secret settings
// never reach QML. GUI thread only.
class SettingsBridge : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList categories READ categories CONSTANT)
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)
    Q_PROPERTY(bool showHelpStrip READ showHelpStrip NOTIFY showHelpStripChanged)
    Q_PROPERTY(bool restartNeeded READ restartNeeded NOTIFY restartNeededChanged)
    Q_PROPERTY(QString filePath READ filePath CONSTANT)

public:
    SettingsBridge(core::Settings& settings, const core::SettingsRegistry& registry,
                   const QString& filePath, core::Logger* logger, QObject* parent = nullptr);
    ~SettingsBridge() override;

    QVariantList categories() const;
    int revision() const { return revision_; }
    bool reduceMotion() const;
    bool showHelpStrip() const;
    bool restartNeeded() const { return restartNeeded_; }
    QString filePath() const { return filePath_; }

    // The store itself, for C++ callers that need a secret's value.
    const core::Settings& store() const { return settings_; }

    Q_INVOKABLE QVariantList entries(const QString& category, bool show_advanced) const;
    Q_INVOKABLE QVariantList search(const QString& text, bool show_advanced) const;
    Q_INVOKABLE bool hasAdvanced(const QString& category) const;
    Q_INVOKABLE bool setValue(const QString& id, const QVariant& value);
    // As setValue, with the file written on the writer thread.
    bool setValueSavedLater(const QString& id, const QVariant& value);
    // Writes the settings file now, in its place among the writer's saves: for
    // C++ callers that change the store directly. False with the reason.
    bool saveNow(std::string* reason);
    // Waits until the file holds every accepted change.
    void finishSaving();
    Q_INVOKABLE void resetToDefault(const QString& id);
    Q_INVOKABLE QVariant value(const QString& id) const;

Q_SIGNALS:
    void valueChanged(const QString& id);
    void revisionChanged();
    void reduceMotionChanged();
    void showHelpStripChanged();
    void restartNeededChanged();

private:
    QVariantMap entryMap(const core::SettingDefinition& definition) const;
    bool change(const QString& id, const QVariant& value, bool atOnce);
    bool saveLater(std::string* reason);
    LatestFileWriter& writer();

    core::Settings& settings_;
    const core::SettingsRegistry& registry_;
    QString filePath_;
    core::Logger* logger_;
    int revision_ = 0;
    bool restartNeeded_ = false;
    std::unique_ptr<LatestFileWriter> writer_;
};

// The display label of an audio engine name: "quiet" is "Quiet (no sound)";
// an unknown name is its own label.
QString engineLabel(const QString& name);

} // namespace vireon::app
