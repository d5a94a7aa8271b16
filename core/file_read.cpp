/*
 * Reads regular files whole or from their end, refusing directories, pipes and devices.
 * RegularFile owns the descriptor: open checks the type and the size, and readAll then reads under
 * the same bound, because a file can grow in between. The free functions wrap this into one call
 * with a file that closes itself. The content argument is replaced only on success, so a failed
 * read leaves the caller's old data alone.
 */
#include "core/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <system_error>
#include <utility>

namespace vireon::core {
namespace {

// A file that reports size 0 starts with a one-byte buffer. This floor takes it to 64 KiB in one
// step, and doubling follows from there.
constexpr std::uint64_t kFirstGrowth = 64 * 1024;
constexpr std::size_t kLargestRead = std::size_t{1} << 30;

FileReadResult failure(FileReadError error, int systemError) {
    return FileReadResult{error, systemError};
}

// Groups the system's codes into the cases callers tell apart; ENOTDIR counts as missing, because
// a parent of the path is not a directory.
FileReadError error_of_open(int systemError) {
    switch (systemError) {
    case ENOENT:
    case ENOTDIR:
        return FileReadError::Missing;
    case EACCES:
    case EPERM:
        return FileReadError::NoAccess;
    case ENXIO: // a socket, or a device without a driver
        return FileReadError::NotRegular;
    default:
        return FileReadError::Failed;
    }
}

} // namespace

std::string FileReadResult::reason() const {
    switch (error) {
    case FileReadError::None:
        return {};
    case FileReadError::NotRegular:
        // A directory has its own system message, which says more than the general text.
        if (systemError == EISDIR) break;
        return "not a regular file";
    case FileReadError::TooLarge:
        return "the file is too large";
    default:
        if (systemError == 0) return "the file could not be read";
        break;
    }
    return std::generic_category().message(systemError);
}

RegularFile::~RegularFile() {
    close();
}

// The source is left with -1, so just one object closes the descriptor.
RegularFile::RegularFile(RegularFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), size_(other.size_),
      maxBytes_(other.maxBytes_) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    if (this != &other) {
        close();
        descriptor_ = std::exchange(other.descriptor_, -1);
        size_ = other.size_;
        maxBytes_ = other.maxBytes_;
    }
    return *this;
}

// May be called repeatedly; the -1 prevents a second close of a number the system may have reused.
void RegularFile::close() noexcept {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
    size_ = 0;
}

FileReadResult RegularFile::open(const std::filesystem::path& path, std::uint64_t maxBytes) {
    close();
    // Non-blocking, so that opening a FIFO with no writer returns at once; the
    // type check below then refuses it.
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // Saved at once, since a later call may change errno.
        const int systemError = errno;
        return failure(error_of_open(systemError), systemError);
    }
    struct stat status {};
    // Asks about the open descriptor, not the path, so the file checked is the file read even if
    // the path is replaced meanwhile.
    if (::fstat(fd, &status) != 0) {
        const int systemError = errno;
        ::close(fd);
        return failure(FileReadError::Failed, systemError);
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        return failure(FileReadError::NotRegular, S_ISDIR(status.st_mode) ? EISDIR : 0);
    }
    const auto size = static_cast<std::uint64_t>(std::max<off_t>(status.st_size, 0));
    if (size > maxBytes) {
        ::close(fd);
        return failure(FileReadError::TooLarge, 0);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    descriptor_ = fd;
    size_ = size;
    maxBytes_ = maxBytes;
    return {};
}

// Reads from the descriptor's current position, so a second call does not start over. With size
// and bound both 100 the buffer has 101 bytes: 100 are read, and the next read returns 0 and ends
// the loop. If the file has grown, byte 101 fills the buffer and the result is TooLarge.
template <class Buffer>
FileReadResult RegularFile::read_into(Buffer& content) {
    if (descriptor_ < 0) return failure(FileReadError::Failed, EBADF);
    // One byte beyond the expected size, so that the read that meets the end
    // needs no bigger buffer; files that report no size (such as those under
    // /proc) grow the buffer as they go, never beyond the bound plus one.
    const std::uint64_t limit = maxBytes_ + 1;
    Buffer bytes;
    bytes.resize(static_cast<std::size_t>(std::min(size_ + 1, limit)));
    std::uint64_t done = 0;
    for (;;) {
        if (done == bytes.size()) {
            if (done >= limit) return failure(FileReadError::TooLarge, 0);
            const std::uint64_t grown = std::min(std::max(done * 2, kFirstGrowth), limit);
            bytes.resize(static_cast<std::size_t>(grown));
        }
        const std::size_t room = std::min<std::size_t>(bytes.size() - done, kLargestRead);
        const ssize_t got = ::read(descriptor_, bytes.data() + done, room);
        if (got < 0) {
            if (errno == EINTR) continue;
            return failure(FileReadError::Failed, errno);
        }
        if (got == 0) break;
        done += static_cast<std::uint64_t>(got);
    }
    bytes.resize(static_cast<std::size_t>(done));
    content = std::move(bytes);
    return {};
}

FileReadResult RegularFile::readAll(std::string& content) {
    return read_into(content);
}

FileReadResult RegularFile::readAll(std::vector<std::uint8_t>& content) {
    return read_into(content);
}

namespace {

template <class Buffer>
FileReadResult read_whole(const std::filesystem::path& path, std::uint64_t maxBytes,
                          Buffer& content) {
    RegularFile file;
    if (FileReadResult opened = file.open(path, maxBytes); !opened) return opened;
    return file.readAll(content);
}

} // namespace

FileReadResult read_regular_file(const std::filesystem::path& path, std::uint64_t maxBytes,
                                 std::string& content) {
    return read_whole(path, maxBytes, content);
}

FileReadResult read_regular_file(const std::filesystem::path& path, std::uint64_t maxBytes,
                                 std::vector<std::uint8_t>& content) {
    return read_whole(path, maxBytes, content);
}

// Returns the last tailBytes bytes, or the whole file if it is shorter: size 1000 with a tail of
// 300 starts at 700. The range is fixed by the size at opening, so bytes appended later are not
// included, and a file that reports size 0 gives empty content.
FileReadResult read_regular_file_tail(const std::filesystem::path& path, std::uint64_t tailBytes,
                                      std::string& content) {
    RegularFile file;
    // The largest possible bound, because just the tail is loaded and the file's full size does
    // not matter.
    if (FileReadResult opened = file.open(path, std::numeric_limits<std::uint64_t>::max()); !opened)
        return opened;
    const std::uint64_t start = file.size() > tailBytes ? file.size() - tailBytes : 0;
    std::string bytes(static_cast<std::size_t>(file.size() - start), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::pread(file.descriptor(), bytes.data() + done, bytes.size() - done,
                                    static_cast<off_t>(start + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return failure(FileReadError::Failed, errno);
        }
        if (got == 0) break; // cut short since it was opened
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    content = std::move(bytes);
    return {};
}

} // namespace vireon::core
