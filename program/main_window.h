#pragma once

#include <QUrl>

class QQmlApplicationEngine;
class QQuickWindow;

namespace vireon::app {

// The exit code of a run whose main window could not be created.
inline constexpr int kWindowFailedExitCode = 3;

// Loads the main window from `url`. When it cannot be created, logs it, sets
// `exitCode` to 3 and ends the event loop with that code; returns nullptr.
QQuickWindow* load_main_window(QQmlApplicationEngine& engine, const QUrl& url, int& exitCode);

}  // namespace vireon::app
