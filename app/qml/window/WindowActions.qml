import QtQuick

// What the window's actions do: those of the keymap, the command palette and
// the menus by action id, and those a MIDI control is bound to, and the live
// shortcuts of the keymap. The window's functions of the same names forward
// here; `host` is the main window.
QtObject {
    id: actions

    required property var host

    // What each action the window runs does, by action id: one entry per action.
    readonly property var handlers: ({
        "transport.play_stop": () => transport.togglePlay(),
        "transport.loop_toggle": () => transport.setLoopEnabled(!transport.loopEnabled),
        // While playing, the song goes on from its start; the timeline pages
        // back to the playhead, also while stopped or paused.
        "transport.back_to_start": () => {
            const playing = transport.playing
            transport.stop()
            transport.setStartBeat(0)
            if (playing)
                transport.play()
            if (host.timelineView)
                host.timelineView.reveal(0)
        },
        "project.new": () => project.newProject(),
        "project.save": () => project.save(),
        "project.save_as": () => host.openSaveAs(),
        "edit.undo": () => project.undo(),
        "edit.redo": () => project.redo(),
        "view.next": () => host.cycleView(),
        "view.switch_clip_launcher_timeline":
            () => host.setView(host.currentView() === "session" ? "timeline" : "session"),
        "view.toggle_browser": () => { host.showBrowser = !host.showBrowser },
        "view.toggle_mixer": () => host.setView(host.currentView() === "mixer" ? "timeline" : "mixer"),
        "view.toggle_node": () => host.setView(host.currentView() === "node" ? "timeline" : "node"),
        "view.toggle_detail": () => { host.showDetail = !host.showDetail },
        "view.zoom_in": () => zoomTimeline(1.3),
        "view.zoom_out": () => zoomTimeline(1 / 1.3),
        "app.settings": () => host.openSettings(""),
        "app.command_palette": () => host.openCommandPalette(),
        "app.quit": () => host.requestQuit(),
        "tracks.new_midi": () => host.selectTrack(project.addTrack()),
        "tracks.new_audio": () => host.selectTrack(project.addAudioTrack()),
    })
    // Actions the window runs, and those a view runs against its own selection.
    readonly property var implementedActions: Object.keys(handlers)
    readonly property var viewOwnedActions: [
        "edit.split_at_cursor", "edit.duplicate", "edit.delete", "edit.cut", "edit.copy",
        "edit.paste"
    ]

    // Live shortcuts, one per binding of an action the window runs. They are
    // kept by hand: an Instantiator over a changing array leaves its old
    // objects alive, so every key would exist twice and fire none.
    property var bindingRows: {
        shortcuts.revision
        return shortcuts.bindings()
    }
    property var liveShortcuts: []

    onBindingRowsChanged: syncLiveShortcuts()

    function syncLiveShortcuts() {
        const rows = bindingRows
        const kept = liveShortcuts.slice(0, rows.length)
        for (let i = rows.length; i < liveShortcuts.length; ++i) {
            // Off the shortcut map now; the object itself goes later.
            liveShortcuts[i].sequence = ""
            liveShortcuts[i].destroy()
        }
        for (let i = 0; i < rows.length; ++i) {
            if (i >= kept.length)
                kept.push(liveShortcutComponent.createObject(host))
            const row = rows[i]
            kept[i].actionId = row.actionId
            // "Ctrl+," is the window's fixed settings key; a second Shortcut
            // on it would make both ambiguous. The transport bar is always on
            // screen, so its keys hold in every view.
            kept[i].rowEnabled = row.enabled || row.context === "transport"
            kept[i].sequence = row.actionId === "app.settings" && row.shortcut === "Ctrl+,"
                               ? "" : row.shortcut
        }
        liveShortcuts = kept
    }

    property Component liveShortcutComponent: Component {
        Shortcut {
            property string actionId: ""
            property bool rowEnabled: false
            enabled: rowEnabled && !actions.host.typing && !actions.host.dialogOpen
            context: Qt.WindowShortcut
            onActivated: actions.runAction(actionId)
        }
    }

    function zoomTimeline(factor) {
        const timeline = host.timelineView
        if (timeline)
            timeline.zoomBy(factor, timeline.lanesWidth / 2)
    }

    function runAction(actionId) {
        if (!Object.prototype.hasOwnProperty.call(handlers, actionId))
            return false
        handlers[actionId]()
        return true
    }

    function runPaletteAction(actionId) {
        if (!runAction(actionId))
            app.helpText = qsTr("\"%1\" is not available yet.").arg(actionId)
    }

    function runMidiAction(actionId) {
        switch (actionId) {
        case "transport.play_stop": transport.togglePlay(); break
        case "transport.record": host.toggleRecording(); break
        case "transport.metronome": transport.setMetronome(!transport.metronome); break
        case "transport.loop": transport.setLoopEnabled(!transport.loopEnabled); break
        case "project.undo": project.undo(); break
        case "project.redo": project.redo(); break
        case "project.save": project.save(); break
        case "view.next": host.cycleView(); break
        case "view.timeline": host.setView("timeline"); break
        case "view.session": host.setView("session"); break
        case "view.mixer": host.setView("mixer"); break
        case "track.add": host.selectTrack(project.addTrack()); break
        default: break
        }
    }
}
