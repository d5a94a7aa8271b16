#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vireon::core {

// Who may read a file written by write_file_atomically.
enum class FileAccess {
    Default,   // 0666 less the process's umask
    OwnerOnly, // 0600, for files that hold secrets
};

// Writes content to "<target>.tmp", forces it to the disk, renames it over the
// target and syncs the folder, so the target holds either its old or its new
// content, never a mixture. Never throws; on failure returns false and, when
// message is not null, a text for the user.
bool write_file_atomically(const std::filesystem::path& target, std::string_view content,
                           std::string* message = nullptr, FileAccess access = FileAccess::Default);

} // namespace vireon::core
