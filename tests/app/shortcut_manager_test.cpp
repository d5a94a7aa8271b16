/*
 * Runs ShortcutManager on the built-in actions with a keymap file in a temporary folder, and
 * checks its lists, its edits, its file and its warnings. The manager reads the file when it is
 * built, so a test that needs a certain file or path prepares it before calling make(). Edits to
 * the keys raise the revision and try to save, while changing the active context emits the same
 * signal without raising the number. The log sink gathers what a test's managers report, and
 * several tests compare that list exactly.
 */
#include "app/shortcut_manager.h"
#include "core/file_read.h"

#include "tests/app/qt_printers.h"
#include "tests/core/log_capture.h"
#include "tests/core/temp_folder.h"

#include <QKeySequence>
#include <QSignalSpy>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace vireon::app {
namespace {

using core::testing::CaptureSink;
using core::testing::read_file;
using core::testing::TempFolder;
using core::testing::write_file;

// The key can be chosen because rows from actions() carry the action under "id" and rows from
// bindings() under "actionId".
QStringList ids_of(const QVariantList& rows, const char* key = "id") {
    QStringList ids;
    for (const QVariant& row : rows) ids.append(row.toMap().value(key).toString());
    return ids;
}

class ShortcutManagerTest : public ::testing::Test {
protected:
    // The sink is attached before a test calls make(), so warnings given while the keymap is
    // loaded are captured too.
    ShortcutManagerTest() { logger.addSink(sink); }

    // Uses the path as it stands at the time of the call. A test can point it elsewhere first, or
    // build a second manager on the same file to act as a restart.
    std::unique_ptr<ShortcutManager> make() {
        return std::make_unique<ShortcutManager>(actions, QString::fromStdString(file.string()),
                                                 &logger);
    }
    // Returns the messages so far, oldest first, and also checks that each record is a warning in
    // the "shortcuts" category. An error or a record from elsewhere therefore fails any test that
    // calls this. The list is never cleared, so counts run from the start of the test.
    QStringList warnings() const {
        QStringList texts;
        for (const auto& record : sink->records) {
            EXPECT_EQ(record.level, core::LogLevel::Warn);
            EXPECT_EQ(record.category, "shortcuts");
            texts.append(QString::fromStdString(record.message));
        }
        return texts;
    }

    // The order matters: one test takes the first 26 actions by position and expects rows and
    // bindings in this same order.
    std::vector<Action> actions = builtin_actions();
    TempFolder folder;
    std::filesystem::path file = folder / "keymap.json";
    core::Logger logger;
    std::shared_ptr<CaptureSink> sink = std::make_shared<CaptureSink>();
};

TEST_F(ShortcutManagerTest, DefaultsListEveryKeyAndContextCounts) {
    auto shortcuts = make();
    // One row for each key, not for each action: there are 42 actions, and some, such as
    // edit.redo, have two keys.
    EXPECT_EQ(shortcuts->bindings().size(), 44);
    EXPECT_EQ(shortcuts->implementedCount(), 0);
    EXPECT_EQ(shortcuts->revision(), 0);
    EXPECT_EQ(shortcuts->activeContext(), "global");
    EXPECT_EQ(shortcuts->filePath(), QString::fromStdString(file.string()));
    EXPECT_TRUE(shortcuts->conflicts().isEmpty());
    EXPECT_TRUE(warnings().isEmpty());
    EXPECT_FALSE(std::filesystem::exists(file));

    const QVariantList contexts = shortcuts->contexts();
    ASSERT_EQ(contexts.size(), 9);
    // These add up to the 42 built-in actions: 28 + 4 + 3 + 4 + 3. Contexts without actions are
    // still listed with a count of 0, so a new built-in action changes a number here as well as
    // the totals in other tests.
    const int counts[] = {28, 4, 3, 4, 3, 0, 0, 0, 0};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(contexts[i].toMap().value("count").toInt(), counts[i]);
    EXPECT_EQ(contexts[6].toMap().value("id").toString(), "device_graph_builder");
    EXPECT_EQ(contexts[6].toMap().value("label").toString(), "Node view");
}

TEST_F(ShortcutManagerTest, ImplementedAndViewOwnedSetsFilterTheBindings) {
    auto shortcuts = make();
    QStringList implemented;
    for (int i = 0; i < 26; ++i) implemented.append(QString::fromStdString(actions[i].id));
    QSignalSpy revision(shortcuts.get(), &ShortcutManager::revisionChanged);
    // The unknown id is dropped with a warning, so the count of implemented actions is 26 and not
    // 27.
    shortcuts->setImplemented(implemented + QStringList{"no.such"});
    shortcuts->setViewOwned(implemented.mid(0, 6));
    EXPECT_EQ(revision.count(), 2);
    // Each of the two setters raises the revision once, but neither writes the file, as they say
    // what the program handles and not what the user chose.
    EXPECT_EQ(shortcuts->revision(), 2);
    EXPECT_EQ(shortcuts->implementedCount(), 26);
    EXPECT_EQ(warnings(),
              QStringList{"setImplemented: \"no.such\" is not a registered action; ignored"});
    EXPECT_FALSE(std::filesystem::exists(file));

    QStringList bound = ids_of(shortcuts->bindings(), "actionId");
    // An action with two keys has two rows, so repeats are removed before comparing ids. What
    // remains is the 26 implemented actions less the 6 owned by views.
    bound.removeDuplicates();
    EXPECT_EQ(bound, implemented.mid(6));

    // The two sets do not shorten this list. All 42 actions stay, and each row says whether the
    // action is implemented and whether it can be rebound.
    const QVariantList rows = shortcuts->actions("", "");
    ASSERT_EQ(rows.size(), 42);
    for (int i = 0; i < 42; ++i) {
        const QVariantMap row = rows[i].toMap();
        EXPECT_EQ(row.value("implemented").toBool(), i < 26) << i;
        EXPECT_EQ(row.value("rebindable").toBool(), i >= 6) << i;
    }

    shortcuts->setImplemented({});
    EXPECT_EQ(shortcuts->implementedCount(), 0);
    // An empty implemented set does not filter, so bindings of all actions return, while the 6
    // view-owned ones stay out. Those have one key each, which gives 44 - 6 = 38.
    EXPECT_EQ(shortcuts->bindings().size(), 44 - 6);
}

TEST_F(ShortcutManagerTest, EnabledRowsFollowTheActiveContext) {
    auto shortcuts = make();
    QSignalSpy active(shortcuts.get(), &ShortcutManager::activeContextChanged);
    QSignalSpy revision(shortcuts.get(), &ShortcutManager::revisionChanged);
    // The manager starts in "global", so this is no change and emits nothing.
    shortcuts->setActiveContext("global");
    EXPECT_EQ(active.count(), 0);
    EXPECT_EQ(revision.count(), 0);

    const auto enabled_of = [&](const char* id) {
        for (const QVariant& row : shortcuts->bindings())
            if (row.toMap().value("actionId").toString() == id)
                return row.toMap().value("enabled").toBool();
        ADD_FAILURE() << id;
        return false;
    };
    struct Case {
        const char* context;
        bool rename, quantise, save;
    };
    // Actions of the named context and the global ones are enabled. Names are matched with their
    // letter case: "Timeline" is accepted as the active context but belongs to no action, so only
    // global keys such as save stay on.
    const Case cases[] = {{"timeline", true, false, true},
                          {"piano_roll", false, true, true},
                          {"mixer", false, false, true},
                          {"Timeline", false, false, true}};
    int changes = 0;
    for (const Case& c : cases) {
        shortcuts->setActiveContext(c.context);
        ++changes;
        EXPECT_EQ(shortcuts->activeContext(), c.context);
        EXPECT_EQ(enabled_of("tracks.rename"), c.rename) << c.context;
        EXPECT_EQ(enabled_of("piano_roll.quantise"), c.quantise) << c.context;
        EXPECT_EQ(enabled_of("project.save"), c.save) << c.context;
    }
    EXPECT_EQ(active.count(), changes);
    EXPECT_EQ(revision.count(), changes);
    // The signal went out for each switch, yet the number stays at 0, so an unchanged revision
    // does not mean that the enabled flags are unchanged.
    EXPECT_EQ(shortcuts->revision(), 0);
}

TEST_F(ShortcutManagerTest, ActionsFilterAndContext) {
    auto shortcuts = make();
    // The filter is trimmed and ignores letter case, and the matches keep the order of the
    // actions.
    EXPECT_EQ(ids_of(shortcuts->actions("", "  Stop ")),
              (QStringList{"transport.play_stop", "clip_launcher.stop_all"}));
    const QVariantList mixer = shortcuts->actions("mixer", "");
    EXPECT_EQ(mixer.size(), 28);
    // A context's list includes the global actions: 28 global and 4 of its own make 32 here, while
    // the mixer has none of its own and shows just the 28.
    EXPECT_EQ(shortcuts->actions("timeline", "").size(), 32);
    EXPECT_EQ(shortcuts->actions("", "clipboard").size(), 3); // help sentences

    // The filter also looks at ids, which is how one action is picked out here.
    const QVariantMap redo = shortcuts->actions("", "edit.redo").front().toMap();
    EXPECT_EQ(redo.value("shortcutText").toString(), "Ctrl+Y, Ctrl+Shift+Z");
    EXPECT_EQ(redo.value("shortcuts").toList(), (QVariantList{"Ctrl+Y", "Ctrl+Shift+Z"}));
    EXPECT_EQ(redo.value("contextLabel").toString(), "Anywhere");
    EXPECT_EQ(redo.value("label").toString(), "Redo");
    EXPECT_TRUE(redo.value("isDefault").toBool());

    shortcuts->clear("edit.redo");
    const QVariantMap cleared = shortcuts->actions("", "edit.redo").front().toMap();
    EXPECT_EQ(cleared.value("shortcutText").toString(), "(none)");
    // An action cleared of its keys is not at its default when the default has keys, so the page
    // can tell the two states apart.
    EXPECT_FALSE(cleared.value("isDefault").toBool());
}

TEST_F(ShortcutManagerTest, BindReportsClashesOrCommits) {
    auto shortcuts = make();
    QSignalSpy revision(shortcuts.get(), &ShortcutManager::revisionChanged);
    // With false as the last argument, a key that is already taken is only reported: no change, no
    // signal and no file. Passing true afterwards takes the key from its owner.
    const QVariantList clashes = shortcuts->bind("app.help", "Ctrl+S", false);
    ASSERT_EQ(clashes.size(), 1);
    const QVariantMap clash = clashes[0].toMap();
    EXPECT_EQ(clash.value("shortcut").toString(), "Ctrl+S");
    EXPECT_EQ(clash.value("context").toString(), "global");
    EXPECT_EQ(clash.value("contextLabel").toString(), "Anywhere");
    EXPECT_EQ(clash.value("existingActionId").toString(), "project.save");
    EXPECT_EQ(clash.value("incomingActionId").toString(), "app.help");
    EXPECT_EQ(revision.count(), 0);
    EXPECT_FALSE(std::filesystem::exists(file));

    EXPECT_TRUE(shortcuts->bind("app.help", "Ctrl+S", true).isEmpty());
    EXPECT_EQ(revision.count(), 1);
    EXPECT_EQ(shortcuts->revision(), 1);
    EXPECT_EQ(read_file(file), shortcuts->keymap().to_json_text());
    // A new key is added after the existing ones and replaces none of them.
    EXPECT_EQ(shortcuts->shortcutsFor("app.help"), (QVariantList{"F1", "Ctrl+S"}));
    EXPECT_EQ(shortcuts->actionIdFor("Ctrl+S", "mixer"), "app.help");
    // With an unknown context the key still finds its piano roll action, while in the timeline, a
    // known context where B has no action, the answer is empty.
    EXPECT_EQ(shortcuts->actionIdFor("B", "nonsense"), "piano_roll.draw_mode");
    EXPECT_EQ(shortcuts->actionIdFor("B", "timeline"), "");

    // An unknown action also gives an empty list, so an empty result alone does not prove that a
    // key was bound. The unchanged revision and the warning tell them apart.
    EXPECT_TRUE(shortcuts->bind("no.such", "F12", false).isEmpty());
    EXPECT_EQ(shortcuts->revision(), 1);
    EXPECT_EQ(warnings(), QStringList{"asked to bind an unknown action; ignored"});

    EXPECT_TRUE(shortcuts->bind("app.help", "", false).isEmpty());
    EXPECT_EQ(shortcuts->shortcutsFor("app.help"), (QVariantList{"F1", "Ctrl+S", ""}));
    EXPECT_TRUE(shortcuts->shortcutsFor("no.such").isEmpty());
}

TEST_F(ShortcutManagerTest, EveryEditCommitsEvenWithoutAChange) {
    auto shortcuts = make();
    QSignalSpy revision(shortcuts.get(), &ShortcutManager::revisionChanged);
    // None of these changes a key: the id is unknown, the action is already at its default, F5 is
    // not bound to undo, and there is nothing to reset. Each must still raise the revision by one
    // and save.
    const std::function<void()> edits[] = {
        [&] { shortcuts->clear("no.such"); },
        [&] { shortcuts->reset("edit.undo"); },
        [&] { shortcuts->unbind("edit.undo", "F5"); },
        [&] { shortcuts->resetAll(); },
    };
    int expected = 0;
    for (const auto& edit : edits) {
        // Removing the file first makes its presence afterwards proof that this very edit wrote
        // it.
        std::filesystem::remove(file);
        edit();
        ++expected;
        EXPECT_EQ(shortcuts->revision(), expected);
        EXPECT_EQ(revision.count(), expected);
        EXPECT_TRUE(std::filesystem::exists(file));
    }
}

TEST_F(ShortcutManagerTest, ChangesSurviveARestart) {
    {
        // The inner block ends this manager before the next one reads the file, as quitting the
        // program would.
        auto shortcuts = make();
        shortcuts->bind("edit.undo", "Alt+Z", false);
        shortcuts->unbind("edit.redo", "Ctrl+Y");
    }
    auto restarted = make();
    EXPECT_EQ(restarted->shortcutsFor("edit.undo"), (QVariantList{"Ctrl+Z", "Alt+Z"}));
    EXPECT_EQ(restarted->shortcutsFor("edit.redo"), QVariantList{"Ctrl+Shift+Z"});
    EXPECT_TRUE(warnings().isEmpty());
}

TEST_F(ShortcutManagerTest, DamagedFileIsSetAsideWithWarnings) {
    write_file(file, "{ broken");
    auto shortcuts = make();
    // Both messages are expected, in this order. The damaged text is kept unchanged under the new
    // name, and the manager carries on with all 44 default keys.
    EXPECT_EQ(warnings(),
              (QStringList{"the keymap was damaged and has been set aside; using the shipped "
                           "defaults",
                           "keymap file was unreadable or not a Vireon keymap file; kept as "
                           "keymap.json.bad and defaults were used"}));
    EXPECT_EQ(read_file(folder / "keymap.json.bad"), "{ broken");
    EXPECT_EQ(shortcuts->bindings().size(), 44);
}

TEST_F(ShortcutManagerTest, FailedSaveKeepsTheChangeAndWarns) {
    write_file(folder / "plain", "x");
    // Set before make(), since the manager is given its path when it is built. The path runs
    // through an ordinary file, so nothing can be saved there.
    file = folder / "plain" / "keymap.json";
    auto shortcuts = make();
    // The empty list says only that no key clashed. The failed save is reported in the log, and
    // the new key still works in memory.
    EXPECT_TRUE(shortcuts->bind("app.help", "F2", false).isEmpty());
    EXPECT_EQ(shortcuts->revision(), 1);
    EXPECT_EQ(shortcuts->shortcutsFor("app.help"), (QVariantList{"F1", "F2"}));
    const QStringList logged = warnings();
    ASSERT_EQ(logged.size(), 1);
    // Only the start is compared, because the rest depends on the cause. The word in brackets
    // names the edit that was being saved.
    EXPECT_TRUE(logged[0].startsWith("could not save the keymap (bind): cannot "))
        << logged[0].toStdString();
}

// A keymap over a megabyte cannot be read: the first rebinding wrote a short
// file over it and the user's bindings were gone. It is never written over:
// changes last until the program quits, and the page is told why.
TEST_F(ShortcutManagerTest, AKeymapThatCannotBeReadIsNeverWrittenOver) {
    // The filler alone is as long as the limit, so the text around it takes the file over. It is
    // otherwise well formed, which leaves size as the only reason to refuse it.
    const std::string big = R"({"format": "vireon-keymap", "bindings": {"app.help": [")" +
                            std::string(core::kMaxKeymapBytes, 'F') + R"("]}})";
    write_file(file, big);
    auto shortcuts = make();
    EXPECT_EQ(shortcuts->problem(),
              "Your keymap file could not be read (the file is too large), so it is kept as it "
              "is and the default keys are used. Changes made here last until Vireon quits.");
    EXPECT_TRUE(shortcuts->bind("app.help", "F2", false).isEmpty());
    shortcuts->resetAll();
    shortcuts->bind("app.help", "F3", false);
    // F2 is gone because resetAll came after it, and F3 was added to the default F1. Edits thus
    // work on the keys in memory although nothing is written.
    EXPECT_EQ(shortcuts->shortcutsFor("app.help"), (QVariantList{"F1", "F3"}));
    EXPECT_EQ(read_file(file), big);
    // Unlike a damaged file, one that is too large is not renamed either.
    EXPECT_FALSE(std::filesystem::exists(folder / "keymap.json.bad"));

    // A readable file: no problem, and changes are saved.
    write_file(file, R"({"format": "vireon-keymap", "bindings": {}})");
    auto readable = make();
    EXPECT_TRUE(readable->problem().isEmpty());
    readable->bind("app.help", "F2", false);
    // It is enough to find the new key in the file, as this part only shows that saving works
    // again for a readable keymap.
    EXPECT_NE(read_file(file).find("F2"), std::string::npos);
}

// A menu item gets its menu's words for an action; a menu without words for
// it gets the label, help and first default key, with a warning, and an
// unknown action nothing.
TEST_F(ShortcutManagerTest, ActionEntryGivesTheMenusWords) {
    auto shortcuts = make();
    EXPECT_EQ(shortcuts->actionEntry("edit.delete", "menu_bar"),
              (QVariantMap{{"text", "Delete clip"},
                           {"help", "Remove the selected clip."},
                           {"keys", "Del"}}));
    EXPECT_EQ(shortcuts->actionEntry("edit.copy", "timeline_clip").value("keys"), QString("Ctrl+C"));
    EXPECT_TRUE(warnings().isEmpty());
    EXPECT_EQ(shortcuts->actionEntry("edit.redo", "piano_roll_menu"),
              (QVariantMap{{"text", "Redo"},
                           {"help", "Re-applies the last undone change."},
                           {"keys", "Ctrl+Y"}}));
    EXPECT_TRUE(shortcuts->actionEntry("edit.nothing", "menu_bar").isEmpty());
    // One warning for the menu that has no words for edit.redo and one for the unknown action. The
    // two lookups before them added none.
    EXPECT_EQ(warnings().size(), 2);
}

TEST_F(ShortcutManagerTest, KeyTextNamesPressesAsShortcutsMatchThem) {
    auto shortcuts = make();
    const int ctrl = Qt::ControlModifier, alt = Qt::AltModifier, shift = Qt::ShiftModifier,
              meta = Qt::MetaModifier;
    // Modifiers are written in a fixed order, Meta, Ctrl, Alt, Shift: shift, alt and ctrl with F5
    // give "Ctrl+Alt+Shift+F5". The keypad flag is left out, so a 5 on the keypad reads the same
    // as any other 5.
    const struct {
        int key;
        int modifiers;
        const char* text;
    } cases[] = {
        {Qt::Key_S, ctrl, "Ctrl+S"},
        {Qt::Key_S, shift | ctrl, "Ctrl+Shift+S"},
        {Qt::Key_F5, shift | alt | ctrl, "Ctrl+Alt+Shift+F5"},
        {Qt::Key_F5, meta, "Meta+F5"},
        {Qt::Key_K, meta | ctrl, "Meta+Ctrl+K"},
        {Qt::Key_Space, 0, "Space"},
        {Qt::Key_F9, 0, "F9"},
        {Qt::Key_Equal, ctrl, "Ctrl+="},
        {Qt::Key_Minus, ctrl, "Ctrl+-"},
        {Qt::Key_Return, 0, "Return"},
        {Qt::Key_Enter, 0, "Enter"},
        {Qt::Key_Tab, ctrl, "Ctrl+Tab"},
        {Qt::Key_5, Qt::KeypadModifier, "5"},
        // Refused: a modifier alone, plain Tab, no key at all.
        {Qt::Key_Control, ctrl, ""},
        {Qt::Key_Shift, shift, ""},
        {Qt::Key_Meta, meta, ""},
        {Qt::Key_Tab, 0, ""},
        {Qt::Key_unknown, 0, ""},
        {0, ctrl, ""},
    };
    for (const auto& c : cases) {
        const QString text = shortcuts->keyText(c.key, c.modifiers);
        EXPECT_EQ(text, QString::fromLatin1(c.text)) << c.key << " " << c.modifiers;
        // The text is parsed back as a key sequence and must give the key that was pressed,
        // otherwise a recorded shortcut would not match that press later. Refused presses have no
        // text to parse.
        if (!text.isEmpty()) {
            EXPECT_EQ(QKeySequence::fromString(text, QKeySequence::PortableText)[0].key(),
                      static_cast<Qt::Key>(c.key));
        }
    }
}

} // namespace
} // namespace vireon::app
