#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class QJSEngine;
class QWindow;

namespace vireon::app {

// Runs the script engine's garbage collector once the hand rests: after input
// to the window, when `idleMs` pass with none. A collection of the window's
// script heap takes several milliseconds; run at rest it no longer lands in
// the middle of the next click or key. Nothing runs while no input comes.
class IdleCollector : public QObject {
    Q_OBJECT
public:
    static constexpr int kIdleMs = 500;

    IdleCollector(QWindow* window, QJSEngine* engine, int idleMs = kIdleMs);

    int collections() const { return collections_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void collect();

    QPointer<QJSEngine> engine_;
    QTimer rest_;
    int collections_ = 0;
};

}  // namespace vireon::app
