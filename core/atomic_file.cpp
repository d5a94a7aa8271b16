#include "core/atomic_file.h"

#include "core/file_read.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <mutex>
#include <string_view>
#include <system_error>

// Test programs define this to make a write fail (a full disk) or to end the
// process part-way through a file; the program itself leaves it undefined, so
// the writers never call it. It may shorten `bytes` (the next chunk) and
// returns 0 or the error number the write fails with.
extern "C" __attribute__((weak)) int vireon_test_write_fault(std::size_t* bytes);

namespace vireon::core {
namespace {

constexpr int kMaxLinkHops = 40; // as the kernel's own limit
constexpr int kNameAttempts = 16;
// An open file's pieces are collected into writes of about this size.
constexpr std::size_t kCollectBytes = std::size_t{1} << 18;

void set_message(std::string* message, std::string text) {
    if (message) *message = std::move(text);
}

std::string reason(int error) {
    return std::generic_category().message(error);
}

// Where a save of `target` lands: the final target of a chain of links (which
// need not exist yet), else the target itself.
std::filesystem::path final_target(const std::filesystem::path& target) {
    std::filesystem::path path = target;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        std::error_code error;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error)) || error)
            break;
        const std::filesystem::path next = std::filesystem::read_symlink(path, error);
        if (error) break;
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return path;
}

// Twelve hex digits, from the system's random source; a clock and a counter
// when that is not available (names are checked by exclusive creation anyway).
std::string random_suffix() {
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
        bits = static_cast<std::uint64_t>(
                   std::chrono::steady_clock::now().time_since_epoch().count()) ^
               (static_cast<std::uint64_t>(::getpid()) << 40) ^
               (counter.fetch_add(1, std::memory_order_relaxed) * 0x9E3779B97F4A7C15ull);
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(12, '0');
    for (char& digit : text) {
        digit = kDigits[bits & 15];
        bits >>= 4;
    }
    return text;
}

// "<pid>-<twelve hex digits>": the suffix of a temporary file that names
// the process that created it; 0 for any other suffix.
pid_t writer_of(std::string_view suffix) {
    const std::size_t dash = suffix.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 10 || suffix.size() != dash + 13)
        return 0;
    std::int64_t pid = 0;
    for (std::size_t i = 0; i < dash; ++i) {
        if (suffix[i] < '0' || suffix[i] > '9') return 0;
        pid = pid * 10 + (suffix[i] - '0');
    }
    for (std::size_t i = dash + 1; i < suffix.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(suffix[i]))) return 0;
    return pid > 0 && pid <= std::numeric_limits<pid_t>::max() ? static_cast<pid_t>(pid) : 0;
}

// When the process started, in seconds since the epoch; 0 when unknown.
std::time_t process_start_time(pid_t pid) {
    std::string stat;
    if (!read_regular_file("/proc/" + std::to_string(pid) + "/stat", 4096, stat)) return 0;
    // The fields after the name, which ends with the last ')': the state is
    // the third field and the start time, in ticks since boot, the 22nd.
    const std::size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos) return 0;
    std::size_t at = nameEnd + 1;
    for (int field = 3; field < 22 && at != std::string::npos; ++field) at = stat.find(' ', at + 1);
    if (at == std::string::npos) return 0;
    const unsigned long long ticks = std::strtoull(stat.c_str() + at + 1, nullptr, 10);
    static const std::time_t bootTime = [] {
        std::string text;
        if (!read_regular_file("/proc/stat", std::uint64_t{1} << 20, text)) return std::time_t{0};
        const std::size_t line = text.find("\nbtime ");
        return line == std::string::npos
                   ? std::time_t{0}
                   : static_cast<std::time_t>(std::strtoll(text.c_str() + line + 7, nullptr, 10));
    }();
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (bootTime == 0 || ticksPerSecond <= 0) return 0;
    return bootTime +
           static_cast<std::time_t>(ticks / static_cast<unsigned long long>(ticksPerSecond));
}

// The locks of the temporaries this process writes, by path: each is held
// from the file's creation until it is in its place or removed (on a
// descriptor of its own, since the writing one is closed before the commit),
// and a clean-up never takes a file whose lock it cannot take.
struct WriterLocks {
    std::mutex mutex;
    std::map<std::string, int, std::less<>> held;
};

WriterLocks& writer_locks() {
    static WriterLocks* locks = new WriterLocks; // outlives every static PendingFile
    return *locks;
}

void hold_writer_lock(const std::filesystem::path& temporary, int fd) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return; // a file system without locks
    const int lock = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (lock < 0) return;
    WriterLocks& locks = writer_locks();
    const std::lock_guard<std::mutex> guard(locks.mutex);
    try {
        const auto [at, added] = locks.held.emplace(temporary.native(), lock);
        if (!added) {
            ::close(at->second);
            at->second = lock;
        }
    } catch (...) {
        ::close(lock);
    }
}

void release_writer_lock(const std::filesystem::path& temporary) noexcept {
    WriterLocks& locks = writer_locks();
    const std::lock_guard<std::mutex> guard(locks.mutex);
    const auto at = locks.held.find(std::string_view(temporary.native()));
    if (at == locks.held.end()) return;
    ::close(at->second);
    locks.held.erase(at);
}

bool process_is_gone(pid_t pid) {
    return pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Whether the process that last wrote a temporary at `written` has ended:
// no process has its id, or the one that has it now started after that
// write (the id was handed out again, as after a restart of the machine).
bool writer_has_ended(pid_t pid, std::time_t written) {
    if (pid == ::getpid()) return false;
    if (process_is_gone(pid)) return true;
    const std::time_t started = process_start_time(pid);
    // A second of slack for the rounding of both times.
    return started != 0 && started > written + 1;
}

// A file a save may take the place of: none yet, a regular file, or a folder
// (whose rename fails with its own reason). Devices, FIFOs, sockets and a
// link still unresolved after kMaxLinkHops are never replaced.
bool replaceable(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return true;
    return S_ISREG(info.st_mode) || S_ISDIR(info.st_mode);
}

std::string not_regular_message(const std::filesystem::path& path) {
    return "cannot replace " + path.string() + ": it is not a regular file";
}

} // namespace

namespace {

// Whether no writer holds the lock of the temporary `name` (still the file
// `seen`): the lock is taken and let go again at once.
bool writer_lock_free(int dirFd, const char* name, const struct stat& seen) {
    const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    const bool free = ::fstat(fd, &info) == 0 && info.st_dev == seen.st_dev &&
                      info.st_ino == seen.st_ino && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// The temporaries in `folder` of the target named `base`, or of any target
// when `base` is empty, last written before `before`. `idsReused`: a writer
// whose id a later process has taken counts as ended too.
TemporarySweep remove_stale_in(const std::string& folder, const std::string& base,
                               std::time_t before, bool idsReused, bool followFolderLink) {
    static constexpr std::string_view kMark = ".tmp-";
    const std::string prefix = base + std::string(kMark);
    TemporarySweep swept;
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC |
                                                    (followFolderLink ? 0 : O_NOFOLLOW));
    if (folderFd < 0) return swept;
    DIR* dir = ::fdopendir(folderFd);
    if (dir == nullptr) {
        ::close(folderFd);
        return swept;
    }
    const int dirFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        std::size_t suffixAt = 0;
        if (!base.empty()) {
            if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
                continue;
            suffixAt = prefix.size();
        } else {
            const std::size_t mark = name.rfind(kMark);
            if (mark == std::string_view::npos || mark == 0) continue;
            suffixAt = mark + kMark.size();
        }
        const pid_t writer = writer_of(name.substr(suffixAt));
        if (writer == 0) continue;
        struct stat info {};
        if (::fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode) || info.st_mtime >= before)
            continue;
        // Only files whose writer is known to be gone: never one another live
        // process (or this one) may still be writing.
        if (idsReused ? !writer_has_ended(writer, info.st_mtime) : !process_is_gone(writer))
            continue;
        // A process id says nothing of a writer in another PID namespace (a
        // container sharing the folder): a writer holds its file's lock until
        // the file is in place or removed, so only a file whose lock can be
        // taken has no writer.
        if (!writer_lock_free(dirFd, entry->d_name, info)) continue;
        if (::unlinkat(dirFd, entry->d_name, 0) == 0) {
            ++swept.files;
            swept.bytes += static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0));
        }
    }
    ::closedir(dir);
    return swept;
}

std::time_t cutoff(std::chrono::seconds min_age) {
    return std::time(nullptr) - static_cast<std::time_t>(min_age.count()) + 1;
}

} // namespace

std::size_t remove_stale_temporaries(const std::filesystem::path& target,
                                     std::chrono::seconds min_age) {
    const std::string folder =
        target.parent_path().empty() ? std::string(".") : target.parent_path().string();
    const std::string base = target.filename().string();
    return base.empty() ? 0 : remove_stale_in(folder, base, cutoff(min_age), false, true).files;
}

std::size_t remove_stale_temporaries_in(const std::filesystem::path& folder,
                                        std::chrono::seconds min_age) {
    return remove_stale_in(folder.empty() ? std::string(".") : folder.string(), {}, cutoff(min_age),
                           false, true)
        .files;
}

TemporarySweep remove_temporaries_left_before(const std::filesystem::path& folder,
                                              std::time_t before) {
    return remove_stale_in(folder.empty() ? std::string(".") : folder.string(), {}, before, true,
                           false);
}

int open_regular_for_writing(const char* path, int flags, unsigned mode) noexcept {
    const bool truncate = (flags & O_TRUNC) != 0;
    flags &= ~(O_TRUNC | O_CREAT | O_EXCL | O_ACCMODE);
    for (int attempt = 0; attempt < 2; ++attempt) {
        struct stat info {};
        if (::stat(path, &info) == 0) {
            if (!S_ISREG(info.st_mode)) {
                errno = EINVAL;
                return -1;
            }
            // Without blocking, should a FIFO have taken its place since.
            const int fd = ::open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags);
            if (fd < 0 && errno == ENOENT) continue;
            if (fd < 0) return -1;
            if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
                ::close(fd);
                errno = EINVAL;
                return -1;
            }
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            if (truncate && ::ftruncate(fd, 0) != 0) {
                const int error = errno;
                ::close(fd);
                errno = error;
                return -1;
            }
            return fd;
        }
        if (errno != ENOENT) return -1;
        // The name exists but leads nowhere: a dangling link.
        if (::lstat(path, &info) == 0) {
            errno = ELOOP;
            return -1;
        }
        // Exclusive creation never follows a link planted meanwhile.
        const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC | flags,
                              static_cast<mode_t>(mode));
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// 0 when every byte was written, else the error (a write that takes nothing
// counts as a full disk).
int write_all_bytes(int fd, std::string_view content) {
    std::size_t done = 0;
    while (done < content.size()) {
        std::size_t chunk = content.size() - done;
        if (vireon_test_write_fault != nullptr) {
            if (const int fault = vireon_test_write_fault(&chunk); fault != 0) return fault;
        }
        const ssize_t written = ::write(fd, content.data() + done, chunk);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return errno;
        if (written == 0) return ENOSPC;
        done += static_cast<std::size_t>(written);
    }
    return 0;
}

// The rename is durable only once the folder's entry is on the disk too.
void sync_folder(const std::filesystem::path& folder) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

PendingFile::~PendingFile() {
    discard();
}

void PendingFile::discard() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    openError_ = 0;
    collected_.clear();
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        release_writer_lock(temporary_);
    }
    temporary_.clear();
}



namespace {

// Collects pieces into writes of about kBufferBytes; remembers the first
// failure and drops what follows it.
class DescriptorSink final : public TextSink {
public:
    explicit DescriptorSink(int fd) : fd_(fd) { buffer_.reserve(kBufferBytes); }

    void append(std::string_view piece) override {
        if (error_ != 0) return;
        if (buffer_.size() + piece.size() <= kBufferBytes) {
            buffer_ += piece;
            return;
        }
        flush();
        if (piece.size() < kBufferBytes)
            buffer_ += piece;
        else if (error_ == 0)
            error_ = write_all_bytes(fd_, piece);
    }

    // 0, or the error number of the first failed write.
    int finish() {
        flush();
        return error_;
    }

private:
    static constexpr std::size_t kBufferBytes = std::size_t{1} << 18;

    void flush() {
        if (error_ == 0 && !buffer_.empty()) error_ = write_all_bytes(fd_, buffer_);
        buffer_.clear();
    }

    int fd_;
    int error_ = 0;
    std::string buffer_;
};

} // namespace

bool PendingFile::write(const std::filesystem::path& target, std::string_view content,
                        std::string* message, FileAccess access) {
    return write_with(
        target, [content](int fd) { return write_all_bytes(fd, content); }, message, access);
}

bool PendingFile::write(const std::filesystem::path& target, const TextProducer& produce,
                        std::string* message, FileAccess access) {
    bool produced = true;
    std::string reason;
    const bool written = write_with(
        target,
        [&](int fd) {
            DescriptorSink sink(fd);
            produced = produce(sink, &reason);
            return produced ? sink.finish() : ECANCELED;
        },
        message, access);
    if (!produced) set_message(message, reason);
    return written;
}

bool PendingFile::write_with(const std::filesystem::path& target,
                             const std::function<int(int fd)>& body, std::string* message,
                             FileAccess access) {
    discard();
    error_ = 0;
    try {
        const int fd = create(target, message, access);
        if (fd < 0) return false;
        int error = 0;
        try {
            error = body(fd);
        } catch (...) {
            ::close(fd);
            throw;
        }
        if (error == 0 && ::fsync(fd) != 0) error = errno;
        if (::close(fd) != 0 && error == 0) error = errno;
        if (error != 0) {
            error_ = error;
            const std::filesystem::path temporary = temporary_;
            discard();
            set_message(message, "cannot write " + temporary.string() + ": " + reason(error));
            return false;
        }
        return true;
    } catch (...) {
        // Only building paths, messages and produced text can throw (out of
        // memory).
        discard();
        return false;
    }
}

int PendingFile::create(const std::filesystem::path& target, std::string* message,
                        FileAccess access) {
    if (placement_ == Placement::InsideFolder) {
        // A name that is a link is refused: the file would land wherever the
        // link points.
        struct stat info {};
        if (::lstat(target.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
            error_ = ELOOP;
            set_message(message, "cannot replace " + target.string() + ": it is a symbolic link");
            return -1;
        }
        target_ = target;
    } else {
        target_ = final_target(target);
        // A link that leads nowhere would make the file wherever it points.
        struct stat info {};
        if (target_ != target && ::lstat(target_.c_str(), &info) != 0 && errno == ENOENT) {
            error_ = ENOENT;
            set_message(message, "cannot write " + target.string() + ": it is a link to " +
                                     target_.string() + ", which does not exist");
            return -1;
        }
    }
    if (!replaceable(target_)) {
        error_ = EINVAL;
        set_message(message, not_regular_message(target_));
        return -1;
    }
    remove_stale_temporaries(target_);
    const std::filesystem::path folder = target_.parent_path();
    if (!folder.empty() && placement_ == Placement::FollowLinks) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) {
            error_ = error.value();
            set_message(message,
                        "cannot create folder " + folder.string() + ": " + error.message());
            return -1;
        }
    }

    // Exclusive creation never opens an existing file or follows a link
    // planted under the name; a taken name is tried again with another.
    const mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0666;
    std::filesystem::path temporary;
    int fd = -1;
    int error = EEXIST;
    for (int attempt = 0; attempt < kNameAttempts && fd < 0 && error == EEXIST; ++attempt) {
        temporary = std::filesystem::path(target_.native() + ".tmp-" + std::to_string(::getpid()) +
                                          "-" + random_suffix());
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) error = errno;
    }
    if (fd < 0) {
        error_ = error;
        set_message(message, "cannot create " + temporary.string() + ": " + reason(error));
        return -1;
    }
    temporary_ = temporary;
    hold_writer_lock(temporary_, fd);
    return fd;
}

bool PendingFile::open(const std::filesystem::path& target, std::string* message,
                       FileAccess access) {
    discard();
    error_ = 0;
    openError_ = 0;
    size_ = 0;
    try {
        collected_.clear();
        collected_.reserve(kCollectBytes);
        fd_ = create(target, message, access);
        return fd_ >= 0;
    } catch (...) {
        discard();
        return false;
    }
}

bool PendingFile::flush_collected() {
    if (openError_ == 0 && !collected_.empty()) openError_ = write_all_bytes(fd_, collected_);
    collected_.clear();
    return openError_ == 0;
}

bool PendingFile::append(std::string_view bytes) {
    if (fd_ < 0 || openError_ != 0) return false;
    size_ += bytes.size();
    if (collected_.size() + bytes.size() <= kCollectBytes) {
        collected_ += bytes;
        return true;
    }
    if (!flush_collected()) return false;
    if (bytes.size() < kCollectBytes) {
        collected_ += bytes;
        return true;
    }
    openError_ = write_all_bytes(fd_, bytes);
    return openError_ == 0;
}

bool PendingFile::write_at(std::uint64_t offset, std::string_view bytes) {
    if (fd_ < 0 || openError_ != 0) return false;
    if (offset > size_ || bytes.size() > size_ - offset) return false;
    // Bytes still collected are patched there; the rest on the disk.
    const std::uint64_t onDisk = size_ - collected_.size();
    if (offset + bytes.size() > onDisk) {
        const std::uint64_t from = std::max(offset, onDisk);
        const std::size_t skip = static_cast<std::size_t>(from - offset);
        collected_.replace(static_cast<std::size_t>(from - onDisk), bytes.size() - skip,
                           bytes.substr(skip));
        bytes = bytes.substr(0, skip);
    }
    if (bytes.empty()) return true;
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
        openError_ = errno;
        return false;
    }
    openError_ = write_all_bytes(fd_, bytes);
    if (::lseek(fd_, 0, SEEK_END) < 0 && openError_ == 0) openError_ = errno;
    return openError_ == 0;
}

bool PendingFile::close(std::string* message) {
    if (fd_ < 0) {
        if (error_ == 0) error_ = EINVAL;
        return false;
    }
    int error = flush_collected() ? 0 : openError_;
    if (error == 0 && ::fsync(fd_) != 0) error = errno;
    if (::close(fd_) != 0 && error == 0) error = errno;
    fd_ = -1;
    collected_ = std::string();
    if (error == 0) return true;
    error_ = error;
    try {
        const std::filesystem::path temporary = temporary_;
        discard();
        set_message(message, "cannot write " + temporary.string() + ": " + reason(error));
    } catch (...) {
        discard();
    }
    return false;
}

bool PendingFile::commit(std::string* message) {
    if (temporary_.empty()) {
        error_ = EINVAL;
        return false;
    }
    // Checked again: a device or FIFO may have been put in its place since.
    if (!replaceable(target_)) {
        error_ = EINVAL;
        discard();
        try {
            set_message(message, not_regular_message(target_));
        } catch (...) {
        }
        return false;
    }
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        const int error = errno;
        error_ = error;
        struct stat info {};
        const bool vanished = error == ENOENT && ::lstat(temporary_.c_str(), &info) != 0 &&
                              errno == ENOENT;
        try {
            set_message(message,
                        vanished ? "cannot replace " + target_.string() + ": its temporary file " +
                                       temporary_.string() +
                                       " was removed by another program while it was written"
                                 : "cannot replace " + target_.string() + ": " + reason(error));
        } catch (...) {
        }
        discard();
        return false;
    }
    release_writer_lock(temporary_);
    temporary_.clear();
    sync_folder(target_.parent_path());
    return true;
}

bool write_file_atomically(const std::filesystem::path& target, std::string_view content,
                           std::string* message, FileAccess access) {
    PendingFile pending;
    return pending.write(target, content, message, access) && pending.commit(message);
}

bool write_file_atomically(const std::filesystem::path& target, const TextProducer& produce,
                           std::string* message, FileAccess access) {
    PendingFile pending;
    return pending.write(target, produce, message, access) && pending.commit(message);
}

bool write_file_into_folder(const std::filesystem::path& target, std::string_view content,
                            std::string* message, FileAccess access) {
    PendingFile pending(PendingFile::Placement::InsideFolder);
    return pending.write(target, content, message, access) && pending.commit(message);
}

} // namespace vireon::core
