#include "core/atomic_file.h"

#include "temp_folder.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iterator>
#include <new>
#include <string>
#include <vector>

namespace vireon::core {
namespace {

using test_support::drop_root_privileges;
using test_support::run_in_child;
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
    std::string message = "untouched";

    // Names in the folder other than the given ones: stray temporary files.
    std::vector<std::string> others(std::initializer_list<std::string> expected) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.path())) {
            const std::string name = entry.path().filename().string();
            if (std::find(expected.begin(), expected.end(), name) == expected.end())
                names.push_back(name);
        }
        return names;
    }
    std::string temporary_prefix() const { return target.string() + ".tmp-"; }
};

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

bool ends_with(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

TEST_F(AtomicFileTest, ReplacesALongerFileCompletely) {
    write_file(target, std::string(1000, 'o'));
    ASSERT_TRUE(write_file_atomically(target, "new", &message));
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(message, "untouched");
    EXPECT_TRUE(others({"song.virproj"}).empty());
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

// A link planted under the old fixed temporary name, pointing at another
// file, is neither followed nor removed: the save writes a file of its own.
TEST_F(AtomicFileTest, PlantedLinkIsNeverWrittenThrough) {
    write_file(target, "old");
    write_file(folder / "victim", "precious");
    fs::create_symlink(folder / "victim", folder / "song.virproj.tmp");
    write_file(folder / "song.virproj.tmp-stale", "left by a killed save");
    ASSERT_TRUE(write_file_atomically(target, "new", &message)) << message;
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(read_file(folder / "victim"), "precious");
    EXPECT_TRUE(fs::is_symlink(folder / "song.virproj.tmp"));
    EXPECT_EQ(read_file(folder / "song.virproj.tmp-stale"), "left by a killed save");
}

// Saving to a link replaces the file it points at (through any chain of
// links, relative or not) and keeps the link.
TEST_F(AtomicFileTest, SavesThroughALinkToItsTarget) {
    fs::create_directory(folder / "real");
    write_file(folder / "real/song.virproj", "old");
    fs::create_symlink("real/song.virproj", folder / "middle.virproj");
    fs::create_symlink(folder / "middle.virproj", target);
    ASSERT_TRUE(write_file_atomically(target, "new", &message)) << message;
    EXPECT_TRUE(fs::is_symlink(target));
    EXPECT_TRUE(fs::is_symlink(folder / "middle.virproj"));
    EXPECT_EQ(read_file(folder / "real/song.virproj"), "new");
    EXPECT_EQ(read_file(target), "new");

    // A link to a file not made yet is refused: the file would land
    // wherever the link points.
    fs::create_symlink(folder / "real/later/song.virproj", folder / "later.virproj");
    EXPECT_FALSE(write_file_atomically(folder / "later.virproj", "first", &message));
    EXPECT_EQ(message, "cannot write " + (folder / "later.virproj").string() +
                           ": it is a link to " + (folder / "real/later/song.virproj").string() +
                           ", which does not exist");
    EXPECT_FALSE(fs::exists(folder / "real/later"));
    EXPECT_TRUE(fs::is_symlink(folder / "later.virproj"));
}

// A FIFO (or a device) under the name, or at the end of its link, is never
// replaced, also when it is put there between the write and the rename.
TEST_F(AtomicFileTest, OnlyARegularFileIsReplaced) {
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    fs::create_symlink(folder / "fifo", target);
    EXPECT_FALSE(write_file_atomically(target, "new", &message));
    EXPECT_EQ(message,
              "cannot replace " + (folder / "fifo").string() + ": it is not a regular file");
    EXPECT_TRUE(fs::is_fifo(folder / "fifo"));
    EXPECT_FALSE(write_file_into_folder(folder / "fifo", "new", &message));
    EXPECT_TRUE(fs::is_fifo(folder / "fifo"));

    fs::remove(target);
    PendingFile pending;
    ASSERT_TRUE(pending.write(target, "new", &message)) << message;
    ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
    EXPECT_FALSE(pending.commit(&message));
    EXPECT_EQ(message, "cannot replace " + target.string() + ": it is not a regular file");
    EXPECT_TRUE(fs::is_fifo(target));
    EXPECT_TRUE(others({"song.virproj", "fifo"}).empty());
}

// Logs and crash reports are opened in place under the same rule, without
// ever blocking on a FIFO.
TEST_F(AtomicFileTest, FilesOpenedInPlaceAreRegularOnes) {
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    fs::create_symlink(folder / "fifo", folder / "to-fifo");
    fs::create_symlink(folder / "nowhere/file", folder / "dangling");
    write_file(folder / "real", "old ");
    fs::create_symlink(folder / "real", folder / "to-real");
    const struct {
        const char* name;
        int flags;
        int error; // 0: opened
        const char* after;
    } cases[] = {
        {"fifo", O_APPEND, EINVAL, nullptr},
        {"to-fifo", O_TRUNC, EINVAL, nullptr},
        {"dangling", O_APPEND, ELOOP, nullptr},
        {"to-real", O_APPEND, 0, "old new"},
        {"real", O_TRUNC, 0, "new"},
        {"fresh", O_APPEND, 0, "new"},
    };
    for (const auto& c : cases) {
        errno = 0;
        const int fd = open_regular_for_writing((folder / c.name).c_str(), c.flags, 0600);
        if (c.error != 0) {
            EXPECT_EQ(fd, -1) << c.name;
            EXPECT_EQ(errno, c.error) << c.name;
            continue;
        }
        ASSERT_GE(fd, 0) << c.name << ": " << std::strerror(errno);
        EXPECT_EQ(write_all_bytes(fd, "new"), 0);
        ::close(fd);
        EXPECT_EQ(read_file(folder / c.name), c.after) << c.name;
    }
    EXPECT_FALSE(fs::exists(folder / "nowhere"));
    EXPECT_TRUE(fs::is_fifo(folder / "fifo"));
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

// A folder the user may not write to: the message says why, and the old
// target stays.
TEST_F(AtomicFileTest, TemporaryFileThatCannotBeCreatedGivesTheReason) {
    write_file(target, "old");
    fs::permissions(folder.path(), fs::perms(0555));
    const auto child = run_in_child([&] {
        if (!drop_root_privileges()) return 2;
        std::string failure;
        const bool saved = write_file_atomically(target, "new", &failure);
        return !saved && starts_with(failure, "cannot create " + temporary_prefix()) &&
                       ends_with(failure, ": Permission denied")
                   ? 0
                   : 1;
    });
    fs::permissions(folder.path(), fs::perms(0700));
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.code, 0);
    EXPECT_EQ(read_file(target), "old");
    EXPECT_TRUE(others({"song.virproj"}).empty());
}

TEST_F(AtomicFileTest, FailedRenameLeavesTheOldTargetAndNoTemporaryFile) {
    fs::create_directories(target / "inside");
    EXPECT_FALSE(write_file_atomically(target, "new", &message));
    EXPECT_EQ(message, "cannot replace " + target.string() + ": Is a directory");
    EXPECT_TRUE(fs::is_directory(target / "inside"));
    EXPECT_TRUE(others({"song.virproj"}).empty());
}

TEST_F(AtomicFileTest, NullMessagePointerOnFailure) {
    fs::create_directories(target / "inside");
    EXPECT_FALSE(write_file_atomically(target, "new", nullptr));
    EXPECT_TRUE(fs::is_directory(target));
}

// A file-size limit makes the write fail part-way, the way a full disk does.
// Runs in a child process so that the limit does not reach this one.
TEST_F(AtomicFileTest, WriteFailureLeavesTheOldTargetAndNoTemporaryFile) {
    write_file(target, "old content");
    const auto child = run_in_child([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{16, 16};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // Whole, and handed over in pieces.
        std::string whole;
        const bool savedWhole = write_file_atomically(target, std::string(4096, 'n'), &whole);
        std::string pieces;
        const bool savedPieces = write_file_atomically(
            target,
            [](TextSink& out, std::string*) {
                for (int i = 0; i < 64; ++i) out.append(std::string(1 << 15, 'n'));
                return true;
            },
            &pieces);
        const auto failed = [&](bool saved, const std::string& failure) {
            return !saved && starts_with(failure, "cannot write " + temporary_prefix()) &&
                   ends_with(failure, ": File too large");
        };
        return failed(savedWhole, whole) && failed(savedPieces, pieces) ? 0 : 1;
    });
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.code, 0);
    EXPECT_EQ(read_file(target), "old content");
    EXPECT_TRUE(others({"song.virproj"}).empty());
}

// Text handed over in pieces: small ones gathered, large ones written as
// they come, in order.
TEST_F(AtomicFileTest, ProducedPiecesLandWholeAndInOrder) {
    write_file(target, "old content");
    std::string expected;
    const auto produce = [&expected](TextSink& out, std::string*) {
        const std::string pieces[] = {std::string(3, 'a'),
                                      std::string(1 << 20, 'b'),
                                      "c",
                                      std::string((1 << 18) - 1, 'd'),
                                      std::string(1 << 18, 'e'),
                                      ""};
        for (int round = 0; round < 3; ++round)
            for (const std::string& piece : pieces) {
                out.append(piece);
                expected += piece;
            }
        return true;
    };
    ASSERT_TRUE(write_file_atomically(target, produce, &message)) << message;
    EXPECT_EQ(read_file(target), expected);
    EXPECT_TRUE(others({"song.virproj"}).empty());
}

// A file kept open: pieces appended as they come, then bytes overwritten
// both in what is still collected and in what already reached the disk.
TEST_F(AtomicFileTest, OpenFileTakesPiecesAndPatchesEarlierBytes) {
    write_file(target, "old content");
    PendingFile file;
    ASSERT_TRUE(file.open(target, &message)) << message;
    std::string expected;
    for (const std::size_t size : {std::size_t{5}, std::size_t{1} << 19, std::size_t{77},
                                   (std::size_t{1} << 18) - 3, std::size_t{1}}) {
        const std::string piece(size, static_cast<char>('a' + expected.size() % 26));
        ASSERT_TRUE(file.append(piece));
        expected += piece;
    }
    EXPECT_EQ(file.size(), expected.size());
    EXPECT_EQ(read_file(target), "old content");
    // The head (on the disk), a span across the collected edge, the tail.
    const std::size_t collectedFrom = expected.size() - ((std::size_t{1} << 18) - 3) - 1;
    const std::pair<std::size_t, std::string> patches[] = {
        {0, "HEAD"}, {collectedFrom - 2, "ACROSS"}, {expected.size() - 3, "END"}};
    for (const auto& [offset, bytes] : patches) {
        ASSERT_TRUE(file.write_at(offset, bytes));
        expected.replace(offset, bytes.size(), bytes);
    }
    EXPECT_FALSE(file.write_at(expected.size() - 1, "XY")) << "beyond the end";
    ASSERT_TRUE(file.close(&message)) << message;
    ASSERT_TRUE(file.commit(&message)) << message;
    EXPECT_EQ(read_file(target), expected);
    EXPECT_TRUE(others({"song.virproj"}).empty());
}

// Given up before close, or failing part-way: nothing is left and the old
// file stays.
TEST_F(AtomicFileTest, OpenFileAbandonedOrFailingLeavesTheOldTarget) {
    write_file(target, "old content");
    {
        PendingFile file;
        ASSERT_TRUE(file.open(target, &message));
        file.append(std::string(1 << 20, 'x'));
        EXPECT_EQ(others({"song.virproj"}).size(), 1u);
    }
    EXPECT_TRUE(others({"song.virproj"}).empty());
    const auto child = run_in_child([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1 << 16, 1 << 16};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        PendingFile file;
        if (!file.open(target)) return 2;
        for (int i = 0; i < 8 && file.append(std::string(1 << 15, 'n')); ++i) {
        }
        const bool failedAppend = !file.append(std::string(1 << 18, 'n'));
        std::string failure;
        const bool closed = file.close(&failure);
        return failedAppend && !closed &&
                       starts_with(failure, "cannot write " + temporary_prefix()) &&
                       ends_with(failure, ": File too large")
                   ? 0
                   : 1;
    });
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.code, 0);
    EXPECT_EQ(read_file(target), "old content");
    EXPECT_TRUE(others({"song.virproj"}).empty());
}

TEST_F(AtomicFileTest, ProducedTextThatCannotBeMadeLeavesTheOldTarget) {
    write_file(target, "old content");
    const auto throwing = [](TextSink& out, std::string*) -> bool {
        out.append("partial");
        throw std::bad_alloc();
    };
    const auto descriptors = [] {
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
    };
    const auto before = descriptors();
    EXPECT_FALSE(write_file_atomically(target, throwing, &message));
    EXPECT_EQ(descriptors(), before) << "the temporary file was left open";
    EXPECT_EQ(read_file(target), "old content");
    EXPECT_TRUE(others({"song.virproj"}).empty());

    const auto givingUp = [](TextSink& out, std::string* reason) {
        out.append(std::string(1 << 20, 'p'));
        *reason = "cannot read the sound kick.wav: it changed while it was read";
        return false;
    };
    EXPECT_FALSE(write_file_atomically(target, givingUp, &message));
    EXPECT_EQ(message, "cannot read the sound kick.wav: it changed while it was read");
    EXPECT_EQ(read_file(target), "old content");
    EXPECT_TRUE(others({"song.virproj"}).empty());
}

// A real full disk and a real read-only file system: a small tmpfs in a
// mount namespace of a child process. Skipped where the system allows no
// mount namespace (the file-size test above covers the failing write).
TEST_F(AtomicFileTest, FullAndReadOnlyFileSystemsGiveTheSystemsReason) {
    constexpr int kNoNamespace = 77;
    const fs::path mounted = folder / "small";
    fs::create_directory(mounted);
    const auto child = run_in_child([&] {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", mounted.c_str(), "tmpfs", 0, "size=64k") != 0)
            return kNoNamespace;
        const fs::path file = mounted / "song.virproj";
        std::string failure;
        if (!write_file_atomically(file, "old", &failure)) return 1;
        // Full: the old file stays whole, no temporary file is left.
        if (write_file_atomically(file, std::string(256 * 1024, 'n'), &failure)) return 2;
        if (!starts_with(failure, "cannot write " + file.string() + ".tmp-") ||
            !ends_with(failure, ": No space left on device"))
            return 3;
        if (read_file(file) != "old" ||
            std::distance(fs::directory_iterator(mounted), fs::directory_iterator()) != 1)
            return 4;
        // Read-only.
        if (::mount(nullptr, mounted.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return kNoNamespace;
        if (write_file_atomically(file, "new", &failure)) return 5;
        if (!starts_with(failure, "cannot create " + file.string() + ".tmp-") ||
            !ends_with(failure, ": Read-only file system"))
            return 6;
        return read_file(file) == "old" ? 0 : 7;
    });
    ASSERT_TRUE(child.exited);
    if (child.code == kNoNamespace) GTEST_SKIP() << "no mount namespace for a small file system";
    EXPECT_EQ(child.code, 0);
}

// Two processes saving one path: every save succeeds, a reader never sees a
// mixture, and the file ends as one whole save.
TEST_F(AtomicFileTest, TwoProcessesSavingOnePathEachEndWhole) {
    constexpr int kRounds = 40;
    const auto content = [](char writer, int round) {
        return std::string(1, writer) + std::to_string(round) + std::string(64 * 1024, writer);
    };
    const auto saver = [&](char writer) {
        return [&, writer] {
            for (int round = 0; round < kRounds; ++round)
                if (!write_file_atomically(target, content(writer, round))) return 1;
            return 0;
        };
    };
    write_file(target, content('a', 0));
    // Both savers run at once, each in a process of its own.
    pid_t savers[2] = {};
    for (int i = 0; i < 2; ++i) {
        savers[i] = ::fork();
        ASSERT_GE(savers[i], 0);
        if (savers[i] == 0) ::_exit(saver(i == 0 ? 'a' : 'b')());
    }
    for (const pid_t pid : savers) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save failed";
    }
    const std::string last = read_file(target);
    ASSERT_FALSE(last.empty());
    EXPECT_TRUE(last == content('a', kRounds - 1) || last == content('b', kRounds - 1))
        << last.substr(0, 8);
    EXPECT_TRUE(others({"song.virproj"}).empty());
}

TEST_F(AtomicFileTest, OwnerOnlyFilesAreNotReadableByOthers) {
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

// A pid no process holds: a child that has ended and been reaped.
pid_t ended_pid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

void make_old(const fs::path& path, int seconds) {
    const timespec times[2] = {{std::time(nullptr) - seconds, 0},
                               {std::time(nullptr) - seconds, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Temporaries of interrupted saves go at the next save of their target, but
// only those whose writer has ended and that are more than a minute old.
TEST_F(AtomicFileTest, TheNextSaveRemovesTemporariesOfEndedWriters) {
    const std::string dead = std::to_string(ended_pid());
    const std::string live = std::to_string(::getppid());
    const std::string self = std::to_string(::getpid());
    write_file(folder / "victim", "precious");
    const struct {
        std::string name;
        bool link;
        int age;
        bool removed;
    } cases[] = {
        {"song.virproj.tmp-" + dead + "-0123456789ab", false, 120, true},
        {"song.virproj.tmp-" + dead + "-00000000000f", false, 120, true},
        {"song.virproj.tmp-" + dead + "-0123456789ac", false, 5, false},   // too recent
        {"song.virproj.tmp-" + live + "-0123456789ab", false, 120, false}, // writer alive
        {"song.virproj.tmp-" + self + "-0123456789ab", false, 120, false}, // this process
        {"song.virproj.tmp-" + dead + "-0123456789ad", true, 120, false},  // a link
        {"song.virproj.tmp-stale", false, 120, false},                     // no writer named
        {"other.virproj.tmp-" + dead + "-0123456789ab", false, 120, false},
    };
    for (const auto& c : cases) {
        if (c.link)
            fs::create_symlink(folder / "victim", folder / c.name);
        else
            write_file(folder / c.name, "partial");
        make_old(folder / c.name, c.age);
    }
    ASSERT_TRUE(write_file_atomically(target, "new", &message)) << message;
    for (const auto& c : cases)
        EXPECT_EQ(fs::exists(fs::symlink_status(folder / c.name)), !c.removed) << c.name;
    EXPECT_EQ(read_file(folder / "victim"), "precious");
}

// The sweep of a whole folder takes the temporaries of every name, under the
// same conditions.
TEST_F(AtomicFileTest, AFolderSweepRemovesTheTemporariesOfEveryName) {
    const std::string dead = std::to_string(ended_pid());
    const std::string live = std::to_string(::getppid());
    const struct {
        std::string name;
        int age;
        bool removed;
    } cases[] = {
        {"song.wav.tmp-" + dead + "-0123456789ab", 120, true},
        {"Song (stems).flac.tmp-" + dead + "-00000000000f", 120, true},
        {"late.wav.tmp-" + dead + "-0123456789ac", 5, false},   // too recent
        {"live.wav.tmp-" + live + "-0123456789ab", 120, false}, // writer alive
        {".tmp-" + dead + "-0123456789ab", 120, false},         // no target named
        {"song.wav", 120, false},
    };
    for (const auto& c : cases) {
        write_file(folder / c.name, "partial");
        make_old(folder / c.name, c.age);
    }
    EXPECT_EQ(remove_stale_temporaries_in(folder.path()), 2u);
    for (const auto& c : cases) EXPECT_EQ(fs::exists(folder / c.name), !c.removed) << c.name;
}

// The sweep at a start takes what earlier runs left: temporaries written
// before the run began whose writer has ended, also when a later process has
// taken the writer's id (it started after the file was written), with the
// bytes they held.
TEST_F(AtomicFileTest, TheSweepAtAStartTakesWhatEndedWritersLeftBeforeTheRun) {
    const std::string dead = std::to_string(ended_pid());
    const pid_t sleeper = ::fork();
    ASSERT_GE(sleeper, 0);
    if (sleeper == 0) {
        ::pause();
        ::_exit(0);
    }
    const std::string live = std::to_string(sleeper);
    const std::string self = std::to_string(::getpid());
    const std::time_t runStart = std::time(nullptr) + 10;
    const struct {
        std::string name;
        int age; // seconds before now
        bool removed;
    } cases[] = {
        {"song.wav.tmp-" + dead + "-0123456789ab", 120, true},
        {"song.virproj.tmp-" + dead + "-00000000000f", 0, true},
        {"after.wav.tmp-" + dead + "-0123456789ac", -60, false},  // written after the run began
        {"live.wav.tmp-" + live + "-0123456789ab", 0, false},     // its writer still writes
        {"reused.wav.tmp-" + live + "-0123456789ad", 3600, true}, // the id came again since
        {"own.wav.tmp-" + self + "-0123456789ab", 3600, false},   // this process
        {"song.wav.tmp-stale", 3600, false},                      // no writer named
        {"song.wav", 3600, false},
    };
    for (const auto& c : cases) {
        write_file(folder / c.name, "partial");
        make_old(folder / c.name, c.age);
    }
    fs::create_symlink(folder / "song.wav", folder / ("link.wav.tmp-" + dead + "-0123456789ab"));
    make_old(folder / ("link.wav.tmp-" + dead + "-0123456789ab"), 120);
    const TemporarySweep swept = remove_temporaries_left_before(folder.path(), runStart);
    ::kill(sleeper, SIGKILL);
    ::waitpid(sleeper, nullptr, 0);
    EXPECT_EQ(swept.files, 3u);
    EXPECT_EQ(swept.bytes, 3 * std::string("partial").size());
    for (const auto& c : cases) EXPECT_EQ(fs::exists(folder / c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::is_symlink(folder / ("link.wav.tmp-" + dead + "-0123456789ab")));
}

// A writer the sweeps cannot see by its process id (one in another PID
// namespace, sharing the folder) holds its temporary's lock: neither sweep
// takes the file while it is held, and both do once it is let go.
TEST_F(AtomicFileTest, ATemporaryWhoseLockAWriterHoldsIsNeverSwept) {
    const std::string dead = std::to_string(ended_pid());
    const fs::path held = folder / ("Song.wav.tmp-" + dead + "-0123456789ab");
    write_file(held, std::string(1000, 'x'));
    make_old(held, 3600);
    const int writer = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::flock(writer, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(remove_stale_temporaries_in(folder.path()), 0u);
    EXPECT_EQ(remove_temporaries_left_before(folder.path(), std::time(nullptr) + 10).files, 0u);
    EXPECT_TRUE(fs::exists(held));
    ::close(writer);
    EXPECT_EQ(remove_temporaries_left_before(folder.path(), std::time(nullptr) + 10).files, 1u);
    EXPECT_FALSE(fs::exists(held));
}

// A save's temporary is locked from its creation to its commit, so a sweep
// elsewhere leaves it; one removed all the same is named in the error.
TEST_F(AtomicFileTest, ASavesTemporaryIsLockedUntilItIsInPlace) {
    PendingFile pending;
    ASSERT_TRUE(pending.write(target, "whole", &message)) << message;
    const std::vector<std::string> temporaries = others({});
    ASSERT_EQ(temporaries.size(), 1u);
    const fs::path temporary = folder / temporaries.front();
    const int sweeper = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(sweeper, 0);
    EXPECT_NE(::flock(sweeper, LOCK_EX | LOCK_NB), 0);
    ::close(sweeper);
    ASSERT_TRUE(pending.commit(&message)) << message;
    EXPECT_EQ(read_file(target), "whole");

    PendingFile streamed;
    ASSERT_TRUE(streamed.open(target, &message)) << message;
    ASSERT_TRUE(streamed.append("abc"));
    ASSERT_TRUE(streamed.close(&message)) << message;
    const std::vector<std::string> pendingNames = others({"song.virproj"});
    ASSERT_EQ(pendingNames.size(), 1u);
    fs::remove(folder / pendingNames.front());
    EXPECT_FALSE(streamed.commit(&message));
    EXPECT_EQ(message, "cannot replace " + target.string() + ": its temporary file " +
                           (folder / pendingNames.front()).string() +
                           " was removed by another program while it was written");
    EXPECT_EQ(read_file(target), "whole");
}

// The sweep at a start never leaves the folder it is given: a folder that is
// a link (to somewhere out of the data folder) is not swept.
TEST_F(AtomicFileTest, TheSweepAtAStartNeverFollowsAFolderLink) {
    const std::string dead = std::to_string(ended_pid());
    fs::create_directory(folder / "elsewhere");
    const fs::path outside = folder / "elsewhere" / ("Song.wav.tmp-" + dead + "-0123456789ab");
    write_file(outside, "someone else's");
    make_old(outside, 3600);
    fs::create_directory_symlink(folder / "elsewhere", folder / "exports");
    EXPECT_EQ(remove_temporaries_left_before(folder / "exports", std::time(nullptr) + 10).files,
              0u);
    EXPECT_TRUE(fs::exists(outside));
}

// Many killed saves leave no pile of temporaries behind once their writers
// are gone and the next save runs.
TEST_F(AtomicFileTest, KilledSavesLeaveNothingAfterTheNextSave) {
    for (int i = 0; i < 20; ++i) {
        const pid_t child = ::fork();
        if (child == 0) {
            PendingFile pending;
            pending.write(target, std::string(4096, 'x'));
            ::kill(::getpid(), SIGKILL);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    for (const std::string& name : others({})) make_old(folder / name, 120);
    ASSERT_EQ(others({}).size(), 20u);
    ASSERT_TRUE(write_file_atomically(target, "new", &message)) << message;
    EXPECT_TRUE(others({"song.virproj"}).empty());
}

// Into a folder of the program's own: a name that is a link (even one that
// leads nowhere yet) is refused, and no folder is made on the way.
TEST_F(AtomicFileTest, WritesIntoAFolderRefuseLinksAndMakeNoFolders) {
    TempFolder outside;
    fs::create_symlink(outside / "made/by/the/link/file.wav", target);
    EXPECT_FALSE(write_file_into_folder(target, "new", &message));
    EXPECT_EQ(message, "cannot replace " + target.string() + ": it is a symbolic link");
    EXPECT_FALSE(fs::exists(outside / "made"));
    EXPECT_TRUE(fs::is_symlink(target));

    write_file(outside / "victim", "precious");
    fs::remove(target);
    fs::create_symlink(outside / "victim", target);
    EXPECT_FALSE(write_file_into_folder(target, "new", &message));
    EXPECT_EQ(read_file(outside / "victim"), "precious");

    EXPECT_FALSE(write_file_into_folder(folder / "missing/file.wav", "new", &message));
    EXPECT_FALSE(fs::exists(folder / "missing"));

    fs::remove(target);
    ASSERT_TRUE(write_file_into_folder(target, "new", &message)) << message;
    EXPECT_EQ(read_file(target), "new");
    EXPECT_TRUE(others({"song.virproj"}).empty());
}

} // namespace
} // namespace vireon::core
