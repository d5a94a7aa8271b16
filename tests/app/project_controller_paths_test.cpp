#include "app/project_controller.h"

#include "model/clip_file.h"
#include "model/project_file.h"
#include "model/records.h"
#include "tests/support/controller_fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vireon::app {
namespace {

using vireon::testing::ProjectFixture;

using Scope = ProjectController::PathCallerScope;

QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

void link(const QString& target, const QString& name) {
    ASSERT_TRUE(QFile::link(target, name)) << name.toStdString();
}

class ProjectPathsTest : public ::testing::Test, protected ProjectFixture {
protected:
    ProjectPathsTest() {
        track = project->addTrack();
        clip = project->addEmptyClip(track, 0.0, 4.0);
        project->setClipName(track, clip, "Hook");
        model::Clip sample;
        sample.name = "Outside";
        model::save_clip_file(outside.filePath("secret.virclip").toStdString(), sample, nullptr);
        writeBytes(outside.filePath("id_key"), "PRIVATE KEY");
    }

    QString in(const QString& folder, const QString& name) const {
        return QDir(data.folder(folder)).filePath(name);
    }
    std::size_t clipCount() const { return project->findTrack(track)->clips.size(); }

    QTemporaryDir outside; // somewhere no Control API caller may reach
    QString track;
    QString clip;
};

PathRule clipRule(PathUse use) {
    PathRule rule{use, ".virclip", {}};
    if (use == PathUse::Write)
        rule.readable = [](const std::filesystem::path& file) {
            model::Clip clip;
            return model::load_clip_file(file, clip, nullptr, nullptr);
        };
    return rule;
}

TEST_F(ProjectPathsTest, ControlApiPathsStayInsideTheFoldersOnceResolved) {
    ASSERT_TRUE(project->saveClipToFile(track, clip, in("exports", "hook.virclip")));
    QDir().mkpath(in("projects", "references"));
    link(outside.path(), in("samples", "escape"));                        // a folder link out
    link(outside.filePath("secret.virclip"), in("samples", "s.virclip")); // a file link out
    link(in("exports", "hook.virclip"), outside.filePath("in.virclip"));  // a link in, from out
    link(outside.filePath("gone.virclip"), in("exports", "dangling.virclip"));

    struct Case {
        QString path;
        PathUse use;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {in("exports", "hook.virclip"), PathUse::Read, true},
        {in("exports", "new.virclip"), PathUse::Write, true},
        {in("exports", "sub/deeper/new.virclip"), PathUse::Write, true},
        {in("projects", "references/r.virclip"), PathUse::Read, true},
        {in("samples", "../exports/hook.virclip"), PathUse::Read, true},
        {outside.filePath("secret.virclip"), PathUse::Read, false},
        {in("samples", "../../") + QFileInfo(outside.path()).fileName() + "/secret.virclip",
         PathUse::Read, false},
        {in("samples", "escape/secret.virclip"), PathUse::Read, false},
        {in("samples", "escape/new.virclip"), PathUse::Write, false},
        {in("samples", "s.virclip"), PathUse::Read, false},
        {in("samples", "s.virclip"), PathUse::Write, false},
        {outside.filePath("in.virclip"), PathUse::Read, true}, // what is read lies inside
        {outside.filePath("in.virclip"), PathUse::Write, false},
        {in("exports", "dangling.virclip"), PathUse::Write, true}, // replaces the link itself
        {data.path() + "/settings.virclip", PathUse::Write, false},
        {"relative.virclip", PathUse::Read, false},
        {in("exports", "hook.txt"), PathUse::Read, false},
        {in("exports", "hook.VIRCLIP"), PathUse::Write, false},
        {in("exports", ".."), PathUse::Read, false},
        {"", PathUse::Read, false},
    };
    Scope api(*project, PathCaller::ControlApi);
    for (const Case& c : cases)
        EXPECT_EQ(project->checkPath(c.path, clipRule(c.use)).isEmpty(), c.allowed)
            << c.path.toStdString() << (c.use == PathUse::Write ? " (write)" : " (read)");
}

TEST_F(ProjectPathsTest, TheUserNamesAnyPathButWritesOnlyOverTheOperationsFormat) {
    ASSERT_TRUE(project->saveClipToFile(track, clip, outside.filePath("mine.virclip")));
    writeBytes(outside.filePath("notes.virclip"), "not a clip");
    QDir(outside.path()).mkdir("folder.virclip");

    struct Case {
        QString path;
        PathUse use;
        QString refusal; // "" when allowed
    };
    const std::vector<Case> cases = {
        {outside.filePath("secret.virclip"), PathUse::Read, ""},
        {outside.filePath("id_key"), PathUse::Read, ""}, // the reader decides
        {outside.filePath("mine.virclip"), PathUse::Write, ""},
        {outside.filePath("fresh.virclip"), PathUse::Write, ""},
        {outside.filePath("id_key"), PathUse::Write, "“id_key” is not a .virclip file name."},
        {outside.filePath("a.virclip.txt"), PathUse::Write,
         "“a.virclip.txt” is not a .virclip file name."},
        {outside.filePath("notes.virclip"), PathUse::Write,
         QString("“%1” is not a .virclip file; Vireon leaves it as it is.")
             .arg(outside.filePath("notes.virclip"))},
        {outside.filePath("folder.virclip"), PathUse::Write,
         QString("“%1” is a folder, not a file.").arg(outside.filePath("folder.virclip"))},
        {"", PathUse::Write, "No file was given."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(project->checkPath(c.path, clipRule(c.use)), c.refusal) << c.path.toStdString();
}

TEST_F(ProjectPathsTest, TheCallerScopeNestsAndRestores) {
    const QString secret = outside.filePath("secret.virclip");
    EXPECT_EQ(project->pathCaller(), PathCaller::User);
    {
        Scope api(*project, PathCaller::ControlApi);
        EXPECT_EQ(project->checkPath(secret, clipRule(PathUse::Read)),
                  QString("“%1” is outside Vireon's folders.").arg(secret));
        {
            Scope user(*project, PathCaller::User);
            EXPECT_EQ(project->checkPath(secret, clipRule(PathUse::Read)), "");
        }
        EXPECT_EQ(project->pathCaller(), PathCaller::ControlApi);
    }
    EXPECT_EQ(project->pathCaller(), PathCaller::User);
}

TEST_F(ProjectPathsTest, ClipFilesRefusedBeforeAnythingIsReadOrWritten) {
    // A foreign file under the clip extension is never replaced.
    const QString notes = outside.filePath("notes.virclip");
    writeBytes(notes, "my notes");
    EXPECT_FALSE(project->saveClipToFile(track, clip, notes));
    EXPECT_TRUE(project->problem());
    EXPECT_EQ(bytesOf(notes), "my notes");
    EXPECT_FALSE(project->saveClipToFile(track, clip, outside.filePath("hook.json")));
    EXPECT_FALSE(QFileInfo::exists(outside.filePath("hook.json")));

    Scope api(*project, PathCaller::ControlApi);
    // Writes out of the folders, straight or through a link, leave no file.
    link(outside.path(), in("exports", "escape"));
    for (const QString& path :
         {outside.filePath("api.virclip"), in("exports", "escape/api.virclip")}) {
        EXPECT_FALSE(project->saveClipToFile(track, clip, path));
        EXPECT_EQ(project->message(), QString("“%1” is outside Vireon's folders.").arg(path));
        EXPECT_FALSE(QFileInfo::exists(outside.filePath("api.virclip")));
    }
    // A link planted in a folder does not lend its target to a write.
    link(outside.filePath("secret.virclip"), in("exports", "planted.virclip"));
    const QByteArray before = bytesOf(outside.filePath("secret.virclip"));
    EXPECT_FALSE(project->saveClipToFile(track, clip, in("exports", "planted.virclip")));
    EXPECT_EQ(bytesOf(outside.filePath("secret.virclip")), before);
    // Nor to a read; and a read needs the clip extension.
    const int revision = project->revision();
    EXPECT_EQ(project->pasteClipFromFile(track, in("exports", "planted.virclip"), 0.0), "");
    EXPECT_EQ(project->pasteClipFromFile(track, outside.filePath("secret.virclip"), 0.0), "");
    EXPECT_TRUE(project->problem());
    ASSERT_TRUE(project->saveClipToFile(track, clip, in("exports", "hook.virclip")));
    QFile::copy(in("exports", "hook.virclip"), in("exports", "hook.json"));
    EXPECT_EQ(project->pasteClipFromFile(track, in("exports", "hook.json"), 0.0), "");
    EXPECT_EQ(project->revision(), revision);
    EXPECT_NE(project->pasteClipFromFile(track, in("exports", "hook.virclip"), 0.0), "");
    EXPECT_EQ(clipCount(), 2u);
}

TEST_F(ProjectPathsTest, ControlApiOpensOnlyProjectsThatStayInTheFolder) {
    model::Project elsewhere;
    elsewhere.name = "Elsewhere";
    ASSERT_TRUE(model::save_project_file(outside.filePath("e.virproj").toStdString(), elsewhere,
                                         nullptr, {}));
    link(outside.filePath("e.virproj"), in("projects", "e.virproj"));
    {
        Scope api(*project, PathCaller::ControlApi);
        EXPECT_FALSE(project->openProject("e.virproj"));
        EXPECT_TRUE(project->problem());
        EXPECT_EQ(project->name(), "Untitled");
    }
    project->save();
    EXPECT_TRUE(project->openProject("e.virproj"));
    EXPECT_EQ(project->name(), "Elsewhere");
}

} // namespace
} // namespace vireon::app
