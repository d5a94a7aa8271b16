/*
 * Builds log records and hands them to the sinks, and keeps a bounded history of recent steps and
 * a trail of running actions per thread. log() and noteStep() meet in appendStepLocked(), which
 * feeds both the history under the mutex and its lock-free mirror. ActionScope puts its name on
 * the thread's trail, takes it off at the end and notes both moments as steps. Records of ERROR
 * and FATAL carry copies of the trail and the history.
 */
#include "core/logger.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace vireon::core {
namespace {

// Each thread sees only its own trail, so no lock is needed. Scopes must end on the thread that
// began them and in reverse order, because the end of a scope removes the last name, whichever it
// is.
thread_local std::vector<std::string> t_actions;

constexpr std::string_view kLevelNames[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL"};

// FNV-1a over the four bytes of the system thread id, low 16 bits.
std::string thread_tag() {
    const auto id = static_cast<std::uint32_t>(gettid());
    std::uint64_t hash = 14695981039346656037ull;
    for (int shift = 0; shift < 32; shift += 8) {
        hash ^= (id >> shift) & 0xffu;
        hash *= 1099511628211ull;
    }
    char text[8];
    // Sixteen bits make the tag short but not unique: two threads can share one.
    std::snprintf(text, sizeof text, "%04zx", static_cast<std::size_t>(hash & 0xffffu));
    return text;
}

void push_trail_mirror(std::string_view name) noexcept {
    TrailMirror& mirror = this_thread_trail_mirror();
    if (mirror.depth < TrailMirror::kDepth) {
        const std::size_t length = std::min(name.size(), TrailMirror::kNameBytes);
        std::memcpy(mirror.names[mirror.depth], name.data(), length);
        mirror.lengths[mirror.depth] = length;
    }
    // The name must be complete before a signal handler on this thread can see it.
    std::atomic_signal_fence(std::memory_order_release);
    // The depth also counts names beyond kDepth, which are not stored. The matching pop then only
    // lowers the count, and the stored outer names stay in step with their scopes.
    ++mirror.depth;
}

void pop_trail_mirror() noexcept {
    TrailMirror& mirror = this_thread_trail_mirror();
    if (mirror.depth > 0) --mirror.depth;
    std::atomic_signal_fence(std::memory_order_release);
}

} // namespace

Logger& Logger::instance() {
    static Logger logger;
    return logger;
}

void Logger::addSink(std::shared_ptr<LogSink> sink) {
    std::lock_guard lock(mutex_);
    sinks_.push_back(std::move(sink));
}

void Logger::setLevel(LogLevel level) {
    std::lock_guard lock(mutex_);
    minLevel_ = level;
}

void Logger::log(LogLevel level, std::string_view category, std::string_view message) {
    const bool carriesContext = static_cast<std::int32_t>(level) >= 4;
    std::vector<std::string> actions;
    // The trail belongs to the calling thread, so it is copied before the lock, which keeps that
    // work out of the time other threads wait.
    if (carriesContext) actions = current_actions();

    std::lock_guard lock(mutex_);
    if (static_cast<std::int32_t>(level) < static_cast<std::int32_t>(minLevel_)) return;

    LogRecord record;
    // Read under the mutex, so records reach the sinks in the order in which their times were
    // taken.
    record.time = now_time();
    record.level = level;
    record.category = category;
    record.message = message;
    record.thread = thread_tag();
    if (carriesContext) {
        record.actions = std::move(actions);
        // Copied before this message joins the history, so a record's steps show what led up to it
        // and not the message itself.
        record.steps.assign(steps_.begin(), steps_.end());
    }
    // TRACE and DEBUG messages stay out of the history, where they would push out older steps. The
    // step is stored before the sinks run, so the mirror already has it if one of them crashes.
    if (static_cast<std::int32_t>(level) >= 2) appendStepLocked(record.time, category, message);
    for (const auto& sink : sinks_) sink->write(record);
}

void Logger::info(std::string_view category, std::string_view message) {
    log(LogLevel::Info, category, message);
}

void Logger::warn(std::string_view category, std::string_view message) {
    log(LogLevel::Warn, category, message);
}

void Logger::error(std::string_view category, std::string_view message) {
    log(LogLevel::Error, category, message);
}

void Logger::noteStep(std::string_view category, std::string_view text) {
    const std::int64_t time = now_time();
    std::lock_guard lock(mutex_);
    appendStepLocked(time, category, text);
}

bool Logger::snapshotSteps(std::vector<RecentStep>& out) {
    // Gives up at once when another thread is logging, as a slow sink can hold the mutex for the
    // length of its write.
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    out.assign(steps_.begin(), steps_.end());
    return true;
}

// The caller must hold mutex_. log() calls this rather than noteStep(), which would lock the same
// non-recursive mutex again. At the capacity of 64, the 65th step drops the oldest.
void Logger::appendStepLocked(std::int64_t time, std::string_view category, std::string_view text) {
    steps_.push_back(RecentStep{time, std::string(category), std::string(text)});
    while (steps_.size() > capacity_) steps_.pop_front();
    mirror_.push(time, category, text);
}

std::vector<std::string> current_actions() {
    return t_actions;
}

std::string_view level_name(LogLevel level) {
    const auto index = static_cast<std::int32_t>(level);
    // A number cast to LogLevel can lie outside the table, so the index is checked before use.
    if (index < 0 || index > 5) return "?";
    return kLevelNames[index];
}

bool parse_level(std::string_view text, LogLevel& out) {
    for (std::int32_t index = 0; index <= 5; ++index) {
        const std::string_view name = kLevelNames[index];
        // Equal lengths are required before std::equal, which reads as many characters of the name
        // as the text has. Only the text is raised to upper case, since the table already is:
        // "warn" matches, "warning" does not.
        if (name.size() != text.size()) continue;
        const bool same = std::equal(text.begin(), text.end(), name.begin(), [](char a, char b) {
            if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
            return a == b;
        });
        if (same) {
            out = static_cast<LogLevel>(index);
            return true;
        }
    }
    return false;
}

std::int64_t now_time() {
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
    return std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

ActionScope::ActionScope(std::string name, Logger& logger)
    : logger_(logger), name_(std::move(name)) {
    // Uses the member, because the parameter has been moved from. The name is on both trails
    // before the step is noted.
    t_actions.push_back(name_);
    push_trail_mirror(name_);
    logger_.noteStep("action", "begin: " + name_);
}

ActionScope::~ActionScope() {
    if (!t_actions.empty()) t_actions.pop_back();
    pop_trail_mirror();
    logger_.noteStep("action", "end: " + name_);
}

} // namespace vireon::core
