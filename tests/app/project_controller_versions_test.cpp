/*
 * Saves, lists, limits and restores versions of a project, working on real files in the fixture's
 * data folder. saveVersion copies the project's file into a versions folder beside it;
 * projectVersions lists that folder as rows, and a row's stamp is what restoreVersion takes. A
 * saved version thus holds the file, not the document in memory, and an unsaved project has to get
 * a file first. Since the list comes from the disk, tests can plant versions by writing files
 * there.
 */
#include "app/project_controller.h"

#include "core/settings.h"
#include "model/project_file.h"
#include "model/records.h"
#include "tests/app/project_documents.h"
#include "tests/app/url_catcher.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/signal_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vireon::app {
namespace {

using vireon::testing::ProjectFixture;
using vireon::testing::SignalLog;

using test_documents::readAll;
using test_documents::song;
using test_documents::writeAll;

// Builds the expected paths itself instead of asking the controller, so the tests also pin the
// layout on disk: "Song.virproj" has its versions in "Song.versions", each named like "Song
// 2026-01-01 00-00-00.virproj".
class ProjectVersionsTest : public ::testing::Test, protected ProjectFixture {
protected:
    QString projectPath(const QString& name) const {
        return QDir(data.folder("projects")).filePath(name);
    }
    QString versionsFolder() const { return projectPath("Song.versions"); }
    QString versionPath(const QString& stamp) const {
        return QDir(versionsFolder()).filePath("Song " + stamp + ".virproj");
    }
    // "Song" saved as Song.virproj.
    void saveSong() {
        // A failed ASSERT in here ends only this helper; the calling test still runs on.
        project->resetDocument(song("Song", {}), projectPath("Song.virproj"));
        ASSERT_TRUE(project->save());
        ASSERT_EQ(project->filePath(), projectPath("Song.virproj"));
    }
    // Keeps the controller's order, newest first, which the restore test relies on when it takes
    // the first stamp as the latest.
    QStringList stamps() const {
        QStringList out;
        for (const QVariant& row : project->projectVersions())
            out << row.toMap().value("stamp").toString();
        return out;
    }
    // Reads a version straight from the disk, so its content can be checked without changing the
    // controller's document.
    model::Project load(const QString& path) {
        model::Project loaded;
        std::string error;
        EXPECT_TRUE(model::load_project_file(path.toStdString(), loaded, &error, nullptr, nullptr))
            << error;
        return loaded;
    }
};

// Anchored at both ends, so nothing may surround the stamp. The time is written with hyphens, as
// the stamp is part of a file name.
const QRegularExpression kStamp(R"(^\d{4}-\d{2}-\d{2} \d{2}-\d{2}-\d{2}$)");

TEST_F(ProjectVersionsTest, AVersionOfAnUnsavedProjectSavesItFirst) {
    // An empty path means the document has no file yet; the save inside saveVersion then takes the
    // file name from the project's name.
    project->resetDocument(song("Song", {}), QString());
    SignalLog log(project.get());
    ASSERT_TRUE(project->saveVersion());
    EXPECT_EQ(project->filePath(), projectPath("Song.virproj"));
    const QStringList made = stamps();
    ASSERT_EQ(made.size(), 1);
    EXPECT_TRUE(kStamp.match(made[0]).hasMatch()) << made[0].toStdString();
    EXPECT_EQ(project->message(), "Saved version " + made[0]);
    EXPECT_FALSE(project->problem());
    EXPECT_EQ(readAll(versionPath(made[0])), readAll(projectPath("Song.virproj")));
    EXPECT_GE(log.count("fileChanged"), 2); // the save's and the version's
}

// The limit comes from the settings; the rows carry the size as text.
TEST_F(ProjectVersionsTest, TheSettingLimitsTheVersionsKept) {
    saveSong();
    std::string error;
    ASSERT_TRUE(settings.setValue("project.version_count", std::int64_t{1}, &error)) << error;
    ASSERT_TRUE(QDir().mkpath(versionsFolder()));
    // Listing needs only a fitting file name, so filler bytes will do. 1536 bytes are 1.5 times
    // 1024, hence "1.5 KB" below.
    ASSERT_TRUE(writeAll(versionPath("2026-01-01 00-00-00"), QByteArray(1536, 'x')));
    const QVariantMap old = project->projectVersions().value(0).toMap();
    EXPECT_EQ(old.value("bytes").toULongLong(), 1536u);
    EXPECT_EQ(old.value("size").toString(), "1.5 KB");
    // This makes two versions against a limit of one, so the planted one has to go and the new one
    // stay.
    ASSERT_TRUE(project->saveVersion());
    EXPECT_EQ(stamps().size(), 1);
    EXPECT_NE(stamps().value(0), "2026-01-01 00-00-00");
    EXPECT_TRUE(project->message().endsWith("(removed 1 older one(s) — the limit is 1)."))
        << project->message().toStdString();
}

TEST_F(ProjectVersionsTest, AVersionOfADirtyDocumentIsTheFileAndSaysSo) {
    saveSong();
    // Read before the edit, so that a version which took in the added track would differ from it.
    const QByteArray file = readAll(project->filePath());
    project->addTrack();
    ASSERT_TRUE(project->saveVersion());
    const QString made = stamps().value(0);
    EXPECT_EQ(readAll(versionPath(made)), file);
    EXPECT_EQ(project->message(),
              "Saved version " + made +
                  " It holds the file as last saved, without the unsaved changes.");
    // Saving a version does not count as saving the document.
    EXPECT_TRUE(project->dirty());
}

TEST_F(ProjectVersionsTest, RestoringKeepsTheStateLeftAndTheDocumentStaysUnsaved) {
    struct Case {
        const char* what;
        bool editsBeforeRestore;
    };
    for (const Case c : {Case{"clean", false}, Case{"with unsaved edits", true}}) {
        SCOPED_TRACE(c.what);
        // Both rounds share one fixture, so the first round's versions must go for the count of
        // two below to hold.
        QDir(versionsFolder()).removeRecursively();
        saveSong();
        ASSERT_TRUE(project->saveVersion());
        const QString old = stamps().value(0);
        const model::Project oldState = project->document();
        // Renaming the project changes the document but not its path, so the save goes over the
        // same Song.virproj.
        project->renameProject("Song, second take");
        ASSERT_TRUE(project->save());
        if (c.editsBeforeRestore) project->addTrack();
        // In the second round this includes a track that is in no file, which the restore must not
        // lose.
        const model::Project left = project->document();

        ASSERT_TRUE(project->restoreVersion(old));
        EXPECT_EQ(project->message(), "Restored the version from " + old + ".");
        EXPECT_EQ(project->document(), oldState);
        EXPECT_EQ(project->filePath(), projectPath("Song.virproj"));
        // The undo history does not carry over to the restored document.
        EXPECT_FALSE(project->canUndo());
        // The file holds the second take until the next save.
        EXPECT_TRUE(project->dirty());
        const QStringList after = stamps();
        // The version saved at the start, plus one that the restore itself made of the state it
        // replaced.
        ASSERT_EQ(after.size(), 2);
        // Unlike saveVersion, which copies the file, the restore keeps the document as it stood,
        // unsaved track included.
        EXPECT_EQ(load(versionPath(after[0])), left);
    }
}

TEST_F(ProjectVersionsTest, RefusalsLeaveTheDocumentAlone) {
    vireon::app::testing::UrlCatcher catcher;
    project->resetDocument(song("Song", {}), QString());
    EXPECT_FALSE(project->restoreVersion("2026-01-01 00-00-00"));
    EXPECT_EQ(project->message(), "This project has no saved versions yet.");
    EXPECT_TRUE(project->projectVersions().isEmpty());
    project->openVersionsFolder();
    EXPECT_EQ(project->message(),
              "This project has no versions folder yet — save a version first.");
    EXPECT_TRUE(catcher.urls.isEmpty());

    saveSong();
    // The document now differs from its file, so a refused restore that reloaded or reset anything
    // would show in the comparisons below.
    project->addTrack();
    const model::Project edited = project->document();
    EXPECT_FALSE(project->restoreVersion("2026-01-01 00-00-00"));
    EXPECT_EQ(project->message(), "There is no version saved at 2026-01-01 00-00-00.");
    EXPECT_TRUE(project->problem());
    EXPECT_EQ(project->document(), edited);

    ASSERT_TRUE(QDir().mkpath(versionsFolder()));
    // A version of this name exists but cannot be read as a project. The read has to fail before
    // the document is replaced.
    ASSERT_TRUE(writeAll(versionPath("2026-01-01 00-00-00"), "{ damaged"));
    EXPECT_FALSE(project->restoreVersion("2026-01-01 00-00-00"));
    // Only the start is compared, because the reader's own reason follows the colon.
    EXPECT_TRUE(project->message().startsWith("Could not read the version from "
                                              "2026-01-01 00-00-00: "))
        << project->message().toStdString();
    EXPECT_EQ(project->document(), edited);

    project->openVersionsFolder();
    // Exactly one: the refused call above added nothing, and this one needs only the folder, not a
    // readable version in it.
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0].toLocalFile(), versionsFolder());
}

} // namespace
} // namespace vireon::app
