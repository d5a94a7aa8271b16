/*
 * Carries a quit signal out of the signal handler and into the event loop. The handler writes one
 * byte to a socket pair; the notifier's lambda reads it and calls `onSignal`, free of a handler's
 * limits.
 */
#include "program/quit_signals.h"

#include <QObject>
#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <utility>

namespace vireon::app {

namespace {

int g_writeEnd = -1;

void onQuitSignal(int signal) {
    // write() may change errno, and the signal can land between a system call and the check of its
    // result.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    // A full pipe already holds a request; dropping this one is fine.
    [[maybe_unused]] const ssize_t written = ::write(g_writeEnd, &byte, 1);
    errno = saved;
}

} // namespace

bool install_quit_signals(QObject* context, std::function<void(int)> onSignal) {
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0)
        return false;
    // Set before sigaction() below, so the handler never writes to -1. Neither end blocks: the
    // handler cannot stall on a full buffer, and the read loop stops once it is empty.
    g_writeEnd = ends[0];
    auto* notifier = new QSocketNotifier(ends[1], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context,
                     [readEnd = ends[1], onSignal = std::move(onSignal)] {
                         unsigned char byte = 0;
                         while (::read(readEnd, &byte, 1) == 1) onSignal(byte);
                     });
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}

} // namespace vireon::app
