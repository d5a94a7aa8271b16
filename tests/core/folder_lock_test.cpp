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

// A FIFO or a folder planted under the lock's name is refused at once.
TEST(FolderLock, ASpecialFileUnderTheNameIsRefusedWithoutWaiting) {
    TempFolder folder;
    ASSERT_EQ(::mkfifo((folder / "vireon.lock").c_str(), 0600), 0);
    const FolderLock fifo(folder.path());
    EXPECT_EQ(fifo.outcome(), Outcome::Unavailable);
    EXPECT_FALSE(fifo.reason().empty());
    const FolderLock missingFolder(folder / "missing");
    EXPECT_EQ(missingFolder.outcome(), Outcome::Unavailable);
}

} // namespace
} // namespace vireon::core
