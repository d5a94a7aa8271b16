/*
 * Decides for each write of a program under test whether it goes ahead, fails or ends the process.
 * One process-wide set of atomics holds the armed fault: the setters fill it, and the hook at the
 * end consults it, returning 0 to go on or an errno value to fail. The environment is read at the
 * first hook call, so a fault named there replaces one armed earlier.
 */
#include "tests/support/write_fault.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace vireon::testing {
namespace {

enum class Mode { None, FailNth, KillAfter };

struct FaultState {
    std::atomic<Mode> mode{Mode::None};
    std::atomic<int> failAt{0};
    std::atomic<int> failError{0};
    std::atomic<std::uint64_t> byteBudget{0};
    std::atomic<int> writes{0};
};

FaultState& state() {
    static FaultState faults;
    return faults;
}

int error_number(const std::string& name) {
    if (name == "ENOSPC") return ENOSPC;
    if (name == "EIO") return EIO;
    if (name == "EDQUOT") return EDQUOT;
    return std::atoi(name.c_str());
}

// The environment's fault, read once per process.
void read_environment() {
    static std::once_flag once;
    std::call_once(once, [] {
        const char* text = std::getenv("VIREON_TEST_FAULT");
        if (text == nullptr) return;
        const std::string spec(text);
        if (spec.rfind("kill:", 0) == 0) {
            kill_after_bytes(std::strtoull(spec.c_str() + 5, nullptr, 10));
        } else if (spec.rfind("write:", 0) == 0) {
            // For "write:3:EIO" the second colon is at 7, which gives 3 and EIO; without one,
            // substr takes the rest and the error is ENOSPC.
            const std::size_t colon = spec.find(':', 6);
            const int n = std::atoi(spec.substr(6, colon - 6).c_str());
            fail_nth_write(n, colon == std::string::npos ? ENOSPC
                                                         : error_number(spec.substr(colon + 1)));
        }
    });
}

} // namespace

void fail_nth_write(int n, int error) {
    state().writes.store(0);
    state().failAt.store(n);
    state().failError.store(error);
    // Stored last, so a hook call that reads this mode from here also finds its count and error in
    // place.
    state().mode.store(Mode::FailNth);
}

void kill_after_bytes(std::uint64_t bytes) {
    state().writes.store(0);
    state().byteBudget.store(bytes);
    state().mode.store(Mode::KillAfter);
}

void clear_write_faults() {
    state().mode.store(Mode::None);
}

int writes_seen() {
    return state().writes.load();
}

} // namespace vireon::testing

extern "C" int vireon_test_write_fault(std::size_t* bytes) {
    using namespace vireon::testing;
    read_environment();
    FaultState& faults = state();
    switch (faults.mode.load()) {
    case Mode::None:
        return 0;
    case Mode::FailNth:
        if (faults.writes.fetch_add(1) + 1 == faults.failAt.load()) return faults.failError.load();
        return 0;
    case Mode::KillAfter: {
        faults.writes.fetch_add(1);
        const std::uint64_t budget = faults.byteBudget.load();
        // The kill comes at the call after the budget runs out: with 10 bytes left, a write of 16
        // is cut to 10, and the next call finds 0.
        if (budget == 0) ::kill(::getpid(), SIGKILL);
        if (*bytes > budget) *bytes = static_cast<std::size_t>(budget);
        faults.byteBudget.store(budget - *bytes);
        return 0;
    }
    }
    return 0;
}
