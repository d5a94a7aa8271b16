/*
 * Saves, lists and restores dated versions of a project file, checking the files on disk as well
 * as the returned values and messages. A save copies the bytes of an existing project file into
 * the sibling "Song.versions" folder under a timestamp, and the listing reads that folder back
 * newest first. A restore first keeps the current state as a further version, then hands back the
 * old document and writes its carried sounds to the samples folder. If that safety copy can't be
 * made, nothing is restored.
 */
#include "app/project/versions.h"

#include "model/project_file.h"
#include "tests/app/project/feature_fixture.h"
#include "tests/app/project/file_documents.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace vireon::app::project {
namespace {

using testing::FeatureFolder;
using testing::fileBytes;
using testing::fileSong;
using testing::writeFileBytes;

class VersionsFeatureTest : public ::testing::Test {
protected:
    VersionsFeatureTest() { std::filesystem::create_directories(samples()); }

    std::string projectFile() const { return folder.file("Song.virproj"); }
    std::string samples() const { return folder.file("samples"); }
    std::string versionsFolder() const { return folder.file("Song.versions"); }
    // Builds the same name the feature uses, so tests can plant a version or read one back: stamp
    // "2026-01-01 00-00-00" becomes "Song.versions/Song 2026-01-01 00-00-00.virproj".
    std::string versionPath(const std::string& stamp) const {
        return (std::filesystem::path(versionsFolder()) / ("Song " + stamp + ".virproj")).string();
    }
    // Writes `document` as the project file.
    void saveFile(const model::Project& document) {
        std::string error;
        // ASSERT_TRUE returns only from this helper, so after a failed save the calling test still
        // runs on. The empty last argument means that no sounds are carried in the project file,
        // which the restore tests count on.
        ASSERT_TRUE(model::save_project_file(projectFile(), document, &error, {})) << error;
    }
    std::vector<std::string> stamps() const {
        std::vector<std::string> out;
        for (const VersionRow& row : project_versions(projectFile())) out.push_back(row.stamp);
        return out;
    }
    model::Project load(const std::string& path) {
        model::Project loaded;
        std::string error;
        EXPECT_TRUE(model::load_project_file(path, loaded, &error, nullptr, nullptr)) << error;
        return loaded;
    }
    Result<model::Project> restore(const std::string& stamp, const model::Project& document,
                                   bool unsaved) {
        return restore_version(projectFile(), stamp, document, unsaved, samples(), logger);
    }

    FeatureFolder folder;
    core::Logger logger;
};

TEST(VersionsFolderTest, BesideTheFileAndNoneWithoutOne) {
    // An empty path has no folder to sit beside, so the call fails as a problem. The other path is
    // only text here: "/songs/Demo.virproj" yields "/songs/Demo.versions" though the test creates
    // neither.
    const Result<std::string> none = versions_folder("");
    EXPECT_FALSE(none.ok());
    EXPECT_EQ(none.message(), "This project has no versions folder yet — save a version first.");
    EXPECT_TRUE(none.problem());
    const Result<std::string> folder = versions_folder("/songs/Demo.virproj");
    ASSERT_TRUE(folder.ok());
    EXPECT_EQ(folder.value(), "/songs/Demo.versions");
}

TEST_F(VersionsFeatureTest, AVersionIsTheFileAsSavedUnderADatedStamp) {
    saveFile(fileSong("Song", {}));
    const Result<std::string> made = save_version(projectFile(), 20, false);
    ASSERT_TRUE(made.ok()) << made.message();
    EXPECT_TRUE(
        std::regex_match(made.value(), std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}-\d{2}-\d{2})")))
        << made.value();
    EXPECT_EQ(made.message(), "Saved version " + made.value());
    EXPECT_FALSE(made.problem());
    EXPECT_EQ(stamps(), std::vector<std::string>{made.value()});
    EXPECT_EQ(fileBytes(versionPath(made.value())), fileBytes(projectFile()));
    EXPECT_EQ(version_stamp(projectFile(), versionPath(made.value())), made.value());
}

TEST_F(VersionsFeatureTest, VersionsOfOneSecondAreNumbered) {
    saveFile(fileSong("Song", {}));
    // Tries again when a second ends between the two.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Each attempt starts without versions; leftovers from the last one would take part in the
        // numbering and lengthen the list compared below.
        std::filesystem::remove_all(versionsFolder());
        const Result<std::string> first = save_version(projectFile(), 20, false);
        const Result<std::string> second = save_version(projectFile(), 20, false);
        ASSERT_TRUE(first.ok() && second.ok());
        // When the clock moved on between the saves, the second stamp doesn't begin with the first
        // and the attempt proves nothing, so another follows.
        if (!second.value().starts_with(first.value())) continue;
        EXPECT_EQ(second.value(), first.value() + " (2)");
        EXPECT_EQ(stamps(), (std::vector<std::string>{second.value(), first.value()}));
        return;
    }
    FAIL() << "no two versions within one second";
}

TEST_F(VersionsFeatureTest, TheLimitRemovesTheOldestAndZeroKeepsEvery) {
    saveFile(fileSong("Song", {}));
    // Ten of one second: "(10)" is newer than "(9)".
    std::filesystem::create_directories(versionsFolder());
    const std::string second = "2026-03-14 09-26-53";
    // The content "x" is no readable project, yet these files are still listed and removed by the
    // limit.
    ASSERT_TRUE(writeFileBytes(versionPath(second), "x"));
    for (int n = 2; n <= 10; ++n)
        ASSERT_TRUE(writeFileBytes(versionPath(second + " (" + std::to_string(n) + ")"), "x"));

    const Result<std::string> made = save_version(projectFile(), 3, false);
    ASSERT_TRUE(made.ok());
    // Ten planted versions and the new one make 11; a limit of 3 removes 8 and leaves the new one,
    // "(10)" and "(9)". Sorting the stamps as plain text would rank "(10)" below "(2)" and remove
    // the wrong ones.
    EXPECT_EQ(stamps(),
              (std::vector<std::string>{made.value(), second + " (10)", second + " (9)"}));
    EXPECT_EQ(made.message(),
              "Saved version " + made.value() + " (removed 8 older one(s) — the limit is 3).");

    ASSERT_TRUE(save_version(projectFile(), 0, false).ok());
    EXPECT_EQ(stamps().size(), 4u);
    // Above the most kept, every version is kept; the sentence names the setting.
    ASSERT_TRUE(save_version(projectFile(), 500, false).ok());
    EXPECT_EQ(stamps().size(), 5u);
}

TEST_F(VersionsFeatureTest, SizesShowInKilobytesOrMegabytes) {
    std::filesystem::create_directories(versionsFolder());
    struct Case {
        std::string stamp;
        std::size_t bytes;
        std::string size;
    };
    // Rows come back newest first, so the cases descend by date to line up by index. 1536 / 1024
    // is 1.5; 1048575 is one byte short of 1024 * 1024 and stays in kilobytes, rounding up to
    // 1024.0; 3670016 / 1048576 is 3.5 megabytes.
    const Case cases[] = {{"2026-01-03 00-00-00", 1536, "1.5 KB"},
                          {"2026-01-02 00-00-00", 1048575, "1024.0 KB"},
                          {"2026-01-01 00-00-00", 3670016, "3.5 MB"}};
    for (const Case& c : cases)
        ASSERT_TRUE(writeFileBytes(versionPath(c.stamp), std::string(c.bytes, 'x')));
    const std::vector<VersionRow> rows = project_versions(projectFile());
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].stamp, cases[i].stamp);
        EXPECT_EQ(rows[i].bytes, cases[i].bytes);
        EXPECT_EQ(rows[i].size, cases[i].size);
    }
    EXPECT_TRUE(project_versions("").empty());
}

TEST_F(VersionsFeatureTest, AVersionWithUnsavedChangesHoldsTheFileAndSaysSo) {
    saveFile(fileSong("Song", {}));
    // The flag changes only the message: the version still copies the file, because save_version
    // is given no document to write.
    const Result<std::string> made = save_version(projectFile(), 20, true);
    ASSERT_TRUE(made.ok());
    EXPECT_EQ(fileBytes(versionPath(made.value())), fileBytes(projectFile()));
    EXPECT_EQ(made.message(), "Saved version " + made.value() +
                                  " It holds the file as last saved, without the unsaved changes.");
}

TEST_F(VersionsFeatureTest, AVersionOfAMissingFileIsRefused) {
    const Result<std::string> made = save_version(projectFile(), 20, false);
    EXPECT_FALSE(made.ok());
    EXPECT_TRUE(made.problem());
    EXPECT_TRUE(made.message().starts_with("Could not save a version: ")) << made.message();
    EXPECT_TRUE(stamps().empty());
}

TEST_F(VersionsFeatureTest, RestoringKeepsTheStateLeftWithItsSounds) {
    struct Case {
        const char* what;
        bool unsaved;
    };
    // A clean restore keeps the project file itself as the safety version, while an unsaved one
    // writes the document passed in.
    for (const Case c : {Case{"clean", false}, Case{"with unsaved edits", true}}) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(versionsFolder());
        const model::Project old = fileSong("Song", {});
        saveFile(old);
        const Result<std::string> made = save_version(projectFile(), 20, false);
        ASSERT_TRUE(made.ok());
        model::Project left = fileSong("Song, second take", {"kick.wav"});
        ASSERT_TRUE(writeFileBytes((std::filesystem::path(samples()) / "kick.wav").string(),
                                   testing::patternedBytes(3000, 2)));
        // In the unsaved case the file lacks the kick.wav that `left` refers to, so finding `left`
        // in the newest version proves that it came from the document and not from the file.
        saveFile(c.unsaved ? fileSong("Song, second take", {}) : left);

        const Result<model::Project> restored = restore(made.value(), left, c.unsaved);
        ASSERT_TRUE(restored.ok()) << restored.message();
        EXPECT_EQ(restored.message(), "Restored the version from " + made.value() + ".");
        EXPECT_EQ(restored.value(), old);
        const std::vector<std::string> after = stamps();
        ASSERT_EQ(after.size(), 2u);
        EXPECT_EQ(load(versionPath(after[0])), left);
        // The state left carries its sound, as a saved file would.
        model::Project kept;
        model::SampleMap carried;
        ASSERT_TRUE(
            model::load_project_file(versionPath(after[0]), kept, nullptr, nullptr, &carried));
        // saveFile carried no sounds, so the copied file has none; the version written from the
        // document picks up kick.wav from the samples folder.
        EXPECT_EQ(carried.count("kick.wav"), c.unsaved ? 1u : 0u);
    }
}

TEST_F(VersionsFeatureTest, RestoringWritesTheVersionsCarriedSoundsBack) {
    const std::string kick = testing::patternedBytes(3000, 7);
    const std::string kickPath = (std::filesystem::path(samples()) / "kick.wav").string();
    ASSERT_TRUE(writeFileBytes(kickPath, kick));
    const model::Project old = fileSong("Song", {"kick.wav"});
    std::string error;
    // Called directly because saveFile carries nothing. The map gives kick.wav's path and its size
    // of 3000 bytes, so the sound travels inside the project file and in the version copied from
    // it.
    ASSERT_TRUE(model::save_project_file(
        projectFile(), old, &error, model::CarriedSoundFiles{{"kick.wav", {kickPath, kick.size()}}},
        1 << 20))
        << error;
    const Result<std::string> made = save_version(projectFile(), 20, false);
    ASSERT_TRUE(made.ok());
    // With the sample deleted, its bytes can only come back from a carried copy.
    std::filesystem::remove(kickPath);

    const Result<model::Project> restored = restore(made.value(), old, false);
    ASSERT_TRUE(restored.ok()) << restored.message();
    EXPECT_EQ(fileBytes(kickPath), kick);
    EXPECT_EQ(restored.value(), old);
}

TEST_F(VersionsFeatureTest, ARestoreWithoutItsSafetyCopyIsRefused) {
    saveFile(fileSong("Song", {}));
    const Result<std::string> made = save_version(projectFile(), 20, false);
    ASSERT_TRUE(made.ok());
    // The file the clean document would be kept from is gone.
    std::filesystem::remove(projectFile());

    const Result<model::Project> restored = restore(made.value(), fileSong("Song", {}), false);
    EXPECT_FALSE(restored.ok());
    EXPECT_TRUE(restored.problem());
    EXPECT_TRUE(restored.message().starts_with(
        "Could not keep the current state as a version, so nothing was restored: "))
        << restored.message();
    EXPECT_EQ(stamps(), std::vector<std::string>{made.value()});
}

TEST_F(VersionsFeatureTest, RefusalsNameWhatIsMissing) {
    const model::Project document = fileSong("Song", {});
    // Bypasses the restore helper, which would pass the fixture's own path instead of an empty
    // one.
    Result<model::Project> restored =
        restore_version("", "2026-01-01 00-00-00", document, false, samples(), logger);
    EXPECT_FALSE(restored.ok());
    EXPECT_EQ(restored.message(), "This project has no saved versions yet.");

    saveFile(document);
    restored = restore("2026-01-01 00-00-00", document, true);
    EXPECT_EQ(restored.message(), "There is no version saved at 2026-01-01 00-00-00.");
    EXPECT_TRUE(restored.problem());
    // An unsaved restore would write the document as a version, so a folder still absent shows
    // that the requested stamp is looked up before the safety copy is made.
    EXPECT_FALSE(std::filesystem::exists(versionsFolder()));

    std::filesystem::create_directories(versionsFolder());
    ASSERT_TRUE(writeFileBytes(versionPath("2026-01-01 00-00-00"), "{ damaged"));
    restored = restore("2026-01-01 00-00-00", document, false);
    EXPECT_FALSE(restored.ok());
    EXPECT_TRUE(restored.message().starts_with("Could not read the version from "
                                               "2026-01-01 00-00-00: "))
        << restored.message();
}

} // namespace
} // namespace vireon::app::project
