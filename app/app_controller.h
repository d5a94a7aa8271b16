#pragma once

#include <QObject>
#include <QString>

#include <string_view>

namespace vireon::core {
class Logger;
}

namespace vireon::app {

// Application-wide odds and ends for QML (context property "app"): version
// texts, the help strip's sentence, the start-up time, the log tail and the
// entry points into the flight recorder. GUI thread only.
class AppController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString versionString READ versionString CONSTANT)
    Q_PROPERTY(QString channel READ channel CONSTANT)
    Q_PROPERTY(QString logFilePath READ logFilePath CONSTANT)
    Q_PROPERTY(QString helpText READ helpText WRITE setHelpText NOTIFY helpTextChanged)
    Q_PROPERTY(int startupMs READ startupMs NOTIFY startupMsChanged)
    Q_PROPERTY(QString logTail READ logTail NOTIFY logChanged)
    Q_PROPERTY(bool demoMode READ demoMode CONSTANT)
    Q_PROPERTY(bool scriptedQuit READ scriptedQuit WRITE setScriptedQuit)

public:
    AppController(core::Logger* logger, const QString& logFilePath, QObject* parent = nullptr);

    QString versionString() const;
    QString channel() const;
    QString logFilePath() const { return logFilePath_; }
    QString helpText() const { return helpText_; }
    void setHelpText(const QString& text);
    int startupMs() const { return startupMs_; }
    // Always signals, also with the value it holds.
    void setStartupMs(int milliseconds);
    // The last 6000 bytes of the log file, read afresh.
    QString logTail() const;
    bool demoMode() const { return demoMode_; }
    void setDemoMode(bool on) { demoMode_ = on; }
    bool scriptedQuit() const { return scriptedQuit_; }
    void setScriptedQuit(bool on) { scriptedQuit_ = on; }

    Q_INVOKABLE void noteStep(const QString& text);
    Q_INVOKABLE void debugLog(const QString& text);
    Q_INVOKABLE void writeTestError();
    Q_INVOKABLE void refreshLog();
    Q_INVOKABLE void openLogFolder();

Q_SIGNALS:
    void helpTextChanged();
    void startupMsChanged();
    void logChanged();

private:
    core::Logger* logger_;
    QString logFilePath_;
    QString helpText_;
    int startupMs_ = -1;
    bool scriptedQuit_ = false;
    bool demoMode_ = false;
};

// The release channel of a pre-release tag: the word before its first ".",
// the whole tag without one, "stable" for a release.
QString release_channel(std::string_view prerelease);

} // namespace vireon::app
