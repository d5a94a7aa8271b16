/*
 * Loads the QML main window, fits its first size to the screen and takes its picture once drawing
 * has settled. A failed load reaches the caller as a null pointer, and the event loop as a queued
 * exit with the failure code.
 */
#include "program/main_window.h"

#include "core/logger.h"
#include "program/idle_collector.h"

#include <algorithm>

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

namespace vireon::app {

QQuickWindow* load_main_window(QQmlApplicationEngine& engine, const QUrl& url, int& exitCode) {
    // Connected before load(), which can emit objectCreated itself. The queued call arrives once
    // the event loop runs; exit() before that would have no effect. `exitCode` is held by
    // reference, so it must outlive the loop.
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
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    if (window != nullptr) new IdleCollector(window, &engine);
    return window;
}

QImage settled_picture(QQuickWindow* window, int rounds) {
    QImage last = window->grabWindow();
    for (int round = 0; round < rounds; ++round) {
        // The nested loop lets the window's events run during the wait, which a sleep would block.
        // 40 rounds wait two seconds in all.
        QEventLoop wait;
        QTimer::singleShot(50, &wait, &QEventLoop::quit);
        wait.exec();
        QImage now = window->grabWindow();
        if (now == last) break;
        last = std::move(now);
    }
    return last;
}

// The minimum is applied last and wins over the screen: 1280 wanted, 1000 free and a minimum of
// 1100 give 1100.
QSize fitted_window_size(QSize wanted, QRect available, QSize minimum) {
    if (available.isEmpty()) return wanted;
    return QSize(std::max(minimum.width(), std::min(wanted.width(), available.width())),
                 std::max(minimum.height(), std::min(wanted.height(), available.height())));
}

void fit_window_to_screen(QQuickWindow* window) {
    if (window == nullptr || window->screen() == nullptr ||
        QGuiApplication::platformName() == QLatin1String("offscreen"))
        return;
    // The window manager's frame (a title bar) takes its share of the area.
    const QRect area = window->screen()->availableGeometry().marginsRemoved(window->frameMargins());
    const QSize fitted = fitted_window_size(window->size(), area, window->minimumSize());
    if (fitted != window->size()) window->resize(fitted);
}

}  // namespace vireon::app
