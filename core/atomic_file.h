#pragma once

#include "core/text_sink.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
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
// "<target>.tmp-", the writing process's id, "-" and a random suffix, created
// exclusively (never through a
// planted link, never shared with another save). When the target is a
// symbolic link, the file goes beside the link's final target, which it will
// replace, so the link stays a link. Only a regular file is ever replaced: a
// device, FIFO or socket is refused ("cannot replace <path>: it is not a
// regular file"), and so is a link that leads nowhere ("cannot write
// <target>: it is a link to <path>, which does not exist"), which would
// make the file wherever it points. Removed on destruction unless committed.
class PendingFile {
public:
    // Where the file may go.
    enum class Placement {
        // Through a link to its final target; missing folders are created.
        FollowLinks,
        // Into an existing folder of the program's own: a target that is a
        // symbolic link is refused ("cannot replace <target>: it is a
        // symbolic link") and no folder is created. A link planted later is
        // replaced by the rename, never written through.
        InsideFolder,
    };

    PendingFile() = default;
    explicit PendingFile(Placement placement) : placement_(placement) {}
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

    // Creates the temporary file and keeps it open, for a file written in
    // pieces as they come: append and write_at, then close. False with
    // write's messages otherwise.
    bool open(const std::filesystem::path& target, std::string* message = nullptr,
              FileAccess access = FileAccess::Default);
    // Adds bytes at the end of the open file (collected into large writes).
    // False once a write has failed; close then gives the reason.
    bool append(std::string_view bytes);
    // Overwrites bytes already appended, from `offset` (a header completed
    // at the end); false beyond the end or after a failed write.
    bool write_at(std::uint64_t offset, std::string_view bytes);
    // The bytes appended so far.
    std::uint64_t size() const { return size_; }
    // Writes what is collected, forces the file to the disk and closes it.
    // False with "cannot write <temporary>: <reason>" when any write failed
    // (the temporary file is then removed).
    bool close(std::string* message = nullptr);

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

    // Creates the temporary file: its descriptor, or -1 with error_ set.
    int create(const std::filesystem::path& target, std::string* message, FileAccess access);
    // Writes what append collected; false once a write has failed.
    bool flush_collected();

    Placement placement_ = Placement::FollowLinks;
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    int error_ = 0;
    // The file open between open and close, with the bytes collected for it.
    int fd_ = -1;
    int openError_ = 0;
    std::uint64_t size_ = 0;
    std::string collected_;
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

// write_file_atomically for a file of one of the program's own folders
// (PendingFile::Placement::InsideFolder): never through a link, never
// creating a folder.
bool write_file_into_folder(const std::filesystem::path& target, std::string_view content,
                            std::string* message = nullptr,
                            FileAccess access = FileAccess::Default);

// Removes the temporary files of `target` that interrupted saves left behind:
// "<target>.tmp-<pid>-<suffix>" regular files at least `min_age` old whose
// process has ended. A file another live process (or this one) may still be
// writing is never touched, nor one of another name form. Every save runs it
// for its target. Returns how many were removed.
std::size_t remove_stale_temporaries(const std::filesystem::path& target,
                                     std::chrono::seconds min_age = std::chrono::seconds(60));

// Opens a file that is appended to or rewritten in place (a log, a crash
// report) under the rule of the saves above: an existing regular file,
// through links, is opened; a missing one is made, never through a link that
// leads nowhere (ELOOP); anything else (a device, FIFO, socket or folder)
// is refused with EINVAL before it is opened. `flags` may add O_APPEND or
// O_TRUNC. Safe in a signal handler. The descriptor, or -1 with errno set.
int open_regular_for_writing(const char* path, int flags, unsigned mode) noexcept;

// The same for the temporaries of every file in `folder` ("<name>.tmp-<pid>-
// <suffix>"), so that those of a killed writer go even when its target is
// never written again.
std::size_t remove_stale_temporaries_in(const std::filesystem::path& folder,
                                        std::chrono::seconds min_age = std::chrono::seconds(60));

// What a sweep of temporaries removed.
struct TemporarySweep {
    std::size_t files = 0;
    std::uint64_t bytes = 0; // their sizes
};

// The temporaries of every file in `folder` last written before `before`
// (seconds since the epoch) whose writer has ended: those that a program's
// earlier runs left when they were killed, swept at the next start. A writer
// counts as ended when no process has its id, or when the process that has
// it now started after the file was last written (the id was handed out
// again). Files of another name form are never touched.
TemporarySweep remove_temporaries_left_before(const std::filesystem::path& folder,
                                              std::time_t before);

// Writes every byte of content to the open descriptor (a write that takes
// nothing counts as a full disk); 0, or the error number it failed with.
int write_all_bytes(int fd, std::string_view content);
// Syncs a folder, so that a rename inside it lasts.
void sync_folder(const std::filesystem::path& folder);

} // namespace vireon::core
