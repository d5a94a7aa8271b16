#pragma once

#include <time.h>

#include <chrono>

namespace vireon::testing {

// The calling thread's processor time, user and system. Work done or not done
// shows here whatever the machine's load; a wall clock stretches under load.
inline std::chrono::nanoseconds thread_cpu_time() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

} // namespace vireon::testing
