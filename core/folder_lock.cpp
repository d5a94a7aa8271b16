#include "core/folder_lock.h"

#include "core/atomic_file.h"
#include "core/file_read.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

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

FolderLock::FolderLock(const std::filesystem::path& folder, const char* name) {
    const std::filesystem::path file = folder / name;
    // Never through a FIFO or a device planted under the name, which would block.
    descriptor_ = open_regular_for_writing(file.c_str(), 0, 0600);
    if (descriptor_ < 0) {
        reason_ = std::strerror(errno);
        return;
    }
    int locked = -1;
    do {
        locked = ::flock(descriptor_, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        ::close(descriptor_);
        descriptor_ = -1;
        if (error == EWOULDBLOCK) {
            outcome_ = Outcome::HeldByAnother;
            holder_ = process_id_in(file);
        } else {
            reason_ = std::strerror(error);
        }
        return;
    }
    outcome_ = Outcome::Held;
    // The process id, for a second program to name the first; the lock itself
    // is what counts, so a failed write changes nothing.
    const std::string id = std::to_string(::getpid()) + "\n";
    if (::ftruncate(descriptor_, 0) == 0) write_all_bytes(descriptor_, id);
}

FolderLock::~FolderLock() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

} // namespace vireon::core
