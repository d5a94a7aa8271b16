/*
 * Holds the fixed tables of commands, default shortcuts and menu wordings, and turns them into the
 * Action values that callers look up. builtin_actions sends each table row through add_action,
 * which checks it, and then attaches the menu wordings to the action just appended. The lookups
 * scan a list owned by the caller and return pointers into it, so that list must stay alive and
 * unchanged while they are in use. A second table ties each context to its name and label;
 * context_row indexes it by enum value, so its order matters. The function-local lists are filled
 * on first use and only read afterwards.
 */
#include "app/actions.h"

#include <array>
#include <initializer_list>
#include <stdexcept>
#include <utility>

namespace vireon::app {
namespace {

// One menu's words for an action; without `keys` the menu writes the
// action's first default key.
struct MenuRow {
    // Matched by exact text in find_menu_wording, so a row uses one of the menu constants below,
    // the same ones that action_menus lists.
    std::string_view menu;
    const char* text;
    const char* help;
    // An override is for a menu that writes the key differently: edit.delete is bound to "Delete",
    // but its menu bar row shows "Del". It changes the label only, never the shortcut itself.
    const char* keys = nullptr;
};

// One row of literals, from which builtin_actions makes an owning Action. The initializer_list
// members only refer to arrays held elsewhere; those arrays live as long as the table because the
// rows are initialised in place within it. A row built as a local variable and returned from a
// function would be left with dangling lists.
struct ActionRow {
    const char* id;
    const char* label;
    const char* help;
    ActionContext context;
    // Order counts: the first entry is the one a menu shows beside the item. An empty list is
    // accepted and gives an empty key label.
    std::initializer_list<const char*> keys;
    // Left out for an action that no menu offers, such as transport.record; find_menu_wording then
    // returns null for it.
    std::initializer_list<MenuRow> menus = {};
};

// These names join three places: the rows of the table, the list from action_menus and the name
// passed to find_menu_wording. A new menu needs a constant here and an entry in action_menus, or
// code that walks that list will not come across it.
constexpr std::string_view kBar = "menu_bar";
constexpr std::string_view kTimelineClip = "timeline_clip";
constexpr std::string_view kTimelineNewTrack = "timeline_new_track";
constexpr std::string_view kSessionClip = "session_clip";
constexpr std::string_view kSessionNewTrack = "session_new_track";

// The words both clip menus share.
constexpr const char* kCopyClipHelp =
    "Remember this clip so you can Paste it somewhere else (Vireon's own clipboard).";
constexpr const char* kCutClipHelp = "Copy this clip to the clipboard and remove it here.";
constexpr const char* kDeleteClipHelp = "Remove this clip (and its notes). Undoable.";

// The built-in actions in listing order; every default key occurs once. The
// menus word an action for the place they show it: the palette and the
// settings page show its label and help.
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
     {"Ctrl+L"},
     {{kBar, "Loop", "Repeat the looped stretch of the song while playing."}}},
    {"transport.back_to_start",
     "Back to start",
     "Moves the playhead back to the beginning.",
     ActionContext::transport,
     {"Home"}},
    {"project.new",
     "New project",
     "Starts a new, empty project.",
     ActionContext::global,
     {"Ctrl+N"},
     {{kBar, "New project",
       "Start an empty project. With unsaved changes, choose it twice to discard them."}}},
    {"project.open",
     "Open project",
     "Opens an existing project file.",
     ActionContext::global,
     {"Ctrl+O"}},
    {"project.save",
     "Save project",
     "Saves the project over its existing file.",
     ActionContext::global,
     {"Ctrl+S"},
     {{kBar, "Save project", "Save the project as a .virproj file in your projects folder."}}},
    {"project.save_as",
     "Save project as",
     "Saves the project to a new file.",
     ActionContext::global,
     {"Ctrl+Shift+S"},
     {{kBar, "Save As…",
       "Save a copy of the project under a new name, and keep working on that copy."}}},
    {"edit.undo",
     "Undo",
     "Reverses the last change.",
     ActionContext::global,
     {"Ctrl+Z"},
     {{kBar, "Undo", "Take back the last change."}}},
    {"edit.redo",
     "Redo",
     "Re-applies the last undone change.",
     ActionContext::global,
     {"Ctrl+Y", "Ctrl+Shift+Z"},
     {{kBar, "Redo", "Do the change you took back again."}}},
    {"edit.cut",
     "Cut",
     "Removes the selection and copies it to the clipboard.",
     ActionContext::global,
     {"Ctrl+X"},
     {{kTimelineClip, "Cut", kCutClipHelp}, {kSessionClip, "Cut", kCutClipHelp}}},
    {"edit.copy",
     "Copy",
     "Copies the selection to the clipboard.",
     ActionContext::global,
     {"Ctrl+C"},
     {{kTimelineClip, "Copy", kCopyClipHelp}, {kSessionClip, "Copy", kCopyClipHelp}}},
    {"edit.paste",
     "Paste",
     "Pastes the clipboard into the current view.",
     ActionContext::global,
     {"Ctrl+V"},
     {{kTimelineClip, "Paste", "Place the copied clip on this track at the playhead."},
      {kSessionClip, "Paste",
       "Place the copied clip on this track after the last clip. Undoable."}}},
    {"edit.duplicate",
     "Duplicate",
     "Duplicates the selection.",
     ActionContext::global,
     {"Ctrl+D"},
     {{kBar, "Duplicate clip", "Copy the selected clip and put the copy right after it."},
      {kTimelineClip, "Duplicate",
       "Copy this clip and place the copy right after it. The copy is selected, so the grid edits "
       "the new clip."},
      {kSessionClip, "Duplicate",
       "Copy this clip and place the copy right after it on the same track."}}},
    {"edit.delete",
     "Delete",
     "Deletes the selection.",
     ActionContext::global,
     {"Delete"},
     {{kBar, "Delete clip", "Remove the selected clip.", "Del"},
      {kTimelineClip, "Delete", kDeleteClipHelp},
      {kSessionClip, "Delete", kDeleteClipHelp}}},
    {"edit.select_all",
     "Select all",
     "Selects everything in the current view.",
     ActionContext::global,
     {"Ctrl+A"}},
    {"edit.split_at_cursor",
     "Split at cursor",
     "Splits the selected clip at the playhead.",
     ActionContext::timeline,
     {"Ctrl+E"},
     {{kBar, "Split clip at playhead", "Cut the selected clip in two at the playhead."}}},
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
     {"Ctrl+Alt+S"},
     {{kBar, "Session view",
       "The SESSION clip-launcher grid: scenes down, tracks across, click a clip to loop it."}}},
    {"view.zoom_in",
     "Zoom in",
     "Zooms in on the current view.",
     ActionContext::global,
     {"Ctrl+="},
     {{kBar, "Zoom timeline in",
       "See fewer bars in more detail. Ctrl + mouse wheel does the same."}}},
    {"view.zoom_out",
     "Zoom out",
     "Zooms out on the current view.",
     ActionContext::global,
     {"Ctrl+-"},
     {{kBar, "Zoom timeline out", "See more bars."}}},
    {"view.zoom_fit",
     "Zoom to fit",
     "Zooms to fit everything in the current view.",
     ActionContext::global,
     {"Ctrl+0"}},
    {"view.toggle_browser",
     "Toggle browser",
     "Shows or hides the file/device browser.",
     ActionContext::global,
     {"Ctrl+Alt+B"},
     {{kBar, "Browser", "Show or hide the browser on the left."}}},
    {"view.toggle_mixer",
     "Toggle mixer",
     "Shows or hides the mixer.",
     ActionContext::global,
     {"Ctrl+Alt+M"},
     {{kBar, "Mixer view",
       "The MIXER: one channel strip per track with its level meter, pan, volume, mute, solo and "
       "effects."}}},
    {"view.toggle_detail",
     "Toggle detail view",
     "Shows or hides the detail/inspector panel.",
     ActionContext::global,
     {"Ctrl+Alt+D"},
     {{kBar, "Detail panel", "Show or hide the panel along the bottom (play, piano roll, log)."}}},
    {"view.toggle_node",
     "Toggle node view",
     "Shows or hides the node (graph) view.",
     ActionContext::global,
     {"Ctrl+Alt+N"},
     {{kBar, "Node view",
       "Build a custom instrument or effect as a module graph here, play it, and save it as a ZANO "
       "file."}}},
    {"app.settings",
     "Settings",
     "Opens the Settings sheet.",
     ActionContext::global,
     {"Ctrl+,"},
     {{kBar, "Settings…", "Change the app's options."}}},
    {"app.quit",
     "Quit",
     "Closes Vireon (asking first if there is unsaved work).",
     ActionContext::global,
     {"Ctrl+Q"},
     {{kBar, "Quit",
       "Close Vireon. With unsaved changes you are asked to save or discard them first."}}},
    {"app.command_palette",
     "Command palette",
     "Opens a searchable list of every action.",
     ActionContext::global,
     {"Ctrl+K", "Ctrl+Shift+P"},
     {{kBar, "Command palette…", "Opens a searchable list of every action."}}},
    {"app.help", "Help", "Opens help for the current view.", ActionContext::global, {"F1"}},
    {"tracks.new_midi",
     "New MIDI track",
     "Adds a new MIDI track, from any view.",
     ActionContext::global,
     {"Ctrl+T"},
     {{kBar, "Add MIDI track", "Add an empty track for notes and an instrument."},
      {kTimelineNewTrack, "Instrument / MIDI track",
       "A track for notes: give it an instrument, then draw or play notes."},
      {kSessionNewTrack, "Instrument / MIDI track",
       "Add an empty track for notes and an instrument."}}},
    {"tracks.new_audio",
     "New audio track",
     "Adds a new audio track, from any view.",
     ActionContext::global,
     {"Ctrl+Shift+T"},
     {{kBar, "Add audio track", "Add an empty track for sound files (WAV) and effects."},
      {kTimelineNewTrack, "Audio track",
       "A track for sound files (WAV): drag a sample onto it. Effects go on it like on any track."},
      {kSessionNewTrack, "Audio track",
       "Add an empty track for sound files (WAV): drag a sample onto it."}}},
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

// The two texts of one context. `name` is the form parse_action_context accepts, so changing it
// makes the old spelling unknown; `label` is display text and can be reworded freely.
struct ContextRow {
    ActionContext context;
    std::string_view name;
    std::string_view label;
};

// Rows stand in enum order because context_row uses the enum value as the index: timeline is 3 and
// sits at index 3. A new enumerator needs its row at the matching index and a larger array size;
// without the row, its name would read as "global". The same order is what action_contexts
// reports.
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

// Finds a row by position and cannot fail: a value outside the table falls back to the first row,
// global, so callers need no check of their own.
const ContextRow& context_row(ActionContext context) {
    // The enum is signed. Converting to unsigned turns a negative value into a very large one, so
    // the single upper-bound test rejects it too: -1 becomes 4294967295, which is not below 9.
    const auto index = static_cast<std::uint32_t>(context);
    return index < kContexts.size() ? kContexts[index] : kContexts[0];
}

} // namespace

// Makes a fresh, owning list at each call, so a caller keeps one result and looks actions up in
// that: pointers found in one list say nothing about another. A table row that breaks a rule of
// add_action throws out of here, and no partial list is returned.
std::vector<Action> builtin_actions() {
    std::vector<Action> actions;
    // Room for one action per row, so the appends below never have to move the actions already
    // built.
    actions.reserve(std::size(kBuiltinActions));
    for (const ActionRow& row : kBuiltinActions) {
        // Built-in rows pass the same checks as any other action, so a repeated id in the table is
        // caught on the first call. The literals become owned strings on the way in.
        add_action(actions, row.id, row.label, row.help, row.context,
                   std::vector<std::string>(row.keys.begin(), row.keys.end()));
        // add_action takes no menus, so they are attached afterwards. actions.back() is this row's
        // action because add_action either appended it or threw.
        for (const MenuRow& menu : row.menus) {
            // The row's own label comes first, then the action's first default key, then empty
            // text. edit.redo has "Ctrl+Y" and "Ctrl+Shift+Z" and no override, so the menu bar
            // shows "Ctrl+Y". For edit.delete the menu bar shows "Del", while both clip menus fall
            // back to "Delete". The size test keeps begin() from being read on an empty list.
            const char* keys =
                menu.keys ? menu.keys : (row.keys.size() > 0 ? *row.keys.begin() : "");
            // The values follow the member order of MenuWording: menu, text, help, keys. All four
            // are strings, so a swapped pair would still compile and only show up as wrong words
            // in a menu.
            actions.back().menus.push_back({std::string(menu.menu), menu.text, menu.help, keys});
        }
    }
    return actions;
}

// All checks come before the list is touched, which is why a throw leaves it as it was. Shortcuts
// are stored as given and not compared with those of other actions.
void add_action(std::vector<Action>& actions, std::string id, std::string label, std::string help,
                ActionContext context, std::vector<std::string> defaultShortcuts) {
    if (id.empty()) throw std::invalid_argument("action id is empty");
    // The comparison is exact, so "edit.cut" and "edit.Cut" would count as two different actions.
    if (find_action(actions, id)) throw std::invalid_argument("duplicate action id: " + id);
    // The id is known to be filled and unique by now, so it can name the offending action in the
    // message.
    if (label.empty() || help.empty())
        throw std::invalid_argument(id + ": every action needs a label and a help sentence");
    // The strings are moved only here because the messages above still need the id. The append may
    // reallocate the vector, which ends the life of pointers obtained earlier from find_action or
    // actions_in_context.
    actions.push_back(
        {std::move(id), std::move(label), std::move(help), context, std::move(defaultShortcuts)});
}

// The first wording for the menu wins. The result points into action.menus, so it lasts only as
// long as the action itself and must not be taken from a temporary.
const MenuWording* find_menu_wording(const Action& action, std::string_view menu) {
    for (const MenuWording& wording : action.menus)
        if (wording.menu == menu) return &wording;
    return nullptr;
}

const std::vector<std::string_view>& action_menus() {
    // Built on the first call. The views refer to string literals, so both the list and its texts
    // stay valid until the program ends.
    static const std::vector<std::string_view> menus = {kBar, kTimelineClip, kTimelineNewTrack,
                                                        kSessionClip, kSessionNewTrack};
    return menus;
}

// A plain scan in list order, which also serves add_action as its test for duplicates. The pointer
// refers to an element of `actions` and becomes invalid when that vector grows or is destroyed.
const Action* find_action(const std::vector<Action>& actions, std::string_view id) {
    for (const Action& action : actions)
        if (action.id == id) return &action;
    return nullptr;
}

// Collects pointers instead of copies, under the same lifetime rule as find_action. With the
// built-in list, piano_roll gives draw_mode, select_mode and quantise in that order, while mixer
// gives an empty vector because no built-in row uses that context.
std::vector<const Action*> actions_in_context(const std::vector<Action>& actions,
                                              ActionContext context) {
    std::vector<const Action*> found;
    for (const Action& action : actions)
        if (action.context == context) found.push_back(&action);
    return found;
}

// For the nine contexts of the table this is the inverse of parse_action_context. The view refers
// to a literal, so it can be kept.
std::string_view action_context_name(ActionContext context) {
    return context_row(context).name;
}

// For display only: parse_action_context accepts "piano_roll" but refuses the label "Piano roll".
std::string_view action_context_label(ActionContext context) {
    return context_row(context).label;
}

// Since `out` is written only on a match, a caller can put its fallback there first and ignore the
// result.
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
    // The lambda runs once, on the first call. Taking the contexts from the table means a row
    // added there appears here without a second list to keep in step.
    static const std::vector<ActionContext> contexts = [] {
        std::vector<ActionContext> list;
        for (const ContextRow& row : kContexts) list.push_back(row.context);
        return list;
    }();
    return contexts;
}

} // namespace vireon::app
