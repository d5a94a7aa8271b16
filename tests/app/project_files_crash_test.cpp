// Saves and imports killed part-way, in child processes.
#include "app/project_controller.h"

#include "app/data_folder.h"

#include "tests/app/project_documents.h"
#include "tests/support/child_process.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/write_fault.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace vireon::app {
namespace {

using vireon::test_support::ChildBodyRegistration;
using vireon::test_support::ChildResult;
using vireon::test_support::run_child_body;
using vireon::testing::ProjectFixture;

constexpr qint64 kMebibyte = 1 << 20;

// The project controller of the program run on another data folder.
struct ChildWorld : ProjectFixture {
    explicit ChildWorld(const QString& root) { restartProject(root); }
    ProjectController& files() { return *project; }
};

// Child: saves the second document over the first one's file.
int saveSecondDocument(const std::vector<std::string>& args) {
    ChildWorld world(QString::fromStdString(args.at(0)));
    world.files().resetDocument(test_documents::song("Crash", {"big.wav"}),
                                QDir(world.files().projectsDirectory()).filePath("Crash.virproj"));
    return world.files().save() ? 0 : 1;
}
const ChildBodyRegistration saveBody("save-second-document", &saveSecondDocument);

// Child: opens a project file, which writes its carried sounds.
int openProjectFile(const std::vector<std::string>& args) {
    ChildWorld world(QString::fromStdString(args.at(0)));
    return world.files().openProject(QString::fromStdString(args.at(1))) ? 0 : 1;
}
const ChildBodyRegistration openBody("open-project-file", &openProjectFile);

// Eight bars of a note on every beat on the Modular Lead.
model::Project beatsSong() {
    model::Project doc;
    doc.name = "Killed export";
    model::Track track;
    track.id = model::generate_uuid();
    track.name = "Keys";
    track.instrumentPatch = "Modular Lead";
    model::Clip clip;
    clip.id = model::generate_uuid();
    clip.lengthBeats = 32;
    for (int beat = 0; beat < 32; ++beat) {
        model::Note note;
        note.id = model::generate_uuid();
        note.pitch = 60 + beat % 5;
        note.startBeats = beat;
        note.lengthBeats = 0.5;
        clip.notes.push_back(note);
    }
    track.clips.push_back(clip);
    doc.tracks.push_back(track);
    return doc;
}

// Child: exports a song as WAV and is killed once 64 KiB of it are written.
int killedExport(const std::vector<std::string>& args) {
    ChildWorld world(QString::fromStdString(args.at(0)));
    world.files().resetDocument(beatsSong(), QString());
    vireon::testing::kill_after_bytes(64 * 1024);
    world.files().exportIds(QStringLiteral("wav-pcm16-48k"));
    for (int polls = 0; polls < 60000; ++polls) {
        world.files().pollRenderResults();
        QThread::msleep(1);
    }
    return 1; // never killed
}
const ChildBodyRegistration exportBody("killed-export", &killedExport);

// An export killed part-way leaves its temporary in the exports folder; the
// sweep of the next start removes it and says how much room it freed.
TEST(KilledExportTest, ItsTemporaryGoesAtTheNextStart) {
    ProjectFixture world;
    const ChildResult killed =
        run_child_body("killed-export", {world.data.path().toStdString()}, {});
    ASSERT_EQ(killed.signal, SIGKILL) << "exit code " << killed.code;
    const QString exports = world.data.folder("exports");
    const QStringList left = QDir(exports).entryList({"*.wav.tmp-*"}, QDir::Files);
    ASSERT_EQ(left.size(), 1) << left.join(", ").toStdString();
    const qint64 size = QFileInfo(QDir(exports).filePath(left.front())).size();
    EXPECT_GE(size, 64 * 1024);

    const core::TemporarySweep swept = app::sweep_left_temporaries(
        {exports, world.data.folder("projects")}, std::time(nullptr) + 1, world.logger);
    EXPECT_EQ(swept.files, 1u);
    EXPECT_EQ(swept.bytes, static_cast<std::uint64_t>(size));
    EXPECT_TRUE(QDir(exports).entryList({"*.tmp-*"}, QDir::Files).isEmpty());
    const auto lines = world.messages(core::LogLevel::Info, "app");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("removed 1 temporary file(s) that earlier runs left, 0.", 0), 0u)
        << lines[0];
}

class ProjectFilesCrashTest : public ::testing::TestWithParam<int>, protected ProjectFixture {
protected:
    QString projectPath(const QString& name) const {
        return QDir(data.folder("projects")).filePath(name);
    }
    QString samplePath(const QString& name) const {
        return QDir(data.folder("samples")).filePath(name);
    }
    ChildResult runChild(const char* body, std::vector<std::string> args, std::uint64_t killAt) {
        args.insert(args.begin(), data.path().toStdString());
        return run_child_body(body, args, {"VIREON_TEST_FAULT=kill:" + std::to_string(killAt)});
    }
};

// Five of the forty kill points per instance, so that each test stays short.
TEST_P(ProjectFilesCrashTest, AKilledSaveLeavesTheOldOrTheNewFile) {
    ASSERT_TRUE(test_documents::writeAll(samplePath("big.wav"),
                                         test_documents::patterned(7 * kMebibyte, 5)));
    const QString file = projectPath("Crash.virproj");
    project->resetDocument(test_documents::song("Crash", {}), file);
    ASSERT_TRUE(project->save());
    const QByteArray p1 = test_documents::readAll(file);
    project->resetDocument(test_documents::song("Crash", {"big.wav"}), file);
    ASSERT_TRUE(project->save());
    const QByteArray p2 = test_documents::readAll(file);
    ASSERT_GT(p2.size(), 9 * kMebibyte); // the sound is carried
    // The save writes the backup copy of P1, then P2.
    const std::uint64_t total = static_cast<std::uint64_t>(p1.size() + p2.size());

    for (int i = GetParam(); i < 40; i += 8) {
        // The last point is past the end: that save finishes.
        const std::uint64_t killAt = total * static_cast<std::uint64_t>(i) / 39;
        QDir projects(data.folder("projects"));
        for (const QString& name : projects.entryList(QDir::Files | QDir::Hidden))
            if (name != "Crash.virproj") projects.remove(name);
        ASSERT_TRUE(test_documents::writeAll(file, p1));

        const ChildResult result = runChild("save-second-document", {}, killAt);
        if (killAt < total) {
            EXPECT_EQ(result.signal, SIGKILL) << "kill at " << killAt;
        } else {
            EXPECT_TRUE(result.exited && result.code == 0);
        }
        const QByteArray after = test_documents::readAll(file);
        EXPECT_TRUE(after == p1 || after == p2) << "kill at " << killAt << ": " << after.size();
        if (QFileInfo::exists(file + ".bak1")) {
            EXPECT_EQ(test_documents::readAll(file + ".bak1"), p1) << "kill at " << killAt;
        }
        project->refreshProjects();
        EXPECT_EQ(project->projectFiles(), QStringList{"Crash.virproj"}) << "kill at " << killAt;
    }
}

INSTANTIATE_TEST_SUITE_P(Eighths, ProjectFilesCrashTest, ::testing::Range(0, 8));

class ProjectImportCrashTest : public ::testing::Test, protected ProjectFixture {};

// A kill while carried sounds are written leaves none cut short under its name.
TEST_F(ProjectImportCrashTest, AKilledImportLeavesNoTruncatedSound) {
    const QString kickPath = QDir(data.folder("samples")).filePath("kick.wav");
    const QByteArray kick = test_documents::patterned(kMebibyte, 8);
    ASSERT_TRUE(test_documents::writeAll(kickPath, kick));
    project->resetDocument(test_documents::song("Unpack", {"kick.wav"}), QString());
    ASSERT_TRUE(project->save());
    ASSERT_TRUE(QFile::remove(kickPath));
    for (const std::uint64_t killAt : {0, 1, 4096, 700000}) {
        const ChildResult result =
            run_child_body("open-project-file", {data.path().toStdString(), "Unpack.virproj"},
                           {"VIREON_TEST_FAULT=kill:" + std::to_string(killAt)});
        EXPECT_EQ(result.signal, SIGKILL) << "kill at " << killAt;
        EXPECT_FALSE(QFileInfo::exists(kickPath)) << "kill at " << killAt;
    }
    // Unharmed, the open writes it whole.
    const ChildResult result =
        run_child_body("open-project-file", {data.path().toStdString(), "Unpack.virproj"}, {});
    EXPECT_TRUE(result.exited && result.code == 0);
    EXPECT_EQ(test_documents::readAll(kickPath), kick);
}

} // namespace
} // namespace vireon::app
