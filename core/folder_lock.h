#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace vireon::core {

// One program per folder: a lock file in the folder, locked (flock) for the
// life of its holder and holding the holder's process id. The system lets the
// lock go when the process ends, however it ends, so the lock of a crashed or
// killed program is taken over at once; the file itself stays.
class FolderLock {
public:
    enum class Outcome {
        Held,          // this process holds the lock
        HeldByAnother, // another process holds it (holder() names it when known)
        Unavailable,   // the lock could not be taken at all (reason() says why)
    };

    // Takes the lock of `folder`/`name` without waiting; the folder must exist.
    explicit FolderLock(const std::filesystem::path& folder, const char* name = "vireon.lock");
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    Outcome outcome() const { return outcome_; }
    // The process id the holder wrote, when another holds the lock; 0 when
    // it has not written it yet or the file cannot be read.
    std::int64_t holder() const { return holder_; }
    // The system's reason when Unavailable.
    const std::string& reason() const { return reason_; }

private:
    int descriptor_ = -1;
    Outcome outcome_ = Outcome::Unavailable;
    std::int64_t holder_ = 0;
    std::string reason_;
};

} // namespace vireon::core
