#pragma once

#include "core/text_sink.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace vireon::core {

// Who may read a file written by write_file_atomically.
enum class FileAccess {
    Default,   // 0666 less the process's umask
    OwnerOnly, // 0600, for files that hold secrets
};

// Hands a file's text over in pieces; false, with a message, to give up.
using TextProducer = std::function<bool(TextSink& out, std::string* message)>;

// A file written whole beside its target, not yet in its place. Its name is
// "<target>.tmp-" and a random suffix, created exclusively (never through a
// planted link, never shared with another save). When the target is a
// symbolic link, the file goes beside the link's final target, which it will
// replace, so the link stays a link. Removed on destruction unless committed.
class PendingFile {
public:
    PendingFile() = default;
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Creates the target's folder when missing, writes content to a new
    // temporary file and forces it to the disk. False with a message
    // ("cannot create folder ...", "cannot create <temporary>: <reason>",
    // "cannot write <temporary>: <reason>") otherwise.
    bool write(const std::filesystem::path& target, std::string_view content,
               std::string* message = nullptr, FileAccess access = FileAccess::Default);

    // The same for text that `produce` hands over in pieces (buffered here), so
    // a large document need not be built in memory first. A producer that
    // gives up returns false with its own message, which becomes the message.
    bool write(const std::filesystem::path& target, const TextProducer& produce,
               std::string* message = nullptr, FileAccess access = FileAccess::Default);

    // Renames the written file over the target and syncs the folder. False
    // with "cannot replace <target>: <reason>" otherwise (the temporary file is
    // then removed and the target is as it was).
    bool commit(std::string* message = nullptr);

    // Removes the temporary file, if any.
    void discard() noexcept;

    // The path it will replace (a link's final target), once written.
    const std::filesystem::path& target() const { return target_; }
    // The system's error number of the last failure; 0 when none was given.
    int error() const { return error_; }

private:
    // Creates the temporary file and hands its descriptor to `body`, which
    // returns 0 or the error number its writing failed with.
    bool write_with(const std::filesystem::path& target, const std::function<int(int fd)>& body,
                    std::string* message, FileAccess access);

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    int error_ = 0;
};

// Writes content through a PendingFile and commits it, so the target holds
// either its old or its new content, never a mixture; a save that returns
// true is on the disk whole until the next save replaces it. Saves of one
// target may run at the same time, from threads or processes: each ends whole
// and the last to finish wins. Never throws; on failure returns false and,
// when message is not null, a text for the user with the system's reason.
bool write_file_atomically(const std::filesystem::path& target, std::string_view content,
                           std::string* message = nullptr, FileAccess access = FileAccess::Default);
// The same for text that `produce` hands over in pieces.
bool write_file_atomically(const std::filesystem::path& target, const TextProducer& produce,
                           std::string* message = nullptr, FileAccess access = FileAccess::Default);

// Writes every byte of content to the open descriptor (a write that takes
// nothing counts as a full disk); 0, or the error number it failed with.
int write_all_bytes(int fd, std::string_view content);
// Syncs a folder, so that a rename inside it lasts.
void sync_folder(const std::filesystem::path& folder);

} // namespace vireon::core
