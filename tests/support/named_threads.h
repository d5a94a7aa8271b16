#pragma once

// What the kernel counts for a thread: how often it slept and how long it
// ran. Both show work done or not done whatever the machine's load, where a
// wall clock stretches under it.

#include <dirent.h>
#include <time.h>

#include <chrono>
#include <fstream>
#include <string>

namespace vireon::testing {

// How often a thread has gone to sleep and been woken (its voluntary context
// switches): a thread that polls on a timer counts up while idle, one that
// waits for its work does not. -1 when unknown.
inline long wakeups_of(const std::string& taskFolder) {
    std::ifstream status(taskFolder + "/status");
    std::string key;
    while (status >> key) {
        if (key == "voluntary_ctxt_switches:") {
            long value = -1;
            status >> value;
            return value;
        }
        status.ignore(1 << 16, '\n');
    }
    return -1;
}

inline long this_thread_wakeups() {
    return wakeups_of("/proc/thread-self");
}

// The folder of the thread of this process named `name`
// (pthread_setname_np); empty for none.
inline std::string named_thread_folder(const std::string& name) {
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) return {};
    std::string found;
    while (const dirent* entry = ::readdir(tasks)) {
        const std::string task = std::string("/proc/self/task/") + entry->d_name;
        std::ifstream comm(task + "/comm");
        std::string threadName;
        if (std::getline(comm, threadName) && threadName == name) {
            found = task;
            break;
        }
    }
    ::closedir(tasks);
    return found;
}

inline long named_thread_wakeups(const std::string& name) {
    const std::string folder = named_thread_folder(name);
    return folder.empty() ? -1 : wakeups_of(folder);
}

// The processor time the named thread has used so far; negative when there
// is no such thread. The thread's clock is the kernel's per-thread clock of
// its id, as pthread_getcpuclockid makes it.
inline std::chrono::nanoseconds named_thread_cpu_time(const std::string& name) {
    const std::string folder = named_thread_folder(name);
    if (folder.empty()) return std::chrono::nanoseconds(-1);
    const long tid = std::stol(folder.substr(folder.rfind('/') + 1));
    const clockid_t clock = static_cast<clockid_t>((~tid << 3) | 6);
    timespec used{};
    if (::clock_gettime(clock, &used) != 0) return std::chrono::nanoseconds(-1);
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

} // namespace vireon::testing
