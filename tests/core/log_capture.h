/*
 * Helpers for logger tests: a sink that copies each record into a vector for later inspection, and
 * a function that reduces a logger's step snapshot to its texts in order.
 */
#pragma once

#include "core/logger.h"

#include <memory>
#include <vector>

namespace vireon::core::testing {

// Keeps every record it receives.
class CaptureSink : public LogSink {
public:
    void write(const LogRecord& record) override { records.push_back(record); }
    std::vector<LogRecord> records;
};

inline std::vector<std::string> step_texts(Logger& logger) {
    std::vector<RecentStep> steps;
    logger.snapshotSteps(steps);
    std::vector<std::string> texts;
    for (const auto& step : steps) texts.push_back(step.text);
    return texts;
}

} // namespace vireon::core::testing
