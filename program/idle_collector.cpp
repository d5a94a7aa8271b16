/*
 * Restarts two one-shot timers on each input event of the window. The short one collects only if
 * the heap is nearly full and no button is held; the long one collects regardless. The first input
 * also raises the heap limits, and collect() restores them from limits_ while roomMade_ is set.
 */
#include "program/idle_collector.h"

#include "program/script_heap.h"

#include <QEvent>
#include <QGuiApplication>
#include <QJSEngine>
#include <QWindow>

#include <utility>

namespace vireon::app {

// The window must not be null; the engine may be, and may go away earlier.
IdleCollector::IdleCollector(QWindow* window, QJSEngine* engine, int idleMs, int shortRestMs,
                             std::function<bool()> nearCollection)
    : QObject(window), engine_(engine), nearCollection_(std::move(nearCollection)) {
    if (!nearCollection_)
        nearCollection_ = [this] {
            return engine_ != nullptr && script_heap_near_collection(*engine_);
        };
    rest_.setSingleShot(true);
    rest_.setInterval(idleMs);
    connect(&rest_, &QTimer::timeout, this, &IdleCollector::collect);
    shortRest_.setSingleShot(true);
    shortRest_.setInterval(shortRestMs);
    connect(&shortRest_, &QTimer::timeout, this, &IdleCollector::collectIfNear);
    window->installEventFilter(this);
}

bool IdleCollector::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchEnd:
        // Once per rest: a second call would overwrite the limits kept for collect().
        if (!roomMade_) makeRoom();
        rest_.start();
        shortRest_.start();
        break;
    default:
        break;
    }
    // The base class returns false, so the window still receives the event.
    return QObject::eventFilter(watched, event);
}

void IdleCollector::collect() {
    // The timer runs only after input: one collection per rest.
    if (engine_ == nullptr) return;
    shortRest_.stop();
    engine_->collectGarbage();
    ++collections_;
    if (roomMade_) script_heap_end_room(*engine_, limits_);
    roomMade_ = false;
}

void IdleCollector::makeRoom() {
    roomMade_ = true;
    if (engine_ != nullptr)
        limits_ = script_heap_make_room(*engine_, kRoomSlotBytes, kRoomTextBytes);
}

void IdleCollector::collectIfNear() {
    // A held button is a drag paused, not a rest.
    if (QGuiApplication::mouseButtons() != Qt::NoButton || !nearCollection_()) return;
    // Otherwise the long timer would collect again in the same rest.
    rest_.stop();
    collect();
}

}  // namespace vireon::app
