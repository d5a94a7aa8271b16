#include "app/project/files.h"

#include "tests/app/project/feature_fixture.h"
#include "tests/app/project/file_documents.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vireon::app::project {
namespace {

using testing::FeatureFolder;
using testing::fileBytes;
using testing::fileSong;
using testing::patternedBytes;
using testing::writeFileBytes;

class FilesFeatureTest : public ::testing::Test {
protected:
    std::string samples() const { return folder.file("samples"); }
    std::string samplePath(const std::string& name) const {
        return (std::filesystem::path(samples()) / name).string();
    }

    FeatureFolder folder;
    core::Logger logger;
};

// "kick" is "a2ljaw==" in Base64.
TEST_F(FilesFeatureTest, CarriedSoundsAreDecodedAsStandardBase64) {
    struct Case {
        const char* text;
        const char* bytes; // null: unreadable, nothing written
    };
    const Case cases[] = {
        {"a2ljaw==", "kick"}, {"a2ljaw", "kick"},   {"a2lja3M=", "kicks"}, {"a2lj", "kic"},
        {"a2ljaw=", nullptr}, {"a2lj aw==", nullptr}, {"a2=jaw==", nullptr}, {"a2lja=w=", nullptr},
        {"a2lj\naw==", nullptr}, {"a2-jaw==", nullptr}, {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::filesystem::remove_all(samples());
        model::Project song = fileSong("Song", {"kick.wav"});
        const Result<std::vector<std::string>> written =
            materialize_carried_sounds({{"kick.wav", c.text}}, song, samples(), logger);
        ASSERT_TRUE(written.ok());
        EXPECT_TRUE(written.value().empty());
        if (c.bytes == nullptr) {
            EXPECT_FALSE(std::filesystem::exists(samplePath("kick.wav")));
            EXPECT_EQ(written.message(), "");
        } else {
            EXPECT_EQ(fileBytes(samplePath("kick.wav")), c.bytes);
            EXPECT_EQ(written.message(), "Imported 1 embedded sample(s) so this project can play.");
        }
    }
}

TEST_F(FilesFeatureTest, ImportedSoundsTakeFreeNamesPastTakenAndIncomingOnes) {
    std::filesystem::create_directories(samples());
    const std::string ours = patternedBytes(3000, 1);
    const std::string theirs = patternedBytes(3000, 2);
    ASSERT_TRUE(writeFileBytes(samplePath("kick.wav"), ours));
    model::Project song = fileSong("Song", {"kick.wav"});
    // "kick (2).wav" is still to come in the same bundle.
    const ImportedSounds imported =
        import_sounds({{"kick.wav", theirs}, {"same.wav", ""}, {"../up.wav", theirs}}, song,
                      samples(), "bundled", {"kick (2).wav"}, logger);
    EXPECT_EQ(imported.written, 1);
    EXPECT_TRUE(imported.failed.empty());
    EXPECT_EQ(fileBytes(samplePath("kick.wav")), ours);
    EXPECT_EQ(fileBytes(samplePath("kick (3).wav")), theirs);
    EXPECT_EQ(song.tracks.at(1).clips.at(0).audioSource, "kick (3).wav");
    EXPECT_EQ(imported.renames,
              std::vector<std::string>{"the bundled sound \"kick.wav\" differs from the samples "
                                       "folder's file of that name; it is used as \"kick "
                                       "(3).wav\""});
    EXPECT_FALSE(std::filesystem::exists(folder.file("up.wav")));

    // The same sound is found again under its number, not written twice.
    model::Project again = fileSong("Song", {"kick.wav"});
    const ImportedSounds second = import_sounds({{"kick.wav", theirs}}, again, samples(),
                                                "carried", {"kick (2).wav"}, logger);
    EXPECT_EQ(second.written, 0);
    EXPECT_EQ(again.tracks.at(1).clips.at(0).audioSource, "kick (3).wav");
}

TEST_F(FilesFeatureTest, NumberedAndFolderEntryNames) {
    EXPECT_EQ(numbered_sound_name("kick.wav", 2), "kick (2).wav");
    EXPECT_EQ(numbered_sound_name("kick.old.wav", 3), "kick.old (3).wav");
    EXPECT_EQ(numbered_sound_name("kick", 2), "kick (2)");
    EXPECT_EQ(numbered_sound_name(".wav", 2), ".wav (2)");
    for (const char* name : {"Song.virproj", "a\\b.virz", "..x"})
        EXPECT_TRUE(is_folder_entry_name(name)) << name;
    for (const char* name : {"", ".", "..", "sub/Song.virproj", "/abs.virproj", "dir/"})
        EXPECT_FALSE(is_folder_entry_name(name)) << name;
}

} // namespace
} // namespace vireon::app::project
