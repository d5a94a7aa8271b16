import QtQuick

// What the window's actions do: those of the keymap, the command palette and
// the menus by action id, and those a MIDI control is bound to, and the live
// shortcuts of the keymap. The window's functions of the same names forward
// here; `host` is the main window.
QtObject {
    id: actions

    required property var host

    // Actions the window runs, and those a view runs against its own selection.
    readonly property var implementedActions: [
        "transport.play_stop", "transport.loop_toggle", "project.new", "project.save",
        "project.save_as", "edit.undo", "edit.redo", "view.next",
        "view.switch_clip_launcher_timeline", "view.toggle_browser", "view.toggle_mixer",
        "view.toggle_node", "view.toggle_detail", "view.zoom_in", "view.zoom_out",
        "app.settings", "app.command_palette", "app.quit", "tracks.new_midi", "tracks.new_audio",
        "transport.back_to_start"
    ]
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

    function runAction(actionId) {
        const timeline = host.timelineView
        switch (actionId) {
        case "transport.play_stop": transport.togglePlay(); break
        case "transport.loop_toggle": transport.setLoopEnabled(!transport.loopEnabled); break
        case "transport.back_to_start":
            transport.stop()
            transport.setStartBeat(0)
            break
        case "project.new": project.newProject(); break
        case "project.save": project.save(); break
        case "project.save_as": host.openSaveAs(); break
        case "edit.undo": project.undo(); break
        case "edit.redo": project.redo(); break
        case "view.next": host.cycleView(); break
        case "view.switch_clip_launcher_timeline":
            host.setView(host.currentView() === "session" ? "timeline" : "session"); break
        case "view.toggle_browser": host.showBrowser = !host.showBrowser; break
        case "view.toggle_mixer": host.setView(host.currentView() === "mixer" ? "timeline" : "mixer"); break
        case "view.toggle_node": host.setView(host.currentView() === "node" ? "timeline" : "node"); break
        case "view.toggle_detail": host.showDetail = !host.showDetail; break
        case "view.zoom_in":
            if (timeline)
                timeline.zoomBy(1.3, timeline.lanesWidth / 2)
            break
        case "view.zoom_out":
            if (timeline)
                timeline.zoomBy(1 / 1.3, timeline.lanesWidth / 2)
            break
        case "app.settings": host.openSettings(""); break
        case "app.command_palette": host.openCommandPalette(); break
        case "app.quit": host.requestQuit(); break
        case "tracks.new_midi": host.selectTrack(project.addTrack()); break
        case "tracks.new_audio": host.selectTrack(project.addAudioTrack()); break
        default: return false
        }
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
