#pragma once

// Runs a piece of a test in a forked child whose address space may grow by at
// most a given number of bytes beyond what the test program already holds
// (RLIMIT_AS), so that a reader that asks for far more memory than its input
// warrants fails the test instead of exhausting the machine. Under
// AddressSanitizer, which reserves a vast address space of its own, the limit
// is left off and only the rest of the check runs.

#include "tests/support/child_process.h"

#include <sys/resource.h>

#include <cstdint>
#include <fstream>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VIREON_TEST_NO_MEMORY_LIMIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VIREON_TEST_NO_MEMORY_LIMIT 1
#endif
#endif

namespace vireon::test_support {

inline constexpr bool kMemoryLimitApplies =
#ifdef VIREON_TEST_NO_MEMORY_LIMIT
    false;
#else
    true;
#endif

// The process's address space now, in bytes.
inline std::uint64_t address_space_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

struct LimitedRun {
    ChildResult result;
};

// body() returns the child's exit code (0 for success). An allocation beyond
// the limit ends the child through std::bad_alloc (abort) or a crash.
template <class Body>
LimitedRun run_with_memory_limit(std::uint64_t extraBytes, Body&& body) {
    LimitedRun run;
    run.result = run_in_child([&]() -> int {
        if (kMemoryLimitApplies) {
            const rlim_t limit = address_space_bytes() + extraBytes;
            const rlimit bound{limit, limit};
            if (::setrlimit(RLIMIT_AS, &bound) != 0) return 120;
        }
        return body();
    });
    return run;
}

} // namespace vireon::test_support
