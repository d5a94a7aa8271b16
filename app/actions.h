#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vireon::app {

// The view in which an action's keys are live. Keys of a global action are
// live everywhere and clash with the same key in any other context.
enum class ActionContext : std::int32_t {
    global = 0,
    transport = 1,
    clip_launcher = 2,
    timeline = 3,
    piano_roll = 4,
    mixer = 5,
    device_graph_builder = 6,
    browser = 7,
    dialogs = 8,
};

// How one menu words an action: the item's text and help sentence there, and
// the key written beside it (a label only; "" writes none).
struct MenuWording {
    std::string menu;
    std::string text;
    std::string help;
    std::string keys;
};

// One application command. Shortcut texts such as "Ctrl+Shift+S" are never
// parsed: two shortcuts are the same only when their texts are equal.
struct Action {
    std::string id;
    std::string label;
    std::string help;
    ActionContext context = ActionContext::global;
    std::vector<std::string> defaultShortcuts;
    // The menus that offer the action, each with its own words.
    std::vector<MenuWording> menus;
};

// The names of the menus whose items name actions (a FlatMenu's
// `actionMenu`): "menu_bar", and the clip and new-track menus of the
// Timeline and the Clip Launcher.
const std::vector<std::string_view>& action_menus();

// The built-in actions in listing order. Built once at start-up and never
// changed afterwards.
std::vector<Action> builtin_actions();

// Appends one action; throws std::invalid_argument for an empty id, a
// duplicate id or an empty label or help sentence, appending nothing.
void add_action(std::vector<Action>& actions, std::string id, std::string label, std::string help,
                ActionContext context, std::vector<std::string> defaultShortcuts);

// The action's words in this menu, or null when the menu does not offer it.
const MenuWording* find_menu_wording(const Action& action, std::string_view menu);

// The first action with exactly this id, or null.
const Action* find_action(const std::vector<Action>& actions, std::string_view id);

// The actions of exactly this context, in list order (global actions are not
// added to the other contexts).
std::vector<const Action*> actions_in_context(const std::vector<Action>& actions,
                                              ActionContext context);

// "global", "transport", ...; a value outside the table reads as "global".
std::string_view action_context_name(ActionContext context);
// The user-visible label: "Anywhere", "Transport", ...
std::string_view action_context_label(ActionContext context);
// Exact, case-sensitive; leaves out unchanged when the name is unknown.
bool parse_action_context(std::string_view name, ActionContext& out);

// The nine contexts in table order.
const std::vector<ActionContext>& action_contexts();

} // namespace vireon::app
