#include "core/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace vireon::core {
namespace {

bool write_all(int fd, std::string_view content) {
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t written = ::write(fd, content.data() + done, content.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// The rename is durable only once the folder's entry is on the disk too.
void sync_folder(const std::filesystem::path& folder) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

void set_message(std::string* message, std::string text) {
    if (message) *message = std::move(text);
}

} // namespace

bool write_file_atomically(const std::filesystem::path& target, std::string_view content,
                           std::string* message, FileAccess access) {
    try {
        const std::filesystem::path folder = target.parent_path();
        if (!folder.empty()) {
            std::error_code error;
            std::filesystem::create_directories(folder, error);
            if (error) {
                set_message(message,
                            "cannot create folder " + folder.string() + ": " + error.message());
                return false;
            }
        }

        const std::filesystem::path temporary(target.native() + ".tmp");
        const mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0666;
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
        if (fd < 0) {
            set_message(message, "cannot create " + temporary.string());
            return false;
        }

        // A stale temporary file keeps its old mode; a secret must not inherit it.
        bool written = access == FileAccess::Default || ::fchmod(fd, 0600) == 0;
        written = written && write_all(fd, content);
        written = written && ::fsync(fd) == 0;
        written = ::close(fd) == 0 && written;
        if (!written) {
            ::unlink(temporary.c_str());
            set_message(message,
                        "cannot write " + temporary.string() + " (disk full or read-only?)");
            return false;
        }

        if (::rename(temporary.c_str(), target.c_str()) != 0) {
            const int error = errno;
            ::unlink(temporary.c_str());
            set_message(message, "cannot replace " + target.string() + ": " +
                                     std::generic_category().message(error));
            return false;
        }
        sync_folder(folder);
        return true;
    } catch (...) {
        // Only building paths and messages can throw (out of memory).
        return false;
    }
}

} // namespace vireon::core
