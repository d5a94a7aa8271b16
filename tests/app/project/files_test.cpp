/*
 * Checks how a project file carries its sounds and gives them back, how files get free names, and
 * when unsaved changes may be dropped. The typical path is a round trip: put sounds in the samples
 * folder, save a song that uses them, alter the folder, open the file again and see which sounds
 * return and under which names. Sounds sit in the project file as Base64 text but pass through the
 * bundle import as raw bytes, so the two kinds of test compare different forms. The guard tests
 * hand in the time as a number, so nothing waits.
 */
#include "app/project/files.h"

#include "model/project_file.h"
#include "tests/app/project/feature_fixture.h"
#include "tests/app/project/file_documents.h"
#include "tests/core/log_capture.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vireon::app::project {
namespace {

using testing::FeatureFolder;
using testing::fileBytes;
using testing::fileSong;
using testing::patternedBytes;
using testing::writeFileBytes;

// The samples path is composed here but the folder is not created. A test that plants files must
// make it first; one that does not, such as the Base64 test, also shows that the code under test
// makes the folder itself.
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
    // Padding may be complete or absent, but not partial: "a2ljaw" gives "kick" while "a2ljaw="
    // gives nothing. Spaces, line breaks, padding in the middle and the URL alphabet's "-" are
    // refused as well, rather than skipped over. An empty text counts as unreadable, so no
    // zero-length file appears.
    const Case cases[] = {
        {"a2ljaw==", "kick"},  {"a2ljaw", "kick"},    {"a2lja3M=", "kicks"},
        {"a2lj", "kic"},       {"a2ljaw=", nullptr},  {"a2lj aw==", nullptr},
        {"a2=jaw==", nullptr}, {"a2lja=w=", nullptr}, {"a2lj\naw==", nullptr},
        {"a2-jaw==", nullptr}, {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The cases share one file name, so a file left by the case before would be taken for this
        // one's output.
        std::filesystem::remove_all(samples());
        model::Project song = fileSong("Song", {"kick.wav"});
        const Result<std::vector<std::string>> written =
            materialize_carried_sounds({{"kick.wav", c.text}}, song, samples(), logger);
        // An unreadable sound does not fail the call: the result is ok and its list empty either
        // way. The two outcomes differ in the message and in whether the file exists.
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
    // Both sounds have the same length and differ in their pattern, so a comparison by size alone
    // would wrongly take them for the same sound.
    const std::string theirs = patternedBytes(3000, 2);
    ASSERT_TRUE(writeFileBytes(samplePath("kick.wav"), ours));
    model::Project song = fileSong("Song", {"kick.wav"});
    // "kick (2).wav" is still to come in the same bundle.
    const ImportedSounds imported =
        import_sounds({{"kick.wav", theirs}, {"same.wav", ""}, {"../up.wav", theirs}}, song,
                      samples(), "bundled", {"kick (2).wav"}, logger);
    // One of the three entries is written. "same.wav" has no bytes and "../up.wav" would land
    // outside the samples folder; both are passed over without being listed as failed.
    EXPECT_EQ(imported.written, 1);
    EXPECT_TRUE(imported.failed.empty());
    EXPECT_EQ(fileBytes(samplePath("kick.wav")), ours);
    // "kick.wav" is taken by other content and "kick (2).wav" is reserved by the caller, so the
    // search ends at 3. Writing to 2 would collide with the sound that is still to come.
    EXPECT_EQ(fileBytes(samplePath("kick (3).wav")), theirs);
    // The song has to follow the rename, otherwise its clip would play the local "kick.wav"
    // instead of the sound it was made with.
    EXPECT_EQ(song.tracks.at(1).clips.at(0).audioSource, "kick (3).wav");
    EXPECT_EQ(imported.renames,
              std::vector<std::string>{"the bundled sound \"kick.wav\" differs from the samples "
                                       "folder's file of that name; it is used as \"kick "
                                       "(3).wav\""});
    EXPECT_FALSE(std::filesystem::exists(folder.file("up.wav")));

    // The same sound is found again under its number, not written twice.
    model::Project again = fileSong("Song", {"kick.wav"});
    const ImportedSounds second = import_sounds({{"kick.wav", theirs}}, again, samples(), "carried",
                                                {"kick (2).wav"}, logger);
    // Nothing is written, yet the new song is still pointed at "kick (3).wav": reusing a file
    // needs the same reference update as writing one.
    EXPECT_EQ(second.written, 0);
    EXPECT_EQ(again.tracks.at(1).clips.at(0).audioSource, "kick (3).wav");
}

TEST(FileBaseNameTest, SafeCharactersOnlyAndAtMostSixty) {
    struct Case {
        std::string name;
        std::string base;
    };
    const std::vector<Case> cases = {
        {"My Song_2-b", "My Song_2-b"},
        {"F\u00fc\u00dfe/Bass", "F__e_Bass"},
        {"a.b:c*d?e\"f<g>h|i", "a_b_c_d_e_f_g_h_i"},
        {"Beat \u266b", "Beat _"},
        {"Drop \U0001F3B5", "Drop __"},
        {"", "Untitled"},
        {std::string(70, 'A'), std::string(60, 'A')},
        {std::string(59, 'A') + "\u00e9\u00e9", std::string(60, 'A').replace(59, 1, "_")},
    };
    for (const Case& c : cases) EXPECT_EQ(file_base_name(c.name), c.base) << c.name;
}

TEST_F(FilesFeatureTest, NumberedAndFolderEntryNames) {
    EXPECT_EQ(numbered_sound_name("kick.wav", 2), "kick (2).wav");
    // The number goes before the last extension only, so earlier dots stay in the name. A leading
    // dot starts a name, not an extension, which is why ".wav" gets its number at the end.
    EXPECT_EQ(numbered_sound_name("kick.old.wav", 3), "kick.old (3).wav");
    EXPECT_EQ(numbered_sound_name("kick", 2), "kick (2)");
    EXPECT_EQ(numbered_sound_name(".wav", 2), ".wav (2)");
    // A backslash is an ordinary character here, and two dots are refused only when they are the
    // whole name. What matters is that the name denotes one entry directly in the folder, so a
    // forward slash is refused even at the end.
    for (const char* name : {"Song.virproj", "a\\b.virz", "..x"})
        EXPECT_TRUE(is_folder_entry_name(name)) << name;
    for (const char* name : {"", ".", "..", "sub/Song.virproj", "/abs.virproj", "dir/"})
        EXPECT_FALSE(is_folder_entry_name(name)) << name;
}

// Project files: save and open

class ProjectFilesFeatureTest : public FilesFeatureTest {
protected:
    // The sink is attached before a test can log, and the fixture keeps its own pointer to read
    // the records later. Only the samples folder is made; the projects folder is left to
    // save_project, or to the tests that write there directly.
    ProjectFilesFeatureTest() : sink(std::make_shared<core::testing::CaptureSink>()) {
        logger.addSink(sink);
        std::filesystem::create_directories(samples());
    }

    std::string projects() const { return folder.file("projects"); }
    std::string projectPath(const std::string& name) const {
        return (std::filesystem::path(projects()) / name).string();
    }
    // Saves `song` as "<name>.virproj"; its path.
    std::string saveSong(const model::Project& song) {
        const std::string path = projectPath(song.name + ".virproj");
        const Result<> saved = save_project(song, path, projects(), samples(), 3, logger);
        EXPECT_TRUE(saved.ok()) << saved.message();
        EXPECT_EQ(saved.message(), "Saved " + path);
        return path;
    }
    // Reads the saved file through the model's own loader instead of open_project_file, which
    // would also write sounds into the samples folder and so disturb what is being checked.
    model::SampleMap carriedIn(const std::string& path) {
        model::Project loaded;
        model::SampleMap carried;
        std::string error;
        EXPECT_TRUE(model::load_project_file(path, loaded, &error, nullptr, &carried)) << error;
        return carried;
    }
    // The name is passed twice: once inside the path to read, once as the text that the messages
    // show.
    Result<ProjectFileRead> open(const std::string& name) {
        return open_project_file(projectPath(name), name, samples(), logger);
    }
    std::vector<std::string> warnings() const {
        std::vector<std::string> out;
        for (const auto& record : sink->records)
            if (record.level == core::LogLevel::Warn) out.push_back(record.message);
        return out;
    }

    std::shared_ptr<core::testing::CaptureSink> sink;
};

TEST_F(ProjectFilesFeatureTest, SoundsUpToEightMebibytesAreCarriedOnce) {
    // The limit is inclusive: a sound of exactly 8 MiB is carried, one of 9 MiB is not. The size
    // is checked before encoding, since the Base64 text of the 8 MiB sound is itself larger than
    // the limit.
    const std::size_t mebibyte = 1 << 20;
    ASSERT_TRUE(writeFileBytes(samplePath("exact.wav"), patternedBytes(8 * mebibyte, 1)));
    ASSERT_TRUE(writeFileBytes(samplePath("big.wav"), patternedBytes(9 * mebibyte, 2)));
    ASSERT_TRUE(writeFileBytes(samplePath("empty.wav"), ""));
    const std::string kick = patternedBytes(3000, 4);
    ASSERT_TRUE(writeFileBytes(samplePath("kick.wav"), kick));
    // Of nine references two sounds are carried, "kick.wav" and "exact.wav". The repeated name
    // counts once, and names with a folder, a parent step or a drive prefix are not reduced to the
    // "kick.wav" at their end. Empty and missing files are left out without failing the save.
    const model::Project song =
        fileSong("Carry", {"kick.wav", "exact.wav", "big.wav", "kick.wav", "sub/kick.wav",
                           "..\\kick.wav", "C:kick.wav", "empty.wav", "missing.wav"});
    const model::SampleMap carried = carriedIn(saveSong(song));
    ASSERT_EQ(carried.size(), 2u);
    // Base64 turns each started group of 3 bytes into 4 characters: 8388608 bytes make 2796203
    // groups, hence 11184812 characters.
    EXPECT_EQ(carried.at("exact.wav").size(), (8 * mebibyte + 2) / 3 * 4);
    EXPECT_EQ(carried_sounds(song, samples(), kCarriedSoundLimit, model::SampleForm::Bytes, logger)
                  .at("kick.wav"),
              kick);

    // Without a limit (a bundle) every size is carried.
    const model::SampleMap raw =
        carried_sounds(song, samples(), std::uint64_t{1} << 40, model::SampleForm::Bytes, logger);
    EXPECT_EQ(raw.size(), 3u);
    EXPECT_EQ(raw.at("big.wav").size(), 9 * mebibyte);
}

// A pipe would block the save until something wrote into it.
TEST_F(ProjectFilesFeatureTest, ASoundThatIsNotARegularFileIsLeftOutWithoutWaiting) {
    // The test depends on the file type being known before the file is opened for reading, because
    // opening a pipe without a writer blocks. The ordinary sound beside it shows that one odd
    // entry does not stop the others.
    ASSERT_EQ(::mkfifo(samplePath("pipe.wav").c_str(), 0600), 0);
    std::filesystem::create_directories(samplePath("folder.wav"));
    ASSERT_TRUE(writeFileBytes(samplePath("kick.wav"), patternedBytes(3000, 4)));
    const model::Project song = fileSong("Odd Files", {"pipe.wav", "folder.wav", "kick.wav"});
    const model::SampleMap carried = carriedIn(saveSong(song));
    EXPECT_EQ(carried.size(), 1u);
    EXPECT_EQ(carried.count("kick.wav"), 1u);
}

// A samples-folder link to a file elsewhere is not carried; a link to a sound
// inside the folder still is.
TEST_F(ProjectFilesFeatureTest, ALinkLeavingTheSamplesFolderIsLeftOutWithANote) {
    FeatureFolder outside;
    ASSERT_TRUE(writeFileBytes(outside.file("passwd"), "root:x:0:0:root:/root:/bin/sh\n"));
    std::filesystem::create_symlink(outside.file("passwd"), samplePath("secret.wav"));
    ASSERT_TRUE(writeFileBytes(samplePath("kick.wav"), patternedBytes(3000, 4)));
    std::filesystem::create_symlink(samplePath("kick.wav"), samplePath("alias.wav"));
    const model::Project song = fileSong("Links", {"secret.wav", "alias.wav", "kick.wav"});
    const model::SampleMap carried = carriedIn(saveSong(song));
    EXPECT_EQ(carried.size(), 2u);
    EXPECT_EQ(carried.count("secret.wav"), 0u);
    // The save itself still reports plain success, so the log is the one place where the omission
    // shows. The note must name the sound for the user to find it.
    const std::vector<std::string> logged = warnings();
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [](const std::string& m) {
        return m.find("\"secret.wav\"") != std::string::npos &&
               m.find("left out") != std::string::npos;
    }));
}

// A carried sound is never written through a link planted under its name,
// nor into folders made on the link's way.
TEST_F(ProjectFilesFeatureTest, ACarriedSoundIsNotWrittenThroughADanglingLink) {
    ASSERT_TRUE(writeFileBytes(samplePath("kick.wav"), patternedBytes(4000, 9)));
    // The returned path is not needed; the call is made so that the file on disk carries the
    // sound.
    saveSong(fileSong("Dangling", {"kick.wav"}));
    std::filesystem::remove(samplePath("kick.wav"));
    FeatureFolder outside;
    std::filesystem::create_symlink(outside.file("made/by/link/kick.wav"), samplePath("kick.wav"));
    ASSERT_TRUE(open("Dangling.virproj").ok());
    EXPECT_FALSE(std::filesystem::exists(outside.file("made")));
    // The check asks about the link itself, because exists() follows links and would answer false
    // for this one whether or not it is still there.
    EXPECT_TRUE(std::filesystem::is_symlink(samplePath("kick.wav")));
}

TEST_F(ProjectFilesFeatureTest, OpeningWritesMissingCarriedSoundsBack) {
    const std::string kick = patternedBytes(4000, 9);
    ASSERT_TRUE(writeFileBytes(samplePath("kick.wav"), kick));
    const model::Project song = fileSong("Carried", {"kick.wav"});
    saveSong(song);
    std::filesystem::remove(samplePath("kick.wav"));
    const Result<ProjectFileRead> opened = open("Carried.virproj");
    ASSERT_TRUE(opened.ok()) << opened.message();
    EXPECT_EQ(fileBytes(samplePath("kick.wav")), kick);
    // The sound returned under its old name, so the document must equal the saved one. A needless
    // rename would show up here as a changed reference.
    EXPECT_EQ(opened.value().project, song);
    EXPECT_EQ(opened.message(), "Opened Carried.virproj");
    // A leftover temporary file from writing the sound would appear in this listing and fail the
    // test.
    for (const auto& entry : std::filesystem::directory_iterator(samples()))
        EXPECT_EQ(entry.path().filename(), "kick.wav");
}

// A same-named file with other content keeps its name; the carried sound
// goes beside it and the document follows.
TEST_F(ProjectFilesFeatureTest, ADifferentSameNamedSoundIsImportedUnderAFreeName) {
    const std::string carried = patternedBytes(4000, 9);
    const std::string other = patternedBytes(4100, 1);
    ASSERT_TRUE(writeFileBytes(samplePath("kick.wav"), carried));
    saveSong(fileSong("Clash", {"kick.wav"}));
    ASSERT_TRUE(writeFileBytes(samplePath("kick.wav"), other));

    // The project file on disk still names "kick.wav", so the second opening meets the same clash.
    // It must find its sound in "kick (2).wav" instead of filling the folder with a further copy
    // at each opening.
    for (int round = 0; round < 2; ++round) {
        const Result<ProjectFileRead> opened = open("Clash.virproj");
        ASSERT_TRUE(opened.ok());
        EXPECT_EQ(fileBytes(samplePath("kick.wav")), other);
        EXPECT_EQ(fileBytes(samplePath("kick (2).wav")), carried);
        EXPECT_FALSE(std::filesystem::exists(samplePath("kick (3).wav")));
        const model::Project& doc = opened.value().project;
        // Two kinds of reference have to follow the rename: the clip's audio source on one track
        // and the "sample" entry in another track's instrument settings.
        EXPECT_EQ(doc.tracks[1].clips[0].audioSource, "kick (2).wav");
        EXPECT_EQ(doc.tracks[2].instrumentConfig.get().at("sample"), "kick (2).wav");
        EXPECT_EQ(opened.message(),
                  "Opened Clash.virproj 1 carried sound(s) differ from the samples folder's "
                  "files of the same name and were imported under new names.");
    }
    EXPECT_EQ(warnings().back(),
              "Clash.virproj: the carried sound \"kick.wav\" differs from the samples folder's "
              "file of that name; it is used as \"kick (2).wav\"");
}

TEST_F(ProjectFilesFeatureTest, AnUnreadableFileIsRefusedWithTheReadersReason) {
    std::filesystem::create_directories(projects());
    ASSERT_TRUE(writeFileBytes(projectPath("Broken.virproj"), "{ damaged"));
    const Result<ProjectFileRead> opened = open("Broken.virproj");
    EXPECT_FALSE(opened.ok());
    // A refusal that the user has to hear about carries the problem flag, which sets it apart from
    // a request that merely changes nothing.
    EXPECT_TRUE(opened.problem());
    EXPECT_TRUE(opened.message().starts_with("Could not open Broken.virproj: "))
        << opened.message();
    EXPECT_FALSE(project_file_path(projects(), "sub/Broken.virproj").ok());
    EXPECT_EQ(project_file_path(projects(), "..").message(),
              "That is not a file in the projects folder.");
    EXPECT_EQ(project_file_path(projects(), "Broken.virproj").valueOr(""),
              projectPath("Broken.virproj"));
}

TEST_F(ProjectFilesFeatureTest, NewFilesTakeTheFirstFreeNumberAndReplaceNone) {
    std::filesystem::create_directories(projects());
    EXPECT_EQ(new_project_file(projects(), "Song").valueOr(""), projectPath("Song.virproj"));
    ASSERT_TRUE(writeFileBytes(projectPath("Song.virproj"), ""));
    EXPECT_EQ(new_project_file(projects(), "Song").valueOr(""), projectPath("Song 2.virproj"));
    // Sixty letters fill the longest base name that file_base_name gives. The number needs room
    // inside that limit: 56 letters leave four places, enough for " 999", the widest suffix, so
    // the cut is the same for each number.
    const std::string seventy(60, 'A');
    ASSERT_TRUE(writeFileBytes(projectPath(seventy + ".virproj"), ""));
    EXPECT_EQ(free_file_path(projects(), seventy, ".virproj").value_or(""),
              projectPath(std::string(56, 'A') + " 2.virproj"));

    // Together with Song.virproj this takes the last free name. The search must then give up with
    // a reason, not go on past 999 or return a taken path.
    for (int n = 2; n <= 999; ++n)
        ASSERT_TRUE(writeFileBytes(projectPath("Song " + std::to_string(n) + ".virproj"), ""));
    const Result<std::string> none = new_project_file(projects(), "Song");
    EXPECT_FALSE(none.ok());
    EXPECT_TRUE(none.problem());
    EXPECT_EQ(none.message(),
              "Could not save: the projects folder already holds Song.virproj and every "
              "numbered name up to Song 999.virproj. Give the project another name.");
    EXPECT_FALSE(free_file_path(projects(), "Song", ".virproj").has_value());
}

TEST_F(ProjectFilesFeatureTest, SavesKeepTheBackupsAskedFor) {
    const model::Project song = fileSong("Backed", {});
    const std::string path = projectPath("Backed.virproj");
    // The first save has nothing to back up and the next three each replace a file, which would
    // make three backups. With two asked for, the oldest is dropped. The song does not change in
    // between, so identical content is backed up too.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(save_project(song, path, projects(), samples(), 2, logger).ok());
    EXPECT_TRUE(std::filesystem::exists(path + ".bak1"));
    EXPECT_TRUE(std::filesystem::exists(path + ".bak2"));
    EXPECT_FALSE(std::filesystem::exists(path + ".bak3"));

    // A regular file standing where the projects folder should be makes creating that folder fail
    // without relying on permissions, which would not stop a privileged user.
    ASSERT_TRUE(writeFileBytes(folder.file("not a folder"), "x"));
    const Result<> refused = save_project(song, folder.file("not a folder/Backed.virproj"),
                                          folder.file("not a folder"), samples(), 2, logger);
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.message(), "Vireon could not create the projects folder.");
}

// The unsaved-changes guard

TEST(DiscardGuardTest, TheSameActionWithinSixSecondsConfirms) {
    const std::string question =
        "There are unsaved changes. Press the button again to discard them, or press Save first.";
    DiscardGuard guard;
    const Result<> first = guard.ask("new", true, 1000);
    EXPECT_FALSE(first.ok());
    EXPECT_TRUE(first.problem());
    EXPECT_EQ(first.message(), question);
    // 6999 is 5999 ms after the question, just inside the window. The press at 13000 comes exactly
    // 6000 ms after the one at 7000 and is already too late, so the upper end is exclusive.
    EXPECT_TRUE(guard.ask("new", true, 6999).ok());
    // Confirmed once: the next press asks again.
    EXPECT_FALSE(guard.ask("new", true, 7000).ok());
    EXPECT_FALSE(guard.ask("new", true, 13000).ok()) << "too late to confirm";
    // A different action is not a confirmation; the same one is.
    EXPECT_FALSE(guard.ask("open", true, 13010).ok());
    EXPECT_TRUE(guard.ask("open", true, 13020).ok());
}

TEST(DiscardGuardTest, ADoubleClickIsNotItsOwnConfirmation) {
    DiscardGuard guard;
    EXPECT_FALSE(guard.ask("demo", true, 0, 500).ok());
    EXPECT_FALSE(guard.ask("demo", true, 499, 500).ok());
    // The too-early click leaves the first refusal's time as it was.
    EXPECT_TRUE(guard.ask("demo", true, 500, 500).ok());
}

TEST(DiscardGuardTest, ACleanDocumentPassesAndTheRememberedActionSurvives) {
    DiscardGuard guard;
    EXPECT_FALSE(guard.ask("new", true, 0).ok());
    // Without unsaved changes there is nothing to ask, and the guard must not record this action
    // either: if "open" replaced "new", the press at 100 would be asked again.
    const Result<> clean = guard.ask("open", false, 10);
    EXPECT_TRUE(clean.ok());
    EXPECT_EQ(clean.message(), "");
    EXPECT_TRUE(guard.ask("new", true, 100).ok());
}

TEST(NewDocumentTest, AnEmptyUntitledDocumentAtTheTempo) {
    const model::Project fresh = new_document(128.0);
    EXPECT_EQ(fresh.name, "Untitled");
    EXPECT_EQ(fresh.tempoBpm, 128.0);
    EXPECT_TRUE(fresh.tracks.empty());
    // Each new document gets its own id, so two blank projects with the same name and tempo can
    // still be told apart.
    EXPECT_NE(fresh.id, new_document(128.0).id);
}

// The fixture supplies the document, its editor and a count of changes, which lets the test see
// whether a call made an undo step.
class RenameFeatureTest : public ::testing::Test, protected testing::FeatureFixture {};

TEST_F(RenameFeatureTest, ABlankOrUnchangedNameMakesNoStep) {
    EXPECT_TRUE(rename_project(editor(), "Song"));
    EXPECT_EQ(document.name, "Song");
    EXPECT_EQ(undoText(), "Rename project");
    for (const char* name : {"", "Song"}) {
        const Result<> refused = rename_project(editor(), name);
        // A name that changes nothing gives a false result without the problem flag: nothing
        // happened, but there is no error to show. The change count stays at 1 from the first
        // rename.
        EXPECT_FALSE(refused) << name;
        EXPECT_FALSE(refused.problem()) << name;
    }
    EXPECT_EQ(changes, 1);
}
} // namespace
} // namespace vireon::app::project
