// Runs killed after and during an auto-save, in child processes.
#include "app/project_controller.h"

#include "model/project_file.h"
#include "tests/app/project_documents.h"
#include "tests/support/child_process.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/manual_scheduler.h"
#include "tests/support/write_fault.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace vireon::app {
namespace {

using vireon::test_support::ChildBodyRegistration;
using vireon::test_support::ChildResult;
using namespace std::chrono_literals;
using vireon::test_support::run_child_body;
using vireon::testing::OnManualScheduler;
using vireon::testing::ProjectFixture;

// The program run on another data folder, its auto-save timer on a manual scheduler.
struct ChildRun : OnManualScheduler, ProjectFixture {
    explicit ChildRun(const std::string& root)
        : ProjectFixture(manual), root(QString::fromStdString(root)) {
        restartProject(this->root);
        project->setDiscardClock(manual.clock());
    }
    QString inRoot(const QString& name) const { return QDir(root).filePath(name); }
    QString root;
};

// Child: a session with a track, three notes and a rename is auto-saved, edited
// once more and killed.
int killedAfterAutoSave(const std::vector<std::string>& args) {
    ChildRun run(args.at(0));
    ProjectController& p = *run.project;
    p.beginSession();
    p.resetDocument(test_documents::song("Crash", {"loop.wav"}),
                    QDir(p.projectsDirectory()).filePath("Crash.virproj"));
    const QString track = p.addTrack();
    const QString clip = p.addEmptyClip(track, 0.0, 4.0);
    for (int i = 0; i < 3; ++i) p.addNote(track, clip, 60 + i, 100, i, 1.0);
    p.renameProject("Crash, edited");
    bool saved = false;
    QObject::connect(&p, &ProjectController::recoverySaved, [&] { saved = true; });
    run.manual.advance(3s);
    std::string error;
    if (!saved || !model::save_project_file(run.inRoot("expected.virproj").toStdString(),
                                            p.document(), &error, {}))
        return 2;
    p.addTrack();
    ::kill(::getpid(), SIGKILL);
    return 3;
}
const ChildBodyRegistration afterBody("killed-after-auto-save", &killedAfterAutoSave);

// Child: auto-saves, keeps that copy as "previous.virproj", edits and is killed
// after the given number of bytes of the next auto-save.
int killedDuringAutoSave(const std::vector<std::string>& args) {
    ChildRun run(args.at(0));
    ProjectController& p = *run.project;
    p.resetDocument(test_documents::song("Crash", {}), QString());
    p.addTrack();
    p.autoSave();
    if (!QFile::copy(p.recoveryPath(), run.inRoot("previous.virproj"))) return 2;
    p.renameProject("Crash, later");
    p.addTrack();
    vireon::testing::kill_after_bytes(std::stoull(args.at(1)));
    p.autoSave();
    return 3;
}
const ChildBodyRegistration duringBody("killed-during-auto-save", &killedDuringAutoSave);

// Child: a session whose work is auto-saved, then the process ends at once
// (no endSession), as a crash does.
int exitsAfterAutoSave(const std::vector<std::string>& args) {
    ChildRun run(args.at(0));
    ProjectController& p = *run.project;
    p.beginSession();
    p.resetDocument(test_documents::song("Lost", {}), QString());
    const QString track = p.addTrack();
    p.renameTrack(track, "Crashed work");
    run.manual.advance(3s);
    std::string error;
    if (!QFileInfo::exists(p.recoveryPath()) ||
        !model::save_project_file(run.inRoot("crashed.virproj").toStdString(), p.document(), &error,
                                  {}))
        return 2;
    ::_exit(0);
}
const ChildBodyRegistration exitBody("exits-after-auto-save", &exitsAfterAutoSave);

class ProjectRecoveryCrashTest : public ::testing::Test,
                                 protected OnManualScheduler,
                                 protected ProjectFixture {
protected:
    ProjectRecoveryCrashTest() : ProjectFixture(manual) {}
    // The next run of the program, its auto-save timed by the scheduler.
    void nextRun() {
        restartProject();
        project->setDiscardClock(manual.clock());
    }
    QString samplePath(const QString& name) const {
        return QDir(data.folder("samples")).filePath(name);
    }
    model::Project load(const QString& path) {
        model::Project loaded;
        std::string error;
        EXPECT_TRUE(model::load_project_file(path.toStdString(), loaded, &error, nullptr, nullptr))
            << error;
        return loaded;
    }
};

TEST_F(ProjectRecoveryCrashTest, AKilledRunsCopyIsRecoveredAfterTheNextRunEdited) {
    const QByteArray loop = test_documents::patterned(65536, 3);
    ASSERT_TRUE(test_documents::writeAll(samplePath("loop.wav"), loop));
    const ChildResult result =
        run_child_body("killed-after-auto-save", {data.path().toStdString()}, {});
    ASSERT_EQ(result.signal, SIGKILL) << result.code;
    ASSERT_TRUE(QFile::remove(samplePath("loop.wav")));

    // The next run: recovery is pending; the dialog is closed and five
    // seconds of edits are auto-saved.
    nextRun();
    EXPECT_TRUE(QFileInfo::exists(project->sessionMarkerPath()) && project->recoveryAvailable());
    project->beginSession();
    std::vector<std::int64_t> written;
    QObject::connect(project.get(), &ProjectController::recoverySaved,
                     [&] { written.push_back(manual.now()); });
    for (int second = 0; second <= 5; ++second) {
        project->addTrack();
        manual.advance(1s);
    }
    manual.advance(4s);
    ASSERT_EQ(written, std::vector<std::int64_t>{8000}); // 3 s after the last edit

    ASSERT_TRUE(project->restoreRecovery());
    EXPECT_EQ(project->document(), load(data.path() + "/expected.virproj"));
    EXPECT_TRUE(project->dirty());
    EXPECT_TRUE(project->filePath().isEmpty());
    EXPECT_EQ(test_documents::readAll(samplePath("loop.wav")), loop);
}

// The whole cycle: the crashed run's copy survives the next runs' own
// auto-saves and is offered until the user restores or discards it.
TEST_F(ProjectRecoveryCrashTest, CrashedWorkIsOfferedUntilTheUserDecides) {
    const ChildResult result =
        run_child_body("exits-after-auto-save", {data.path().toStdString()}, {});
    ASSERT_EQ(result.code, 0);
    const model::Project crashed = load(data.path() + "/crashed.virproj");

    // The next run edits and auto-saves several times without deciding, then
    // ends normally.
    nextRun();
    project->beginSession();
    ASSERT_TRUE(project->recoveryAvailable());
    for (int round = 1; round <= 3; ++round) {
        project->addTrack();
        manual.advance(3s);
        ASSERT_TRUE(QFileInfo::exists(project->recoveryPath())) << round;
        EXPECT_EQ(load(data.folder("projects") + "/.recovery/interrupted-session.virproj"), crashed)
            << round;
    }
    project->endSession();

    // The run after that still offers it; restoring gives the crashed work.
    nextRun();
    project->beginSession();
    ASSERT_TRUE(project->recoveryAvailable());
    ASSERT_TRUE(project->restoreRecovery());
    EXPECT_EQ(project->document(), crashed);

    // Decided: its later edits are auto-saved over it, and discarding ends
    // the offer.
    project->addTrack();
    manual.advance(3s);
    EXPECT_NE(load(project->recoveryPath()), crashed);
    project->discardRecovery();
    EXPECT_FALSE(project->recoveryAvailable());
}

TEST_F(ProjectRecoveryCrashTest, AKillDuringTheRecoveryWriteKeepsThePreviousCopy) {
    const QString previous = data.path() + "/previous.virproj";
    for (const std::uint64_t killAt : {0, 1, 700, 1500}) {
        QFile::remove(previous);
        const ChildResult result = run_child_body(
            "killed-during-auto-save", {data.path().toStdString(), std::to_string(killAt)}, {});
        ASSERT_EQ(result.signal, SIGKILL) << "kill at " << killAt << ", code " << result.code;
        EXPECT_EQ(test_documents::readAll(project->recoveryPath()),
                  test_documents::readAll(previous))
            << "kill at " << killAt;
    }
    restartProject();
    ASSERT_TRUE(project->restoreRecovery());
    EXPECT_EQ(project->document(), load(previous));
}

} // namespace
} // namespace vireon::app
