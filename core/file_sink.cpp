/*
 * Turns log records into lines of text and appends them to a file that is opened and closed again
 * for each record. Control runs from write() through an optional rotate() to format_log_record()
 * and append_all(). The size is tested before the record is added, so a rotation falls between
 * records and never splits one. Failures to create the folder, open, write or rename are not
 * passed to the caller; at worst the record is lost or cut short.
 */
#include "core/file_sink.h"

#include "core/atomic_file.h"
#include "core/civil_time.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace vireon::core {
namespace {

struct SplitTime {
    UtcTime utc;
    int millisecond;
};

// Splits a count of 100 ns units by integer division. For example, 12'345'678 gives 1 second, and
// 1234 whole milliseconds less 1000 leaves 234.
SplitTime split_time(std::int64_t time) {
    const std::int64_t seconds = time / 10'000'000;
    const std::int64_t milliseconds = time / 10'000 - 1000 * seconds;
    return {utc_from_seconds(seconds), static_cast<int>(milliseconds)};
}

// Appends to the native string so that the whole name stays in front: "a.log" with number 2
// becomes "a.log.2".
std::filesystem::path numbered(const std::filesystem::path& path, std::int32_t number) {
    return std::filesystem::path(path.native() + "." + std::to_string(number));
}

// One call may take only part of the text, so the loop goes on from the bytes already written. An
// interrupted call is repeated; any other failure, or a call that writes nothing, leaves the rest
// of the text out.
void append_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        done += static_cast<std::size_t>(written);
    }
}

} // namespace

FileSink::FileSink(std::filesystem::path path, std::uint64_t maxBytes, std::int32_t keep)
    : path_(std::move(path)), maxBytes_(maxBytes), keep_(keep) {
    if (path_.has_parent_path()) {
        std::error_code ignored;
        // An error here is ignored because a folder that is still missing shows up when write()
        // tries to open the file.
        std::filesystem::create_directories(path_.parent_path(), ignored);
    }
}

void FileSink::write(const LogRecord& record) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path_, error);
    // A size that cannot be read, as when the file does not exist yet, skips the rotation. With a
    // bound of 1000, a file of 999 bytes still takes one more record of any length, while one of
    // 1000 is moved aside first.
    if (!error && size >= maxBytes_) rotate();

    const int fd = open_regular_for_writing(path_.c_str(), O_APPEND, 0644);
    if (fd < 0) {
        const int error = errno;
        // The kind of error is tested before exchange(), so another error, such as a full disk,
        // does not use up the one message.
        if ((error == EINVAL || error == ELOOP) && !refusalTold_.exchange(true)) {
            const char* why =
                error == EINVAL ? "it is not a regular file" : "it is a link that leads nowhere";
            std::fprintf(stderr, "cannot write the log %s: %s\n", path_.c_str(), why);
        }
        return;
    }
    append_all(fd, format_log_record(record));
    ::close(fd);
}

// The log file moves aside first, into a staging name; only when that worked
// are the older files shifted and the oldest deleted. A log file that cannot
// be renamed keeps growing, and the older files stay as they are.
void FileSink::rotate() {
    const std::filesystem::path staging(path_.native() + ".rotating");
    std::error_code error;
    std::filesystem::rename(path_, staging, error);
    if (error) return;

    std::filesystem::remove(numbered(path_, keep_), error);
    // Runs from the highest number down so that each target name is already free. With keep_ at 3,
    // .3 is deleted, .2 becomes .3, .1 becomes .2 and the staging file becomes .1. A gap in the
    // numbers only makes one rename fail, which does not stop the others.
    for (std::int32_t i = keep_ - 1; i >= 1; --i)
        std::filesystem::rename(numbered(path_, i), numbered(path_, i + 1), error);
    std::filesystem::rename(staging, numbered(path_, 1), error);
}

std::string format_log_record(const LogRecord& record) {
    char stamp[64];
    const SplitTime at = split_time(record.time);
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", at.utc.year,
                  at.utc.month, at.utc.day, at.utc.hour, at.utc.minute, at.utc.second,
                  at.millisecond);

    std::string text;
    text.reserve(96 + record.category.size() + record.message.size());
    text.append(stamp).append(" ").append(level_name(record.level));
    text.append(" [").append(record.category).append("] ").append(record.message);
    text.append("  (thread ").append(record.thread).append(")\n");

    // An empty list writes no heading, so a record without actions or steps stays a single line.
    if (!record.actions.empty()) {
        text.append("    action: ");
        for (std::size_t i = 0; i < record.actions.size(); ++i) {
            if (i > 0) text.append(" > ");
            text.append(record.actions[i]);
        }
        text.append("\n");
    }
    if (!record.steps.empty()) {
        text.append("    recent steps (oldest first):\n");
        for (const RecentStep& step : record.steps) {
            const SplitTime time = split_time(step.time);
            char clock[32];
            std::snprintf(clock, sizeof clock, "%02d:%02d:%02d.%03d", time.utc.hour,
                          time.utc.minute, time.utc.second, time.millisecond);
            text.append("      ").append(clock).append(" [").append(step.category);
            text.append("] ").append(step.text).append("\n");
        }
    }
    return text;
}

} // namespace vireon::core
