/*
 * Packs, inspects and opens project bundles on real files and compares names, contents and
 * messages exactly. Packing goes from a project through pack_project to a .virz in the exports
 * folder, which is then read back with the services reader. Opening goes the other way:
 * writeBundle or a pack puts a .virz in exports, and open_bundle extracts its sounds into samples
 * and returns the project. The fixture creates samples at the start but not exports, so a test can
 * begin with that folder absent. Message texts are compared word for word, so rewording one means
 * changing it here too.
 */
#include "app/project/bundles.h"

#include "model/project_json.h"
#include "services/content/project_bundle.h"
#include "tests/app/project/feature_fixture.h"
#include "tests/app/project/file_documents.h"
#include "tests/core/log_capture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vireon::app::project {
namespace {

using testing::FeatureFolder;
using testing::fileBytes;
using testing::fileSong;
using testing::fixedFileId;
using testing::patternedBytes;
using testing::writeFileBytes;

class BundlesFeatureTest : public ::testing::Test {
protected:
    // The body runs after folder, logger and sink are built, so samples() can already use folder.
    // The exports folder is not made here; one test depends on that to put a plain file at its
    // path.
    BundlesFeatureTest() : sink(std::make_shared<core::testing::CaptureSink>()) {
        logger.addSink(sink);
        std::filesystem::create_directories(samples());
    }

    std::string exports() const { return folder.file("exports"); }
    std::string samples() const { return folder.file("samples"); }
    std::string exportPath(const std::string& name) const {
        return (std::filesystem::path(exports()) / name).string();
    }
    std::string samplePath(const std::string& name) const {
        return (std::filesystem::path(samples()) / name).string();
    }
    // The base carries no extension: the ".virz" ending and any number are added by pack_project,
    // and the returned value is the full path.
    Result<std::string> pack(const model::Project& project, const std::string& base) {
        return pack_project(project, base, exports(), samples(), logger);
    }
    // The flag is copied out whether or not the opening succeeded, so a refused bundle can also be
    // checked for having written nothing.
    Result<model::Project> open(const std::string& name, bool* wrote = nullptr) {
        bool wroteSounds = false;
        Result<model::Project> opened =
            open_bundle(exportPath(name), name, samples(), logger, wroteSounds);
        if (wrote != nullptr) *wrote = wroteSounds;
        return opened;
    }
    // A bundle written straight through the bundle writer.
    void writeBundle(const std::string& name, const std::string& projectText,
                     const std::vector<services::BundleSample>& sounds) {
        // Creating a folder that already exists is not an error, so a test may call this several
        // times.
        std::filesystem::create_directories(exports());
        std::string error;
        // ASSERT_TRUE leaves only this helper, not the calling test, and needs a void return type
        // to compile.
        ASSERT_TRUE(services::pack_bundle(exportPath(name), projectText, sounds, &error, nullptr))
            << error;
    }
    // Keeps messages whose level is exactly Warn, in the order they were logged; records of other
    // levels do not show up here.
    std::vector<std::string> warnings() const {
        std::vector<std::string> out;
        for (const auto& record : sink->records)
            if (record.level == core::LogLevel::Warn) out.push_back(record.message);
        return out;
    }

    FeatureFolder folder;
    core::Logger logger;
    // Shared with the logger, so the test can read the records the logger delivers to it.
    std::shared_ptr<core::testing::CaptureSink> sink;
};

TEST_F(BundlesFeatureTest, PackingNamesTheBundleAfterTheBaseAndReplacesItsOwn) {
    const std::string loop = patternedBytes(5000, 1);
    ASSERT_TRUE(writeFileBytes(samplePath("loop.wav"), loop));
    // The song refers to two sounds but only loop.wav exists on disk. The pack must still succeed,
    // count one sound and report no problem.
    model::Project song = fileSong("Night Drive", {"loop.wav", "missing.wav"});
    const Result<std::string> packed = pack(song, "Night Drive");
    ASSERT_TRUE(packed.ok()) << packed.message();
    EXPECT_EQ(packed.value(), exportPath("Night Drive.virz"));
    EXPECT_EQ(packed.message(), "Packed 1 sound(s) with the project into " + packed.value());
    EXPECT_FALSE(packed.problem());

    // Packed again after an edit: the same file, now holding the edit.
    song.tracks[0].name = "Piano";
    ASSERT_EQ(pack(song, "Night Drive").valueOr(""), exportPath("Night Drive.virz"));
    std::string text;
    std::vector<services::BundleSample> sounds;
    // Reading through the services layer checks what is really in the archive, not what the pack
    // said about it.
    ASSERT_TRUE(services::open_bundle(exportPath("Night Drive.virz"), text, sounds, nullptr,
                                      nullptr));
    model::Project inside;
    ASSERT_TRUE(model::project_from_json(text, inside, nullptr, nullptr, nullptr));
    // The whole project matches, so the reference to missing.wav survives although no such sound
    // is in the bundle.
    EXPECT_EQ(inside, song);
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0].name, "loop.wav");
    EXPECT_EQ(sounds[0].data, loop);
}

TEST_F(BundlesFeatureTest, AnotherProjectsBundleKeepsItsNameAndNumbersRunOut) {
    model::Project theirs = fileSong("Night Drive", {});
    // Both projects have the same name; the id alone makes this bundle another project's.
    theirs.id = fixedFileId(99);
    ASSERT_TRUE(pack(theirs, "Night Drive").ok());
    const std::string theirBytes = fileBytes(exportPath("Night Drive.virz"));

    const model::Project ours = fileSong("Night Drive", {});
    EXPECT_EQ(pack(ours, "Night Drive").valueOr(""), exportPath("Night Drive 2.virz"));
    // Its own numbered bundle is replaced, not numbered again.
    EXPECT_EQ(pack(ours, "Night Drive").valueOr(""), exportPath("Night Drive 2.virz"));
    // A byte comparison shows that neither of the two packs above touched the other project's
    // file.
    EXPECT_EQ(fileBytes(exportPath("Night Drive.virz")), theirBytes);

    // A long base is cut to 56 characters before its number; once every
    // number is another project's, nothing is replaced.
    const std::string base(60, 'A');
    // The unnumbered name keeps all 60 characters. A numbered one uses 56, so even with " 999" it
    // comes to 56 + 4 = 60.
    const std::string cut(56, 'A');
    // The text "other" is no bundle at all, and a file that cannot be recognised as this project's
    // must count as someone else's.
    ASSERT_TRUE(writeFileBytes(exportPath(base + ".virz"), "other"));
    // Numbering starts at 2, so these 998 files together with the unnumbered one take up every
    // name the pack may try.
    for (int n = 2; n <= 999; ++n)
        ASSERT_TRUE(writeFileBytes(exportPath(cut + " " + std::to_string(n) + ".virz"), "other"));
    const Result<std::string> refused = pack(ours, base);
    EXPECT_FALSE(refused.ok());
    EXPECT_TRUE(refused.problem());
    EXPECT_EQ(refused.message(),
              "Could not pack the project: the exports folder already holds other projects' "
              "bundles named " +
                  base + ".virz and " + cut + " 2.virz to " + cut +
                  " 999.virz. Give the bundle another name.");
    // The last number tried is the likeliest to be overwritten when the search gives up, so its
    // content is checked.
    EXPECT_EQ(fileBytes(exportPath(cut + " 999.virz")), "other");
}

TEST_F(BundlesFeatureTest, AnExportsFolderThatCannotBeMadeRefusesThePack) {
    // A plain file at the folder's path makes creating the directory fail.
    ASSERT_TRUE(writeFileBytes(exports(), "a file where the folder should be"));
    const Result<std::string> packed = pack(fileSong("Song", {}), "Song");
    EXPECT_FALSE(packed.ok());
    EXPECT_EQ(packed.message(), "Vireon could not open the exports folder.");
}

TEST_F(BundlesFeatureTest, InspectingListsTheSoundsAndTheProjectsName) {
    writeBundle("Two.virz", model::project_to_json(fileSong("Two", {}), {}),
                {{"a.wav", "aaaa"}, {"b.wav", "bb"}});
    const Result<BundleContents> two = inspect_bundle(exportPath("Two.virz"));
    ASSERT_TRUE(two.ok()) << two.message();
    EXPECT_EQ(two.value().projectName, "Two");
    EXPECT_EQ(two.value().sounds, (std::vector<std::string>{"a.wav", "b.wav"}));
    EXPECT_TRUE(two.value().unread.empty());
    EXPECT_EQ(two.message(), "2 sound(s) inside.");

    // The archive is readable but its project text is not. Inspecting still succeeds with an empty
    // name, whereas opening such a bundle is refused.
    writeBundle("Damaged.virz", "{ damaged", {});
    const Result<BundleContents> damaged = inspect_bundle(exportPath("Damaged.virz"));
    ASSERT_TRUE(damaged.ok());
    EXPECT_EQ(damaged.value().projectName, "");
    EXPECT_EQ(damaged.message(), "0 sound(s) inside.");

    ASSERT_TRUE(writeFileBytes(exportPath("broken.virz"), "not a zip"));
    const Result<BundleContents> broken = inspect_bundle(exportPath("broken.virz"));
    EXPECT_FALSE(broken.ok());
    EXPECT_EQ(broken.message(), "the file is not a readable bundle (a .virz is a ZIP archive)");
    // None of the three inspections may extract a sound, so the samples folder is still empty.
    EXPECT_TRUE(std::filesystem::is_empty(samples()));
}

TEST_F(BundlesFeatureTest, OpeningWritesTheSoundsAndGivesTheProject) {
    // 3 << 20 is 3,145,728 bytes, so the round trip covers a sound of 3 MiB and not just a few
    // bytes.
    const std::string big = patternedBytes(3 << 20, 3);
    writeBundle("Archive.virz", model::project_to_json(fileSong("Archive", {"big.wav"}), {}),
                {{"big.wav", big}});
    bool wrote = false;
    const Result<model::Project> opened = open("Archive.virz", &wrote);
    ASSERT_TRUE(opened.ok()) << opened.message();
    EXPECT_TRUE(wrote);
    // With no name clash in the samples folder, the project comes back without any renamed
    // reference.
    EXPECT_EQ(opened.value(), fileSong("Archive", {"big.wav"}));
    EXPECT_EQ(opened.message(), "Opened Archive.virz");
    EXPECT_EQ(fileBytes(samplePath("big.wav")), big);
}

// A different file of the same name stays; the bundle's sound comes in beside
// it and the opened project plays its own.
TEST_F(BundlesFeatureTest, ADifferentSameNamedSoundArrivesUnderAFreeName) {
    const std::string ours = patternedBytes(3000, 5);
    // Same length, different pattern: only comparing the contents can tell the two sounds apart.
    const std::string theirs = patternedBytes(3000, 6);
    ASSERT_TRUE(writeFileBytes(samplePath("kick.wav"), ours));
    writeBundle("Clash.virz", model::project_to_json(fileSong("Clash", {"kick.wav"}), {}),
                {{"kick.wav", theirs}});
    const Result<model::Project> opened = open("Clash.virz");
    ASSERT_TRUE(opened.ok()) << opened.message();
    EXPECT_EQ(fileBytes(samplePath("kick.wav")), ours);
    EXPECT_EQ(fileBytes(samplePath("kick (2).wav")), theirs);
    // The song uses the sound twice, in an audio clip and in an instrument's configuration. Both
    // references have to follow the rename, or one track would play the local kick.wav.
    EXPECT_EQ(opened.value().tracks.at(1).clips.at(0).audioSource, "kick (2).wav");
    EXPECT_EQ(opened.value().tracks.at(2).instrumentConfig.get()["sample"], "kick (2).wav");
    EXPECT_EQ(opened.message(), "Opened Clash.virz (1 note(s) — see the log)");
    EXPECT_EQ(warnings(),
              std::vector<std::string>{"Clash.virz: the bundled sound \"kick.wav\" differs from "
                                       "the samples folder's file of that name; it is used as "
                                       "\"kick (2).wav\""});

    // The same sound again: the earlier copy is used, nothing new written.
    const Result<model::Project> again = open("Clash.virz");
    // The bundle still differs from kick.wav, but "kick (2).wav" now has its exact bytes and is
    // reused. Without that check every opening would leave one more copy.
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(std::filesystem::exists(samplePath("kick (3).wav")));
    EXPECT_EQ(again.value().tracks.at(1).clips.at(0).audioSource, "kick (2).wav");
}

TEST_F(BundlesFeatureTest, ABundleWhoseProjectCannotBeReadWritesNoSound) {
    writeBundle("Bad.virz", "{ damaged", {{"fresh.wav", "abcd"}});
    // Starts as true, so the false expected below can only come from the call storing its result.
    bool wrote = true;
    const Result<model::Project> opened = open("Bad.virz", &wrote);
    EXPECT_FALSE(opened.ok());
    EXPECT_FALSE(wrote);
    // Only the start is compared, because the rest is the parser's own description of the error.
    EXPECT_TRUE(opened.message().starts_with("The bundle's project could not be read: "))
        << opened.message();
    EXPECT_TRUE(opened.problem());
    // The project has to be accepted before any sound reaches the samples folder; otherwise a
    // refused bundle would leave files behind.
    EXPECT_FALSE(std::filesystem::exists(samplePath("fresh.wav")));
}

TEST_F(BundlesFeatureTest, AMissingBundleIsNamedInTheRefusal) {
    const Result<model::Project> opened = open("Missing.virz");
    EXPECT_FALSE(opened.ok());
    EXPECT_EQ(opened.message(), "Could not open Missing.virz: the bundle file is missing (" +
                                    exportPath("Missing.virz") + ")");
}

} // namespace
} // namespace vireon::app::project
