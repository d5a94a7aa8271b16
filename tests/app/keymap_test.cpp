/*
 * Tests a table of shortcut overrides laid over the built-in actions: how keys are bound and
 * removed, how clashes are found, and how the overrides travel through a JSON file. Each test gets
 * a fresh keymap without overrides, changes it by calls or by loading a text written to the
 * fixture's file, then reads it back through the lookups, the override table or the exact saved
 * text. Two kinds of bad file are kept apart: one that was read but is no keymap is moved aside,
 * while one that cannot be read stays where it is. After either, no overrides remain.
 */
#include "app/keymap.h"

#include "core/file_read.h"
#include "core/text_cap.h"
#include "tests/core/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace vireon::app {
namespace {

using core::testing::read_file;
using core::testing::TempFolder;
using core::testing::write_file;
using Keys = std::vector<std::string>;

// Compared as a whole against the only message of a set-aside load, so a change of wording in the
// keymap code has to be made here too.
const std::string kSetAsideMessage = "keymap file was unreadable or not a Vireon keymap file; kept "
                                     "as keymap.json.bad and defaults were used";

// Members are initialised in the order they are declared. The keymap is built from the actions and
// the file path from the folder, so each must stay below what it is built from.
class KeymapTest : public ::testing::Test {
protected:
    std::vector<Action> actions = builtin_actions();
    Keymap keymap{actions};
    TempFolder folder;
    std::filesystem::path file = folder / "keymap.json";
};

TEST_F(KeymapTest, DefaultsHaveNoConflicts) {
    EXPECT_TRUE(keymap.conflicts().empty());
    // The lists are compared in order, so this also fixes which of the two default keys comes
    // first.
    EXPECT_EQ(keymap.shortcuts_for("edit.redo"), (Keys{"Ctrl+Y", "Ctrl+Shift+Z"}));
    // An id outside the action table gives an empty list, not an error.
    EXPECT_EQ(keymap.shortcuts_for("no.such"), Keys{});
    EXPECT_TRUE(keymap.is_default("edit.redo"));
}

TEST_F(KeymapTest, ActionForFollowsContextOverlap) {
    struct Case {
        const char* shortcut;
        ActionContext context;
        const char* expected;
    };
    // The piano roll's B is found from the piano roll and from the global context, which overlaps
    // it, but not from the timeline. Global keys such as Ctrl+S are found from the mixer too. The
    // key text must match exactly, so the lower-case "ctrl+s" finds nothing, and nothing found is
    // an empty id.
    const Case cases[] = {
        {"Ctrl+S", ActionContext::mixer, "project.save"},
        {"B", ActionContext::timeline, ""},
        {"B", ActionContext::global, "piano_roll.draw_mode"},
        {"B", ActionContext::piano_roll, "piano_roll.draw_mode"},
        {"Space", ActionContext::dialogs, "transport.play_stop"},
        {"ctrl+s", ActionContext::global, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keymap.action_for(c.shortcut, c.context), c.expected) << c.shortcut;
}

TEST_F(KeymapTest, BindWithoutReplacingReportsTheClashAndChangesNothing) {
    // The list starts with a leftover entry, so the size of 1 below proves that bind() empties the
    // list before it reports, instead of adding to it.
    std::vector<ShortcutConflict> clashes{{"stale", ActionContext::mixer, "a", "b"}};
    EXPECT_FALSE(keymap.bind("app.help", "Ctrl+S", false, &clashes));
    ASSERT_EQ(clashes.size(), 1u);
    EXPECT_EQ(clashes[0].shortcut, "Ctrl+S");
    EXPECT_EQ(clashes[0].context, ActionContext::global);
    EXPECT_EQ(clashes[0].existingActionId, "project.save");
    EXPECT_EQ(clashes[0].incomingActionId, "app.help");
    // The table holds only overrides, so an empty one shows that neither action was touched by the
    // refused bind.
    EXPECT_TRUE(keymap.bindings().empty());
}

TEST_F(KeymapTest, BindWithReplacingTakesTheKeyFromTheOther) {
    std::vector<ShortcutConflict> clashes;
    EXPECT_TRUE(keymap.bind("app.help", "Ctrl+S", true, &clashes));
    // The clash is reported even though the bind went through, so a caller can still tell which
    // action lost its key.
    EXPECT_EQ(clashes.size(), 1u);
    EXPECT_EQ(keymap.shortcuts_for("project.save"), Keys{});
    // Losing its only key leaves project.save with an empty override. Without that entry the
    // default Ctrl+S would apply again and clash with app.help.
    EXPECT_FALSE(keymap.is_default("project.save"));
    // An override replaces the whole default list, so bind() carries the default F1 over before it
    // adds the new key at the end.
    EXPECT_EQ(keymap.shortcuts_for("app.help"), (Keys{"F1", "Ctrl+S"}));
    EXPECT_TRUE(keymap.conflicts().empty());
}

TEST_F(KeymapTest, ClashRulesTable) {
    struct Case {
        const char* action;
        const char* shortcut;
        bool bound;
        std::size_t clashes;
    };
    const Case cases[] = {
        {"piano_roll.quantise", "Ctrl+R", true, 0}, // timeline and piano roll do not overlap
        {"tracks.rename", "Space", false, 1},       // a global key clashes everywhere
        {"app.help", "B", false, 1},                // a global action clashes with every context
        {"transport.record", "Ctrl+E", true, 0},
        {"edit.undo", "Ctrl+Z", true, 0}, // its own key
        {"no.such", "F12", false, 0},
    };
    // Every row gets its own keymap, since a key bound by one row could otherwise clash in a later
    // one. In the last row the bind is refused with no clash, because the action is unknown: a
    // false result alone does not mean that the key was taken.
    for (const Case& c : cases) {
        Keymap fresh(actions);
        std::vector<ShortcutConflict> clashes;
        EXPECT_EQ(fresh.bind(c.action, c.shortcut, false, &clashes), c.bound) << c.action;
        EXPECT_EQ(clashes.size(), c.clashes) << c.action;
        // Without replacing, a bind leaves no conflict behind whether it succeeds or is refused.
        EXPECT_TRUE(fresh.conflicts().empty()) << c.action;
    }
}

TEST_F(KeymapTest, BindingAKeyTheActionHasMakesAnEntry) {
    EXPECT_TRUE(keymap.bind("edit.undo", "Ctrl+Z", false, nullptr));
    EXPECT_EQ(keymap.shortcuts_for("edit.undo"), Keys{"Ctrl+Z"});
    // The keys are the same as before, yet the action no longer counts as default: what matters is
    // that an entry exists, not whether its keys differ from the built-in ones.
    EXPECT_FALSE(keymap.is_default("edit.undo"));
}

TEST_F(KeymapTest, UnbindClearResetAndResetAll) {
    // Removing a key that the action does not have must not create an entry, or the action would
    // stop following its defaults.
    keymap.unbind("edit.undo", "Ctrl+Q");
    EXPECT_TRUE(keymap.is_default("edit.undo"));
    keymap.unbind("edit.redo", "Ctrl+Y");
    // Removing one of two default keys stores the remaining one as the override, so Ctrl+Y and
    // Ctrl+Shift+Z become just Ctrl+Shift+Z.
    EXPECT_EQ(keymap.shortcuts_for("edit.redo"), Keys{"Ctrl+Shift+Z"});
    keymap.clear("edit.cut");
    EXPECT_EQ(keymap.shortcuts_for("edit.cut"), Keys{});
    // Resetting drops the entry itself, whereas clearing keeps an entry with an empty list.
    keymap.reset("edit.redo");
    EXPECT_TRUE(keymap.is_default("edit.redo"));
    // The id is not checked against the action table, so clearing an unknown one adds an entry as
    // well.
    keymap.clear("not.an.action");
    EXPECT_EQ(keymap.bindings().count("not.an.action"), 1u);
    keymap.reset_all();
    EXPECT_TRUE(keymap.bindings().empty());
}

TEST_F(KeymapTest, ConflictsListEveryClashInTableOrder) {
    // A loaded file is not checked: two global actions and a timeline one share keys.
    write_file(file, R"({"format": "vireon-keymap", "bindings": {
        "edit.copy": ["Ctrl+E", "Space"], "tracks.rename": ["Ctrl+E"]}})");
    ASSERT_EQ(keymap.load(file).status, KeymapLoadStatus::Loaded);
    const std::vector<ShortcutConflict> clashes = keymap.conflicts();
    // Space is shared by one pair. Ctrl+E is held by edit.copy, edit.split_at_cursor and
    // tracks.rename, and three holders make three pairs, so the total is 1 + 3 = 4.
    ASSERT_EQ(clashes.size(), 4u);
    // Within a pair the action that comes first in the table is the existing one and the later one
    // is incoming. No bind took place here, so the names say nothing about which got the key
    // first.
    EXPECT_EQ(clashes[0].existingActionId, "transport.play_stop");
    EXPECT_EQ(clashes[0].incomingActionId, "edit.copy");
    EXPECT_EQ(clashes[0].shortcut, "Space");
    EXPECT_EQ(clashes[1].existingActionId, "edit.copy");
    EXPECT_EQ(clashes[1].incomingActionId, "edit.split_at_cursor");
    EXPECT_EQ(clashes[1].shortcut, "Ctrl+E");
    EXPECT_EQ(clashes[2].incomingActionId, "tracks.rename");
    // A pair with a global action in it is reported as global; the last pair, with both actions in
    // the timeline, is reported as timeline.
    EXPECT_EQ(clashes[2].context, ActionContext::global);
    EXPECT_EQ(clashes[3].existingActionId, "edit.split_at_cursor");
    EXPECT_EQ(clashes[3].incomingActionId, "tracks.rename");
    EXPECT_EQ(clashes[3].context, ActionContext::timeline);
}

TEST_F(KeymapTest, FileTextWithoutChangesIsExact) {
    // The exact text pins the sorted keys, the indent of two spaces and the newline at the end. An
    // empty override table is still written as an object, which load() needs to accept the file.
    EXPECT_EQ(
        keymap.to_json_text(),
        "{\n  \"bindings\": {},\n  \"format\": \"vireon-keymap\",\n  \"format_version\": 1\n}\n");
    std::string error;
    ASSERT_TRUE(keymap.save(file, &error)) << error;
    EXPECT_EQ(read_file(file), keymap.to_json_text());
}

TEST_F(KeymapTest, FileTextWithChangesIsExact) {
    keymap.clear("edit.cut");
    // These two bytes are the UTF-8 form of Ü. A hex escape takes in every hex digit after it, so
    // no digit or letter from a to f may directly follow it in the literal.
    keymap.bind("app.help", "Ctrl+\xC3\x9C", false, nullptr);
    // The entries come out sorted by id, although edit.cut was changed first. The Ü is written as
    // its raw bytes and not as an escape, and the cleared action keeps its empty list.
    EXPECT_EQ(keymap.to_json_text(), "{\n"
                                     "  \"bindings\": {\n"
                                     "    \"app.help\": [\n"
                                     "      \"F1\",\n"
                                     "      \"Ctrl+\xC3\x9C\"\n"
                                     "    ],\n"
                                     "    \"edit.cut\": []\n"
                                     "  },\n"
                                     "  \"format\": \"vireon-keymap\",\n"
                                     "  \"format_version\": 1\n"
                                     "}\n");
}

TEST_F(KeymapTest, MissingFileKeepsDefaults) {
    const KeymapLoadResult result = keymap.load(file);
    // A missing file has a status of its own and no message, so a caller can tell it from a file
    // that could not be read.
    EXPECT_EQ(result.status, KeymapLoadStatus::NoFile);
    EXPECT_TRUE(result.messages.empty());
}

TEST_F(KeymapTest, FilesThatAreNotKeymapsAreSetAside) {
    // A keymap file must be valid JSON with an object at the top, the right format text and an
    // object of bindings. Each text breaks at least one of these rules; the one with a trailing
    // comment is otherwise complete, but comments are not JSON.
    const char* texts[] = {
        "{}",
        R"({"format": "vireon-keymap", "bindings": []})",
        R"({"format": 1, "bindings": {}})",
        R"({"format": "other", "bindings": {}})",
        R"({"bindings": {}})",
        "",
        "not json",
        R"({"format": "vireon-keymap", "bindings": {}} // comment)",
        "[1, 2]",
    };
    for (const char* text : texts) {
        // Written again on each pass, so that the check below shows the newly set-aside file
        // replacing an older copy.
        write_file(folder / "keymap.json.bad", "older");
        write_file(file, text);
        // One known and one unknown id are overridden first, to prove that a failed load also
        // throws away what the keymap held before.
        keymap.clear("edit.cut");
        keymap.clear("not.an.action");
        const KeymapLoadResult result = keymap.load(file);
        EXPECT_EQ(result.status, KeymapLoadStatus::SetAside) << text;
        EXPECT_EQ(result.messages, std::vector<std::string>{kSetAsideMessage}) << text;
        EXPECT_FALSE(std::filesystem::exists(file)) << text;
        // The text is moved as it was, even when it is empty, so the user's file can still be
        // looked at or repaired.
        EXPECT_EQ(read_file(folder / "keymap.json.bad"), text);
        EXPECT_TRUE(keymap.bindings().empty());
        EXPECT_TRUE(keymap.unknownBindings().empty());
    }
}

// No keymap comes near a megabyte: a larger one is left unread, and a key text
// of thousands of characters, read or bound, is cut to a name's length.
TEST_F(KeymapTest, HugeFilesAreLeftUnreadAndHugeKeysAreCut) {
    // Gives the same key text to a known action and to an unknown id, since the two end up in
    // different tables and both must be cut.
    const auto keymapWith = [](const std::string& key) {
        return R"({"format": "vireon-keymap", "format_version": 1, "bindings": {"app.help": [")" +
               key + R"("], "later.action": [")" + key + R"("]}})";
    };
    // The first key alone is as long as the limit, so the JSON around it is enough to take the
    // file over.
    write_file(file, keymapWith(std::string(core::kMaxKeymapBytes, 'F')));
    KeymapLoadResult result = keymap.load(file);
    EXPECT_EQ(result.status, KeymapLoadStatus::Unreadable);
    EXPECT_EQ(result.messages, std::vector<std::string>{
                                   "keymap file could not be read (the file is too large); it was "
                                   "left in place and defaults were used"});
    EXPECT_TRUE(keymap.is_default("app.help"));

    // Two keys of 100,000 letters still fit under the file limit, so this file is read and only
    // the key texts are shortened.
    const std::string key(100000, 'F');
    write_file(file, keymapWith(key));
    result = keymap.load(file);
    EXPECT_EQ(result.status, KeymapLoadStatus::Loaded);
    EXPECT_EQ(keymap.shortcuts_for("app.help"), Keys{key.substr(0, core::kMaxNameCharacters)});
    EXPECT_EQ(keymap.unknownBindings().at("later.action"),
              Keys{key.substr(0, core::kMaxNameCharacters)});

    ASSERT_TRUE(keymap.bind("app.settings", std::string(100000, 'G'), true, nullptr));
    // The key is cut before it is stored, and it joins the default key as in any other bind.
    EXPECT_EQ(keymap.shortcuts_for("app.settings"),
              (Keys{"Ctrl+,", std::string(core::kMaxNameCharacters, 'G')}));
}

TEST_F(KeymapTest, APipeInPlaceOfTheFileDoesNotStallTheLoad) {
    // Opening a pipe for reading normally waits until someone opens it for writing. Nobody does
    // here, so a load that opened it in the plain way would hang the test.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    const KeymapLoadResult result = keymap.load(file);
    EXPECT_EQ(result.status, KeymapLoadStatus::Unreadable);
    EXPECT_TRUE(keymap.bindings().empty());
    // Looks at the entry itself without opening it, and shows that the pipe was neither moved nor
    // replaced.
    EXPECT_EQ(std::filesystem::symlink_status(file).type(), std::filesystem::file_type::fifo);
}

// A file that cannot be read is not known to be damaged: it stays in place
// and the older set-aside copy survives.
TEST_F(KeymapTest, AnUnreadableFileIsLeftInPlaceWithTheOlderSetAsideCopy) {
    // Each maker puts something at the file's path that must not be read as a keymap. They capture
    // the fixture by reference, so they are only valid while the test runs. A failed ASSERT inside
    // one leaves only that maker, not the test.
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"folder", [&] { std::filesystem::create_directory(file); }},
        {"pipe", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", file); }},
        {"too large",
         [&] {
             write_file(file, "{}");
             // Grows the file to 256 MiB and one byte, or 268,435,457 bytes, without the test
             // having to write them out.
             std::filesystem::resize_file(file, (std::uintmax_t{256} << 20) + 1);
         }},
    };
    for (const auto& [name, make] : cases) {
        write_file(folder / "keymap.json.bad", "older");
        make();
        keymap.clear("edit.cut");
        const KeymapLoadResult result = keymap.load(file);
        EXPECT_EQ(result.status, KeymapLoadStatus::Unreadable) << name;
        ASSERT_EQ(result.messages.size(), 1u) << name;
        // The reason in the brackets differs from case to case, so only the fixed parts around it
        // are checked.
        EXPECT_NE(result.messages[0].find("keymap file could not be read ("), std::string::npos)
            << result.messages[0];
        EXPECT_NE(result.messages[0].find("it was left in place and defaults were used"),
                  std::string::npos)
            << result.messages[0];
        EXPECT_EQ(read_file(folder / "keymap.json.bad"), "older") << name;
        // The status of the link itself is asked for, not that of its target, so the link case
        // checks that the link is still there.
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(file))) << name;
        EXPECT_TRUE(keymap.bindings().empty()) << name;
        // The next maker needs a free path, as neither a pipe nor a link can be made over an
        // existing entry. Removing a link leaves its target alone.
        std::filesystem::remove_all(file);
    }
}

TEST_F(KeymapTest, NewerFileKeepsUnknownEntriesThroughEverySave) {
    write_file(file, R"({"format_version": 2, "bindings": {"future.thing": ["Ctrl+F12"],
        "edit.cut": ["Ctrl+W"]}, "extra": true, "format": "vireon-keymap"})");
    const KeymapLoadResult result = keymap.load(file);
    EXPECT_EQ(result.status, KeymapLoadStatus::Loaded);
    EXPECT_EQ(result.messages, std::vector<std::string>{
                                   "keymap file was written by a newer version of Vireon; unknown "
                                   "bindings are kept as they are"});
    EXPECT_EQ(keymap.shortcuts_for("edit.cut"), Keys{"Ctrl+W"});
    EXPECT_EQ(keymap.shortcuts_for("future.thing"), Keys{});
    // Unknown entries are only carried along: their keys trigger nothing, even from the global
    // context.
    EXPECT_EQ(keymap.action_for("Ctrl+F12", ActionContext::global), "");

    // Drops the override of edit.cut but not the unknown entry, which is why only future.thing is
    // in the saved text below.
    keymap.reset_all();
    ASSERT_TRUE(keymap.save(file, nullptr));
    // The file is written as version 1 whatever version was read, and the extra top-level member
    // is not kept.
    EXPECT_EQ(read_file(file), "{\n  \"bindings\": {\n    \"future.thing\": [\n      \"Ctrl+F12\"\n"
                               "    ]\n  },\n  \"format\": \"vireon-keymap\",\n"
                               "  \"format_version\": 1\n}\n");
    Keymap reread(actions);
    // The saved file now says version 1, so the message about a newer version does not come back.
    EXPECT_EQ(reread.load(file).messages, std::vector<std::string>{});
    EXPECT_EQ(reread.unknownBindings().at("future.thing"), Keys{"Ctrl+F12"});
}

TEST_F(KeymapTest, VersionNumbersTable) {
    struct Case {
        const char* version;
        bool newer;
    };
    // Any number from 2 upward is newer; 1.9 is not. The two huge numbers do not fit a signed
    // 64-bit integer, so they must be compared without overflowing into a small or negative
    // version. A version that is no number at all still loads and counts as not newer.
    const Case cases[] = {{"1", false},
                          {"1.9", false},
                          {"2", true},
                          {"2.0", true},
                          {"-5", false},
                          {"1e300", true},
                          {"\"7\"", false},
                          {"null", false},
                          {"[2]", false},
                          {"{}", false},
                          {"18446744073709551615", true}};
    for (const Case& c : cases) {
        write_file(
            file, std::string(R"({"format": "vireon-keymap", "bindings": {}, "format_version": )") +
                      c.version + "}");
        const KeymapLoadResult result = keymap.load(file);
        EXPECT_EQ(result.status, KeymapLoadStatus::Loaded) << c.version;
        EXPECT_EQ(result.messages.size(), c.newer ? 1u : 0u) << c.version;
    }
}

TEST_F(KeymapTest, MalformedEntriesAreDroppedOthersLoad) {
    write_file(file, R"({"format": "vireon-keymap", "bindings": {
        "edit.cut": "Ctrl+W", "edit.copy": ["Ctrl+C", 3], "edit.paste": [],
        "edit.undo": ["Ctrl+U", "Ctrl+U", ""]}})");
    const KeymapLoadResult result = keymap.load(file);
    EXPECT_EQ(result.status, KeymapLoadStatus::Loaded);
    // The messages follow the sorted ids, not the order in the file, where edit.cut comes first.
    // One wrong item drops the whole entry: the valid Ctrl+C next to the 3 is not kept on its own.
    EXPECT_EQ(result.messages,
              (std::vector<std::string>{
                  "ignored a keymap entry for 'edit.copy' (must be a list of shortcut text)",
                  "ignored a keymap entry for 'edit.cut' (must be a list of shortcut text)"}));
    EXPECT_TRUE(keymap.is_default("edit.cut"));
    EXPECT_TRUE(keymap.is_default("edit.copy"));
    // An empty list is a valid entry and means no keys at all, unlike a dropped entry, which
    // leaves the defaults in force.
    EXPECT_EQ(keymap.shortcuts_for("edit.paste"), Keys{});
    EXPECT_FALSE(keymap.is_default("edit.paste"));
    // Repeated and empty key texts pass through a load unchanged.
    EXPECT_EQ(keymap.shortcuts_for("edit.undo"), (Keys{"Ctrl+U", "Ctrl+U", ""}));
    EXPECT_NE(keymap.to_json_text().find("\"edit.paste\": []"), std::string::npos);
}

TEST_F(KeymapTest, ClearedUnknownIdComesBackAsUnknownEntry) {
    keymap.clear("gone.action");
    ASSERT_TRUE(keymap.save(file, nullptr));
    Keymap reread(actions);
    ASSERT_EQ(reread.load(file).status, KeymapLoadStatus::Loaded);
    // In the first keymap the cleared id was an ordinary override. Loading sorts entries by
    // whether the action table knows the id, so here it moves to the unknown ones, with its empty
    // list intact.
    EXPECT_TRUE(reread.bindings().empty());
    EXPECT_EQ(reread.unknownBindings().at("gone.action"), Keys{});
}

TEST_F(KeymapTest, SaveIntoAFileInPlaceOfAFolderFails) {
    // A regular file stands where the parent folder should be, so the folder can be neither used
    // nor created and the save must report why.
    write_file(folder / "plain", "x");
    std::string error;
    EXPECT_FALSE(keymap.save(folder / "plain" / "keymap.json", &error));
    EXPECT_FALSE(error.empty());
}

} // namespace
} // namespace vireon::app
