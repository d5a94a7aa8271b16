#pragma once

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vireon::core {

class Logger;

struct CrashHandlerOptions {
    std::filesystem::path folder;
    std::string appVersion;
    Logger* logger = nullptr;
};

// Arms the handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT (on an
// alternate signal stack for the calling thread) and for uncaught C++
// exceptions. Creates the crash folder.
void install_crash_handler(const CrashHandlerOptions& options);

// Handles one fault: writes "crash-<stamp>.txt" and "crash-<stamp>.dmp" and
// returns 1, or returns 0 at once when a fault is already being handled.
// info and context may be null. Async-signal-safe.
std::int32_t crash_filter(int signal, siginfo_t* info, void* context);

// The report text; reads the steps only if the logger's mutex is free at once.
std::string format_crash_report(std::string_view version, std::string_view reason, Logger* logger);

// The same text as format_crash_report, built into buffer without allocating
// or locking: the action trail and the steps come from their lock-free copies
// (names and texts longer than those copies hold are cut). Returns the length.
// Async-signal-safe; not reentrant.
std::size_t format_crash_report_signal_safe(char* buffer, std::size_t capacity,
                                            std::string_view version, std::string_view reason,
                                            const Logger* logger);

// Writes the report for reason into the crash folder; returns its path.
std::filesystem::path write_crash_report(std::string_view reason);

// Files in folder named "crash-*.txt"; 0 when the folder cannot be read.
std::int32_t count_crash_reports(const std::filesystem::path& folder);

} // namespace vireon::core
