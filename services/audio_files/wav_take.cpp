/*
 * Streams float samples into a 16-bit PCM WAV on disk and turns an interrupted one into a finished
 * file. WavTakeWriter runs open, then append as often as needed, then finish; a negative fd_ means
 * no take is open, and append and finish refuse. The header goes out first for zero data bytes,
 * and its sizes are patched in place at the end. recover_wav_take needs no writer: it derives the
 * sizes from the file's length, then shares the patching and renaming with finish.
 */
#include "services/audio_files/wav_take.h"

#include "core/atomic_file.h"
#include "core/fail_with.h"
#include "services/audio_files/audio_writers.h"
#include "services/audio_files/writer_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>

namespace vireon::services {

namespace {

using core::fail_with;
using writer_detail::append_samples;

constexpr std::size_t kHeaderBytes = 44;
// The RIFF size is the data size plus 36, so a limit of 4294967251 data bytes keeps it at
// 4294967287, within 32 bits.
constexpr std::uint64_t kMaxDataBytes = std::numeric_limits<std::uint32_t>::max() - kHeaderBytes;

std::string reason(int error) {
    return std::generic_category().message(error);
}

std::uint32_t read_le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint16_t read_le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Writes the RIFF and data sizes of a header followed by `dataBytes`.
int patch_sizes(int fd, std::uint64_t dataBytes) {
    std::string riff;
    // The RIFF size leaves out the file's first 8 bytes: 1000 bytes of samples give 1036 at offset
    // 4 and 1000 at offset 40.
    writer_detail::append_le(riff, kHeaderBytes - 8 + dataBytes, 4);
    std::string data;
    writer_detail::append_le(data, dataBytes, 4);
    // pwrite leaves the file offset alone, so append can still go on at the end after a failed
    // finish. A short write need not set errno, hence EIO instead of a 0 that would pass for
    // success.
    if (::pwrite(fd, riff.data(), 4, 4) != 4) return errno != 0 ? errno : EIO;
    if (::pwrite(fd, data.data(), 4, 40) != 4) return errno != 0 ? errno : EIO;
    return ::fsync(fd) == 0 ? 0 : errno;
}

// Renames without replacing whatever holds the target's name.
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    // One atomic step that fails with EEXIST when the target is taken; link in the fallback
    // refuses a taken name too.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag: a second link, then the old name goes.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

} // namespace

WavTakeWriter::~WavTakeWriter() {
    close();
}

bool WavTakeWriter::open(const std::filesystem::path& partPath, int channels, int sampleRate,
                         std::string* error) {
    close();
    if (channels < 1 || sampleRate < 1) return fail_with(error, writer_detail::kNotPositive);
    const int fd = ::open(partPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail_with(error, "cannot create " + partPath.string() + ": " + reason(errno));
    const std::string header = wav_header(channels, sampleRate, engine::SampleFormat::pcm16, 0);
    if (const int failure = core::write_all_bytes(fd, header); failure != 0) {
        ::close(fd);
        ::unlink(partPath.c_str());
        return fail_with(error, "cannot write " + partPath.string() + ": " + reason(failure));
    }
    // Set only once the header is written: after a failed open, frames() and partPath() still tell
    // of the previous take.
    fd_ = fd;
    channels_ = channels;
    frames_ = 0;
    partPath_ = partPath;
    return true;
}

bool WavTakeWriter::append(std::span<const float> samples, std::string* error) {
    if (fd_ < 0) return fail_with(error, "the take is not open");
    // In stereo, 7 samples give 6; the odd one is dropped, not held for the next call.
    const std::size_t whole = samples.size() - samples.size() % static_cast<std::size_t>(channels_);
    if (whole == 0) return true;
    // Measures the whole take, not just this piece: 100 stereo frames and 6 more samples make (200
    // + 6) * 2 = 412 bytes.
    const std::uint64_t bytes = (frames_ * static_cast<std::uint64_t>(channels_) + whole) * 2;
    if (bytes > kMaxDataBytes)
        return fail_with(error, "the take is too long for a WAV file (less than 4 GiB)");
    std::string out;
    append_samples(out, samples.first(whole), engine::SampleFormat::pcm16, false);
    // Truncating does not move the file offset, so the seek has to follow it; otherwise the next
    // append would leave a gap of zeros.
    if (const int failure = core::write_all_bytes(fd_, out); failure != 0) {
        // What did not fit is cut off again, so the file stays whole frames.
        ::ftruncate(fd_, static_cast<off_t>(kHeaderBytes + frames_ * channels_ * 2));
        ::lseek(fd_, 0, SEEK_END);
        return fail_with(error, "cannot write " + partPath_.string() + ": " + reason(failure));
    }
    frames_ += whole / static_cast<std::size_t>(channels_);
    return true;
}

bool WavTakeWriter::finish(const std::filesystem::path& finalPath, std::string* error) {
    if (fd_ < 0) return fail_with(error, "the take is not open");
    const std::uint64_t dataBytes = frames_ * static_cast<std::uint64_t>(channels_) * 2;
    if (const int failure = patch_sizes(fd_, dataBytes); failure != 0)
        return fail_with(error, "cannot write " + partPath_.string() + ": " + reason(failure));
    ::close(fd_);
    // Cleared before the rename: if that fails, the complete WAV stays under its working name and
    // a second finish is refused.
    fd_ = -1;
    if (const int failure = rename_no_replace(partPath_, finalPath); failure != 0)
        return fail_with(error, "cannot rename " + partPath_.string() + " to " +
                                    finalPath.string() + ": " + reason(failure));
    core::sync_folder(finalPath.parent_path());
    return true;
}

void WavTakeWriter::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool recover_wav_take(const std::filesystem::path& partPath, const std::filesystem::path& finalPath,
                      std::uint64_t* frames, std::string* error) {
    const int fd = ::open(partPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return fail_with(error, "cannot open " + partPath.string() + ": " + reason(errno));
    struct stat info {};
    unsigned char header[kHeaderBytes];
    const bool read = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                      ::pread(fd, header, kHeaderBytes, 0) == static_cast<ssize_t>(kHeaderBytes);
    // The sizes in the header are not looked at, as a killed take never had them filled in. At
    // least one channel is required because the block size below is a divisor.
    const bool take = read && std::memcmp(header, "RIFF", 4) == 0 &&
                      std::memcmp(header + 8, "WAVEfmt ", 8) == 0 && read_le32(header + 16) == 16 &&
                      read_le16(header + 20) == 1 && read_le16(header + 22) >= 1 &&
                      read_le16(header + 34) == 16 && std::memcmp(header + 36, "data", 4) == 0;
    if (!take) {
        ::close(fd);
        return fail_with(error, partPath.string() + " is not an unfinished recording");
    }
    const std::uint64_t block = std::uint64_t{read_le16(header + 22)} * 2;
    std::uint64_t dataBytes = static_cast<std::uint64_t>(info.st_size) - kHeaderBytes;
    if (dataBytes > kMaxDataBytes) dataBytes = kMaxDataBytes;
    // A stereo file of 1051 bytes holds 1007 after the header; 1007 % 4 = 3 are cut, leaving 1004
    // bytes or 251 frames. The cap comes first so that a capped length is rounded too.
    dataBytes -= dataBytes % block;
    // The first error skips the steps after it. If only the rename fails, the file keeps its
    // working name and the call can be repeated.
    int failure = ::ftruncate(fd, static_cast<off_t>(kHeaderBytes + dataBytes)) == 0 ? 0 : errno;
    if (failure == 0) failure = patch_sizes(fd, dataBytes);
    ::close(fd);
    if (failure == 0) failure = rename_no_replace(partPath, finalPath);
    if (failure != 0)
        return fail_with(error, "cannot recover " + partPath.string() + ": " + reason(failure));
    core::sync_folder(finalPath.parent_path());
    if (frames != nullptr) *frames = dataBytes / block;
    return true;
}

} // namespace vireon::services
