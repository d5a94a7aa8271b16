/*
 * Runs saving, loading, backup rotation and version keeping of project files against real files in
 * a temporary folder. Most tests lay out files with short marker texts, call one function and then
 * read back which text ended up where, so a lost or misplaced file is seen by its content. Failure
 * tests check the message and also that the files already there are unchanged. Two tests cut a
 * write short by running the rotation in a child process under a file-size limit, which leaves the
 * test process itself unaffected.
 */
#include "model/project_file.h"
#include "tests/core/temp_folder.h"
#include "tests/model/file_test_support.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include <iterator>
#include <set>
#include <string>
#include <thread>

namespace vireon::model {
namespace {

namespace fs = std::filesystem;
using core::testing::read_file;
using core::testing::TempFolder;
using core::testing::write_file;

// Each test gets a new instance and with it a folder of its own. The folder has to be declared
// before the project path, because members are initialized in order of declaration and the path is
// built from it.
class ProjectFilesOnDisk : public ::testing::Test {
protected:
    TempFolder folder;
    fs::path file = folder / "My Song.virproj";

    // The number is added after the full file name: backup 1 is "My Song.virproj.bak1".
    fs::path backup(int n) const { return fs::path(file.string() + ".bak" + std::to_string(n)); }
    // Versions live in a folder beside the project and repeat its name: the stamp "T" gives "My
    // Song.versions/My Song T.virproj".
    fs::path version(const std::string& stamp) const {
        return folder / "My Song.versions" / ("My Song " + stamp + ".virproj");
    }
};

TEST_F(ProjectFilesOnDisk, SaveAndLoadRoundTrip) {
    Project project = testing::fresh_project();
    project.name = "On disk";
    project.tracks.emplace_back();
    project.tracks.back().id = testing::fixed_id('2');
    std::string error;
    ASSERT_TRUE(save_project_file(file, project, &error, {{"a.wav", "AAAA"}})) << error;
    EXPECT_EQ(read_file(file), project_to_json(project, {{"a.wav", "AAAA"}}));
    // Saving goes through a temporary file next to the target, and none may remain after success.
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));

    Project back;
    SampleMap samples;
    ASSERT_TRUE(load_project_file(file, back, &error, nullptr, &samples)) << error;
    EXPECT_EQ(back, project);
    EXPECT_EQ(samples.at("a.wav"), "AAAA");
}

// Sounds read from their files while the project file is written give the
// text of the same sounds handed over as bytes.
TEST_F(ProjectFilesOnDisk, SoundsStreamedFromTheirFilesGiveTheSameText) {
    Project project = testing::fresh_project();
    project.name = "Carried";
    // Sizes around the 48 KiB pieces and the three-byte groups; a name that
    // needs escapes.
    SampleMap bytes;
    // 49152 is 48 KiB and a multiple of three, so its neighbours end one byte short of a piece and
    // one byte into the next. 200000 bytes make four full pieces and 3392 more. The sizes 1, 2 and
    // 3 give groups with one, two and all three bytes filled.
    for (const std::size_t size : {1u, 2u, 3u, 49151u, 49152u, 49153u, 200000u}) {
        std::string content(size, '\0');
        // Since 131 is odd, any 256 bytes in a row take every value once, so repeated or swapped
        // pieces would change the text. For size 3 the bytes are 3, 134 and 9, the last from 265 &
        // 0xff.
        for (std::size_t i = 0; i < size; ++i)
            content[i] = static_cast<char>((i * 131 + size) & 0xff);
        bytes.emplace("s\"" + std::to_string(size) + "\xc3\xa9.wav", content);
    }
    CarriedSoundFiles sounds;
    int n = 0;
    for (const auto& [name, content] : bytes) {
        // The file on disk has a plain numbered name, so the name in the project can only come
        // from the map's key.
        const fs::path path = folder / ("sound" + std::to_string(n++));
        write_file(path, content);
        sounds.emplace(name, CarriedSoundFile{path, content.size()});
    }
    std::string error;
    // The limit of 1048576 bytes is above all the sounds together, which come to 347462 bytes, so
    // it plays no part here.
    ASSERT_TRUE(save_project_file(file, project, &error, sounds, 1 << 20)) << error;
    EXPECT_EQ(read_file(file), project_to_json(project, bytes, SampleForm::Bytes));
}

TEST_F(ProjectFilesOnDisk, ASoundThatCannotBeReadWholeFailsTheSaveAndKeepsTheFile) {
    const Project project = testing::fresh_project();
    write_file(file, "the saved project");
    write_file(folder / "big.wav", std::string(2000, 'b'));
    struct Case {
        const char* label;
        CarriedSoundFile sound;
        std::string error;
    };
    // In the last case the stated size of 1000 is below the limit of 1024, but the file really
    // holds 2000 bytes. The limit must therefore be applied to what is read, not only to the size
    // given beforehand.
    const Case cases[] = {
        {"missing", {folder / "gone.wav", 10}, "cannot read the sound kick.wav: No such file"},
        {"a folder", {folder.path(), 10}, "cannot read the sound kick.wav: Is a directory"},
        {"grown past the limit",
         {folder / "big.wav", 1000},
         "cannot read the sound kick.wav: the file is too large"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(save_project_file(file, project, &error, {{"kick.wav", c.sound}}, 1024))
            << c.label;
        // Only the start is compared, as the system's own wording may go on after it, for example
        // with "or directory".
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.label << ": " << error;
        EXPECT_EQ(read_file(file), "the saved project") << c.label;
    }
    // The two entries are the project file and big.wav: the three failed saves left no temporary
    // file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 2);
}

TEST_F(ProjectFilesOnDisk, LoadFailures) {
    Project out;
    std::string error;
    EXPECT_FALSE(load_project_file(folder / "missing.virproj", out, &error, nullptr, nullptr));
    EXPECT_EQ(error, "cannot open " + (folder / "missing.virproj").string());
    // An empty file can be opened, so it gets as far as the parser and is reported as bad JSON,
    // not as a file that cannot be opened.
    write_file(file, "");
    EXPECT_FALSE(load_project_file(file, out, &error, nullptr, nullptr));
    EXPECT_EQ(error, "the file is not valid JSON");
}

TEST_F(ProjectFilesOnDisk, SaveIntoAFileThatIsAFolderFails) {
    // A folder in the project's place cannot be replaced by a file, and the save has to say so.
    fs::create_directories(file);
    std::string error;
    EXPECT_FALSE(save_project_file(file, testing::fresh_project(), &error, {}));
    EXPECT_FALSE(error.empty());
}

TEST_F(ProjectFilesOnDisk, BackupsRotateOverGaps) {
    write_file(file, "current");
    write_file(backup(1), "one");
    write_file(backup(2), "two");
    std::string error;
    // The shift runs from the old end: "two" goes to slot 3, "one" to slot 2, and then the current
    // file fills slot 1. In the opposite order "one" would overwrite "two".
    ASSERT_TRUE(rotate_project_backups(file, 3, &error)) << error;
    EXPECT_EQ(read_file(backup(1)), "current");
    EXPECT_EQ(read_file(backup(2)), "one");
    EXPECT_EQ(read_file(backup(3)), "two");

    // With all three present the oldest goes first.
    write_file(file, "newer");
    ASSERT_TRUE(rotate_project_backups(file, 3, &error)) << error;
    EXPECT_EQ(read_file(backup(1)), "newer");
    EXPECT_EQ(read_file(backup(2)), "current");
    EXPECT_EQ(read_file(backup(3)), "one");
    // With a limit of 3, the text "two" drops out after the second rotation and does not move on
    // to a fourth slot.
    EXPECT_FALSE(fs::exists(backup(4)));
}

// Each backup moves up by one even when the slot below it is empty: "two" goes from 2 to 3, and
// slot 2 stays empty because there was nothing in slot 1 to fill it.
TEST_F(ProjectFilesOnDisk, BackupGapIsPassedOver) {
    write_file(file, "current");
    write_file(backup(2), "two");
    ASSERT_TRUE(rotate_project_backups(file, 3, nullptr));
    EXPECT_EQ(read_file(backup(1)), "current");
    EXPECT_FALSE(fs::exists(backup(2)));
    EXPECT_EQ(read_file(backup(3)), "two");
}

// Having no project file and keeping no backups both count as success, so a caller can rotate
// before a first save without a special case.
TEST_F(ProjectFilesOnDisk, RotationWithNothingToDo) {
    EXPECT_TRUE(rotate_project_backups(file, 3, nullptr)); // no project file yet
    EXPECT_FALSE(fs::exists(backup(1)));
    write_file(file, "current");
    EXPECT_TRUE(rotate_project_backups(file, 0, nullptr));
    EXPECT_FALSE(fs::exists(backup(1)));
}

TEST_F(ProjectFilesOnDisk, RotationFailureIsReported) {
    write_file(file, "current");
    write_file(backup(2), "two");
    // The oldest slot is a folder: refused before anything moves.
    fs::create_directories(backup(3));
    // With a file inside, the folder cannot simply be removed or replaced the way an empty one
    // could.
    write_file(backup(3) / "inside", "x");
    std::string error;
    EXPECT_FALSE(rotate_project_backups(file, 3, &error));
    EXPECT_EQ(error, "cannot rotate backup " + backup(3).string() + ": it is not a regular file");
    // Slot 1 was not filled and slot 2 still has its text, so the check came before the first
    // move.
    EXPECT_FALSE(fs::exists(backup(1)));
    EXPECT_EQ(read_file(backup(2)), "two");
}

TEST_F(ProjectFilesOnDisk, FirstBackupThatCannotBeWrittenIsReported) {
    write_file(file, "current");
    fs::create_directories(backup(1));
    write_file(backup(1) / "inside", "x");
    std::string error;
    EXPECT_FALSE(rotate_project_backups(file, 1, &error));
    // With a limit of 1 the blocked slot is the one that is to be written, and the report carries
    // the system's reason instead of the text about a regular file.
    EXPECT_EQ(error, "cannot write backup " + backup(1).string() + ": Is a directory");
}

// A save killed while it writes the newest backup (a file-size limit ends the
// process with SIGXFSZ part-way through the copy) leaves every backup whole.
TEST_F(ProjectFilesOnDisk, BackupKilledPartWayLeavesEveryBackupWhole) {
    write_file(file, std::string(64 * 1024, 'p'));
    // The empty first element makes the index equal to the backup number.
    const std::string old[] = {"", std::string(4000, '1'), std::string(4000, '2'),
                               std::string(4000, '3')};
    for (int n = 1; n <= 3; ++n) write_file(backup(n), old[n]);
    const auto child = test_support::run_in_child([&] {
        // 16 KiB is a quarter of the project file but well above the 4000 bytes of each old
        // backup, so the limit strikes in the middle of copying the project. It applies to the
        // whole process, hence the child.
        const rlimit limit{16 * 1024, 16 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        rotate_project_backups(file, 3, nullptr);
        return 0;
    });
    // Proves that the write really ran into the limit; a child that ended normally would leave the
    // backups whole without having tested anything.
    EXPECT_EQ(child.signal, SIGXFSZ);
    // All three keep their old text and place, so the new copy must be complete before any backup
    // moves.
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(read_file(backup(n)), old[n]) << n;
}

// On a full disk each failed attempt fails before rotating: three of them
// push no good backup out and leave no empty one.
TEST_F(ProjectFilesOnDisk, FailedBackupsNeverRotateAGoodOneOut) {
    write_file(file, std::string(64 * 1024, 'p'));
    write_file(backup(1), "good one");
    write_file(backup(2), "good two");
    const auto child = test_support::run_in_child([&] {
        // With the signal ignored, a write past the limit fails with "File too large" instead of
        // ending the process, and the rotation gets to handle the error as it would on a full
        // disk.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{16 * 1024, 16 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // Three attempts match the three slots. If each one rotated first, "good one" would go
        // from 1 to 2 to 3 and then be gone, and "good two" even sooner.
        for (int attempt = 0; attempt < 3; ++attempt) {
            std::string error;
            // The child reports through its exit code: 1 for a rotation that succeeded after all,
            // 2 for a wrong message.
            if (rotate_project_backups(file, 3, &error)) return 1;
            if (error != "cannot write backup " + backup(1).string() + ": File too large") return 2;
        }
        return 0;
    });
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.code, 0);
    EXPECT_EQ(read_file(backup(1)), "good one");
    EXPECT_EQ(read_file(backup(2)), "good two");
    EXPECT_FALSE(fs::exists(backup(3)));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.path())) ++entries;
    // The three are the project file and the two good backups.
    EXPECT_EQ(entries, 3u) << "a temporary copy was left behind";
}

TEST_F(ProjectFilesOnDisk, EmptyProjectFileTakesNoBackupSlot) {
    write_file(file, "");
    write_file(backup(1), "good one");
    // Reports success but changes nothing. With a single slot, backing up the empty file would
    // have cost the last good copy.
    EXPECT_TRUE(rotate_project_backups(file, 1, nullptr));
    EXPECT_EQ(read_file(backup(1)), "good one");
}

// A project path that is a link is saved through it: the link stays, the file
// it points at gets the project.
TEST_F(ProjectFilesOnDisk, SavingALinkedProjectWritesItsTarget) {
    fs::create_directory(folder / "real");
    write_file(folder / "real/song.virproj", "old");
    fs::create_symlink(folder / "real/song.virproj", file);
    const Project project = testing::fresh_project();
    std::string error;
    ASSERT_TRUE(save_project_file(file, project, &error, {})) << error;
    // Renaming a finished temporary file onto the link would replace the link itself, so the save
    // has to find the target first and write there.
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(read_file(folder / "real/song.virproj"), project_to_json(project, {}));
}

TEST_F(ProjectFilesOnDisk, VersionsFolderThatCannotBeMadeIsReported) {
    write_file(file, "content");
    write_file(folder / "My Song.versions", "a file in the way");
    std::string error;
    EXPECT_EQ(save_project_version(file, "T", &error), fs::path());
    // The start of the message is fixed; what follows is the system's reason, which only has to be
    // present.
    const std::string expected =
        "cannot create the versions folder " + (folder / "My Song.versions").string() + ": ";
    EXPECT_EQ(error.substr(0, expected.size()), expected);
    EXPECT_GT(error.size(), expected.size());
    // Listing treats a file in the folder's place as having no versions and does not fail.
    EXPECT_TRUE(list_project_versions(file).empty());
}

TEST_F(ProjectFilesOnDisk, VersionsAreNumberedWithinOneSecond) {
    std::string error;
    EXPECT_EQ(save_project_version(file, "T", &error), fs::path());
    EXPECT_EQ(error, "there is no saved project to version yet -- save the project first");
    // The refusal comes before the folder is made, so no empty versions folder is left next to a
    // project that was never saved.
    EXPECT_FALSE(fs::exists(project_versions_folder(file)));

    write_file(file, "content");
    EXPECT_EQ(project_versions_folder(file), folder / "My Song.versions");
    EXPECT_EQ(save_project_version(file, "T", &error), version("T"));
    // A stamp already in use gets a number, starting at 2, because the plain name counts as the
    // first.
    EXPECT_EQ(save_project_version(file, "T", &error), version("T (2)"));
    EXPECT_EQ(read_file(version("T (2)")), "content");

    const auto listed = list_project_versions(file);
    ASSERT_EQ(listed.size(), 2u);
    // The list runs from newest to oldest, so the numbered version comes before the plain one of
    // the same stamp.
    EXPECT_EQ(listed[0].stamp, "T (2)");
    EXPECT_EQ(listed[0].bytes, 7u);
    EXPECT_EQ(listed[1].stamp, "T");
}

TEST_F(ProjectFilesOnDisk, VersionWithTheClocksStamp) {
    write_file(file, "content");
    std::string error;
    const fs::path made = save_project_version(file, "", &error);
    ASSERT_FALSE(made.empty()) << error;
    const std::string name = made.filename().string();
    // "My Song YYYY-MM-DD HH-MM-SS.virproj"
    ASSERT_EQ(name.size(), std::string("My Song 2025-03-14 09-26-53.virproj").size()) << name;
    // "My Song " takes 8 characters, so the stamp begins at index 8: the first dash follows the
    // four digits of the year at 12, the space follows the date at 18, and the dash after the hour
    // is at 21.
    EXPECT_EQ(name[12], '-');
    EXPECT_EQ(name[18], ' ');
    EXPECT_EQ(name[21], '-');
}

// Unlike rotation, which passes over an empty project with success, an explicit request for a
// version gets an error.
TEST_F(ProjectFilesOnDisk, EmptyProjectFileIsNotVersioned) {
    write_file(file, "");
    std::string error;
    EXPECT_EQ(save_project_version(file, "T", &error), fs::path());
    EXPECT_EQ(error, "the project file is empty");
}

TEST_F(ProjectFilesOnDisk, TooManyVersionsInOneSecond) {
    write_file(file, "content");
    fs::create_directories(folder / "My Song.versions");
    write_file(version("T"), "x");
    // Together with the plain "T" this uses up the numbers to 999, after which saving gives up
    // instead of trying 1000.
    for (int n = 2; n <= 999; ++n) write_file(version("T (" + std::to_string(n) + ")"), "x");
    std::string error;
    EXPECT_EQ(save_project_version(file, "T", &error), fs::path());
    EXPECT_EQ(error, "too many versions saved in the same second");
}

TEST_F(ProjectFilesOnDisk, ListingFiltersAndOrders) {
    const fs::path versions = folder / "My Song.versions";
    // Creates the versions folder along the way. Its name would qualify, but a version must be a
    // regular file.
    fs::create_directories(versions / "My Song x.virproj"); // a folder
    write_file(versions / "notes.txt", "x");
    // Each of these fails one condition: here the stamp is empty, in the next the space after the
    // project's name is missing, and the last file below has its extension in capitals.
    write_file(versions / "My Song .virproj", "x");
    write_file(versions / "My Songtake.virproj", "x");
    write_file(versions / "My Song take2.virproj", "abc");
    write_file(versions / "My Song 2025-01-02 00-00-00.virproj", "x");
    write_file(versions / "My Song 2025-01-02 00-00-00 (10).virproj", "x");
    write_file(versions / "My Song 2025-01-02 00-00-00 (2).virproj", "x");
    write_file(versions / "My Song 2025-01-02 00-00-00.VIRPROJ", "x");

    std::vector<std::string> stamps;
    for (const auto& v : list_project_versions(file)) stamps.push_back(v.stamp);
    // Within one second by number: "(10)" is newer than "(2)".
    EXPECT_EQ(stamps, (std::vector<std::string>{"take2", "2025-01-02 00-00-00 (10)",
                                                "2025-01-02 00-00-00 (2)", "2025-01-02 00-00-00"}));
    EXPECT_EQ(list_project_versions(file)[0].bytes, 3u);
    EXPECT_TRUE(list_project_versions(folder / "Other.virproj").empty());
}

TEST_F(ProjectFilesOnDisk, PruningKeepsTheHighestNumbersOfOneSecond) {
    write_file(file, "content");
    std::string error;
    for (int i = 0; i < 11; ++i) ASSERT_FALSE(save_project_version(file, "T", &error).empty());
    // The eleven saves give "T" and "T (2)" to "T (11)". Compared as text, "T (9)" would rank
    // highest; by number the last two are 11 and 10, and the other nine are removed.
    EXPECT_EQ(prune_project_versions(file, 2), 9);
    std::vector<std::string> stamps;
    for (const auto& v : list_project_versions(file)) stamps.push_back(v.stamp);
    EXPECT_EQ(stamps, (std::vector<std::string>{"T (11)", "T (10)"}));
}

TEST_F(ProjectFilesOnDisk, PruningKeepsTheNewest) {
    fs::create_directories(folder / "My Song.versions");
    for (int i = 10; i < 33; ++i) write_file(version("2025-01-01 00-00-" + std::to_string(i)), "x");
    // A limit of 0 turns pruning off; it does not mean that no version is kept.
    EXPECT_EQ(prune_project_versions(file, 0), 0);
    EXPECT_EQ(list_project_versions(file).size(), 23u);
    // The loop made 23 versions, for the seconds 10 to 32. Keeping 20 removes 10, 11 and 12, so 13
    // is the oldest one left.
    EXPECT_EQ(prune_project_versions(file, 20), 3);
    const auto left = list_project_versions(file);
    ASSERT_EQ(left.size(), 20u);
    EXPECT_EQ(left.back().stamp, "2025-01-01 00-00-13");
    EXPECT_EQ(prune_project_versions(file, 20), 0);
}

TEST_F(ProjectFilesOnDisk, ConcurrentSavesOfOneTargetAllSucceed) {
    // Saves of one target share its temporary file; they must not trip over
    // each other.
    Project project = testing::fresh_project();
    for (int i = 0; i < 50; ++i) project.tracks.emplace_back();
    std::vector<std::thread> threads;
    // One counter per thread, so no two threads write the same element and no lock is needed.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        // The thread's number is captured by value, because the loop variable changes and is gone
        // while the threads still run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i)
                if (!save_project_file(file, project, nullptr, {})) ++failures[t];
        });
    }
    // All threads must have ended before the counters and the file are read.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
    // Every save writes the same project, so whichever came last, the file must equal its full
    // text; a mixture of two writers would differ.
    EXPECT_EQ(read_file(file), project_to_json(project, {}));
}

} // namespace
} // namespace vireon::model
