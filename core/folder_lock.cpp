#include "core/folder_lock.h"

#include "core/atomic_file.h"
#include "core/file_read.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

namespace vireon::core {
namespace {

constexpr std::uint64_t kMaxLockFileBytes = 64;

// The decimal process id at the start of the file's text; 0 when none.
std::int64_t process_id_in(const std::filesystem::path& file) {
    std::string text;
    if (!read_regular_file(file, kMaxLockFileBytes, text)) return 0;
    std::int64_t id = 0;
    for (const char c : text) {
        if (c < '0' || c > '9' || id > (std::int64_t{1} << 40)) break;
        id = id * 10 + (c - '0');
    }
    return id;
}

} // namespace

FolderLock::FolderLock(const std::filesystem::path& folder, const char* name)
    : FolderLock(std::vector<std::filesystem::path>{folder}, name) {}

FolderLock::FolderLock(const std::vector<std::filesystem::path>& folders, const char* name) {
    std::vector<std::pair<dev_t, ino_t>> locked;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const std::filesystem::path& folder = folders[i];
        const int fd = ::open(folder.empty() ? "." : folder.c_str(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
        struct stat info {};
        if (fd < 0 || ::fstat(fd, &info) != 0) {
            reason_ = folder.string() + ": " + std::strerror(errno);
            if (fd >= 0) ::close(fd);
            release();
            return;
        }
        // The same folder by another path: a second descriptor's lock would
        // stand against the first.
        bool seen = false;
        for (const auto& [device, inode] : locked)
            seen = seen || (device == info.st_dev && inode == info.st_ino);
        if (seen) {
            ::close(fd);
            continue;
        }
        int result = -1;
        do {
            result = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (result != 0 && errno == EINTR);
        if (result != 0) {
            const int error = errno;
            ::close(fd);
            release();
            if (error == EWOULDBLOCK) {
                outcome_ = Outcome::HeldByAnother;
                if (i == 0) holder_ = process_id_in(folder / name);
            } else {
                reason_ = folder.string() + ": " + std::strerror(error);
            }
            return;
        }
        descriptors_.push_back(fd);
        locked.emplace_back(info.st_dev, info.st_ino);
    }
    if (descriptors_.empty()) {
        reason_ = "no folder to lock";
        return;
    }
    outcome_ = Outcome::Held;
    // The process id, for a second program to name the first; the lock itself
    // is what counts, so a name that is not a regular file (a folder, a FIFO,
    // a link, which is never written through) only leaves the id unwritten.
    write_file_into_folder(folders.front() / name, std::to_string(::getpid()) + "\n", nullptr,
                           FileAccess::OwnerOnly);
}

FolderLock::~FolderLock() {
    release();
}

void FolderLock::release() noexcept {
    for (const int fd : descriptors_) ::close(fd);
    descriptors_.clear();
}

} // namespace vireon::core
