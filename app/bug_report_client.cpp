/*
 * Judges from the stored endpoint and key whether reports could be sent, and answers a report with
 * a failure delivered through the event loop.
 */
#include "app/bug_report_client.h"

#include "app/settings_bridge.h"
#include "core/settings.h"

#include <QUrl>

namespace vireon::app {

BugReportClient::BugReportClient(QObject* settings, const QString& versionText, QObject* parent)
    : QObject(parent), settings_(settings), versionText_(versionText) {}

bool BugReportClient::configured() const {
    // A null object or one of another type casts to null here and reads as not configured.
    const auto* bridge = qobject_cast<const SettingsBridge*>(settings_);
    if (!bridge) return false;
    // The key is secret and never passes through the bridge's QML side.
    const QString endpoint = bridge->value(QStringLiteral("bug.endpoint")).toString();
    if (bridge->store().textValue("bug.api_key").empty()) return false;

    const QUrl url(endpoint, QUrl::TolerantMode);
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("https")) return true;
    // Plain http passes only to this machine: localhost on some port counts, since host() leaves
    // the port out, while ftp or an endpoint without a scheme ends here as false.
    if (scheme != QLatin1String("http")) return false;
    const QString host = url.host(QUrl::FullyDecoded);
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") ||
           host == QLatin1String("::1");
}

void BugReportClient::sendReport(const QString&, const QString&, const QStringList&) {
    // The dialog waits for the outcome after the call returns.
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT finished(false, QStringLiteral("not available in this build")); },
        Qt::QueuedConnection);
}

} // namespace vireon::app
