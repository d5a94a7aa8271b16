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
        project->resetDocument(song("Song", {}), projectPath("Song.virproj"));
        ASSERT_TRUE(project->save());
        ASSERT_EQ(project->filePath(), projectPath("Song.virproj"));
    }
    QStringList stamps() const {
        QStringList out;
        for (const QVariant& row : project->projectVersions())
            out << row.toMap().value("stamp").toString();
        return out;
    }
    void setVersionCount(std::int64_t count) {
        std::string error;
        ASSERT_TRUE(settings.setValue("project.version_count", count, &error)) << error;
    }
    model::Project load(const QString& path) {
        model::Project loaded;
        std::string error;
        EXPECT_TRUE(model::load_project_file(path.toStdString(), loaded, &error, nullptr, nullptr))
            << error;
        return loaded;
    }
    // Saves two versions within one second (tries again when a second ends
    // between them); their stamps.
    QStringList twoVersionsInOneSecond() {
        for (int attempt = 0; attempt < 3; ++attempt) {
            QDir(versionsFolder()).removeRecursively();
            EXPECT_TRUE(project->saveVersion());
            EXPECT_TRUE(project->saveVersion());
            const QStringList made = stamps();
            if (made.size() == 2 && made[0].startsWith(made[1])) return made;
        }
        return {};
    }
};

const QRegularExpression kStamp(R"(^\d{4}-\d{2}-\d{2} \d{2}-\d{2}-\d{2}$)");

TEST_F(ProjectVersionsTest, AVersionOfAnUnsavedProjectSavesItFirst) {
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

TEST_F(ProjectVersionsTest, VersionsOfOneSecondAreNumbered) {
    saveSong();
    const QStringList made = twoVersionsInOneSecond();
    ASSERT_EQ(made.size(), 2);
    EXPECT_EQ(made[0], made[1] + " (2)");
}

TEST_F(ProjectVersionsTest, TheLimitRemovesTheOldest) {
    saveSong();
    setVersionCount(3);
    // Ten of one second: "(10)" is newer than "(9)".
    ASSERT_TRUE(QDir().mkpath(versionsFolder()));
    const QString second = "2026-03-14 09-26-53";
    ASSERT_TRUE(writeAll(versionPath(second), "x"));
    for (int n = 2; n <= 10; ++n)
        ASSERT_TRUE(writeAll(versionPath(QStringLiteral("%1 (%2)").arg(second).arg(n)), "x"));
    ASSERT_EQ(stamps().mid(0, 2), (QStringList{second + " (10)", second + " (9)"}));

    ASSERT_TRUE(project->saveVersion());
    const QStringList kept = stamps();
    ASSERT_EQ(kept.size(), 3);
    EXPECT_EQ(kept.mid(1), (QStringList{second + " (10)", second + " (9)"}));
    EXPECT_EQ(
        project->message(),
        QStringLiteral("Saved version %1 (removed 8 older one(s) — the limit is 3).").arg(kept[0]));

    setVersionCount(0); // keeps every version
    ASSERT_TRUE(project->saveVersion());
    EXPECT_EQ(stamps().size(), 4);
}

TEST_F(ProjectVersionsTest, SizesShowInKilobytesOrMegabytes) {
    saveSong();
    ASSERT_TRUE(QDir().mkpath(versionsFolder()));
    struct Case {
        QString stamp;
        qint64 bytes;
        QString size;
    };
    const Case cases[] = {{"2026-01-03 00-00-00", 1536, "1.5 KB"},
                          {"2026-01-02 00-00-00", 1048575, "1024.0 KB"},
                          {"2026-01-01 00-00-00", 3670016, "3.5 MB"}};
    for (const Case& c : cases)
        ASSERT_TRUE(writeAll(versionPath(c.stamp), QByteArray(c.bytes, 'x')));
    const QVariantList rows = project->projectVersions();
    ASSERT_EQ(rows.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QVariantMap row = rows[i].toMap();
        EXPECT_EQ(row.value("stamp").toString(), cases[i].stamp);
        EXPECT_EQ(row.value("bytes").toULongLong(), static_cast<qulonglong>(cases[i].bytes));
        EXPECT_EQ(row.value("size").toString(), cases[i].size);
    }
}

TEST_F(ProjectVersionsTest, AVersionOfADirtyDocumentIsTheFileAndSaysSo) {
    saveSong();
    const QByteArray file = readAll(project->filePath());
    project->addTrack();
    ASSERT_TRUE(project->saveVersion());
    const QString made = stamps().value(0);
    EXPECT_EQ(readAll(versionPath(made)), file);
    EXPECT_EQ(project->message(),
              "Saved version " + made +
                  " It holds the file as last saved, without the unsaved changes.");
    EXPECT_TRUE(project->dirty());
}

TEST_F(ProjectVersionsTest, RestoringKeepsTheStateLeftAndTheDocumentStaysUnsaved) {
    struct Case {
        const char* what;
        bool editsBeforeRestore;
    };
    for (const Case c : {Case{"clean", false}, Case{"with unsaved edits", true}}) {
        SCOPED_TRACE(c.what);
        QDir(versionsFolder()).removeRecursively();
        saveSong();
        ASSERT_TRUE(project->saveVersion());
        const QString old = stamps().value(0);
        const model::Project oldState = project->document();
        project->renameProject("Song, second take");
        ASSERT_TRUE(project->save());
        if (c.editsBeforeRestore) project->addTrack();
        const model::Project left = project->document();

        ASSERT_TRUE(project->restoreVersion(old));
        EXPECT_EQ(project->message(), "Restored the version from " + old + ".");
        EXPECT_EQ(project->document(), oldState);
        EXPECT_EQ(project->filePath(), projectPath("Song.virproj"));
        EXPECT_FALSE(project->canUndo());
        // The file holds the second take until the next save.
        EXPECT_TRUE(project->dirty());
        const QStringList after = stamps();
        ASSERT_EQ(after.size(), 2);
        EXPECT_EQ(load(versionPath(after[0])), left);
    }
}

TEST_F(ProjectVersionsTest, ARestoreWithoutItsSafetyCopyIsRefused) {
    saveSong();
    ASSERT_TRUE(project->saveVersion());
    const QString old = stamps().value(0);
    project->renameProject("Song, second take");
    ASSERT_TRUE(project->save());
    // The file the clean document would be kept from is gone.
    ASSERT_TRUE(QFile::remove(projectPath("Song.virproj")));
    const model::Project left = project->document();

    EXPECT_FALSE(project->restoreVersion(old));
    EXPECT_TRUE(project->problem());
    EXPECT_TRUE(project->message().startsWith(
        "Could not keep the current state as a version, so nothing was restored: "))
        << project->message().toStdString();
    EXPECT_EQ(project->document(), left);
    EXPECT_EQ(stamps(), QStringList{old});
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
    project->addTrack();
    const model::Project edited = project->document();
    EXPECT_FALSE(project->restoreVersion("2026-01-01 00-00-00"));
    EXPECT_EQ(project->message(), "There is no version saved at 2026-01-01 00-00-00.");
    EXPECT_TRUE(project->problem());
    EXPECT_EQ(project->document(), edited);

    ASSERT_TRUE(QDir().mkpath(versionsFolder()));
    ASSERT_TRUE(writeAll(versionPath("2026-01-01 00-00-00"), "{ damaged"));
    EXPECT_FALSE(project->restoreVersion("2026-01-01 00-00-00"));
    EXPECT_TRUE(project->message().startsWith("Could not read the version from "
                                              "2026-01-01 00-00-00: "))
        << project->message().toStdString();
    EXPECT_EQ(project->document(), edited);

    project->openVersionsFolder();
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0].toLocalFile(), versionsFolder());
}

} // namespace
} // namespace vireon::app
