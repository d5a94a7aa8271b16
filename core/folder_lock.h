#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vireon::core {

// One program per folder: an flock on the folder's own descriptor, held for
// the life of its holder. Nothing put under a name in the folder can stand in
// its way or take it away, and the system lets it go when the process ends,
// however it ends, so the lock of a crashed or killed program is taken over
// at once. The holder's process id goes to a file in the first folder (never
// written through a link), for a second program to name the first.
class FolderLock {
public:
    enum class Outcome {
        Held,          // this process holds the lock of every folder
        HeldByAnother, // another process holds one (holder() names it when known)
        Unavailable,   // a folder could not be locked at all (reason() says why)
    };

    // Locks `folder` without waiting and writes the process id to `name` in
    // it; the folder must exist.
    explicit FolderLock(const std::filesystem::path& folder, const char* name = "vireon.lock");
    // The same for several folders (a data folder and the projects folder it
    // shares with others): held only when every one is, else none is kept. A
    // folder named twice, by whatever path, is locked once. The process id
    // goes to `name` in the first.
    explicit FolderLock(const std::vector<std::filesystem::path>& folders,
                        const char* name = "vireon.lock");
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    Outcome outcome() const { return outcome_; }
    // The process id the holder wrote, when another holds the first folder's
    // lock; 0 when it has not written it yet or it cannot be read.
    std::int64_t holder() const { return holder_; }
    // The system's reason when Unavailable, with the folder it concerns.
    const std::string& reason() const { return reason_; }

private:
    void release() noexcept;

    std::vector<int> descriptors_;
    Outcome outcome_ = Outcome::Unavailable;
    std::int64_t holder_ = 0;
    std::string reason_;
};

} // namespace vireon::core
