#include "program/main_window.h"

#include "core/logger.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

namespace vireon::app {

QQuickWindow* load_main_window(QQmlApplicationEngine& engine, const QUrl& url, int& exitCode) {
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreated, QCoreApplication::instance(),
        [&exitCode, url](QObject* object, const QUrl& created) {
            if (object != nullptr || created != url) return;
            core::Logger::instance().log(core::LogLevel::Error, "ui",
                                         "the main window failed to load");
            exitCode = kWindowFailedExitCode;
            QCoreApplication::exit(kWindowFailedExitCode);
        },
        Qt::QueuedConnection);
    engine.load(url);
    if (engine.rootObjects().isEmpty()) return nullptr;
    return qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
}

QImage settled_picture(QQuickWindow* window, int rounds) {
    QImage last = window->grabWindow();
    for (int round = 0; round < rounds; ++round) {
        QEventLoop wait;
        QTimer::singleShot(50, &wait, &QEventLoop::quit);
        wait.exec();
        QImage now = window->grabWindow();
        if (now == last) break;
        last = std::move(now);
    }
    return last;
}

}  // namespace vireon::app
