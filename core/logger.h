#pragma once

#include "core/step_mirror.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vireon::core {

enum class LogLevel : std::int32_t {
    Trace = 0,
    Debug = 1,
    Info = 2,
    Warn = 3,
    Error = 4,
    Fatal = 5,
};

// One entry of the flight recorder. Times are 100 ns units since 1970 UTC.
struct RecentStep {
    std::int64_t time = 0;
    std::string category;
    std::string text;
};

struct LogRecord {
    std::int64_t time = 0;
    LogLevel level = LogLevel::Info;
    std::string category;
    std::string message;
    std::string thread;               // four lower-case hex digits
    std::vector<std::string> actions; // ERROR and FATAL only, outermost first
    std::vector<RecentStep> steps;    // ERROR and FATAL only, oldest first
};

class LogSink {
public:
    virtual ~LogSink() = default;
    // Called under the logger's mutex; must not call back into the logger.
    virtual void write(const LogRecord& record) = 0;
};

class Logger {
public:
    static constexpr std::size_t kStepCapacity = 64;

    // The process-wide logger. Other instances exist only in tests.
    static Logger& instance();

    Logger() = default;
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    void addSink(std::shared_ptr<LogSink> sink);
    void setLevel(LogLevel level);

    void log(LogLevel level, std::string_view category, std::string_view message);
    void info(std::string_view category, std::string_view message);
    void warn(std::string_view category, std::string_view message);
    void error(std::string_view category, std::string_view message);

    // Remembers a step without writing a record; no level test.
    void noteStep(std::string_view category, std::string_view text);

    // Copies the recent steps, oldest first, only if the mutex is free at
    // once; otherwise leaves out untouched and returns false.
    bool snapshotSteps(std::vector<RecentStep>& out);

    // The lock-free copy of the recent steps that the crash handler reads.
    const StepMirror& stepMirror() const noexcept { return mirror_; }

private:
    void appendStepLocked(std::int64_t time, std::string_view category, std::string_view text);

    std::mutex mutex_;
    std::vector<std::shared_ptr<LogSink>> sinks_;
    std::deque<RecentStep> steps_;
    std::size_t capacity_ = kStepCapacity;
    LogLevel minLevel_ = LogLevel::Info;
    StepMirror mirror_;
};

// The calling thread's action trail, outermost first.
std::vector<std::string> current_actions();

std::string_view level_name(LogLevel level);

// Accepts the level names in any ASCII letter case; leaves out unchanged on
// failure.
bool parse_level(std::string_view text, LogLevel& out);

// The current wall-clock time in 100 ns units since 1970 UTC.
std::int64_t now_time();

// Marks an action of the calling thread for the lifetime of the scope.
class ActionScope {
public:
    ActionScope(std::string name, Logger& logger);
    ~ActionScope();
    ActionScope(const ActionScope&) = delete;
    ActionScope& operator=(const ActionScope&) = delete;

private:
    Logger& logger_;
    std::string name_;
};

} // namespace vireon::core
