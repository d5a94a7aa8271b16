#include "program/main_window.h"

#include "core/logger.h"

#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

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

}  // namespace vireon::app
