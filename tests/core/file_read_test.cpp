/*
 * Checks bounded reading of regular files: whole files, the tail of a file, and an open file
 * object that can be moved. The fixture fills the output string with a marker, so a refused read
 * can be shown to leave the caller's text alone. Refusals are compared by error kind and often by
 * the reason text too. Huge sparse files with a CPU time limit show that a size is judged without
 * reading the data, and the permission case runs in a child process that gives up root.
 */
#include "core/file_read.h"

#include "temp_folder.h"
#include "tests/support/child_process.h"
#include "tests/support/thread_cpu_time.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

namespace vireon::core {
namespace {

using test_support::drop_root_privileges;
using test_support::run_in_child;
using testing::TempFolder;
using testing::write_file;
namespace fs = std::filesystem;

// The size limit in bytes for most reads here, small enough for a test to write files on both
// sides of it.
constexpr std::uint64_t kBound = 1000;

// A read that fails must leave content as "untouched"; tests that read more than once set it again
// before a refusal.
struct FileReadTest : ::testing::Test {
    TempFolder folder;
    std::string content = "untouched";
};

TEST_F(FileReadTest, ReadsARegularFileAndALinkToOne) {
    write_file(folder / "a.json", "{\"a\": 1}");
    fs::create_symlink(folder / "a.json", folder / "link.json");
    for (const char* name : {"a.json", "link.json"}) {
        content = "untouched";
        const FileReadResult read = read_regular_file(folder / name, kBound, content);
        EXPECT_TRUE(read) << name << ": " << read.reason();
        EXPECT_EQ(content, "{\"a\": 1}") << name;
    }
}

// A file of exactly 1000 bytes is read and one of 1001 is refused whole, not cut to the limit.
TEST_F(FileReadTest, BoundIsInclusive) {
    write_file(folder / "exact", std::string(kBound, 'x'));
    write_file(folder / "over", std::string(kBound + 1, 'x'));
    EXPECT_TRUE(read_regular_file(folder / "exact", kBound, content));
    EXPECT_EQ(content.size(), kBound);
    content = "untouched";
    const FileReadResult over = read_regular_file(folder / "over", kBound, content);
    EXPECT_EQ(over.error, FileReadError::TooLarge);
    EXPECT_EQ(over.reason(), "the file is too large");
    EXPECT_EQ(content, "untouched");
}

// An empty file is a success that replaces the old content, unlike a failure, which keeps it.
TEST_F(FileReadTest, EmptyFileReadsAsEmpty) {
    write_file(folder / "empty", "");
    EXPECT_TRUE(read_regular_file(folder / "empty", kBound, content));
    EXPECT_EQ(content, "");
}

// A folder, a FIFO with no writer, devices and links to them: each is refused
// at once, without reading (a FIFO would block, /dev/zero never ends).
TEST_F(FileReadTest, RefusesEverythingButARegularFile) {
    fs::create_directory(folder / "folder.virproj");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", folder / "zero.virproj");
    fs::create_symlink(folder / "folder.virproj", folder / "folder-link");
    struct Case {
        fs::path path;
        FileReadError error;
        std::string reason;
    };
    // A folder and other special files share the error NotRegular but differ in their reason text.
    // Links are judged by what they point to, and a path below a missing folder counts as missing
    // too.
    const Case cases[] = {
        {folder / "folder.virproj", FileReadError::NotRegular, "Is a directory"},
        {folder / "folder-link", FileReadError::NotRegular, "Is a directory"},
        {folder / "fifo", FileReadError::NotRegular, "not a regular file"},
        {folder / "zero.virproj", FileReadError::NotRegular, "not a regular file"},
        {"/dev/null", FileReadError::NotRegular, "not a regular file"},
        {folder / "missing", FileReadError::Missing, "No such file or directory"},
        {folder / "missing/below", FileReadError::Missing, "No such file or directory"},
    };
    for (const Case& c : cases) {
        content = "untouched";
        const FileReadResult read = read_regular_file(c.path, kMaxDocumentBytes, content);
        EXPECT_EQ(read.error, c.error) << c.path;
        EXPECT_EQ(read.reason(), c.reason) << c.path;
        EXPECT_EQ(content, "untouched") << c.path;
        // The tail reader must refuse the same paths with the same errors, again without touching
        // content.
        const FileReadResult tail = read_regular_file_tail(c.path, kBound, content);
        EXPECT_EQ(tail.error, c.error) << c.path;
        EXPECT_EQ(content, "untouched") << c.path;
    }
}

// A log's tail: its last bytes whatever its size, read without the rest.
TEST_F(FileReadTest, TailIsTheLastBytesOfAFileOfAnySize) {
    // A file shorter than the bound comes back whole.
    write_file(folder / "short", "abc");
    ASSERT_TRUE(read_regular_file_tail(folder / "short", kBound, content));
    EXPECT_EQ(content, "abc");

    // This is 1 + 999 + 1 = 1001 bytes, one over the bound, so just the leading X is lost.
    write_file(folder / "long", "X" + std::string(kBound - 1, 'b') + "Y");
    ASSERT_TRUE(read_regular_file_tail(folder / "long", kBound, content));
    EXPECT_EQ(content, std::string(kBound - 1, 'b') + "Y");

    const fs::path sparse = folder / "sparse.log";
    write_file(sparse, "");
    // Extends the empty file to 64 GiB without writing data.
    ASSERT_EQ(::truncate(sparse.c_str(), std::int64_t{64} << 30), 0);
    const auto start = vireon::testing::thread_cpu_time();
    ASSERT_TRUE(read_regular_file_tail(sparse, kBound, content));
    // Reading all 64 GiB would take far more than a second, so the limit shows that the reader
    // went straight to the end.
    EXPECT_LT(vireon::testing::thread_cpu_time() - start, std::chrono::seconds(1));
    // A hole reads as zero bytes, so the tail is 1000 of them.
    EXPECT_EQ(content, std::string(kBound, '\0'));
}

// A sparse file is huge but costs no disk: refused by its size, not read.
TEST_F(FileReadTest, RefusesAHugeSparseFileWithoutReadingIt) {
    const fs::path sparse = folder / "sparse.virproj";
    write_file(sparse, "");
    ASSERT_EQ(::truncate(sparse.c_str(), std::int64_t{64} << 30), 0);
    const auto start = vireon::testing::thread_cpu_time();
    // The output keeps its marker as well, so no part of the file was handed over before the
    // refusal.
    EXPECT_EQ(read_regular_file(sparse, kMaxDocumentBytes, content).error, FileReadError::TooLarge);
    EXPECT_LT(vireon::testing::thread_cpu_time() - start, std::chrono::seconds(1));
    EXPECT_EQ(content, "untouched");
}

// Files under /proc report no size; they are read to their end all the same,
// and still stop at the bound.
TEST_F(FileReadTest, FilesWithoutASizeAreReadToTheirEndWithinTheBound) {
    // The first bound, 100,000 bytes, leaves ample room. The second, 10 bytes, is less than the
    // file holds, which can be noticed only while reading, as the reported size is no help.
    ASSERT_TRUE(read_regular_file("/proc/self/status", kBound * 100, content));
    EXPECT_NE(content.find("Name:"), std::string::npos);
    EXPECT_EQ(read_regular_file("/proc/self/status", 10, content).error, FileReadError::TooLarge);
}

TEST_F(FileReadTest, OpenFileGivesItsSizeAndReadsIntoBytes) {
    // The length 3 is given because the text starts with a zero byte; without it the string would
    // be empty.
    write_file(folder / "bytes", std::string("\x00\x01\xff", 3));
    RegularFile file;
    ASSERT_TRUE(file.open(folder / "bytes", kBound));
    EXPECT_EQ(file.size(), 3u);
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(file.readAll(bytes));
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x00, 0x01, 0xff}));
    // Moving hands the open file over: the source reports closed, so there is one owner left to
    // close it.
    RegularFile moved = std::move(file);
    EXPECT_FALSE(file.isOpen());
    EXPECT_TRUE(moved.isOpen());
}

// Root may read a file whatever its mode, so the check runs in a child that first drops those
// rights, and the test process keeps its own. The child's code tells the outcomes apart: 0 is the
// expected refusal, 1 another result and 2 a failure to drop the rights.
TEST_F(FileReadTest, FileWithoutReadPermissionIsNoAccess) {
    // The unprivileged child must be able to pass through the folder; otherwise the refusal could
    // come from the folder and not from the file.
    fs::permissions(folder.path(), fs::perms(0755));
    write_file(folder / "locked", "secret");
    fs::permissions(folder / "locked", fs::perms::none);
    const auto result = run_in_child([&] {
        if (!drop_root_privileges()) return 2;
        std::string read;
        const FileReadResult opened = read_regular_file(folder / "locked", kBound, read);
        return opened.error == FileReadError::NoAccess && opened.reason() == "Permission denied"
                   ? 0
                   : 1;
    });
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.code, 0);
}

} // namespace
} // namespace vireon::core
