/*
 * Turns a fatal signal or an uncaught exception into two files, a readable report and a raw dump,
 * and then lets the process die. install_crash_handler fills fixed global buffers and registers
 * the handlers. A signal passes through on_fatal_signal and crash_filter to write_reports, while
 * on_terminate builds its own reason and joins at write_reports. Both routes work in the same
 * static buffers, so g_handling admits one of them, once. write_crash_report is the ordinary
 * counterpart for a running program: it allocates freely and uses the folder, version and logger
 * stored at installation.
 */
#include "core/crash_reporter.h"

#include "core/atomic_file.h"
#include "core/civil_time.h"
#include "core/fixed_text.h"
#include "core/logger.h"
#include "core/step_mirror.h"

#include <fcntl.h>
#include <sys/ucontext.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <system_error>
#include <vector>

namespace vireon::core {
namespace {

// Everything the handler touches is allocated here, before any crash.
constexpr std::size_t kPathBytes = 4096;
constexpr std::size_t kReasonBytes = 512; // 511 characters
constexpr std::size_t kReportBytes = 64 * 1024;
constexpr std::size_t kAltStackBytes = 64 * 1024;
constexpr std::size_t kStackDumpBytes = 32 * 1024;

// The path and the string serve write_crash_report; the handlers read the plain character copies
// below, which need no library code to access. The logger is borrowed, so it must outlive every
// use of the handlers.
std::filesystem::path g_folder;
std::string g_version;
Logger* g_logger = nullptr;
// Claimed by the first signal or terminate call and not set back afterwards, so a process writes
// at most one report through the handlers.
std::atomic<bool> g_handling{false};

char g_folderText[kPathBytes];
char g_versionText[256];
char g_reasonBuffer[kReasonBytes];
// Holds the text report first and the head of the dump later. write_reports must therefore have
// written the report to its file before write_dump starts.
char g_reportBuffer[kReportBytes];
// The extra 64 bytes hold what write_reports adds to the folder: a slash, "crash-", a 15-character
// stamp and ".txt" make 26 characters, plus the terminator.
char g_pathBuffer[kPathBytes + 64];
// Used by scan_maps for the line being collected and by dump_stack for the line being printed, so
// dump_stack must not be called from inside a scan_maps callback.
char g_lineBuffer[kPathBytes + 256];
char g_readBuffer[4096];
char g_moduleName[kPathBytes];
char g_candidatePath[kPathBytes];
StepMirror::Step g_steps[StepMirror::kCapacity];
alignas(16) unsigned char g_altStack[kAltStackBytes];

// Continues after a short write: if 4 of 10 bytes go out, the next call starts at data + 4 with 6
// left. An interrupted call is repeated; another error, or a write of nothing, drops the rest
// silently, as the handler has nobody to tell.
void write_all(int fd, const char* data, std::size_t size) noexcept {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

void write_text(int fd, std::string_view text) noexcept {
    write_all(fd, text.data(), text.size());
}

// The view borrows the buffer and its length is measured now, so it goes stale when the buffer is
// written again. The text must be terminated and not null.
std::string_view kept(const char* text) noexcept {
    return {text, std::strlen(text)};
}

// Cuts text that does not fit and terminates the result: with a capacity of 4, "abcdef" becomes
// "abc". The capacity must be at least 1, since capacity - 1 would otherwise wrap around.
void copy_text(char* target, std::size_t capacity, std::string_view text) noexcept {
    const std::size_t length = text.size() < capacity - 1 ? text.size() : capacity - 1;
    std::memcpy(target, text.data(), length);
    target[length] = '\0';
}

// The time counts ten-millionths of a second: 36,610,000,000 divides to 3661 seconds and prints as
// 01:01:01. The date is left out.
void append_clock(FixedText& text, std::int64_t time) noexcept {
    const UtcTime utc = utc_from_seconds(time / 10'000'000);
    text.append_decimal(utc.hour, 2);
    text.append(':');
    text.append_decimal(utc.minute, 2);
    text.append(':');
    text.append_decimal(utc.second, 2);
}

// "%04d%02d%02d-%02d%02d%02d" of the current UTC time.
void append_stamp(FixedText& text) noexcept {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const UtcTime utc = utc_from_seconds(now.tv_sec);
    text.append_decimal(utc.year, 4);
    text.append_decimal(utc.month, 2);
    text.append_decimal(utc.day, 2);
    text.append('-');
    text.append_decimal(utc.hour, 2);
    text.append_decimal(utc.minute, 2);
    text.append_decimal(utc.second, 2);
}

const char* const kStepsUnavailable =
    "  (unavailable: the logger was busy at the time of the crash)\n";

// One line of /proc/self/maps.
struct Mapping {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    std::uintptr_t offset = 0;
    std::string_view path;
};

// Reads lower-case hex digits from the front of text and removes them, leaving the first other
// character for the caller to check. "7f12-" gives 0x7f12 and leaves "-". Returns false if there
// was no digit at all.
bool parse_hex(std::string_view& text, std::uintptr_t& value) noexcept {
    value = 0;
    std::size_t used = 0;
    for (; used < text.size(); ++used) {
        const char c = text[used];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else
            break;
        value = value * 16 + digit;
    }
    text.remove_prefix(used);
    return used > 0;
}

// Drops the rest of the current field and the spaces after it. When text already starts with a
// space, only the spaces go, which is how parse_mapping steps from the end address to the
// permissions.
void skip_field(std::string_view& text) noexcept {
    while (!text.empty() && text.front() != ' ') text.remove_prefix(1);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
}

// Takes apart a line such as "1000-3000 r-xp 00001000 08:01 42 /usr/lib/a.so": start 0x1000, end
// 0x3000, offset 0x1000 and the path. The end address is exclusive.
bool parse_mapping(std::string_view line, Mapping& mapping) noexcept {
    if (!parse_hex(line, mapping.start) || line.empty() || line.front() != '-') return false;
    line.remove_prefix(1);
    if (!parse_hex(line, mapping.end)) return false;
    skip_field(line); // to the permissions
    skip_field(line); // to the offset
    if (!parse_hex(line, mapping.offset)) return false;
    skip_field(line); // to the device
    skip_field(line); // to the inode
    skip_field(line); // to the path, if any
    // The whole remainder is the path, so spaces inside it survive; it is empty for an anonymous
    // mapping. It points into the caller's line and must be copied to outlast it.
    mapping.path = line;
    return true;
}

// Calls onMapping for every line of /proc/self/maps, with open and read only.
template <typename OnMapping>
void scan_maps(OnMapping&& onMapping) noexcept {
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    // Kept outside the read loop, because a line may begin in one block of g_readBuffer and end in
    // the next.
    std::size_t lineLength = 0;
    bool stop = false;
    while (!stop) {
        const ssize_t got = ::read(fd, g_readBuffer, sizeof g_readBuffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t i = 0; i < got && !stop; ++i) {
            const char c = g_readBuffer[i];
            if (c != '\n') {
                // Characters beyond the buffer are dropped, but the line is still parsed at its
                // newline; the addresses come first, so only the end of a very long path is lost.
                if (lineLength < sizeof g_lineBuffer) g_lineBuffer[lineLength++] = c;
                continue;
            }
            Mapping mapping;
            // The callback returns true to go on and false to stop. Lines that do not parse are
            // skipped without a call.
            if (parse_mapping({g_lineBuffer, lineLength}, mapping)) stop = !onMapping(mapping);
            lineLength = 0;
        }
    }
    ::close(fd);
}

// The module holding address: its file name and the distance from its base.
bool find_module(std::uintptr_t address, std::string_view& name, std::uintptr_t& offset) noexcept {
    // Remembers the latest file mapping with offset 0 as the likely start of a module, until the
    // mapping that contains the address turns up. The name handed back points into g_moduleName
    // and lasts until the next successful search.
    bool found = false;
    std::uintptr_t candidateStart = 0;
    g_candidatePath[0] = '\0';
    scan_maps([&](const Mapping& mapping) {
        // Names in square brackets, such as [stack] or [vdso], are not files; an address inside
        // one ends the search with nothing found.
        const bool named = !mapping.path.empty() && mapping.path.front() != '[';
        if (named && mapping.offset == 0) {
            copy_text(g_candidatePath, sizeof g_candidatePath, mapping.path);
            candidateStart = mapping.start;
        }
        if (address < mapping.start || address >= mapping.end) return true;
        if (!named) return false;
        // A module usually has several mappings, and the distance is wanted from its first. With
        // offset 0 mapped at 0x5000 and code at 0x6000, address 0x6123 gives 0x1123. If the
        // remembered path differs, the base is worked out from this mapping's own start and file
        // offset.
        const std::uintptr_t base =
            mapping.path == kept(g_candidatePath) ? candidateStart : mapping.start - mapping.offset;
        std::string_view path = mapping.path;
        const std::size_t slash = path.rfind('/');
        if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
        copy_text(g_moduleName, sizeof g_moduleName, path);
        name = kept(g_moduleName);
        offset = address - base;
        found = true;
        return false;
    });
    return found;
}

// The interrupted instruction's address, or 0 without a context or on another architecture;
// crash_filter then leaves out the module.
std::uintptr_t instruction_address(void* context) noexcept {
#if defined(__x86_64__)
    if (context)
        return static_cast<std::uintptr_t>(
            static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#else
    (void)context;
#endif
    return 0;
}

std::uintptr_t stack_address(void* context) noexcept {
#if defined(__x86_64__)
    if (context)
        return static_cast<std::uintptr_t>(
            static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RSP]);
#else
    (void)context;
#endif
    return 0;
}

// The terminate route passes signal 0, which ends up at "none".
const char* signal_name(int signal) noexcept {
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "none";
    }
}

// The raw words of the crashing stack; may read stack memory that the
// address sanitizer has poisoned, which is the point.
__attribute__((no_sanitize("address"))) void dump_stack(int fd, std::uintptr_t from,
                                                        std::uintptr_t to) noexcept {
    // Rounds down to a multiple of 8, so that each read below is an aligned 64-bit word.
    from &= ~std::uintptr_t{7};
    for (std::uintptr_t at = from; at + 8 <= to;) {
        FixedText line(g_lineBuffer, sizeof g_lineBuffer);
        line.append_hex(at, 16);
        line.append(':');
        // Prints up to four words after the address; the limit is checked for each word, so the
        // last line may be shorter and nothing at or past the end is read.
        for (int word = 0; word < 4 && at + 8 <= to; ++word, at += 8) {
            line.append(' ');
            line.append_hex(*reinterpret_cast<const volatile std::uint64_t*>(at), 16);
        }
        line.append('\n');
        write_text(fd, line.view());
    }
}

// Our own small dump: signal, fault address, registers, the raw stack and the
// memory map, as text.
void write_dump(const char* path, int signal, const siginfo_t* info, void* context) noexcept {
    const int fd = open_regular_for_writing(path, O_TRUNC, 0644);
    if (fd < 0) return;
    FixedText head(g_reportBuffer, sizeof g_reportBuffer);
    head.append("Vireon crash dump 1\nsignal: ");
    head.append_decimal(signal);
    head.append(' ');
    head.append(kept(signal_name(signal)));
    head.append("\ncode: ");
    head.append_decimal(info ? info->si_code : 0);
    head.append("\nfault address: ");
    head.append_pointer(info ? info->si_addr : nullptr);
    head.append("\nthread: ");
    head.append_decimal(::gettid());
    head.append("\nregisters:");
#if defined(__x86_64__)
    // The names must stay in the order of the REG_ indexes in sys/ucontext.h, because the loop
    // pairs names and values by position.
    static const char* const kRegisterNames[NGREG] = {
        "r8",  "r9",  "r10",    "r11", "r12",    "r13",     "r14", "r15",
        "rdi", "rsi", "rbp",    "rbx", "rdx",    "rax",     "rcx", "rsp",
        "rip", "efl", "csgsfs", "err", "trapno", "oldmask", "cr2"};
    if (context) {
        const auto& registers = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
        for (int i = 0; i < NGREG; ++i) {
            head.append("\n  ");
            head.append(kept(kRegisterNames[i]));
            head.append(" 0x");
            head.append_hex(static_cast<std::uint64_t>(registers[i]), 16);
        }
    } else {
        head.append(" (none)");
    }
#else
    head.append(" (not recorded on this architecture)");
#endif
    head.append('\n');

    std::uintptr_t stackFrom = stack_address(context);
    // Without a saved stack pointer, as on the terminate route, the address of a local variable
    // stands in. The stack grows downwards, so the dump then covers this frame and its callers.
    if (stackFrom == 0) {
        int here = 0;
        stackFrom = reinterpret_cast<std::uintptr_t>(&here);
    }
    // Stays 0 if no mapping contains the stack pointer, which can happen after a stack overflow.
    // The range is then empty, and dump_stack reads nothing instead of faulting inside the
    // handler.
    std::uintptr_t stackEnd = 0;
    scan_maps([&](const Mapping& mapping) {
        if (stackFrom < mapping.start || stackFrom >= mapping.end) return true;
        stackEnd = mapping.end;
        return false;
    });
    // Stops at the end of the mapping or after kStackDumpBytes, whichever comes first: with 100
    // KiB above the stack pointer 32 KiB are dumped, with 8 KiB just those 8.
    const std::uintptr_t stackTo =
        stackEnd == 0
            ? stackFrom
            : (stackEnd - stackFrom > kStackDumpBytes ? stackFrom + kStackDumpBytes : stackEnd);
    head.append("stack from 0x");
    head.append_hex(stackFrom, 16);
    head.append(" (");
    head.append_decimal(static_cast<std::int64_t>(stackTo - stackFrom));
    head.append(" bytes):\n");
    write_text(fd, head.view());
    dump_stack(fd, stackFrom, stackTo);

    write_text(fd, "maps:\n");
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps >= 0) {
        // Copies the map in raw blocks rather than through scan_maps, so that lines which would
        // not parse or fit are kept whole.
        for (;;) {
            const ssize_t got = ::read(maps, g_readBuffer, sizeof g_readBuffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            write_all(fd, g_readBuffer, static_cast<std::size_t>(got));
        }
        ::close(maps);
    }
    ::close(fd);
}

// Writes the text report and the dump; the text comes first, so a failure
// while dumping still leaves the readable report.
void write_reports(std::string_view reason, int signal, const siginfo_t* info,
                   void* context) noexcept {
    // One byte is held back from the text for the terminator written below, which open needs.
    FixedText path(g_pathBuffer, sizeof g_pathBuffer - 1);
    const std::string_view folder = kept(g_folderText);
    path.append(folder);
    if (!folder.empty() && folder.back() != '/') path.append('/');
    path.append("crash-");
    append_stamp(path);
    path.append(".txt");
    g_pathBuffer[path.size()] = '\0';

    const std::size_t length = format_crash_report_signal_safe(
        g_reportBuffer, sizeof g_reportBuffer, kept(g_versionText), reason, g_logger);
    const int fd = open_regular_for_writing(g_pathBuffer, O_TRUNC, 0644);
    if (fd >= 0) {
        write_all(fd, g_reportBuffer, length);
        ::close(fd);
    }

    // Both extensions have four characters, so the ending is replaced in place; the terminator
    // stays, and the two files share one stamp.
    std::memcpy(g_pathBuffer + path.size() - 4, ".dmp", 4);
    write_dump(g_pathBuffer, signal, info, context);
}

void restore_default(int signal) noexcept {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

// The signal is blocked while its own handler runs, as SA_NODEFER is not set, so the raise at the
// end stays pending and takes effect when this function returns.
void on_fatal_signal(int signal, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    crash_filter(signal, info, context);
    // End the process with the signal's own default action, as before the
    // handler was installed (a core dump where the system makes one).
    restore_default(signal);
    errno = savedErrno;
    ::raise(signal);
}

[[noreturn]] void on_terminate() noexcept {
    // Shares the flag with crash_filter. If a report has already been claimed, this goes straight
    // to the abort.
    if (!g_handling.exchange(true)) {
        FixedText reason(g_reasonBuffer, kReasonBytes - 1);
        if (std::current_exception()) {
            // Rethrowing the current exception is the way to learn its type; it is caught again
            // right here, and its message is copied into g_reasonBuffer before the exception is
            // released.
            try {
                throw;
            } catch (const std::exception& error) {
                reason.append("uncaught exception: ");
                reason.append(kept(error.what()));
            } catch (...) {
                reason.append("uncaught exception of a type not derived from std::exception");
            }
        } else {
            reason.append("std::terminate called without an active exception");
        }
        write_reports(reason.view(), 0, nullptr, nullptr);
    }
    // abort raises SIGABRT, which would otherwise enter on_fatal_signal; with the default action
    // back in place the process ends directly.
    restore_default(SIGABRT);
    std::abort();
}

} // namespace

// Stores the folder, version and logger before registering anything, because a signal may arrive
// as soon as its handler is set.
void install_crash_handler(const CrashHandlerOptions& options) {
    g_folder = options.folder;
    g_version = options.appVersion;
    g_logger = options.logger;
    copy_text(g_folderText, sizeof g_folderText, g_folder.native());
    copy_text(g_versionText, sizeof g_versionText, g_version);
    // A folder that cannot be created is not an error here; the handlers are still installed.
    std::error_code ignored;
    std::filesystem::create_directories(g_folder, ignored);

    // The handler must run even when the thread's own stack is exhausted.
    stack_t stack{};
    stack.ss_sp = g_altStack;
    stack.ss_size = sizeof g_altStack;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = on_fatal_signal;
    // SA_SIGINFO selects the three-argument handler that receives the fault address and the
    // registers; SA_ONSTACK makes it run on the stack set up above.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
        ::sigaction(signal, &action, nullptr);
    std::set_terminate(on_terminate);
}

std::int32_t crash_filter(int signal, siginfo_t* info, void* context) {
    // The exchange tests and sets in one step, so of two threads faulting together just one gets
    // past it and uses the shared buffers.
    if (g_handling.exchange(true)) return 0;

    FixedText reason(g_reasonBuffer, kReasonBytes - 1);
    std::uintptr_t address = 0;
    // Prefers the instruction that was running; without a context it falls back on the address the
    // signal reports, and without info it stays 0.
    if (info)
        address = context ? instruction_address(context)
                          : reinterpret_cast<std::uintptr_t>(info->si_addr);
    reason.append("exception 0x");
    reason.append_hex(info ? static_cast<std::uint32_t>(signal) : 0u, 8, true);
    reason.append(" at address ");
    reason.append_pointer(reinterpret_cast<const void*>(address));
    std::string_view module;
    std::uintptr_t offset = 0;
    if (address != 0 && find_module(address, module, offset)) {
        reason.append(" in ");
        reason.append(module);
        reason.append(" + 0x");
        reason.append_hex(offset, 0, true);
    }
    write_reports(reason.view(), signal, info, context);
    return 1;
}

std::size_t format_crash_report_signal_safe(char* buffer, std::size_t capacity,
                                            std::string_view version, std::string_view reason,
                                            const Logger* logger) {
    FixedText text(buffer, capacity);
    text.append("Vireon crash report\n===================\nversion: ");
    text.append(version);
    text.append("\nreason:  ");
    text.append(reason);
    text.append("\naction:  ");
    const TrailMirror& trail = this_thread_trail_mirror();
    // Keeps the compiler from moving the trail reads below ahead of this point. A signal fence
    // orders code only between a thread and a handler running on that same thread.
    std::atomic_signal_fence(std::memory_order_acquire);
    // The depth is capped before it serves as an index, so deeper nesting shows the first kDepth
    // names.
    const std::size_t depth = trail.depth < TrailMirror::kDepth ? trail.depth : TrailMirror::kDepth;
    if (depth == 0) text.append("(none)");
    for (std::size_t i = 0; i < depth; ++i) {
        if (i > 0) text.append(" > ");
        text.append({trail.names[i], trail.lengths[i]});
    }
    text.append("\nrecent steps (oldest first):\n");

    std::size_t count = 0;
    // The steps are copied into the static g_steps instead of a local array, which keeps them off
    // the small alternate stack but rules out two calls at once.
    if (!logger || !logger->stepMirror().read(g_steps, count)) {
        text.append(kept(kStepsUnavailable));
    } else if (count == 0) {
        text.append("  (none recorded)\n");
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            const StepMirror::Step& step = g_steps[i];
            text.append("  ");
            append_clock(text, step.time);
            text.append(" [");
            text.append({step.category, step.categoryLength});
            text.append("] ");
            text.append({step.text, step.textLength});
            text.append('\n');
        }
    }
    return text.size();
}

// Has the same headings and layout as format_crash_report_signal_safe, so a change to one must be
// repeated in the other. This one allocates, and it takes the actions and steps from the full
// records instead of the lock-free copies.
std::string format_crash_report(std::string_view version, std::string_view reason, Logger* logger) {
    std::string text = "Vireon crash report\n===================\n";
    text.append("version: ").append(version).append("\n");
    text.append("reason:  ").append(reason).append("\n");
    text.append("action:  ");
    const std::vector<std::string> actions = current_actions();
    if (actions.empty()) text.append("(none)");
    for (std::size_t i = 0; i < actions.size(); ++i) {
        if (i > 0) text.append(" > ");
        text.append(actions[i]);
    }
    text.append("\nrecent steps (oldest first):\n");

    std::vector<RecentStep> steps;
    if (!logger || !logger->snapshotSteps(steps)) {
        text.append(kStepsUnavailable);
    } else if (steps.empty()) {
        text.append("  (none recorded)\n");
    } else {
        for (const RecentStep& step : steps) {
            char clock[16];
            FixedText line(clock, sizeof clock);
            append_clock(line, step.time);
            text.append("  ").append(line.view()).append(" [").append(step.category);
            text.append("] ").append(step.text).append("\n");
        }
    }
    return text;
}

// Relies on what install_crash_handler stored; before that the folder is empty and the path
// relative. The path is returned even when the file could not be opened, so it does not prove that
// a report exists.
std::filesystem::path write_crash_report(std::string_view reason) {
    char stamp[32];
    FixedText stampText(stamp, sizeof stamp);
    append_stamp(stampText);
    const std::filesystem::path path =
        g_folder / ("crash-" + std::string(stampText.view()) + ".txt");
    const std::string report = format_crash_report(g_version, reason, g_logger);
    const int fd = open_regular_for_writing(path.c_str(), O_TRUNC, 0644);
    if (fd >= 0) {
        write_all_bytes(fd, report);
        ::close(fd);
    }
    return path;
}

std::int32_t count_crash_reports(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error) return 0;
    std::int32_t count = 0;
    // A listing error part-way stops the count where it is.
    for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        if (error) break;
        const std::filesystem::path& path = entries->path();
        const std::string name = path.filename().string();
        // Finding the prefix at position 0 means the name starts with it. The matching .dmp file
        // is left out, so a crash that wrote both files counts once.
        if (name.rfind("crash-", 0) == 0 && path.extension() == ".txt") ++count;
    }
    return count;
}

} // namespace vireon::core
