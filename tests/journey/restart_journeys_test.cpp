// Journeys across runs: each run is a child copy of this program holding the
// window on one data folder, ended by a kill or by the user's own Quit.
#include "tests/journey/journey_window.h"
#include "tests/support/child_process.h"

#include "app/project_controller.h"
#include "app/shortcut_manager.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace vireon::journey {
namespace {

using test_support::ChildBodyRegistration;
using test_support::run_child_body;

// Exit codes of the children: 0 when the journey held.
enum Outcome : int { kHeld = 0, kNoWindow = 10, kWrong = 11, kNoQuit = 12 };

int fail(const char* what) {
    std::fprintf(stderr, "journey step failed: %s\n", what);
    return kWrong;
}

QString folderOf(const std::vector<std::string>& args) {
    return args.empty() ? QString() : QString::fromStdString(args.front());
}

int trackRows(JourneyWindow& w) {
    QQuickItem* list = w.find(QStringLiteral("list"));
    return list != nullptr ? list->property("count").toInt() : -1;
}

// Run 1 of the kill journey: a new song of three tracks made with Ctrl+T,
// auto-saved as the timer would, then the process is killed.
int editThenDie(const std::vector<std::string>& args) {
    JourneyWindow w(folderOf(args));
    if (!w.loaded()) return kNoWindow;
    w.key(Qt::Key_Escape); // the start card
    for (int i = 0; i < 3; ++i) w.key(Qt::Key_T, Qt::ControlModifier);
    if (w.program().project().tracks().size() != 3) return fail("Ctrl+T added no tracks");
    w.program().project().autoSave();
    ::raise(SIGKILL);
    return kWrong;
}

// Run 2: the prompt offers the auto-saved copy; Recover brings the song back.
int recoverAfterKill(const std::vector<std::string>& args) {
    JourneyWindow w(folderOf(args));
    if (!w.loaded()) return kNoWindow;
    QQuickItem* dialog = w.find(QStringLiteral("recoveryDialog"));
    if (dialog == nullptr) return fail("no recovery prompt");
    w.click(w.findWith("objectName", QStringLiteral("recover"), dialog));
    if (w.find(QStringLiteral("recoveryDialog")) != nullptr) return fail("the prompt stayed");
    if (w.program().project().tracks().size() != 3) return fail("the song was not recovered");
    // The start card may cover the song; dismissed, the three tracks show.
    if (w.find(QStringLiteral("startScreen")) != nullptr) w.key(Qt::Key_Escape);
    if (w.find(QStringLiteral("startScreen")) != nullptr) return fail("the start card stayed");
    if (trackRows(w) != 3) return fail("the timeline does not show the recovered tracks");
    return kHeld;
}

// Runs `steps` inside the event loop, as the program does; the loop ends when
// the window quits. Too long a wait means Quit did not end the run.
int inEventLoop(const std::function<int()>& steps) {
    int result = kNoQuit;
    QTimer::singleShot(0, [&] {
        result = steps();
        if (result != kHeld) QCoreApplication::exit(result);
    });
    QTimer::singleShot(120000, [] { QCoreApplication::exit(kNoQuit); });
    const int code = QGuiApplication::exec();
    return result != kHeld ? result : code;
}

// F5, bound to the command palette, opens it and Escape closes it again: a
// key held twice would be ambiguous and do nothing.
bool paletteByF5(JourneyWindow& w) {
    w.key(Qt::Key_F5);
    const bool opened = w.find(QStringLiteral("commandPalette")) != nullptr;
    w.key(Qt::Key_Escape);
    return opened && w.find(QStringLiteral("commandPalette")) == nullptr;
}

// Run 1 of the save journey: two tracks, a key added to the keymap, Ctrl+S,
// Ctrl+Q.
int saveThenQuit(const std::vector<std::string>& args) {
    JourneyWindow w(folderOf(args));
    if (!w.loaded()) return kNoWindow;
    return inEventLoop([&w] {
        w.key(Qt::Key_Escape);
        w.key(Qt::Key_T, Qt::ControlModifier);
        w.key(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
        if (w.program().project().tracks().size() != 2) return fail("Ctrl+T added no tracks");
        // Keys added as the shortcuts page adds them; a later change keeps
        // the earlier key once.
        w.program().shortcuts().bind(QStringLiteral("app.command_palette"), QStringLiteral("F5"),
                                     true);
        w.settle();
        if (!paletteByF5(w)) return fail("an added key did not run once");
        w.program().shortcuts().bind(QStringLiteral("view.toggle_browser"), QStringLiteral("F6"),
                                     true);
        w.settle();
        if (!paletteByF5(w)) return fail("a later change doubled an added key");
        w.key(Qt::Key_S, Qt::ControlModifier);
        if (w.program().project().dirty()) return fail("Ctrl+S did not save");
        QTest::keyClick(w.window(), Qt::Key_Q, Qt::ControlModifier);
        return int(kHeld);
    });
}

// Run 2: File > Open project > the saved song.
int openSaved(const std::vector<std::string>& args) {
    JourneyWindow w(folderOf(args));
    if (!w.loaded()) return kNoWindow;
    const QString name = w.program().project().name();
    w.key(Qt::Key_Escape);
    QQuickItem* file = w.findWith("text", QStringLiteral("File"));
    if (file == nullptr) return fail("no File menu");
    w.click(file);
    QQuickItem* open = w.findWith("text", QStringLiteral("Open project"));
    if (open == nullptr) return fail("no Open project item");
    w.click(open);
    QObject* openMenu = w.findObject(QStringLiteral("openMenu"));
    if (openMenu == nullptr) return fail("no Open project menu");
    w.until([&] { return openMenu->property("opened").toBool(); }, 10000);
    QQuickItem* items = openMenu->property("contentItem").value<QQuickItem*>();
    if (items == nullptr) return fail("the Open project menu has no items");
    QQuickItem* song = nullptr;
    w.until([&] { return (song = w.findWith("text", name, items)) != nullptr; }, 10000);
    if (song == nullptr) return fail("the saved song is not listed");
    w.click(song);
    if (w.program().project().tracks().size() != 2) {
        std::fprintf(stderr, "clicked %s at %g,%g; project %s with %d tracks\n",
                     song->property("text").toString().toUtf8().constData(), w.centreOf(song).x(),
                     w.centreOf(song).y(), w.program().project().name().toUtf8().constData(),
                     int(w.program().project().tracks().size()));
        return fail("the song did not come back");
    }
    if (trackRows(w) != 2) return fail("the timeline does not show the song");
    // The key written into keymap.json by the last run.
    if (!paletteByF5(w)) return fail("a key from keymap.json did not run once");
    return kHeld;
}

// --demo-sidechain alone builds the example song and opens the FX view on
// the keyed Lead track, as --help says.
int sidechainDemo(const std::vector<std::string>& args) {
    JourneyWindow w(folderOf(args), {QStringLiteral("--demo-sidechain")});
    if (!w.loaded()) return kNoWindow;
    QString lead;
    for (const QVariant& each : w.program().project().tracks())
        if (each.toMap().value("name").toString() == "Lead")
            lead = each.toMap().value("id").toString();
    if (lead.isEmpty()) return fail("no example song");
    QQuickItem* timeline = w.find(QStringLiteral("timeline"));
    if (timeline == nullptr || timeline->property("selectedTrack").toString() != lead)
        return fail("the Lead track is not selected");
    QQuickItem* card = w.find(QStringLiteral("playCard"));
    if (card == nullptr || card->property("view").toString() != "fx") return fail("no FX view");
    return kHeld;
}

const ChildBodyRegistration kSidechainDemo("sidechain-demo", &sidechainDemo);
const ChildBodyRegistration kEditThenDie("edit-then-die", &editThenDie);
const ChildBodyRegistration kRecover("recover-after-kill", &recoverAfterKill);
const ChildBodyRegistration kSaveThenQuit("save-then-quit", &saveThenQuit);
const ChildBodyRegistration kOpenSaved("open-saved", &openSaved);

class RestartJourney : public ::testing::Test {
protected:
    QTemporaryDir folder;
    std::vector<std::string> args() const { return {folder.filePath("data").toStdString()}; }
};

// ---- 8: edit, kill, restart, Recover ----

TEST_F(RestartJourney, KilledRunIsRecovered) {
    ASSERT_TRUE(folder.isValid());
    const auto killed = run_child_body("edit-then-die", args(), {});
    ASSERT_FALSE(killed.exited) << "exit code " << killed.code;
    EXPECT_EQ(killed.signal, SIGKILL);
    const auto next = run_child_body("recover-after-kill", args(), {});
    EXPECT_TRUE(next.exited);
    EXPECT_EQ(next.code, kHeld);
}

// ---- 9: Ctrl+S, Ctrl+Q, start again, open; a key added in the first run
// and read from keymap.json in the next runs once ----

TEST_F(RestartJourney, SavedSongOpensInTheNextRun) {
    ASSERT_TRUE(folder.isValid());
    const auto first = run_child_body("save-then-quit", args(), {});
    ASSERT_TRUE(first.exited);
    ASSERT_EQ(first.code, kHeld);
    const auto second = run_child_body("open-saved", args(), {});
    EXPECT_TRUE(second.exited);
    EXPECT_EQ(second.code, kHeld);
}

// ---- A demo switch on its own ----

TEST_F(RestartJourney, SidechainDemoAloneShowsItsFxView) {
    ASSERT_TRUE(folder.isValid());
    const auto run = run_child_body("sidechain-demo", args(), {});
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.code, kHeld);
}

} // namespace
} // namespace vireon::journey
