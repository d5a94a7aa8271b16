// A program that crashes on request, for the crash reporter tests:
//   core_crash_child <crash folder> segv|overflow|abort|throw|quiet|twice|write
#include "core/crash_reporter.h"
#include "core/logger.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

using namespace vireon::core;

// Nothing in run or main catches this, so it ends in std::terminate.
[[noreturn]] void throw_uncaught() {
    throw std::runtime_error("boom");
}

// Volatile, so the compiler cannot work out how deep the recursion goes.
volatile long g_depthLimit = 1L << 40;

// Recurses until the stack is exhausted; the handler then needs its own stack.
long recurse(long depth) {
    // Each call takes at least 4096 bytes, so an 8 MiB stack lasts for fewer than 2048 calls.
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    // The addition after the call keeps it from being a tail call, which could be turned into a
    // loop that uses no stack.
    if (depth < g_depthLimit) return recurse(depth + 1) + frame[0];
    return frame[0];
}

// Writes to a page that allows no access, after noting the page's address.
void write_to_protected_page(const std::string& folder) {
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    std::ofstream(folder + "/fault-address") << page;
    *static_cast<volatile int*>(page) = 1;
}

int run(const std::string& folder, const std::string& mode) {
    // Static, so the pointer in the options stays valid after run returns.
    static Logger logger;
    CrashHandlerOptions options;
    options.folder = folder;
    options.appVersion = "0.3.0-alpha.272+abcdef0";
    options.logger = mode == "quiet" ? nullptr : &logger;
    install_crash_handler(options);

    // Calls the filter directly, without a signal; the exit code tells the test whether the first
    // call gave 1 and the second 0.
    if (mode == "twice") {
        const int first = crash_filter(SIGSEGV, nullptr, nullptr);
        const int second = crash_filter(SIGSEGV, nullptr, nullptr);
        return first == 1 && second == 0 ? 0 : 1;
    }
    // Branches off before any step or action is recorded.
    if (mode == "quiet") {
        write_to_protected_page(folder);
        return 3;
    }

    // Together with the begin steps of the two scopes, these calls make the four steps the tests
    // expect.
    logger.info("project", "opened song");
    ActionScope outer("Project > save song", logger);
    ActionScope inner("Export", logger);
    logger.noteStep("ui", "clicked export");

    if (mode == "write") {
        const auto path = write_crash_report("manual reason");
        std::printf("%s\n", path.c_str());
        return 0;
    }
    if (mode == "abort") std::abort();
    if (mode == "overflow") return static_cast<int>(recurse(0));
    if (mode == "throw") throw_uncaught();
    if (mode == "segv") {
        write_to_protected_page(folder);
        return 3;
    }
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    return run(argv[1], argv[2]);
}
