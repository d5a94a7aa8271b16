#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <QUrl>

class QQmlApplicationEngine;
class QQuickWindow;

namespace vireon::app {

// The Qt Quick Controls style of the window, set before the first engine by
// the program and by whatever else shows the window's views.
inline constexpr const char* kControlsStyle = "Basic";

// The exit code of a run whose main window could not be created.
inline constexpr int kWindowFailedExitCode = 3;

// Loads the main window from `url`. When it cannot be created, logs it, sets
// `exitCode` to 3 and ends the event loop with that code; returns nullptr.
// The window collects its script garbage when input rests (IdleCollector).
QQuickWindow* load_main_window(QQmlApplicationEngine& engine, const QUrl& url, int& exitCode);

// A picture of the window once two frames in a row look the same: a canvas
// (every icon) that could not draw yet for one frame draws for a later one.
// At most `rounds` frames, 50 ms apart, since a running clock never rests.
QImage settled_picture(QQuickWindow* window, int rounds = 40);

// The window's first size on a screen whose free area is `available`: the
// size it asks for, shrunk to fit that area, never below `minimum`.
QSize fitted_window_size(QSize wanted, QRect available, QSize minimum);

// Shrinks the window to the free area of its screen (less the window
// manager's frame) when it asks for more,
// so that a small screen shows all of it. Not on the offscreen platform,
// whose screen is a placeholder.
void fit_window_to_screen(QQuickWindow* window);

}  // namespace vireon::app
