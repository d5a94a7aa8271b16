#include "core/atomic_file.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace vireon::core {
namespace {

using testing::read_file;
using testing::TempFolder;
using testing::write_file;
namespace fs = std::filesystem;

unsigned mode_of(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 0777;
}

struct AtomicFileTest : ::testing::Test {
    TempFolder folder;
    fs::path target = folder / "song.virproj";
    fs::path temporary = folder / "song.virproj.tmp";
    std::string message = "untouched";
};

TEST_F(AtomicFileTest, ReplacesALongerFileCompletely) {
    write_file(target, std::string(1000, 'o'));
    ASSERT_TRUE(write_file_atomically(target, "new", &message));
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(message, "untouched");
    EXPECT_FALSE(fs::exists(temporary));
}

TEST_F(AtomicFileTest, EmptyContentMakesAnEmptyFile) {
    ASSERT_TRUE(write_file_atomically(target, "", &message));
    ASSERT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 0u);
}

TEST_F(AtomicFileTest, CreatesTheFolderChain) {
    const fs::path deep = folder / "a/b/c/file.json";
    ASSERT_TRUE(write_file_atomically(deep, "{}\n", &message));
    EXPECT_EQ(read_file(deep), "{}\n");
}

TEST_F(AtomicFileTest, StaleTemporaryFileIsReused) {
    write_file(target, "old");
    write_file(temporary, std::string(500, 'x'));
    ASSERT_TRUE(write_file_atomically(target, "new", &message));
    EXPECT_EQ(read_file(target), "new");
    EXPECT_FALSE(fs::exists(temporary));
}

TEST_F(AtomicFileTest, FolderThatCannotBeCreated) {
    write_file(folder / "blocker", "a file where a folder should be");
    const fs::path inside = folder / "blocker/sub/file.json";
    EXPECT_FALSE(write_file_atomically(inside, "data", &message));
    EXPECT_EQ(message.rfind("cannot create folder " + (folder / "blocker/sub").string() + ": ", 0),
              0u)
        << message;
    EXPECT_GT(message.size(),
              ("cannot create folder " + (folder / "blocker/sub").string() + ": ").size());
    EXPECT_EQ(read_file(folder / "blocker"), "a file where a folder should be");
}

TEST_F(AtomicFileTest, TemporaryFileThatCannotBeCreatedLeavesTheOldTarget) {
    write_file(target, "old");
    fs::create_directory(temporary);
    EXPECT_FALSE(write_file_atomically(target, "new", &message));
    EXPECT_EQ(message, "cannot create " + temporary.string());
    EXPECT_EQ(read_file(target), "old");
}

TEST_F(AtomicFileTest, FailedRenameLeavesTheOldTargetAndNoTemporaryFile) {
    fs::create_directories(target / "inside");
    EXPECT_FALSE(write_file_atomically(target, "new", &message));
    EXPECT_EQ(message.rfind("cannot replace " + target.string() + ": ", 0), 0u) << message;
    EXPECT_TRUE(fs::is_directory(target / "inside"));
    EXPECT_FALSE(fs::exists(temporary));
}

TEST_F(AtomicFileTest, NullMessagePointerOnFailure) {
    fs::create_directory(temporary);
    EXPECT_FALSE(write_file_atomically(target, "new", nullptr));
    EXPECT_FALSE(fs::exists(target));
}

// A file-size limit makes the write fail part-way, the way a full disk does.
// Runs in a child process so that the limit does not reach this one.
TEST_F(AtomicFileTest, WriteFailureLeavesTheOldTargetAndNoTemporaryFile) {
    write_file(target, "old content");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{16, 16};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::string failure;
        const bool saved = write_file_atomically(target, std::string(4096, 'n'), &failure);
        const bool expected = !saved && failure == "cannot write " + temporary.string() +
                                                       " (disk full or read-only?)";
        ::_exit(expected ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(target), "old content");
    EXPECT_FALSE(fs::exists(temporary));
}

TEST_F(AtomicFileTest, OwnerOnlyFilesAreNotReadableByOthers) {
    write_file(temporary, "stale");
    fs::permissions(temporary, fs::perms(0644));
    write_file(target, "old");
    fs::permissions(target, fs::perms(0644));
    ASSERT_TRUE(write_file_atomically(target, "secret", &message, FileAccess::OwnerOnly));
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_EQ(read_file(target), "secret");
}

TEST_F(AtomicFileTest, DefaultFilesFollowTheUmask) {
    const mode_t mask = ::umask(022);
    ASSERT_TRUE(write_file_atomically(target, "plain", &message));
    ::umask(mask);
    EXPECT_EQ(mode_of(target), 0644u);
}

} // namespace
} // namespace vireon::core
