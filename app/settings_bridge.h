#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

namespace vireon::core {
class Logger;
class Settings;
class SettingsRegistry;
struct SettingDefinition;
} // namespace vireon::core

namespace vireon::app {

// The typed settings for QML (context property "settings"): definitions and
// values as maps, values from the views converted to the setting's type, the
// settings file saved after every accepted change. Values of secret settings
// never reach QML. GUI thread only.
class SettingsBridge : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList categories READ categories CONSTANT)
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY revisionChanged)
    Q_PROPERTY(bool showHelpStrip READ showHelpStrip NOTIFY revisionChanged)
    Q_PROPERTY(bool restartNeeded READ restartNeeded NOTIFY restartNeededChanged)
    Q_PROPERTY(QString filePath READ filePath CONSTANT)

public:
    SettingsBridge(core::Settings& settings, const core::SettingsRegistry& registry,
                   const QString& filePath, core::Logger* logger, QObject* parent = nullptr);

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
    Q_INVOKABLE void resetToDefault(const QString& id);
    Q_INVOKABLE QVariant value(const QString& id) const;

Q_SIGNALS:
    void valueChanged(const QString& id);
    void revisionChanged();
    void restartNeededChanged();

private:
    QVariantMap entryMap(const core::SettingDefinition& definition) const;

    core::Settings& settings_;
    const core::SettingsRegistry& registry_;
    QString filePath_;
    core::Logger* logger_;
    int revision_ = 0;
    bool restartNeeded_ = false;
};

// The display label of an audio engine name: "quiet" is "Quiet (no sound)";
// an unknown name is its own label.
QString engineLabel(const QString& name);

} // namespace vireon::app
