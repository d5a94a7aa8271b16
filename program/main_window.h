#pragma once

#include <QImage>
#include <QUrl>

class QQmlApplicationEngine;
class QQuickWindow;

namespace vireon::app {

// The exit code of a run whose main window could not be created.
inline constexpr int kWindowFailedExitCode = 3;

// Loads the main window from `url`. When it cannot be created, logs it, sets
// `exitCode` to 3 and ends the event loop with that code; returns nullptr.
QQuickWindow* load_main_window(QQmlApplicationEngine& engine, const QUrl& url, int& exitCode);

// A picture of the window once two frames in a row look the same: a canvas
// (every icon) that could not draw yet for one frame draws for a later one.
// At most `rounds` frames, 50 ms apart, since a running clock never rests.
QImage settled_picture(QQuickWindow* window, int rounds = 40);

}  // namespace vireon::app
