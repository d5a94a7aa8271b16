/*
 * Gives the server tests a log sink that can be read while other threads write to it, and a
 * polling loop with a deadline for results that arrive from another thread.
 */
#pragma once

#include "core/logger.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vireon::api_server::testing {

// Keeps records from any thread.
class LockedSink : public core::LogSink {
public:
    void write(const core::LogRecord& record) override {
        std::lock_guard lock(mutex_);
        records_.push_back(record);
    }
    // Keeps the order of arrival and skips other log categories. The texts are copies, so the
    // caller reads them after the lock is gone.
    std::vector<std::string> messages(core::LogLevel level) const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> texts;
        for (const auto& record : records_)
            if (record.level == level && record.category == "api_server")
                texts.push_back(record.message);
        return texts;
    }
    // Matches the whole text. The lock is taken inside messages(); taking it here as well would
    // deadlock, as std::mutex is not recursive.
    bool has(core::LogLevel level, const std::string& text) const {
        for (const auto& message : messages(level))
            if (message == text) return true;
        return false;
    }

private:
    mutable std::mutex mutex_;
    std::vector<core::LogRecord> records_;
};

// Runs `step` (a pump, usually) until `done` or the wait runs out.
inline bool run_until(const std::function<void()>& step, const std::function<bool()>& done,
                      int waitMs = 3000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        step();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One last look, for a result that came during the final sleep.
    return done();
}

} // namespace vireon::api_server::testing
