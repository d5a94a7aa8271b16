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
        used_ = true;
        rest_.start();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void IdleCollector::collect() {
    if (!used_ || engine_ == nullptr) return;
    used_ = false;
    engine_->collectGarbage();
    ++collections_;
}

}  // namespace vireon::app
