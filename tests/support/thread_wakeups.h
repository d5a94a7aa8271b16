#pragma once

#include <dirent.h>

#include <fstream>
#include <string>

namespace vireon::testing {

// How often a thread has gone to sleep and been woken (its voluntary context
// switches): a thread that polls on a timer counts up while idle, one that
// waits for its work does not, whatever the machine's load. -1 when unknown.
inline long wakeups_of(const std::string& statusFile) {
    std::ifstream status(statusFile);
    std::string key;
    long value = -1;
    while (status >> key) {
        if (key == "voluntary_ctxt_switches:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 16, '\n');
    }
    return -1;
}

inline long this_thread_wakeups() {
    return wakeups_of("/proc/thread-self/status");
}

// The thread of this process named `name` (pthread_setname_np); -1 for none.
inline long named_thread_wakeups(const std::string& name) {
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) return -1;
    long wakeups = -1;
    while (const dirent* entry = ::readdir(tasks)) {
        const std::string task = std::string("/proc/self/task/") + entry->d_name;
        std::ifstream comm(task + "/comm");
        std::string threadName;
        if (std::getline(comm, threadName) && threadName == name) {
            wakeups = wakeups_of(task + "/status");
            break;
        }
    }
    ::closedir(tasks);
    return wakeups;
}

} // namespace vireon::testing
