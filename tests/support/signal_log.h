#pragma once

#include <QObject>
#include <QStringList>

namespace vireon::testing {

// Connects every signal of an object to one recorder, so a test sees the
// order of emissions across signals ("playingChanged", "positionChanged", ...).
class SignalLog : public QObject {
    Q_OBJECT

public:
    explicit SignalLog(QObject* target);

    const QStringList& names() const { return names_; }
    int count(const QString& name) const { return static_cast<int>(names_.count(name)); }
    // Position of the first emission of `name`, -1 when none.
    int indexOf(const QString& name) const { return static_cast<int>(names_.indexOf(name)); }
    void clear() { names_.clear(); }

private Q_SLOTS:
    void record();

private:
    QObject* target_;
    QStringList names_;
};

} // namespace vireon::testing
