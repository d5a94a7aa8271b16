/*
 * Pins the table of built-in actions: its size, its unique ids and default keys, the menu wordings
 * attached to it and how many actions belong to each context. The tests read a fresh copy from
 * builtin_actions() and query it through the lookup functions, and one also appends to its copy
 * with add_action. The totals are written out as numbers, so a change to the table has to be
 * repeated here.
 */
#include "app/actions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace vireon::app {
namespace {

// Turns the outcome into text: the exception's message on a refusal, an empty string when the
// action was added. Other exception types pass through and fail the test.
std::string add_error(std::vector<Action>& actions, std::string id, std::string label,
                      std::string help) {
    try {
        add_action(actions, std::move(id), std::move(label), std::move(help), ActionContext::global,
                   {});
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return {};
}

TEST(Actions, BuiltinTableHasEveryRowOnceWithUniqueKeys) {
    const std::vector<Action> actions = builtin_actions();
    ASSERT_EQ(actions.size(), 42u);
    // Ids go into a set, so a duplicate would leave fewer than 42. Keys go into a multiset, which
    // keeps duplicates, so the count below can name the key that is used twice.
    std::set<std::string> ids;
    std::multiset<std::string> keys;
    for (const Action& action : actions) {
        ids.insert(action.id);
        EXPECT_FALSE(action.label.empty());
        EXPECT_FALSE(action.help.empty());
        for (const std::string& key : action.defaultShortcuts) keys.insert(key);
    }
    EXPECT_EQ(ids.size(), 42u);
    // The total is not one key per action: redo and the command palette, checked below, have two
    // each.
    EXPECT_EQ(keys.size(), 44u);
    for (const std::string& key : keys) EXPECT_EQ(keys.count(key), 1u) << key;

    // The first and last rows pin the ends of the table's order.
    EXPECT_EQ(actions.front().id, "transport.play_stop");
    EXPECT_EQ(actions.front().defaultShortcuts, std::vector<std::string>{"Space"});
    EXPECT_EQ(actions.back().id, "piano_roll.quantise");
    EXPECT_EQ(actions.back().context, ActionContext::piano_roll);

    const Action* redo = find_action(actions, "edit.redo");
    ASSERT_NE(redo, nullptr);
    EXPECT_EQ(redo->defaultShortcuts, (std::vector<std::string>{"Ctrl+Y", "Ctrl+Shift+Z"}));
    const Action* palette = find_action(actions, "app.command_palette");
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette->defaultShortcuts, (std::vector<std::string>{"Ctrl+K", "Ctrl+Shift+P"}));
    EXPECT_EQ(palette->label, "Command palette");
    EXPECT_EQ(palette->help, "Opens a searchable list of every action.");
}

// Every menu word names a menu the views have, once per action; a menu
// writes the action's first default key unless it writes its own label.
TEST(Actions, MenuWordsNameKnownMenusOnceAndWriteTheDefaultKey) {
    const std::vector<Action> actions = builtin_actions();
    const std::vector<std::string_view>& menus = action_menus();
    std::size_t words = 0;
    for (const Action& action : actions) {
        std::set<std::string> seen;
        for (const MenuWording& wording : action.menus) {
            ++words;
            EXPECT_NE(std::find(menus.begin(), menus.end(), wording.menu), menus.end())
                << action.id << " names the menu " << wording.menu;
            EXPECT_TRUE(seen.insert(wording.menu).second)
                << action.id << " twice in " << wording.menu;
            EXPECT_FALSE(wording.text.empty() || wording.help.empty()) << action.id;
            // Compares addresses, not contents: the lookup has to return this very entry. If a
            // menu were listed twice, at least one of the two entries would fail here.
            EXPECT_EQ(find_menu_wording(action, wording.menu), &wording);
        }
        // An unknown menu gives null, so callers have to test the result before they use it.
        EXPECT_EQ(find_menu_wording(action, "no_such_menu"), nullptr);
    }
    EXPECT_EQ(words, 35u);

    struct MenuKeysCase {
        const char* id;
        std::string_view menu;
        const char* text;
        const char* keys;
    };
    // edit.delete shows an override: the menu bar writes "Del" while the clip menus write
    // "Delete". edit.redo has two default keys, Ctrl+Y and Ctrl+Shift+Z, and its menu shows the
    // first.
    const MenuKeysCase cases[] = {
        {"edit.delete", "menu_bar", "Delete clip", "Del"},
        {"edit.delete", "timeline_clip", "Delete", "Delete"},
        {"edit.delete", "session_clip", "Delete", "Delete"},
        {"edit.copy", "timeline_clip", "Copy", "Ctrl+C"},
        {"edit.copy", "session_clip", "Copy", "Ctrl+C"},
        {"edit.redo", "menu_bar", "Redo", "Ctrl+Y"},
        {"project.save_as", "menu_bar", "Save As…", "Ctrl+Shift+S"},
        {"tracks.new_midi", "timeline_new_track", "Instrument / MIDI track", "Ctrl+T"},
        {"app.command_palette", "menu_bar", "Command palette…", "Ctrl+K"},
    };
    for (const MenuKeysCase& c : cases) {
        const Action* action = find_action(actions, c.id);
        // Fatal, because the pointer is dereferenced next; the text checks further down let the
        // remaining cases run.
        ASSERT_NE(action, nullptr) << c.id;
        const MenuWording* wording = find_menu_wording(*action, c.menu);
        ASSERT_NE(wording, nullptr) << c.id << " in " << c.menu;
        EXPECT_EQ(wording->text, c.text) << c.id << " in " << c.menu;
        EXPECT_EQ(wording->keys, c.keys) << c.id << " in " << c.menu;
    }
    // The menus' words leave the palette's label and help alone.
    const Action* save_as = find_action(actions, "project.save_as");
    EXPECT_EQ(save_as->label, "Save project as");
    EXPECT_EQ(save_as->help, "Saves the project to a new file.");
}

TEST(Actions, ContextCountsFollowTheTable) {
    const std::vector<Action> actions = builtin_actions();
    // One count per context, in the order of action_contexts(). They add up to the whole table, 28
    // + 4 + 3 + 4 + 3 = 42, and the last four contexts have no built-in actions. Moving an action
    // to another context changes two of these numbers.
    const std::vector<std::size_t> expected = {28, 4, 3, 4, 3, 0, 0, 0, 0};
    ASSERT_EQ(action_contexts().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(actions_in_context(actions, action_contexts()[i]).size(), expected[i]) << i;

    const auto transport = actions_in_context(actions, ActionContext::transport);
    // Has to be fatal, as the indexes 0 and 3 below depend on four entries.
    ASSERT_EQ(transport.size(), 4u);
    EXPECT_EQ(transport[0]->id, "transport.record");
    EXPECT_EQ(transport[3]->id, "transport.back_to_start");
}

TEST(Actions, AddActionChecksInOrderAndAppendsNothingOnFailure) {
    std::vector<Action> actions = builtin_actions();
    // Label and help are missing here too, so the message shows that the id is checked first.
    EXPECT_EQ(add_error(actions, "", "", ""), "action id is empty");
    EXPECT_EQ(add_error(actions, "edit.undo", "Undo", "Again."), "duplicate action id: edit.undo");
    // The duplicate is reported although the label and help are empty: uniqueness is checked
    // before wording.
    EXPECT_EQ(add_error(actions, "edit.undo", "", ""), "duplicate action id: edit.undo");
    EXPECT_EQ(add_error(actions, "x.y", "Label", ""),
              "x.y: every action needs a label and a help sentence");
    EXPECT_EQ(add_error(actions, "x.y", "", "Help."),
              "x.y: every action needs a label and a help sentence");
    // All five refusals left the table as it was.
    EXPECT_EQ(actions.size(), 42u);

    EXPECT_EQ(add_error(actions, "x.y", "Label", "Help."), "");
    ASSERT_EQ(actions.size(), 43u);
    // add_error passes no shortcuts, and an action without a default key is allowed.
    EXPECT_TRUE(actions.back().defaultShortcuts.empty());
}

TEST(Actions, LookupsAreExact) {
    const std::vector<Action> actions = builtin_actions();
    EXPECT_NE(find_action(actions, "transport.play_stop"), nullptr);
    // Ids are case-sensitive, and an empty id finds nothing rather than the first row.
    EXPECT_EQ(find_action(actions, "Transport.play_stop"), nullptr);
    EXPECT_EQ(find_action(actions, ""), nullptr);
}

TEST(Actions, ContextNamesAndParsing) {
    EXPECT_EQ(action_context_name(static_cast<ActionContext>(6)), "device_graph_builder");
    // The contexts end at 8, so 9 is one past the last. Values outside the range on either side
    // fall back to "global" instead of reading beyond the names.
    EXPECT_EQ(action_context_name(static_cast<ActionContext>(9)), "global");
    EXPECT_EQ(action_context_name(static_cast<ActionContext>(-1)), "global");
    EXPECT_EQ(action_context_label(ActionContext::device_graph_builder), "Node view");
    EXPECT_EQ(action_context_label(ActionContext::global), "Anywhere");

    // Starts from a value other than global, so the check after the failed parse can tell "left
    // alone" from "reset to a default".
    ActionContext context = ActionContext::mixer;
    EXPECT_FALSE(parse_action_context("Timeline", context));
    EXPECT_EQ(context, ActionContext::mixer);
    EXPECT_TRUE(parse_action_context("clip_launcher", context));
    EXPECT_EQ(context, ActionContext::clip_launcher);
    for (ActionContext each : action_contexts()) {
        // Set anew in each round, so a parse that returned true without writing would show for the
        // contexts other than global.
        ActionContext parsed = ActionContext::global;
        EXPECT_TRUE(parse_action_context(action_context_name(each), parsed));
        EXPECT_EQ(parsed, each);
    }
}

} // namespace
} // namespace vireon::app
