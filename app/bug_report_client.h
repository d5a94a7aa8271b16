#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace vireon::app {

// Behind the Report a Bug dialog (context property "bugReport"): whether
// reports can be sent from this machine. This build sends nothing: a report
// handed to sendReport ends in finished(false, ...). GUI thread only.
class BugReportClient : public QObject {
    Q_OBJECT

public:
    // settings is the settings bridge (not owned).
    BugReportClient(QObject* settings, const QString& versionText, QObject* parent = nullptr);

    // An endpoint on https (or http on this machine) and a key are set.
    Q_INVOKABLE bool configured() const;
    // Answers later, through finished, that sending is not available.
    Q_INVOKABLE void sendReport(const QString& title, const QString& description,
                                const QStringList& files);

    QString versionText() const { return versionText_; }

Q_SIGNALS:
    void finished(bool ok, const QString& message);

private:
    QObject* settings_;
    QString versionText_;
};

} // namespace vireon::app
