#pragma once

#include "core/logger.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

namespace vireon::core {

// Appends every record to a text file, rotating it to <path>.1 ... <path>.<keep>
// once it has reached maxBytes. Holds no open file between records. Writes
// only to a regular file (core/atomic_file.h's rule): a log name that is a
// device, FIFO, socket or a link leading nowhere is refused, once said on
// standard error, and the records are dropped.
class FileSink : public LogSink {
public:
    FileSink(std::filesystem::path path, std::uint64_t maxBytes, std::int32_t keep);

    void write(const LogRecord& record) override;

private:
    void rotate();

    std::filesystem::path path_;
    std::uint64_t maxBytes_;
    std::int32_t keep_;
    // Set once a refusal has been told on standard error.
    std::atomic<bool> refusalTold_{false};
};

// The text FileSink writes for one record: the record line and, for ERROR and
// FATAL, the action line and the recent steps.
std::string format_log_record(const LogRecord& record);

} // namespace vireon::core
