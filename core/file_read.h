#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vireon::core {

// Every reader of a whole file goes through here, so that a folder, a FIFO, a
// device, a link to /dev/zero or a huge sparse file gives a clear error
// instead of a crash, a hang or an exhausted memory. Links are followed; only
// a regular file is read, and never more bytes than the caller's bound.

// Bounds per kind of file, far above any real file of that kind.
inline constexpr std::uint64_t kMaxDocumentBytes = std::uint64_t{256} << 20; // projects, clips,
                                                                             // racks, other JSON
inline constexpr std::uint64_t kMaxSettingsBytes = std::uint64_t{16} << 20;  // settings.json
inline constexpr std::uint64_t kMaxPatchBytes = std::uint64_t{8} << 20;      // patch files
inline constexpr std::uint64_t kMaxKeymapBytes = std::uint64_t{1} << 20;     // keymap.json

enum class FileReadError : std::int32_t {
    None = 0,
    Missing = 1,    // no such file, or a link to nothing
    NotRegular = 2, // a folder, FIFO, device or socket
    NoAccess = 3,   // not permitted to open it
    TooLarge = 4,   // more bytes than the bound (checked before reading)
    Failed = 5,     // any other error of open, stat or read
};

struct FileReadResult {
    FileReadError error = FileReadError::None;
    int systemError = 0; // errno of the failing call; 0 when none

    explicit operator bool() const { return error == FileReadError::None; }

    // The reason in the system's words: "No such file or directory", "Is a
    // directory", "not a regular file", "Permission denied", "the file is too
    // large", ... Empty on success.
    std::string reason() const;
};

// An open regular file within a size bound, for readers that read in their
// own way (in pieces, into a buffer of their own). Closed on destruction.
class RegularFile {
public:
    RegularFile() = default;
    ~RegularFile();
    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    // Opens the file for reading, following links. Never blocks on a FIFO.
    // Fails with NotRegular for anything but a regular file and with TooLarge
    // when its size is above maxBytes; nothing has been read then.
    FileReadResult open(const std::filesystem::path& path, std::uint64_t maxBytes);
    void close() noexcept;

    bool isOpen() const { return descriptor_ >= 0; }
    int descriptor() const { return descriptor_; }
    // The size when it was opened.
    std::uint64_t size() const { return size_; }

    // Reads from the current position to the end, replacing content (changed
    // only on success). TooLarge when the file has grown past the bound.
    FileReadResult readAll(std::string& content);
    FileReadResult readAll(std::vector<std::uint8_t>& content);

private:
    template <class Buffer>
    FileReadResult read_into(Buffer& content);

    int descriptor_ = -1;
    std::uint64_t size_ = 0;
    std::uint64_t maxBytes_ = 0;
};

// Opens and reads the whole file: RegularFile::open, then readAll.
FileReadResult read_regular_file(const std::filesystem::path& path, std::uint64_t maxBytes,
                                 std::string& content);
FileReadResult read_regular_file(const std::filesystem::path& path, std::uint64_t maxBytes,
                                 std::vector<std::uint8_t>& content);

// The last `tailBytes` bytes of a regular file of any size (all of a smaller
// one), for a log that keeps growing. Never blocks on a FIFO.
FileReadResult read_regular_file_tail(const std::filesystem::path& path, std::uint64_t tailBytes,
                                      std::string& content);

} // namespace vireon::core
