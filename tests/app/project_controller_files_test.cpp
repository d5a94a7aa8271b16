/*
 * Checks how a ProjectController saves, opens, lists and replaces project files, using real files
 * in the fixture's folders. A test installs a document with no file, saves it so that the
 * controller picks the name, changes it, and then compares the path, status message, problem flag
 * and bytes on disk. The discard guard reads the fixture's clock, so tests cross its time limit
 * without waiting. Write faults are armed just before the save they should hit and are global to
 * the process, so they must be cleared before a save that is meant to succeed.
 */
#include "app/project_controller.h"

#include "app/transport_controller.h"
#include "core/text_cap.h"
#include "model/project_file.h"
#include "model/records.h"
#include "tests/app/project_documents.h"
#include "tests/app/url_catcher.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/signal_log.h"
#include "tests/support/write_fault.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

namespace vireon::app {
namespace {

using core::LogLevel;
using vireon::testing::ProjectFixture;
using vireon::testing::SignalLog;

using test_documents::patterned;
using test_documents::readAll;
using test_documents::song;
using test_documents::writeAll;

class ProjectFilesTest : public ::testing::Test, protected ProjectFixture {
protected:
    // The base classes are built before this body runs, so project and clock already exist when
    // the guard is given its time source.
    ProjectFilesTest() { project->setDiscardClock(clock.function()); }
    // Runs even when an ASSERT leaves a test early, so an armed fault cannot reach the fixture's
    // teardown or the next test's writes.
    ~ProjectFilesTest() override { vireon::testing::clear_write_faults(); }

    QString projectsDir() const { return data.folder("projects"); }
    QString projectPath(const QString& name) const { return QDir(projectsDir()).filePath(name); }
    QString samplePath(const QString& name) const {
        return QDir(data.folder("samples")).filePath(name);
    }
    // The empty path leaves the document without a file, so the next save() has to choose a name.
    // The reset document also counts as unchanged, so the discard guard does not stop an open that
    // follows.
    void install(model::Project doc) { project->resetDocument(std::move(doc), QString()); }
    // Adds one track per call, so the track count also tells whether an unsaved change survived.
    void makeDirty() { project->addTrack(); }
    model::SampleMap carriedIn(const QString& path) {
        model::Project loaded;
        model::SampleMap samples;
        std::string error;
        EXPECT_TRUE(model::load_project_file(path.toStdString(), loaded, &error, nullptr, &samples))
            << error;
        return samples;
    }
};

TEST_F(ProjectFilesTest, FirstSavesNameTheFileAfterTheProject) {
    const QString seventy(70, QLatin1Char('A'));
    struct Case {
        QString name;
        QString file;
    };
    // The order matters, because the files of earlier cases stay on disk and force the " 2" and "
    // 3" suffixes. In the fourth name the outer spaces go, and ü, ß and the slash become one
    // underscore each. Seventy letters are cut to 60; on the clash only 56 are kept, so that with
    // " 2" the stem is 58 long and still within 60.
    const Case cases[] = {
        {"My Song", "My Song.virproj"},
        {"My Song", "My Song 2.virproj"},
        {"My Song", "My Song 3.virproj"},
        {" Füße/Bass ", "F__e_Bass.virproj"},
        {"   ", "Untitled.virproj"},
        {seventy, QString(60, QLatin1Char('A')) + ".virproj"},
        {seventy, QString(56, QLatin1Char('A')) + " 2.virproj"},
    };
    for (const Case& c : cases) {
        install(song(c.name.toStdString(), {}));
        ASSERT_TRUE(project->save()) << c.name.toStdString();
        EXPECT_EQ(project->filePath(), projectPath(c.file));
        EXPECT_TRUE(QFileInfo::exists(projectPath(c.file)));
        EXPECT_FALSE(project->dirty());
        EXPECT_EQ(project->message(), "Saved " + QDir::toNativeSeparators(projectPath(c.file)));
        EXPECT_FALSE(project->problem());
    }
    // Seven cases must leave seven files; a smaller number would mean that one save overwrote
    // another.
    EXPECT_EQ(project->projectFiles().size(), 7);
}

TEST_F(ProjectFilesTest, OpenAfterSaveGivesTheSavedDocument) {
    ASSERT_TRUE(writeAll(samplePath("loop.wav"), patterned(5000, 3)));
    const model::Project saved = song("Round Trip", {"loop.wav"});
    install(saved);
    // Attached after install(), so the log holds the signals of the save and not those of the
    // reset.
    SignalLog signals_(project.get());
    ASSERT_TRUE(project->save());
    // The file notice may not come before the project notice.
    EXPECT_GE(signals_.indexOf("fileChanged"), signals_.indexOf("projectChanged"));
    // Goes through on the first call because the save has just cleared the dirty flag.
    project->newProject();
    EXPECT_TRUE(project->document().tracks.empty());
    EXPECT_EQ(project->message(), "New project.");
    ASSERT_TRUE(project->openProject("Round Trip.virproj"));
    // Compares the whole document, so any field lost between writing and reading fails here.
    EXPECT_EQ(project->document(), saved);
    EXPECT_EQ(project->filePath(), projectPath("Round Trip.virproj"));
    EXPECT_FALSE(project->dirty());
    // Opening starts a fresh history; undo must not lead back into the document that was open
    // before.
    EXPECT_FALSE(project->canUndo());
    EXPECT_EQ(project->message(), "Opened Round Trip.virproj");
}

// A project named with 2 MB of text opens with its name cut to a name's
// length: the title, the lists and every undo step hold the short name.
TEST_F(ProjectFilesTest, AHugeNameIsCutWhenOpened) {
    model::Project huge = song("Huge", {});
    // 2 << 20 is 2,097,152 characters. The file is written by the model function and not by the
    // controller's save, so the controller first meets the long name when it opens the file.
    huge.name = std::string(std::size_t{2} << 20, 'n');
    std::string error;
    ASSERT_TRUE(model::save_project_file(projectPath("huge.virproj").toStdString(), huge, &error,
                                         model::SampleMap{}))
        << error;
    huge = {};
    ASSERT_TRUE(project->openProject("huge.virproj"));
    EXPECT_EQ(project->name(), QString(static_cast<qsizetype>(core::kMaxNameCharacters), 'n'));
    // A rename obeys the same limit as an open.
    project->renameProject(QString(100000, 'm'));
    EXPECT_EQ(project->name(), QString(static_cast<qsizetype>(core::kMaxNameCharacters), 'm'));
}

TEST_F(ProjectFilesTest, TheGuardAsksTwiceWithinSixSeconds) {
    const QString warning = "There are unsaved changes. Press the button again to discard them, "
                            "or press Save first.";
    install(song("Guarded", {}));
    ASSERT_TRUE(project->save());

    makeDirty();
    project->newProject();
    // song() gives two tracks and makeDirty() a third, so 3 means that the first press discarded
    // nothing.
    EXPECT_EQ(project->document().tracks.size(), 3u);
    EXPECT_EQ(project->message(), warning);
    EXPECT_TRUE(project->problem());
    // One millisecond inside the window: at 5999 the second press still confirms, while at 6000,
    // tried below, it no longer does.
    clock.advance(5999);
    project->newProject();
    EXPECT_TRUE(project->document().tracks.empty());

    makeDirty();
    project->newProject();
    clock.advance(6000);
    project->newProject();
    // The new project was empty, so the single track is the unsaved one, kept because the second
    // press counted as a first one again.
    EXPECT_EQ(project->document().tracks.size(), 1u) << "too late to confirm";

    // A different action is not a confirmation; the same one is.
    clock.advance(10);
    // Refused although it follows a newProject press by only 10 ms. The refusal arms the guard for
    // this open, so the same call 10 ms later goes through and drops the track.
    EXPECT_FALSE(project->openProject("Guarded.virproj"));
    clock.advance(10);
    EXPECT_TRUE(project->openProject("Guarded.virproj"));
}

TEST_F(ProjectFilesTest, ANameWithAFolderIsRefusedBeforeTheGuard) {
    install(song("Here", {}));
    ASSERT_TRUE(project->save());
    makeDirty();
    // The document is dirty here, so getting the name error and not the unsaved-changes warning
    // shows that the name is checked first.
    for (const QString name : {"sub/x.virproj", "", "/tmp/x.virproj"}) {
        EXPECT_FALSE(project->openProject(name));
        EXPECT_EQ(project->message(), "That is not a file in the projects folder.");
        EXPECT_TRUE(project->problem());
    }
    // The guard was not armed: the next open is refused once more.
    EXPECT_FALSE(project->openProject("Here.virproj"));
    // Two tracks from song() plus the unsaved one: no refused open touched the document.
    EXPECT_EQ(project->document().tracks.size(), 3u);
}

TEST_F(ProjectFilesTest, AnUnreadableFileLeavesTheDocument) {
    ASSERT_TRUE(writeAll(projectPath("broken.virproj"), "{ not json"));
    install(song("Kept", {}));
    EXPECT_FALSE(project->openProject("broken.virproj"));
    // Only the start is compared, since the rest is the reason given by the reader.
    EXPECT_TRUE(project->message().startsWith("Could not open broken.virproj: "));
    EXPECT_TRUE(project->problem());
    EXPECT_EQ(project->name(), "Kept");
    EXPECT_EQ(messages(LogLevel::Error, "project").size(), 1u);
}

TEST_F(ProjectFilesTest, SaveAsWritesANewFileAndLeavesTheOldOne) {
    install(song("Mix A", {}));
    ASSERT_TRUE(project->save());
    // Kept to show later that save-as left the old file byte for byte as it was.
    const QByteArray before = readAll(projectPath("Mix A.virproj"));

    // A name of spaces is refused before anything changes, so both the name and the path stay on
    // Mix A.
    EXPECT_FALSE(project->saveAs("   "));
    EXPECT_EQ(project->message(), "The project name must not be empty.");
    EXPECT_EQ(project->name(), "Mix A");
    EXPECT_EQ(project->filePath(), projectPath("Mix A.virproj"));

    // The outer spaces are dropped from the project name as well as from the file name.
    ASSERT_TRUE(project->saveAs(" Mix B "));
    EXPECT_EQ(project->name(), "Mix B");
    EXPECT_EQ(project->filePath(), projectPath("Mix B.virproj"));
    EXPECT_EQ(readAll(projectPath("Mix A.virproj")), before);
    EXPECT_FALSE(project->dirty());
}

// A failed save-as keeps the document on the file it had.
TEST_F(ProjectFilesTest, AFailedSaveAsKeepsTheFile) {
    install(song("Mix A", {}));
    ASSERT_TRUE(project->save());
    // The first write of a save is the project file itself, so Mix B never gets its content.
    vireon::testing::fail_nth_write(1, ENOSPC);
    EXPECT_FALSE(project->saveAs("Mix B"));
    EXPECT_EQ(project->filePath(), projectPath("Mix A.virproj"));
    EXPECT_TRUE(project->message().startsWith("Could not save: "));
    // The failure must not leave a partial file under the new name, where the project list would
    // pick it up.
    EXPECT_FALSE(QFileInfo::exists(projectPath("Mix B.virproj")));
    vireon::testing::clear_write_faults();
    // Shows that the path kept is also the one written to: a plain save after the failure goes to
    // Mix A.
    ASSERT_TRUE(project->save());
    EXPECT_EQ(project->filePath(), projectPath("Mix A.virproj"));
}

TEST_F(ProjectFilesTest, TheListChangesOnlyWithTheFolder) {
    install(song("Listed", {}));
    ASSERT_TRUE(project->save());
    EXPECT_EQ(project->projectFiles(), QStringList{"Listed.virproj"});
    // Attached after the first save, so that only signals from the refreshes below are counted.
    SignalLog signals_(project.get());
    project->refreshProjects();
    EXPECT_EQ(signals_.count("projectFilesChanged"), 0);
    ASSERT_TRUE(writeAll(projectPath("Another.virproj"), "{}"));
    // A directory with the project suffix must stay out of the list, so of the two new entries
    // only Another.virproj appears.
    ASSERT_TRUE(QDir(projectsDir()).mkpath("Folder.virproj"));
    project->refreshProjects();
    EXPECT_EQ(signals_.count("projectFilesChanged"), 1);
    // Sorted by name, not by age: Another was written after Listed but comes first.
    EXPECT_EQ(project->projectFiles(), (QStringList{"Another.virproj", "Listed.virproj"}));

    // A second controller whose projects folder is absent must start with an empty list.
    ProjectController elsewhere(*transport, settings, logger, data.folder("missing"), "",
                                data.folder("samples"), "", "", "");
    EXPECT_TRUE(elsewhere.projectFiles().isEmpty());
}

// A full disk at each write of a save.
TEST_F(ProjectFilesTest, AFullDiskFailsTheSaveAndKeepsTheOldFile) {
    install(song("Disk", {}));
    ASSERT_TRUE(project->save()); // P1, no backup yet
    makeDirty();
    ASSERT_TRUE(project->save()); // P2; P1 becomes .bak1
    const QString file = projectPath("Disk.virproj");
    const QByteArray p1 = readAll(file + ".bak1");
    const QByteArray p2 = readAll(file);

    // Write 1 is the project itself: nothing changes, the backups included.
    makeDirty();
    vireon::testing::fail_nth_write(1, ENOSPC);
    EXPECT_FALSE(project->save());
    // The reason first: a status line cut short still shows it.
    EXPECT_TRUE(project->message().startsWith("Could not save: No space left on device ("))
        << project->message().toStdString();
    EXPECT_TRUE(project->problem());
    EXPECT_EQ(project->filePath(), file);
    EXPECT_TRUE(project->dirty());
    EXPECT_EQ(readAll(file), p2);
    EXPECT_EQ(readAll(file + ".bak1"), p1);
    EXPECT_FALSE(QFileInfo::exists(file + ".bak2"));
    // One error and no warning: the save stopped at the project file and did not go on to the
    // backup.
    EXPECT_EQ(messages(LogLevel::Error, "project").size(), 1u);
    EXPECT_TRUE(messages(LogLevel::Warn, "project").empty());

    // Write 2 is the backup: the save goes on without it.
    vireon::testing::fail_nth_write(2, ENOSPC);
    // Arming a fault starts the count again, so 2 means the second write of this save. The project
    // is written by then, which is why save() returns true and the dirty flag clears while
    // problem() is still set.
    EXPECT_TRUE(project->save());
    EXPECT_FALSE(project->dirty());
    EXPECT_TRUE(
        project->message().startsWith("Saved, but no backup was made: No space left on device ("))
        << project->message().toStdString();
    EXPECT_TRUE(project->problem());
    EXPECT_EQ(readAll(file + ".bak1"), p1);
    EXPECT_FALSE(QFileInfo::exists(file + ".bak2"));
    EXPECT_EQ(messages(LogLevel::Warn, "project").size(), 1u);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_TRUE(messages(LogLevel::Warn, "project")[0].rfind("backup: ", 0) == 0);
    const QByteArray p3 = readAll(file);
    EXPECT_NE(p3, p2);

    vireon::testing::clear_write_faults();
    makeDirty();
    EXPECT_TRUE(project->save());
    // The ring moves again: P3 goes to .bak1 and P1 to .bak2. P2 is in neither, because its backup
    // was the write that failed.
    EXPECT_EQ(readAll(file + ".bak1"), p3);
    EXPECT_EQ(readAll(file + ".bak2"), p1);
}

// Saves that keep failing (a quota, a file too large) never turn the backup
// ring: the older versions stay.
TEST_F(ProjectFilesTest, FailedSavesKeepEveryBackup) {
    install(song("Ring", {}));
    const QString file = projectPath("Ring.virproj");
    std::vector<QByteArray> versions;
    for (int i = 0; i < 4; ++i) {
        // Each round adds a track before saving, so the four versions differ and can be told apart
        // by their bytes.
        makeDirty();
        ASSERT_TRUE(project->save());
        versions.push_back(readAll(file));
    }
    // The file is version 4; the backups hold 3, 2 and 1.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Three failures match the three backups: if each one turned the ring by a step, version 1
        // would be gone from .bak3 after the first.
        makeDirty();
        vireon::testing::fail_nth_write(1, EFBIG);
        EXPECT_FALSE(project->save());
        vireon::testing::clear_write_faults();
    }
    EXPECT_EQ(readAll(file), versions[3]);
    EXPECT_EQ(readAll(file + ".bak1"), versions[2]);
    EXPECT_EQ(readAll(file + ".bak2"), versions[1]);
    EXPECT_EQ(readAll(file + ".bak3"), versions[0]);
}

TEST_F(ProjectFilesTest, ShowingTheFolderCreatesIt) {
    // Must exist before the call below, since it collects the address that the controller asks the
    // desktop to open.
    vireon::app::testing::UrlCatcher catcher;
    ProjectController elsewhere(*transport, settings, logger, data.folder("later/projects"), "",
                                data.folder("samples"), "", "", "");
    elsewhere.openProjectsFolder();
    EXPECT_TRUE(QFileInfo(data.folder("later/projects")).isDir());
    // ASSERT and not EXPECT, because the next line indexes the list and must not run when it is
    // empty.
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0], QUrl::fromLocalFile(data.folder("later/projects")));
}

} // namespace
} // namespace vireon::app
