#pragma once

// Runs a piece of a test in a child process: for limits (file size, signals)
// that must not reach the test program, for a process killed part-way, and for
// running without root's right to open any file.

#include <grp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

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

// A test program's named pieces that run only in a child: the program is run
// again with "--child-body <name> <args...>" and its main hands over to the
// body (run_child_body_if_asked) instead of running the tests. Register a
// body at namespace scope with a ChildBodyRegistration.
using ChildBody = int (*)(const std::vector<std::string>& args);

inline std::map<std::string, ChildBody>& child_bodies() {
    static std::map<std::string, ChildBody> bodies;
    return bodies;
}

struct ChildBodyRegistration {
    ChildBodyRegistration(const char* name, ChildBody body) { child_bodies()[name] = body; }
};

// In main: the body's exit code when the program was started as a child,
// else -1.
inline int run_child_body_if_asked(int argc, char** argv) {
    if (argc < 3 || std::string(argv[1]) != "--child-body") return -1;
    const auto found = child_bodies().find(argv[2]);
    if (found == child_bodies().end()) return 125;
    return found->second(std::vector<std::string>(argv + 3, argv + argc));
}

// Runs this program again as the child body `name` with `args`, the
// environment extended by `environment` ("NAME=value" entries), and waits.
inline ChildResult run_child_body(const std::string& name, const std::vector<std::string>& args,
                                  const std::vector<std::string>& environment) {
    std::vector<std::string> argvText{"/proc/self/exe", "--child-body", name};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argvList;
    for (std::string& text : argvText) argvList.push_back(text.data());
    argvList.push_back(nullptr);
    std::vector<std::string> envText(environment);
    for (char** entry = environ; *entry != nullptr; ++entry) envText.emplace_back(*entry);
    std::vector<char*> envList;
    for (std::string& text : envText) envList.push_back(text.data());
    envList.push_back(nullptr);

    pid_t child = 0;
    if (::posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argvList.data(),
                      envList.data()) != 0)
        return {};
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    ChildResult result;
    result.exited = WIFEXITED(status);
    if (result.exited) result.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

} // namespace vireon::test_support
