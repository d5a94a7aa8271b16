#pragma once

#include "program/script_heap.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <cstddef>
#include <functional>

class QJSEngine;
class QWindow;

namespace vireon::app {

// Runs the script engine's garbage collector once the hand rests: after input
// to the window, when `idleMs` pass with none. A collection of the window's
// script heap takes several milliseconds; run at rest it no longer lands in
// the middle of the next click or key. Nothing runs while no input comes.
// A hand that keeps working rests only briefly between gestures: when the
// engine would soon collect by itself (`nearCollection`, by default the
// engine's own heap), the collection runs at the first pause of `shortRestMs`
// with no button held, instead of inside the gesture that would set it off.
// Gestures one right after the other may leave no rest at all: when input
// starts after a rest (or for the first time), the engine gets room for
// `kRoomSlotBytes` of objects and `kRoomTextBytes` of text before it collects
// by itself, so the collection waits for the next rest (or for the room to
// be used up).
class IdleCollector : public QObject {
    Q_OBJECT
public:
    static constexpr int kIdleMs = 500;
    static constexpr int kShortRestMs = 150;
    static constexpr std::size_t kRoomSlotBytes = std::size_t{16} << 20;
    static constexpr std::size_t kRoomTextBytes = std::size_t{8} << 20;

    IdleCollector(QWindow* window, QJSEngine* engine, int idleMs = kIdleMs,
                  int shortRestMs = kShortRestMs, std::function<bool()> nearCollection = {});

    int collections() const { return collections_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void collect();
    void collectIfNear();
    void makeRoom();

    QPointer<QJSEngine> engine_;
    std::function<bool()> nearCollection_;
    QTimer rest_;
    QTimer shortRest_;
    int collections_ = 0;
    bool roomMade_ = false;
    ScriptHeapLimits limits_;
};

}  // namespace vireon::app
