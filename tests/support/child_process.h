#pragma once

// Runs a piece of a test in a child process: for limits (file size, signals)
// that must not reach the test program, for a process killed part-way, and for
// running without root's right to open any file.

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace vireon::test_support {

struct ChildResult {
    bool exited = false; // ended through exit with `code`
    int code = -1;
    int signal = 0; // the signal that ended it, when not exited
};

// Forks, runs body() (returning an exit code) in the child and waits for it.
template <class Body>
ChildResult run_in_child(Body&& body) {
    const pid_t child = ::fork();
    if (child < 0) return {};
    if (child == 0) ::_exit(body());
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    ChildResult result;
    result.exited = WIFEXITED(status);
    if (result.exited) result.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

// In a child run as root: becomes the user "nobody", so that file permissions
// apply (root opens any file whatever its mode). False when that failed.
inline bool drop_root_privileges() {
    if (::geteuid() != 0) return true;
    constexpr uid_t kNobody = 65534;
    return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
}

} // namespace vireon::test_support
