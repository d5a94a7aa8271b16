#include "core/folder_lock.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace vireon::core {
namespace {

using testing::read_file;
using testing::TempFolder;
using testing::write_file;
using Outcome = FolderLock::Outcome;

TEST(FolderLock, OneHolderAtATimeNamedInTheFile) {
    TempFolder folder;
    {
        const FolderLock first(folder.path());
        ASSERT_EQ(first.outcome(), Outcome::Held) << first.reason();
        EXPECT_EQ(read_file(folder / "vireon.lock"), std::to_string(::getpid()) + "\n");
        const FolderLock second(folder.path());
        EXPECT_EQ(second.outcome(), Outcome::HeldByAnother);
        EXPECT_EQ(second.holder(), ::getpid());
        // The second leaves the holder's file as it was.
        EXPECT_EQ(read_file(folder / "vireon.lock"), std::to_string(::getpid()) + "\n");
    }
    const FolderLock after(folder.path());
    EXPECT_EQ(after.outcome(), Outcome::Held);
}

// A holder killed without a chance to clean up leaves its file and process
// id behind; its lock goes with it, and the next program takes it over.
TEST(FolderLock, AKilledHoldersLockIsTakenOver) {
    TempFolder folder;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const FolderLock held(folder.path());
        const char outcome = held.outcome() == Outcome::Held ? 'y' : 'n';
        (void)!::write(ready[1], &outcome, 1);
        ::pause();
        ::_exit(0);
    }
    char outcome = 0;
    ASSERT_EQ(::read(ready[0], &outcome, 1), 1);
    EXPECT_EQ(outcome, 'y');
    {
        const FolderLock whileAlive(folder.path());
        EXPECT_EQ(whileAlive.outcome(), Outcome::HeldByAnother);
        EXPECT_EQ(whileAlive.holder(), child);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(read_file(folder / "vireon.lock"), std::to_string(child) + "\n");
    const FolderLock next(folder.path());
    EXPECT_EQ(next.outcome(), Outcome::Held);
    EXPECT_EQ(read_file(folder / "vireon.lock"), std::to_string(::getpid()) + "\n");
}

// Nothing under the lock's name stands in the lock's way or takes it away: a
// FIFO, a folder, a link to a file of the user's (never written through) or
// a file removed or replaced while the lock is held.
TEST(FolderLock, NothingUnderTheNamePlantsOrTakesAwayTheLock) {
    TempFolder folder;
    write_file(folder / "users-file.txt", "the user's own text");
    const struct {
        const char* name;
        void (*plant)(const std::filesystem::path& lock, const std::filesystem::path& users);
    } cases[] = {
        {"a FIFO", [](const auto& lock, const auto&) { ::mkfifo(lock.c_str(), 0600); }},
        {"a folder", [](const auto& lock, const auto&) { std::filesystem::create_directory(lock); }},
        {"a link", [](const auto& lock, const auto& users) {
             std::filesystem::create_symlink(users, lock);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path data = folder / c.name;
        std::filesystem::create_directory(data);
        c.plant(data / "vireon.lock", folder / "users-file.txt");
        const FolderLock first(data);
        ASSERT_EQ(first.outcome(), Outcome::Held) << first.reason();
        const FolderLock second(data);
        EXPECT_EQ(second.outcome(), Outcome::HeldByAnother);
    }
    EXPECT_EQ(read_file(folder / "users-file.txt"), "the user's own text");

    const std::filesystem::path data = folder / "taken";
    std::filesystem::create_directory(data);
    const FolderLock first(data);
    ASSERT_EQ(first.outcome(), Outcome::Held);
    std::filesystem::remove(data / "vireon.lock");
    EXPECT_EQ(FolderLock(data).outcome(), Outcome::HeldByAnother);
    write_file(data / "vireon.lock", "1\n");
    EXPECT_EQ(FolderLock(data).outcome(), Outcome::HeldByAnother);
}

// Two data folders that share one projects folder: the second sees the
// first through the projects folder. A folder named twice is locked once.
TEST(FolderLock, AProjectsFolderSharedByTwoDataFoldersIsLockedToo) {
    TempFolder folder;
    for (const char* name : {"a", "b", "projects"})
        std::filesystem::create_directory(folder / name);
    const FolderLock first({folder / "a", folder / "projects"});
    ASSERT_EQ(first.outcome(), Outcome::Held) << first.reason();
    EXPECT_EQ(read_file(folder / "a" / "vireon.lock"), std::to_string(::getpid()) + "\n");
    EXPECT_FALSE(std::filesystem::exists(folder / "projects" / "vireon.lock"));
    const FolderLock second({folder / "b", folder / "projects"});
    EXPECT_EQ(second.outcome(), Outcome::HeldByAnother);
    // The second kept nothing: b is free.
    EXPECT_EQ(FolderLock(folder / "b").outcome(), Outcome::Held);

    std::filesystem::create_directory_symlink(folder / "b", folder / "b-link");
    EXPECT_EQ(FolderLock({folder / "b", folder / "b-link"}).outcome(), Outcome::Held);
}

TEST(FolderLock, AMissingFolderIsUnavailable) {
    TempFolder folder;
    const FolderLock missingFolder(folder / "missing");
    EXPECT_EQ(missingFolder.outcome(), Outcome::Unavailable);
    EXPECT_NE(missingFolder.reason().find("missing"), std::string::npos);
}

} // namespace
} // namespace vireon::core
