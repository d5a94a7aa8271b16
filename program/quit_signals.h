#pragma once

#include <functional>

class QObject;

namespace vireon::app {

// Turns SIGTERM and SIGINT into a call of `onSignal(signal)` on the GUI
// thread: the handler only writes the signal number into a pipe, which a
// socket notifier reads in the event loop. Call once, after the application
// object exists; `context` owns the notifier.
bool install_quit_signals(QObject* context, std::function<void(int)> onSignal);

} // namespace vireon::app
