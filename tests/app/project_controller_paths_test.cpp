/*
 * Checks which file paths the project controller accepts, depending on whether the user or the
 * Control API is calling. A scope object sets the caller for as long as it lives; outside such a
 * scope the caller is the user. The fixtures build a project and an outside folder, then plant
 * links and misnamed copies that try to lead from one to the other. Tables of read and write
 * operations put different file formats through the same cases. Besides the result, the tests
 * compare file bytes, revisions and existence, because a refusal must leave nothing behind.
 */
#include "app/project_controller.h"

#include "engine/instruments/factory/builtin_patches.h"
#include "engine/instruments/graph_document.h"
#include "engine/instruments/patch_file.h"
#include "model/clip_file.h"
#include "model/project_file.h"
#include "model/records.h"
#include "services/content/kit_manifest.h"
#include "tests/support/controller_fixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vireon::app {
namespace {

using vireon::testing::ProjectFixture;

using project::PathCaller;
using project::PathUse;
using Scope = ProjectController::PathCallerScope;

// A file that cannot be opened gives a marker instead of empty bytes, so a comparison with earlier
// contents can tell a lost file from an emptied one.
QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A failed ASSERT returns from this helper alone, and the caller goes on. The bytes are flushed
// when the QFile is destroyed at the end.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// The first argument is where the link points and the second is the link itself. The target need
// not exist, which the dangling links below rely on.
void link(const QString& target, const QString& name) {
    ASSERT_TRUE(QFile::link(target, name)) << name.toStdString();
}

// Public, so that the tables of operations below can drive it.
class ProjectPathsTest : public ::testing::Test, public ProjectFixture {
public:
    ProjectPathsTest() {
        track = project->addTrack();
        clip = project->addEmptyClip(track, 0.0, 4.0);
        project->setClipName(track, clip, "Hook");
        model::Clip sample;
        sample.name = "Outside";
        // A well-formed clip file, so when reading it is refused the cause is its place and not
        // its contents.
        model::save_clip_file(outside.filePath("secret.virclip").toStdString(), sample, nullptr);
        writeBytes(outside.filePath("id_key"), "PRIVATE KEY");
    }

    // Only builds a path in one of the data folders. Nothing is created, and the name may itself
    // go through a link, as in "escape/new.virkit".
    QString in(const QString& folder, const QString& name) const {
        return QDir(data.folder(folder)).filePath(name);
    }
    // The track must exist, since the result of the lookup is used without a check.
    std::size_t clipCount() const { return project->findTrack(track)->clips.size(); }

    QTemporaryDir outside; // somewhere no Control API caller may reach
    QString track;
    QString clip;
};

TEST_F(ProjectPathsTest, TheCallerScopeNestsAndRestores) {
    const QString secret = outside.filePath("secret.virclip");
    EXPECT_EQ(project->pathCaller(), PathCaller::User);
    {
        Scope api(*project, PathCaller::ControlApi);
        // checkPath returns the reason for a refusal, and an empty string when the path may be
        // used.
        EXPECT_EQ(project->checkPath(secret, project::clip_file_rule(PathUse::Read)),
                  QString("“%1” is outside Vireon's folders.").arg(secret));
        {
            Scope user(*project, PathCaller::User);
            EXPECT_EQ(project->checkPath(secret, project::clip_file_rule(PathUse::Read)), "");
        }
        // The inner scope puts back the caller it found, which is the Control API and not the
        // default user.
        EXPECT_EQ(project->pathCaller(), PathCaller::ControlApi);
    }
    EXPECT_EQ(project->pathCaller(), PathCaller::User);
}

TEST_F(ProjectPathsTest, QtTextReachesTheFileSystemAsUtf8) {
    // A link with a name that is not ASCII must be seen as the link it is.
    const QString planted = in("exports", "Flöte ♪.virclip");
    link(outside.filePath("secret.virclip"), planted);
    const QByteArray secret = readBytes(outside.filePath("secret.virclip"));
    Scope api(*project, PathCaller::ControlApi);
    // The clip's own extension is right and the link lies in an allowed folder, so the refusal
    // depends on finding the link under its non-ASCII name and following it outside.
    EXPECT_FALSE(project->saveClipToFile(track, clip, planted));
    EXPECT_EQ(project->message(), QString("“%1” is outside Vireon's folders.").arg(planted));
    EXPECT_EQ(readBytes(outside.filePath("secret.virclip")), secret);

    const QString written = in("exports", "Grüße 音楽.virclip");
    ASSERT_TRUE(project->saveClipToFile(track, clip, written));
    EXPECT_TRUE(QFileInfo::exists(written)); // under the name Qt gives it
    // A paste returns the new clip's id, so a text that is not empty means the file was found and
    // read back.
    EXPECT_NE(project->pasteClipFromFile(track, written, 8.0), "");
    // A wrong extension is reported with the bare file name, while a wrong place is reported with
    // the whole path.
    EXPECT_EQ(project->checkPath(in("exports", "Café.txt"), project::clip_file_rule(PathUse::Read)),
              "“Café.txt” is not a .virclip file name.");
    // Text that is not valid UTF-16 is refused like any other name.
    const QString broken = in("exports", QString("a") + QChar(0xD800) + ".txt");
    // 0xD800 is half of a surrogate pair with no partner, so it has no UTF-8 form. The check must
    // still come back with a reason; its wording is left open.
    EXPECT_FALSE(project->checkPath(broken, project::clip_file_rule(PathUse::Read)).isEmpty());
}

TEST_F(ProjectPathsTest, ClipFilesRefusedBeforeAnythingIsReadOrWritten) {
    // A foreign file under the clip extension is never replaced.
    const QString notes = outside.filePath("notes.virclip");
    writeBytes(notes, "my notes");
    // The caller is still the user here, who may write outside the folders, so it is the existing
    // contents that stop the save.
    EXPECT_FALSE(project->saveClipToFile(track, clip, notes));
    EXPECT_TRUE(project->problem());
    EXPECT_EQ(readBytes(notes), "my notes");
    // No file of this name exists, so this refusal comes from the extension alone.
    EXPECT_FALSE(project->saveClipToFile(track, clip, outside.filePath("hook.json")));
    EXPECT_FALSE(QFileInfo::exists(outside.filePath("hook.json")));

    Scope api(*project, PathCaller::ControlApi);
    // Writes out of the folders, straight or through a link, leave no file.
    link(outside.path(), in("exports", "escape"));
    // The second path goes through the directory link, so both would end up as the same file
    // outside, and one existence check serves for both.
    for (const QString& path :
         {outside.filePath("api.virclip"), in("exports", "escape/api.virclip")}) {
        EXPECT_FALSE(project->saveClipToFile(track, clip, path));
        EXPECT_EQ(project->message(), QString("“%1” is outside Vireon's folders.").arg(path));
        EXPECT_FALSE(QFileInfo::exists(outside.filePath("api.virclip")));
    }
    // A link planted in a folder does not lend its target to a write.
    link(outside.filePath("secret.virclip"), in("exports", "planted.virclip"));
    const QByteArray before = readBytes(outside.filePath("secret.virclip"));
    // The place and the extension of the link are fine; only its target is outside. Following it
    // would overwrite the secret clip.
    EXPECT_FALSE(project->saveClipToFile(track, clip, in("exports", "planted.virclip")));
    EXPECT_EQ(readBytes(outside.filePath("secret.virclip")), before);
    // Nor to a read; and a read needs the clip extension.
    const int revision = project->revision();
    EXPECT_EQ(project->pasteClipFromFile(track, in("exports", "planted.virclip"), 0.0), "");
    EXPECT_EQ(project->pasteClipFromFile(track, outside.filePath("secret.virclip"), 0.0), "");
    EXPECT_TRUE(project->problem());
    ASSERT_TRUE(project->saveClipToFile(track, clip, in("exports", "hook.virclip")));
    // The copy has the bytes of a good clip, so the extension is the only thing left to refuse.
    QFile::copy(in("exports", "hook.virclip"), in("exports", "hook.json"));
    EXPECT_EQ(project->pasteClipFromFile(track, in("exports", "hook.json"), 0.0), "");
    // None of the three refused pastes may count as an edit, and neither does the save between
    // them.
    EXPECT_EQ(project->revision(), revision);
    EXPECT_NE(project->pasteClipFromFile(track, in("exports", "hook.virclip"), 0.0), "");
    // The constructor's clip and the one paste that was allowed.
    EXPECT_EQ(clipCount(), 2u);
}

TEST_F(ProjectPathsTest, ControlApiOpensOnlyProjectsThatStayInTheFolder) {
    model::Project elsewhere;
    elsewhere.name = "Elsewhere";
    ASSERT_TRUE(model::save_project_file(outside.filePath("e.virproj").toStdString(), elsewhere,
                                         nullptr, {}));
    // The link has the same name as its target, so the bare name passed below finds it in the
    // projects folder.
    link(outside.filePath("e.virproj"), in("projects", "e.virproj"));
    {
        Scope api(*project, PathCaller::ControlApi);
        EXPECT_FALSE(project->openProject("e.virproj"));
        EXPECT_TRUE(project->problem());
        EXPECT_EQ(project->name(), "Untitled");
    }
    // Unsaved edits can make an open be refused at first, as the bundle test below shows, so they
    // are saved before the user tries. The same name then opens, which proves the linked project
    // itself is good.
    project->save();
    EXPECT_TRUE(project->openProject("e.virproj"));
    EXPECT_EQ(project->name(), "Elsewhere");
}

// Every operation that takes a path, on good files of its kind.
class PathOperationsTest : public ProjectPathsTest {
public:
    // Gives each operation something real to save: a drum track with one filled pad for kits and a
    // device on the first track for racks. The target track is kept apart so that reads do not
    // load onto the track they were saved from.
    PathOperationsTest() {
        target = project->addTrack();
        drums = project->addTrack();
        project->setTrackInstrument(drums, "Drum Rack");
        writeSound("kick.wav", 0.05);
        project->setPad(drums, 36, "kick.wav");
        project->addDevice(track, "vireon.delay", "");
        // A bundle to copy where a case needs one.
        project->renameProject("Packed");
        // The bundle is named after the project and lands in the exports folder as Packed.virz.
        // EXPECT is used because a failing ASSERT contains a return statement that a constructor
        // does not accept.
        EXPECT_TRUE(project->packProject());
        link(outside.path(), in("exports", "escape"));
    }

    // Every file under the data folder with its size and bytes, to show that
    // a refusal wrote and copied nothing.
    std::map<QString, QByteArray> dataFiles() const {
        std::map<QString, QByteArray> files;
        // Linked directories are not entered, since following them is not asked for, so "escape"
        // does not bring the outside folder into the map. The System flag makes broken links show
        // up in the listing too.
        QDirIterator it(data.path(), QDir::Files | QDir::System | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Links to files are left out, because reading one would give the bytes of its target
            // outside.
            if (!QFileInfo(path).isSymLink()) files.emplace(path, readBytes(path));
        }
        return files;
    }

    QString target; // MIDI track the reads load onto
    QString drums;
};

// One row of the read table. The controller's methods report success in different ways, such as a
// count, an id or the problem flag, and run turns each of them into a plain yes or no.
struct ReadOperation {
    const char* name;
    QString extension;
    std::function<void(PathOperationsTest&, const QString&)> write; // a good file there
    std::function<bool(PathOperationsTest&, const QString&)> run;   // the file was used
};

void writeZano(PathOperationsTest&, const QString& path) {
    engine::GraphDocument document;
    document.patch = engine::shared_builtin_patches().front();
    ASSERT_TRUE(engine::save_graph_document_as_patch(path.toStdString(), document, nullptr));
}

// Success is read from the problem flag, so a good load must also clear the flag that an earlier
// refusal has set.
bool loadPatch(PathOperationsTest& t, const QString& path) {
    t.project->loadPatchFileIntoTrack(t.target, path);
    return !t.project->problem();
}

// The table is built on the first call and shared after that. Two rows use .zano, so tests that
// loop over it meet the same file names twice.
const std::vector<ReadOperation>& readOperations() {
    static const std::vector<ReadOperation> operations = {
        {"patch", ".virpatch",
         [](PathOperationsTest&, const QString& path) {
             ASSERT_TRUE(engine::save_patch_file(
                 path.toStdString(), engine::shared_builtin_patches().front(), nullptr));
         },
         loadPatch},
        {"patch as a ZANO instrument", ".zano", writeZano, loadPatch},
        {"installed instrument", ".zano", writeZano,
         [](PathOperationsTest& t, const QString& path) { return t.project->installZano(path); }},
        {"reference", ".wav",
         [](PathOperationsTest& t, const QString& path) { t.writeSound(path, 0.5); },
         [](PathOperationsTest& t, const QString& path) {
             t.project->loadReference(path);
             return !t.project->problem();
         }},
        {"kit", ".virkit",
         [](PathOperationsTest& t, const QString& path) {
             // Saved through the controller itself, so this has to run while the caller is the
             // user whenever the path is outside.
             ASSERT_TRUE(t.project->saveKitToFile(t.drums, path));
         },
         [](PathOperationsTest& t, const QString& path) {
             // The result is the number of pads loaded, or -1 for a refusal, so neither a refusal
             // nor an empty load counts as used.
             return t.project->loadKitFromFile(t.target, path) > 0;
         }},
        {"rack", ".virrack",
         [](PathOperationsTest& t, const QString& path) {
             ASSERT_TRUE(t.project->saveRackToFile(t.track, path));
         },
         [](PathOperationsTest& t, const QString& path) {
             return t.project->loadRackFromFile(t.target, path) > 0;
         }},
        {"clip", ".virclip",
         [](PathOperationsTest& t, const QString& path) {
             ASSERT_TRUE(t.project->saveClipToFile(t.track, t.clip, path));
         },
         [](PathOperationsTest& t, const QString& path) {
             return !t.project->pasteClipFromFile(t.target, path, 0.0).isEmpty();
         }},
        {"bundle", ".virz",
         [](PathOperationsTest& t, const QString& path) {
             ASSERT_TRUE(QFile::copy(t.in("exports", "Packed.virz"), path));
         },
         [](PathOperationsTest& t, const QString& path) {
             // Inspecting leaves the open project alone, and a missing "ok" entry reads as false.
             return t.project->inspectBundle(path).value("ok").toBool();
         }},
    };
    return operations;
}

TEST_F(PathOperationsTest, ControlApiReadsStayInsideTheFoldersWithTheirExtension) {
    for (const ReadOperation& op : readOperations()) {
        SCOPED_TRACE(op.name);
        const QString good = QStringLiteral("good") + op.extension;
        // Both files are written before the Control API scope begins, because several writers use
        // the controller's own saves, which would be refused outside the folders.
        op.write(*this, outside.filePath(good));
        op.write(*this, in("exports", good));
        // QFile::copy does not overwrite, and the second .zano row would find the copy left by the
        // first.
        QFile::remove(in("exports", good + ".txt"));
        ASSERT_TRUE(QFile::copy(in("exports", good), in("exports", good + ".txt")));
        link(outside.filePath(good), in("exports", "planted" + op.extension));

        struct Case {
            QString path;
            bool allowed;
        };
        // Four ways to fail and one to succeed. For kits these are good.virkit outside, the same
        // file through the directory link, a link to that file, the good file renamed
        // good.virkit.txt, and finally good.virkit in the exports folder. The allowed case comes
        // last, so it also shows that the refusals have not blocked a proper read.
        const std::vector<Case> cases = {
            {outside.filePath(good), false},
            {in("exports", "escape/" + good), false},
            {in("exports", "planted" + op.extension), false},
            {in("exports", good + ".txt"), false},
            {in("exports", good), true},
        };
        Scope api(*project, PathCaller::ControlApi);
        for (const Case& c : cases) {
            // Taken afresh for each case, so a difference points to the operation just run.
            const auto before = dataFiles();
            const int revision = project->revision();
            EXPECT_EQ(op.run(*this, c.path), c.allowed) << c.path.toStdString();
            if (!c.allowed) {
                EXPECT_EQ(project->revision(), revision) << c.path.toStdString();
                // Comparing inside EXPECT_TRUE keeps the contents of all these files out of a
                // failure message.
                EXPECT_TRUE(dataFiles() == before) << c.path.toStdString();
            }
        }
        // Removed so that the second .zano row can plant its link under the same name.
        QFile::remove(in("exports", "planted" + op.extension));
    }
}

TEST_F(PathOperationsTest, ARefusedNameSaysWhichExtensionsTheReaderTakes) {
    writeBytes(in("exports", "piano.sfz"), "<region> sample=a.wav");
    Scope api(*project, PathCaller::ControlApi);
    EXPECT_EQ(project->loadPatchFileIntoTrack(target, in("exports", "piano.sfz")),
              "“piano.sfz” is not a .virpatch or .zano file name.");
    // No file of this name is made, so the message shows that the extension is judged before the
    // file is looked for.
    EXPECT_EQ(project->loadReference("song.flac"),
              "That recording could not be used: “song.flac” is not a .wav or .WAV file name.");
    EXPECT_TRUE(project->problem());
}

TEST_F(PathOperationsTest, TheUsersReadsStillTakeAnyPath) {
    for (const ReadOperation& op : readOperations()) {
        SCOPED_TRACE(op.name);
        const QString path = outside.filePath(QStringLiteral("mine") + op.extension);
        op.write(*this, path);
        // No scope is open, so the caller is the user, and the files that were refused to the
        // Control API by their place are now used.
        EXPECT_TRUE(op.run(*this, path));
    }
}

TEST_F(PathOperationsTest, ControlApiBundlesOpenOnlyFromTheExportsFolder) {
    ASSERT_TRUE(QFile::copy(in("exports", "Packed.virz"), outside.filePath("away.virz")));
    link(outside.filePath("away.virz"), in("exports", "away.virz"));
    // The same bytes as the good bundle, so only the .zip name can be at fault.
    ASSERT_TRUE(QFile::copy(in("exports", "Packed.virz"), in("exports", "Packed.zip")));
    {
        Scope api(*project, PathCaller::ControlApi);
        for (const QString& name : {QString("away.virz"), QString("Packed.zip")}) {
            EXPECT_FALSE(project->openBundle(name)) << name.toStdString();
            EXPECT_TRUE(project->problem());
            EXPECT_EQ(project->name(), "Packed");
            // The project has unsaved edits since the constructor renamed it, and opening another
            // would ask the guard about them.
            EXPECT_TRUE(project->dirty()); // the guard was not even asked
        }
        // With unsaved edits the first open of a good bundle is refused and the second goes
        // through. Had one of the bad names already asked the guard, this call would have
        // succeeded.
        EXPECT_FALSE(project->openBundle("Packed.virz")); // the guard's first refusal
        EXPECT_TRUE(project->openBundle("Packed.virz"));
    }
    // The link that was refused above opens for the user.
    EXPECT_TRUE(project->openBundle("away.virz"));
}

TEST_F(PathOperationsTest, ControlApiKitsTakeNoSoundFromOutside) {
    // A kit inside the exports folder, reached through a link from outside,
    // whose sound lies beside the link.
    writeSound(outside.filePath("snare.wav"), 0.05);
    // The kit names its sound without a folder. There is no snare.wav beside the real kit in the
    // exports folder, only beside the link outside, so where the sound is looked for decides the
    // outcome.
    ASSERT_TRUE(services::write_kit(in("exports", "beside.virkit").toStdString(), "Beside",
                                    {services::KitPad{38, "", "snare.wav"}}, nullptr));
    link(in("exports", "beside.virkit"), outside.filePath("in.virkit"));
    {
        Scope api(*project, PathCaller::ControlApi);
        EXPECT_EQ(project->loadKitFromFile(target, outside.filePath("in.virkit")), -1);
        // Sounds of a loaded kit are copied into the samples folder, so a copy found here would
        // mean that the outside file had been taken in.
        EXPECT_FALSE(QFileInfo::exists(in("samples", "snare.wav")));
    }
    // For the user the same link loads its one pad, and the sound is copied in.
    EXPECT_EQ(project->loadKitFromFile(target, outside.filePath("in.virkit")), 1);
    EXPECT_TRUE(QFileInfo::exists(in("samples", "snare.wav")));
}

// One row of the write table. Unlike the read rows it needs no separate writer, since the save
// under test also makes the files that the cases start from.
struct WriteOperation {
    const char* name;
    QString extension;
    std::function<bool(PathOperationsTest&, const QString&)> save;
};

// Neighbouring rows must have different formats, because the test takes the next row as the
// foreign one.
const std::vector<WriteOperation>& writeOperations() {
    static const std::vector<WriteOperation> operations = {
        {"kit", ".virkit",
         [](PathOperationsTest& t, const QString& path) {
             return t.project->saveKitToFile(t.drums, path);
         }},
        {"rack", ".virrack",
         [](PathOperationsTest& t, const QString& path) {
             return t.project->saveRackToFile(t.track, path);
         }},
        {"clip", ".virclip",
         [](PathOperationsTest& t, const QString& path) {
             return t.project->saveClipToFile(t.track, t.clip, path);
         }},
    };
    return operations;
}

TEST_F(PathOperationsTest, WritesReplaceOnlyTheirOwnFormatAndStayInsideForTheControlApi) {
    const auto& operations = writeOperations();
    for (std::size_t i = 0; i < operations.size(); ++i) {
        const WriteOperation& op = operations[i];
        SCOPED_TRACE(op.name);
        const QString own = outside.filePath("own" + op.extension);
        // Made as the user, who may write outside. It is then the existing file that later saves
        // try to replace.
        ASSERT_TRUE(op.save(*this, own));
        // A file of another of these formats, under this one's extension.
        const WriteOperation& other = operations[(i + 1) % operations.size()];
        const QString foreign = outside.filePath("foreign" + op.extension);
        const QString made = outside.filePath(QString("made%1").arg(i) + other.extension);
        // The other format has to be saved under its own extension first, because a save under a
        // wrong one is refused. For kits made0.virrack is written and then renamed to
        // foreign.virkit.
        ASSERT_TRUE(other.save(*this, made));
        ASSERT_TRUE(QFile::rename(made, foreign));
        const QString notes = outside.filePath("notes" + op.extension);
        writeBytes(notes, "my notes");
        link(own, in("exports", "planted" + op.extension));
        // The target's parent folders do not exist either. A save that followed the link and
        // created them would leave "made" in the outside folder, which is checked below.
        link(outside.filePath("made/by/the/link/gone" + op.extension),
             in("exports", "dangling" + op.extension));
        // The bytes are taken before the cases run and compared after each refusal.
        const std::map<QString, QByteArray> untouched = {
            {own, readBytes(own)}, {foreign, readBytes(foreign)}, {notes, readBytes(notes)}};

        struct Case {
            QString path;
            PathCaller caller;
            bool allowed;
        };
        // The user's save over the own file stands last, because it may change the bytes that the
        // refused cases are compared with. The same path is refused to the Control API just
        // before, so there the caller makes the difference.
        const std::vector<Case> cases = {
            {foreign, PathCaller::User, false},
            {notes, PathCaller::User, false},
            {outside.filePath("new.json"), PathCaller::User, false},
            {outside.filePath("new" + op.extension), PathCaller::ControlApi, false},
            {in("exports", "escape/new" + op.extension), PathCaller::ControlApi, false},
            {in("exports", "planted" + op.extension), PathCaller::ControlApi, false},
            {in("exports", "dangling" + op.extension), PathCaller::ControlApi, false},
            {own, PathCaller::ControlApi, false},
            {in("exports", "new.json"), PathCaller::ControlApi, false},
            {in("exports", "new" + op.extension), PathCaller::ControlApi, true},
            {own, PathCaller::User, true},
        };
        for (const Case& c : cases) {
            // The scope lasts for one round of the loop, so each case starts again from the
            // default caller.
            Scope caller(*project, c.caller);
            EXPECT_EQ(op.save(*this, c.path), c.allowed) << c.path.toStdString();
            // The flag must follow each save, so a success after a refusal has to clear it.
            EXPECT_EQ(project->problem(), !c.allowed) << c.path.toStdString();
            if (c.allowed) continue;
            for (const auto& [path, bytes] : untouched)
                EXPECT_EQ(readBytes(path), bytes) << path.toStdString();
            // This one file covers both the direct path and the one through "escape", which lead
            // to the same place.
            EXPECT_FALSE(QFileInfo::exists(outside.filePath("new" + op.extension)));
            EXPECT_FALSE(QFileInfo::exists(outside.filePath("new.json")));
            EXPECT_FALSE(QFileInfo::exists(in("exports", "new.json")));
            EXPECT_FALSE(QFileInfo::exists(outside.filePath("made")));
        }
        // A refused save must not replace the link with a plain file either, which the byte
        // comparison of its target would not show.
        EXPECT_TRUE(QFileInfo(in("exports", "planted" + op.extension)).isSymLink());
    }
}

} // namespace
} // namespace vireon::app
