/*
 * Passes calls from QML on to the logger and signals when a value that a binding reads has
 * changed. The logger may be null: logging is then skipped, but the signals still go out. The log
 * text is not cached, so logChanged is what makes a binding read the file again; debugLog,
 * writeTestError and refreshLog emit it, while noteStep and openLogFolder do not.
 */
#include "app/app_controller.h"

#include "core/build_info.h"
#include "core/file_read.h"
#include "core/logger.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace vireon::app {
namespace {

// Bounds the work of logTail, which reads the file at every read of the property.
constexpr std::uint64_t kLogTailBytes = 6000;

std::string utf8(const QString& text) {
    return text.toStdString();
}

} // namespace

QString release_channel(std::string_view prerelease) {
    if (prerelease.empty()) return QStringLiteral("stable");
    // "beta.2" gives "beta". Without a dot find returns npos, and substr then takes the whole tag.
    return QString::fromUtf8(prerelease.substr(0, prerelease.find('.')));
}

AppController::AppController(core::Logger* logger, const QString& logFilePath, QObject* parent)
    : QObject(parent), logger_(logger), logFilePath_(logFilePath) {}

QString AppController::versionString() const {
    return QString::fromStdString(core::version_string());
}

QString AppController::channel() const {
    return release_channel(core::build_info().prerelease);
}

void AppController::setHelpText(const QString& text) {
    // Writing the same sentence again sends no signal, so bindings are not evaluated for nothing.
    if (text == helpText_) return;
    helpText_ = text;
    Q_EMIT helpTextChanged();
}

void AppController::setStartupMs(int milliseconds) {
    startupMs_ = milliseconds;
    Q_EMIT startupMsChanged();
}

QString AppController::logTail() const {
    // Only a regular file is read: a FIFO or a device in the log's place
    // would block the window or never end.
    std::string bytes;
    const core::FileReadResult read = core::read_regular_file_tail(
        QFile::encodeName(logFilePath_).toStdString(), kLogTailBytes, bytes);
    if (read.error == core::FileReadError::Missing) return tr("(the log file does not exist yet)");
    if (!read)
        return tr("(the log file cannot be read: %1)").arg(QString::fromStdString(read.reason()));
    // The cut is by bytes: a character cut in two decodes as a replacement.
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

void AppController::noteStep(const QString& text) {
    if (logger_) logger_->noteStep("ui", utf8(text));
}

void AppController::debugLog(const QString& text) {
    if (logger_) logger_->log(core::LogLevel::Info, "ui.debug", utf8(text));
    Q_EMIT logChanged();
}

void AppController::writeTestError() {
    // The scope below needs a logger to refer to, so the null case leaves before it.
    if (!logger_) {
        Q_EMIT logChanged();
        return;
    }
    // A named object, so that it lasts to the end of the function and both entries below are
    // written inside it.
    const core::ActionScope scope("Main window > Write test error button", *logger_);
    logger_->noteStep("ui", "clicked 'Write test error'");
    logger_->log(core::LogLevel::Error, "test",
                 "This is a test error, created on purpose to show the flight recorder.");
    Q_EMIT logChanged();
}

void AppController::refreshLog() {
    Q_EMIT logChanged();
}

void AppController::openLogFolder() {
    if (logger_) logger_->noteStep("ui", "opened the log folder");
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(logFilePath_).absolutePath()));
}

} // namespace vireon::app
