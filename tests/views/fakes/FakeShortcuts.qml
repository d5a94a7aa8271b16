import QtQml

// `shortcuts`: a small action registry with the key map's rules (clashes in
// one context or with a global action, replace, clear, reset), key texts
// settable per test through `keys` for views that only show them, and the
// menus' words of the program's own registry.
FakeBase {
    id: fake

    property int revision: 0
    property var keys: ({})
    property string filePath: "/tmp/vireon-test/keymap.json"
    property string problem: ""

    readonly property var contexts: [
        { id: "global", label: "Anywhere" }, { id: "transport", label: "Transport" },
        { id: "clip_launcher", label: "Clip Launcher" }, { id: "timeline", label: "Timeline" },
        { id: "piano_roll", label: "Piano roll" }, { id: "mixer", label: "Mixer" },
        { id: "device_graph_builder", label: "Node view" }, { id: "browser", label: "Browser" },
        { id: "dialogs", label: "Dialogs" }
    ]

    // The registry, in its order; `defaults` are the shipped keys.
    property var registry: [
        { id: "transport.play_stop", label: "Play / Stop", help: "Starts or stops playback.", context: "global",
          defaults: ["Space"], implemented: true, rebindable: true },
        { id: "project.save", label: "Save", help: "Saves the project to its file.", context: "global",
          defaults: ["Ctrl+S"], implemented: true, rebindable: true },
        { id: "edit.undo", label: "Undo", help: "Reverses the last change.", context: "global",
          defaults: ["Ctrl+Z"], implemented: true, rebindable: true },
        { id: "edit.delete", label: "Delete", help: "Deletes the selection.", context: "global",
          defaults: ["Delete"], implemented: true, rebindable: false },
        { id: "project.open", label: "Open project", help: "Opens a saved project.", context: "global",
          defaults: ["Ctrl+O"], implemented: false, rebindable: true },
        { id: "view.zoom_in", label: "Zoom in", help: "Zooms in on the current view.", context: "global",
          defaults: [], implemented: true, rebindable: true },
        { id: "app.command_palette", label: "Command palette", help: "Finds any action by typing its name.",
          context: "global", defaults: ["Ctrl+K", "Ctrl+Shift+P"], implemented: true, rebindable: true },
        { id: "tracks.rename", label: "Rename track", help: "Renames the selected track.", context: "timeline",
          defaults: ["Ctrl+R"], implemented: true, rebindable: true },
        { id: "tracks.arm", label: "Arm track", help: "Arms the selected track for recording.", context: "timeline",
          defaults: ["Ctrl+Shift+R"], implemented: true, rebindable: true },
        { id: "mixer.reset", label: "Reset fader", help: "Puts the selected fader back to unity.", context: "mixer",
          defaults: ["Ctrl+U"], implemented: true, rebindable: true },
    ]
    // The user's entries by action id; an action without one runs on its defaults.
    property var userKeys: ({})


    // The program's shortcut manager over the built-in actions (set by the
    // runner): the menus show its words and keys, as in the program.
    property QtObject builtin: null

    function actionEntry(id, menu) {
        return builtin.actionEntry(id, menu)
    }
    // The window's live shortcuts: none in the views' tests.
    function bindings() {
        return []
    }

    function keysOf(id) {
        if (userKeys[id] !== undefined)
            return userKeys[id]
        const a = registry.find(r => r.id === id)
        return a ? a.defaults : []
    }
    function labelOfContext(id) {
        const c = contexts.find(r => r.id === id)
        return c ? c.label : id
    }
    function touch() {
        revision += 1
    }

    // Not logged: views call it from bindings.
    function actions(context, filter) {
        const needle = String(filter).trim().toLowerCase()
        return registry.filter(a => (context === "" || a.context === "global" || a.context === context)
                               && (needle === "" || a.id.toLowerCase().includes(needle)
                                   || a.label.toLowerCase().includes(needle) || a.help.toLowerCase().includes(needle)))
            .map(a => ({ id: a.id, label: a.label, help: a.help, context: a.context,
                         contextLabel: labelOfContext(a.context), shortcuts: keysOf(a.id),
                         shortcutText: keysOf(a.id).length > 0 ? keysOf(a.id).join(", ") : "(none)",
                         isDefault: userKeys[a.id] === undefined, implemented: a.implemented,
                         rebindable: a.rebindable }))
    }
    function shortcutsFor(actionId) {
        return keys[actionId] ? [keys[actionId]] : []
    }
    function bind(actionId, shortcut, replace) {
        note("bind", [actionId, shortcut, replace])
        const me = registry.find(r => r.id === actionId)
        if (!me)
            return []
        const clashes = registry.filter(a => a.id !== actionId && keysOf(a.id).indexOf(shortcut) >= 0
                                        && (a.context === me.context || a.context === "global" || me.context === "global"))
            .map(a => ({ shortcut: shortcut, context: a.context, contextLabel: labelOfContext(a.context),
                         existingActionId: a.id, incomingActionId: actionId }))
        if (clashes.length > 0 && !replace)
            return clashes
        const next = Object.assign({}, userKeys)
        for (const c of clashes)
            next[c.existingActionId] = keysOf(c.existingActionId).filter(k => k !== shortcut)
        const mine = keysOf(actionId)
        next[actionId] = mine.indexOf(shortcut) >= 0 ? mine.slice() : mine.concat([shortcut])
        userKeys = next
        touch()
        return []
    }
    function clear(actionId) {
        note("clear", [actionId])
        const next = Object.assign({}, userKeys)
        next[actionId] = []
        userKeys = next
        touch()
    }
    // Without an id, the call log is emptied as for every fake.
    function reset(actionId) {
        if (actionId === undefined) {
            calls = []
            return
        }
        note("reset", [actionId])
        const next = Object.assign({}, userKeys)
        delete next[actionId]
        userKeys = next
        touch()
    }
    function resetAll() {
        note("resetAll", [])
        userKeys = ({})
        touch()
    }

    // Key texts as the controller writes them (Meta, Ctrl, Alt, Shift, then
    // the key); empty for plain Tab and keys it cannot name.
    readonly property var keyNames: ({
        [Qt.Key_Space]: "Space", [Qt.Key_Tab]: "Tab", [Qt.Key_Return]: "Return", [Qt.Key_Enter]: "Enter",
        [Qt.Key_Home]: "Home", [Qt.Key_End]: "End", [Qt.Key_Left]: "Left", [Qt.Key_Right]: "Right",
        [Qt.Key_Up]: "Up", [Qt.Key_Down]: "Down", [Qt.Key_Plus]: "+", [Qt.Key_Minus]: "-", [Qt.Key_Equal]: "="
    })
    function keyText(key, modifiers) {
        let name = keyNames[key]
        if (name === undefined && key >= Qt.Key_F1 && key <= Qt.Key_F35)
            name = "F" + (key - Qt.Key_F1 + 1)
        if (name === undefined && ((key >= Qt.Key_A && key <= Qt.Key_Z) || (key >= Qt.Key_0 && key <= Qt.Key_9)))
            name = String.fromCharCode(key)
        if (name === undefined || (key === Qt.Key_Tab && modifiers === 0))
            return ""
        let text = ""
        if (modifiers & Qt.MetaModifier) text += "Meta+"
        if (modifiers & Qt.ControlModifier) text += "Ctrl+"
        if (modifiers & Qt.AltModifier) text += "Alt+"
        if (modifiers & Qt.ShiftModifier) text += "Shift+"
        return text + name
    }

    function setViewOwned(ids) { note("setViewOwned", [ids]) }
    function setActiveContext(context) { note("setActiveContext", [context]) }
}
