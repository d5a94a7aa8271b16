#include "program/idle_collector.h"

#include <QEvent>
#include <QJSEngine>
#include <QWindow>

namespace vireon::app {

IdleCollector::IdleCollector(QWindow* window, QJSEngine* engine, int idleMs)
    : QObject(window), engine_(engine) {
    rest_.setSingleShot(true);
    rest_.setInterval(idleMs);
    connect(&rest_, &QTimer::timeout, this, &IdleCollector::collect);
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
        rest_.start();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void IdleCollector::collect() {
    // The timer runs only after input: one collection per rest.
    if (engine_ == nullptr) return;
    engine_->collectGarbage();
    ++collections_;
}

}  // namespace vireon::app
