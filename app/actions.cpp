#include "app/actions.h"

#include <array>
#include <initializer_list>
#include <stdexcept>
#include <utility>

namespace vireon::app {
namespace {

struct ActionRow {
    const char* id;
    const char* label;
    const char* help;
    ActionContext context;
    std::initializer_list<const char*> keys;
};

// The built-in actions in listing order; every default key occurs once.
const ActionRow kBuiltinActions[] = {
    {"transport.play_stop",
     "Play / stop",
     "Starts or stops playback.",
     ActionContext::global,
     {"Space"}},
    {"transport.record",
     "Record",
     "Arms recording on the transport.",
     ActionContext::transport,
     {"F9"}},
    {"transport.metronome_toggle",
     "Metronome on/off",
     "Turns the click track on or off.",
     ActionContext::transport,
     {"Ctrl+M"}},
    {"transport.loop_toggle",
     "Loop on/off",
     "Turns looped playback on or off.",
     ActionContext::transport,
     {"Ctrl+L"}},
    {"transport.back_to_start",
     "Back to start",
     "Moves the playhead back to the beginning.",
     ActionContext::transport,
     {"Home"}},
    {"project.new",
     "New project",
     "Starts a new, empty project.",
     ActionContext::global,
     {"Ctrl+N"}},
    {"project.open",
     "Open project",
     "Opens an existing project file.",
     ActionContext::global,
     {"Ctrl+O"}},
    {"project.save",
     "Save project",
     "Saves the project over its existing file.",
     ActionContext::global,
     {"Ctrl+S"}},
    {"project.save_as",
     "Save project as",
     "Saves the project to a new file.",
     ActionContext::global,
     {"Ctrl+Shift+S"}},
    {"edit.undo", "Undo", "Reverses the last change.", ActionContext::global, {"Ctrl+Z"}},
    {"edit.redo",
     "Redo",
     "Re-applies the last undone change.",
     ActionContext::global,
     {"Ctrl+Y", "Ctrl+Shift+Z"}},
    {"edit.cut",
     "Cut",
     "Removes the selection and copies it to the clipboard.",
     ActionContext::global,
     {"Ctrl+X"}},
    {"edit.copy",
     "Copy",
     "Copies the selection to the clipboard.",
     ActionContext::global,
     {"Ctrl+C"}},
    {"edit.paste",
     "Paste",
     "Pastes the clipboard into the current view.",
     ActionContext::global,
     {"Ctrl+V"}},
    {"edit.duplicate", "Duplicate", "Duplicates the selection.", ActionContext::global, {"Ctrl+D"}},
    {"edit.delete", "Delete", "Deletes the selection.", ActionContext::global, {"Delete"}},
    {"edit.select_all",
     "Select all",
     "Selects everything in the current view.",
     ActionContext::global,
     {"Ctrl+A"}},
    {"edit.split_at_cursor",
     "Split at cursor",
     "Splits the selected clip at the playhead.",
     ActionContext::timeline,
     {"Ctrl+E"}},
    {"edit.consolidate",
     "Consolidate",
     "Merges the selection into one clip.",
     ActionContext::timeline,
     {"Ctrl+J"}},
    {"view.next",
     "Next view",
     "Cycles the main views: Timeline, Clip Launcher, Mixer, Node.",
     ActionContext::global,
     {"Tab"}},
    {"view.switch_clip_launcher_timeline",
     "Switch Clip Launcher / Timeline",
     "Switches between the Clip Launcher and the Timeline.",
     ActionContext::global,
     {"Ctrl+Alt+S"}},
    {"view.zoom_in", "Zoom in", "Zooms in on the current view.", ActionContext::global, {"Ctrl+="}},
    {"view.zoom_out",
     "Zoom out",
     "Zooms out on the current view.",
     ActionContext::global,
     {"Ctrl+-"}},
    {"view.zoom_fit",
     "Zoom to fit",
     "Zooms to fit everything in the current view.",
     ActionContext::global,
     {"Ctrl+0"}},
    {"view.toggle_browser",
     "Toggle browser",
     "Shows or hides the file/device browser.",
     ActionContext::global,
     {"Ctrl+Alt+B"}},
    {"view.toggle_mixer",
     "Toggle mixer",
     "Shows or hides the mixer.",
     ActionContext::global,
     {"Ctrl+Alt+M"}},
    {"view.toggle_detail",
     "Toggle detail view",
     "Shows or hides the detail/inspector panel.",
     ActionContext::global,
     {"Ctrl+Alt+D"}},
    {"view.toggle_node",
     "Toggle node view",
     "Shows or hides the node (graph) view.",
     ActionContext::global,
     {"Ctrl+Alt+N"}},
    {"app.settings", "Settings", "Opens the Settings sheet.", ActionContext::global, {"Ctrl+,"}},
    {"app.quit",
     "Quit",
     "Closes Vireon (asking first if there is unsaved work).",
     ActionContext::global,
     {"Ctrl+Q"}},
    {"app.command_palette",
     "Command palette",
     "Opens a searchable list of every action.",
     ActionContext::global,
     {"Ctrl+K", "Ctrl+Shift+P"}},
    {"app.help", "Help", "Opens help for the current view.", ActionContext::global, {"F1"}},
    {"tracks.new_midi",
     "New MIDI track",
     "Adds a new MIDI track, from any view.",
     ActionContext::global,
     {"Ctrl+T"}},
    {"tracks.new_audio",
     "New audio track",
     "Adds a new audio track, from any view.",
     ActionContext::global,
     {"Ctrl+Shift+T"}},
    {"tracks.rename",
     "Rename track",
     "Renames the selected track.",
     ActionContext::timeline,
     {"Ctrl+R"}},
    {"tracks.arm",
     "Arm track",
     "Arms the selected track for recording.",
     ActionContext::timeline,
     {"Ctrl+Shift+R"}},
    {"clip_launcher.launch_scene",
     "Launch scene",
     "Launches the selected scene.",
     ActionContext::clip_launcher,
     {"Enter"}},
    {"clip_launcher.stop_all",
     "Stop all clips",
     "Stops every playing clip.",
     ActionContext::clip_launcher,
     {"Ctrl+."}},
    {"clip_launcher.arm",
     "Arm clip",
     "Arms the selected clip slot for recording.",
     ActionContext::clip_launcher,
     {"Ctrl+Shift+Enter"}},
    {"piano_roll.draw_mode",
     "Draw mode",
     "Switches to drawing notes with the mouse.",
     ActionContext::piano_roll,
     {"B"}},
    {"piano_roll.select_mode",
     "Select mode",
     "Switches to selecting notes with the mouse.",
     ActionContext::piano_roll,
     {"Escape"}},
    {"piano_roll.quantise",
     "Quantise",
     "Snaps the selected notes to the grid.",
     ActionContext::piano_roll,
     {"Q"}},
};

struct ContextRow {
    ActionContext context;
    std::string_view name;
    std::string_view label;
};

const std::array<ContextRow, 9> kContexts = {{
    {ActionContext::global, "global", "Anywhere"},
    {ActionContext::transport, "transport", "Transport"},
    {ActionContext::clip_launcher, "clip_launcher", "Clip Launcher"},
    {ActionContext::timeline, "timeline", "Timeline"},
    {ActionContext::piano_roll, "piano_roll", "Piano roll"},
    {ActionContext::mixer, "mixer", "Mixer"},
    {ActionContext::device_graph_builder, "device_graph_builder", "Node view"},
    {ActionContext::browser, "browser", "Browser"},
    {ActionContext::dialogs, "dialogs", "Dialogs"},
}};

const ContextRow& context_row(ActionContext context) {
    const auto index = static_cast<std::uint32_t>(context);
    return index < kContexts.size() ? kContexts[index] : kContexts[0];
}

} // namespace

std::vector<Action> builtin_actions() {
    std::vector<Action> actions;
    actions.reserve(std::size(kBuiltinActions));
    for (const ActionRow& row : kBuiltinActions)
        add_action(actions, row.id, row.label, row.help, row.context,
                   std::vector<std::string>(row.keys.begin(), row.keys.end()));
    return actions;
}

void add_action(std::vector<Action>& actions, std::string id, std::string label, std::string help,
                ActionContext context, std::vector<std::string> defaultShortcuts) {
    if (id.empty()) throw std::invalid_argument("action id is empty");
    if (find_action(actions, id)) throw std::invalid_argument("duplicate action id: " + id);
    if (label.empty() || help.empty())
        throw std::invalid_argument(id + ": every action needs a label and a help sentence");
    actions.push_back(
        {std::move(id), std::move(label), std::move(help), context, std::move(defaultShortcuts)});
}

const Action* find_action(const std::vector<Action>& actions, std::string_view id) {
    for (const Action& action : actions)
        if (action.id == id) return &action;
    return nullptr;
}

std::vector<const Action*> actions_in_context(const std::vector<Action>& actions,
                                              ActionContext context) {
    std::vector<const Action*> found;
    for (const Action& action : actions)
        if (action.context == context) found.push_back(&action);
    return found;
}

std::string_view action_context_name(ActionContext context) {
    return context_row(context).name;
}

std::string_view action_context_label(ActionContext context) {
    return context_row(context).label;
}

bool parse_action_context(std::string_view name, ActionContext& out) {
    for (const ContextRow& row : kContexts) {
        if (row.name == name) {
            out = row.context;
            return true;
        }
    }
    return false;
}

const std::vector<ActionContext>& action_contexts() {
    static const std::vector<ActionContext> contexts = [] {
        std::vector<ActionContext> list;
        for (const ContextRow& row : kContexts) list.push_back(row.context);
        return list;
    }();
    return contexts;
}

} // namespace vireon::app
