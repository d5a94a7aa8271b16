import QtQuick
import QtTest
import Vireon.App

// The session grid's menus, clip rename and keys.
Item {
    id: root
    width: 1000
    height: 600

    Component {
        id: viewComponent
        SessionView { width: 1000; height: 600 }
    }

    TestCase {
        name: "SessionMenusKeys"
        when: windowShown

        function init() {
            session.reset()
            project.reset()
            app.reset()
            project.clipboard = false
            project.setTracks([
                project.makeTrack({ id: "t1", name: "Bass",
                                    clipList: [project.makeClip({ id: "c1", name: "Groove", start: 0, length: 4 }),
                                               project.makeClip({ id: "c2", name: "Clip", start: 4, length: 8 })] }),
                project.makeTrack({ id: "t2", name: "Drums" }),
            ])
            session.setGrid([{ id: "t1", name: "Bass", muted: false, solo: true },
                             { id: "t2", name: "Drums", muted: true, solo: false }],
                            [[{ state: "stopped", info: { id: "c1", name: "Groove", notes: 2 } },
                              { state: "playing", info: { id: "c2", name: "Bass 2", notes: 0 } }],
                             []])
        }

        function make() {
            const v = createTemporaryObject(viewComponent, root)
            verify(v !== null)
            waitForRendering(v)
            verify(findChild(v, "sessionFlick").activeFocus)
            return v
        }

        function test_keys_data() {
            return [
                { tag: "right", start: [0, 0], key: Qt.Key_Right, to: [1, 0] },
                { tag: "right at the edge", start: [1, 0], key: Qt.Key_Right, to: [1, 0] },
                { tag: "left at the edge", start: [0, 0], key: Qt.Key_Left, to: [0, 0] },
                { tag: "down", start: [0, 0], key: Qt.Key_Down, to: [0, 1] },
                { tag: "down at the edge", start: [0, 1], key: Qt.Key_Down, to: [0, 1] },
                { tag: "up", start: [0, 1], key: Qt.Key_Up, to: [0, 0] },
                { tag: "enter launches", start: [0, 1], key: Qt.Key_Return, call: ["launchSlot", [0, 1]] },
                { tag: "keypad enter launches", start: [0, 0], key: Qt.Key_Enter, call: ["launchSlot", [0, 0]] },
                { tag: "enter on empty", start: [1, 0], key: Qt.Key_Return, call: null },
                { tag: "delete stops", start: [0, 1], key: Qt.Key_Delete, call: ["stopSlot", [0, 1]] },
                { tag: "delete on empty", start: [1, 1], key: Qt.Key_Delete, call: null },
            ]
        }
        function test_keys(data) {
            const v = make()
            v.focusTrack = data.start[0]
            v.focusScene = data.start[1]
            session.reset()
            keyClick(data.key)
            if (data.to !== undefined)
                compare([v.focusTrack, v.focusScene], data.to)
            if (data.call === null)
                compare(session.calls.length, 0)
            else if (data.call !== undefined)
                compare(session.callsTo(data.call[0]).map(c => c.args), [data.call[1]])
            compare(project.count("removeClip") + project.count("removeTrack"), 0,
                    "Delete in the grid never removes a clip or track")
        }

        function test_clip_keys_data() {
            return [
                { tag: "copy", key: Qt.Key_C, at: [0, 0], call: "copyClip", args: ["t1", "c1"] },
                { tag: "cut", key: Qt.Key_X, at: [0, 1], call: "cutClip", args: ["t1", "c2"] },
                { tag: "duplicate", key: Qt.Key_D, at: [0, 0], call: "duplicateClip", args: ["t1", "c1"] },
                { tag: "paste after the last clip", key: Qt.Key_V, at: [0, 0], call: "pasteClip", args: ["t1", 12] },
                { tag: "paste on an empty track", key: Qt.Key_V, at: [1, 0], call: "pasteClip", args: ["t2", 0] },
                { tag: "copy on empty", key: Qt.Key_C, at: [1, 0], call: "copyClip", args: null },
                { tag: "cut on empty", key: Qt.Key_X, at: [1, 0], call: "cutClip", args: null },
                { tag: "duplicate with shift too", key: Qt.Key_D, at: [0, 1], call: "duplicateClip", args: ["t1", "c2"],
                  shift: true },
            ]
        }
        function test_clip_keys(data) {
            const v = make()
            v.focusTrack = data.at[0]
            v.focusScene = data.at[1]
            const grid = findChild(v, "sessionFlick")
            keyClick(data.key, Qt.ControlModifier | (data.shift ? Qt.ShiftModifier : 0))
            compare(project.callsTo(data.call).map(c => c.args), data.args === null ? [] : [data.args])
            verify(grid.activeFocus)
            if (data.key === Qt.Key_C && data.args !== null)
                compare(app.steps, ["copied a clip"])
        }

        function test_clipboard_keys_are_consumed() {
            const v = make()
            v.focusTrack = 1
            for (const key of [Qt.Key_C, Qt.Key_X, Qt.Key_V, Qt.Key_D, Qt.Key_Delete, Qt.Key_Return, Qt.Key_Left]) {
                const event = { key: key, modifiers: Qt.ControlModifier, accepted: false }
                verify(v.ownsKey(event), "key " + key)
            }
            verify(!v.ownsKey({ key: Qt.Key_C, modifiers: Qt.NoModifier }), "C alone goes on")
            verify(!v.ownsKey({ key: Qt.Key_Z, modifiers: Qt.ControlModifier }), "Ctrl+Z goes on")
            verify(!v.ownsKey({ key: Qt.Key_Space, modifiers: Qt.NoModifier }), "Space stays the window's")
        }

        function openMenuOn(v, t, s) {
            const c = findChild(v, "cell_" + t + "_" + s)
            mouseClick(c, 40, 30, Qt.RightButton)
            const menu = findChild(v, "cellMenu")
            tryVerify(() => menu.opened)
            return menu
        }

        function menuItem(menu, text) {
            for (let i = 0; i < menu.count; ++i) {
                const item = menu.itemAt(i)
                if (item && item.text === text)
                    return item
            }
            return null
        }

        function test_cell_menu_items_data() {
            return [
                { tag: "play", text: "Play", target: "session", call: "launchSlot", args: [0, 1] },
                { tag: "stop", text: "Stop", target: "session", call: "stopSlot", args: [0, 1] },
                { tag: "duplicate", text: "Duplicate", target: "project", call: "duplicateClip", args: ["t1", "c2"] },
                { tag: "copy", text: "Copy", target: "project", call: "copyClip", args: ["t1", "c2"] },
                { tag: "cut", text: "Cut", target: "project", call: "cutClip", args: ["t1", "c2"] },
                { tag: "export", text: "Export as .virclip", target: "project", call: "saveClipToFile",
                  args: ["t1", "c2", "/tmp/exports/clip.virclip"] },
                { tag: "paste file", text: "Paste .virclip…", target: "project", call: "pasteClipFromFile",
                  args: ["t1", "/tmp/exports/clip.virclip", 12] },
                { tag: "delete", text: "Delete", target: "project", call: "removeClip", args: ["t1", "c2"] },
            ]
        }
        function test_cell_menu_items(data) {
            const v = make()
            const menu = openMenuOn(v, 0, 1)
            compare([v.contextTrack, v.contextClip, v.contextTrackIdx, v.contextSceneIdx], ["t1", "c2", 0, 1])
            menuItem(menu, data.text).triggered()
            const fake = data.target === "session" ? session : project
            compare(fake.callsTo(data.call).map(c => c.args).pop(), data.args)
            menu.close()
        }

        function test_menus_show_their_words() {
            const v = make()
            const lines = m => {
                const out = []
                for (let i = 0; i < m.count; ++i) {
                    const it = m.itemAt(i)
                    out.push(it.keys === undefined ? "—" : it.keys === "" ? it.text : it.text + " | " + it.keys)
                }
                return out
            }
            compare(lines(findChild(v, "cellMenu")),
                    ["Play", "Stop", "—", "Duplicate | Ctrl+D", "Copy | Ctrl+C", "Cut | Ctrl+X", "Paste | Ctrl+V",
                     "Export as .virclip", "Paste .virclip…", "—", "Record into this clip", "—", "Rename…", "—",
                     "Delete | Delete"])
            compare(lines(findChild(v, "blankMenu")), ["Instrument / MIDI track | Ctrl+T", "Audio track | Ctrl+Shift+T"])
            compare(menuItem(findChild(v, "cellMenu"), "Paste").help,
                    "Place the copied clip on this track after the last clip. Undoable.")
            compare(menuItem(findChild(v, "blankMenu"), "Audio track").help,
                    "Add an empty track for sound files (WAV): drag a sample onto it.")
        }

        function test_paste_item_follows_the_clipboard() {
            const v = make()
            let menu = openMenuOn(v, 0, 0)
            verify(!menuItem(menu, "Paste").enabled)
            menu.close()
            project.clipboard = true
            menu = openMenuOn(v, 0, 0)
            verify(menuItem(menu, "Paste").enabled)
            menuItem(menu, "Paste").triggered()
            compare(project.callsTo("pasteClip")[0].args, ["t1", 12])
            menu.close()
        }

        function test_record_into_clip() {
            const v = make()
            let asked = null
            v.recordIntoClip.connect((t, c) => { asked = [t, c] })
            const menu = openMenuOn(v, 0, 0)
            menuItem(menu, "Record into this clip").triggered()
            compare(asked, ["t1", "c1"])
            menu.close()
        }

        function renameOn(v, s) {
            const menu = openMenuOn(v, 0, s)
            menuItem(menu, "Rename…").triggered()
            menu.close()
            let field = null
            tryVerify(() => { field = findChild(v, "renameField"); return field !== null && field.activeFocus })
            return field
        }

        function test_rename_data() {
            return [
                { tag: "typed name", keys: ["N", "e", "w"], end: Qt.Key_Return, calls: [["t1", "c2", "New"]] },
                { tag: "escape after typing", keys: ["N", "e", "w"], end: Qt.Key_Escape, calls: [] },
                { tag: "escape at once", keys: [], end: Qt.Key_Escape, calls: [] },
                { tag: "enter unchanged", keys: [], end: Qt.Key_Return, calls: [] },
                { tag: "focus leaves unchanged", keys: [], end: null, calls: [] },
                { tag: "focus leaves after typing", keys: ["X"], end: null, calls: [["t1", "c2", "X"]] },
            ]
        }
        function test_rename(data) {
            const v = make()
            const field = renameOn(v, 1)
            compare(field.text, "Bass 2", "it starts as the name the cell shows")
            compare(field.selectedText, "Bass 2")
            for (const k of data.keys)
                keyClick(k)
            if (data.end === null)
                findChild(v, "sessionFlick").forceActiveFocus()
            else
                keyClick(data.end)
            tryCompare(v, "renamingClip", "")
            wait(0)
            compare(project.callsTo("setClipName").map(c => c.args), data.calls, "at most one call")
            compare(findChild(v, "renameField"), null, "the editor is gone")
        }

        function test_rename_keeps_typing_through_refreshes() {
            const v = make()
            const field = renameOn(v, 0)
            keyClick("Z")
            session.setState(0, 1, "stopped")
            compare(findChild(v, "renameField").text, "Z")
            keyClick(Qt.Key_Return)
            compare(project.callsTo("setClipName").map(c => c.args), [["t1", "c1", "Z"]])
        }

        function test_blank_menu_adds_tracks() {
            const v = make()
            let added = []
            v.trackAdded.connect(id => added.push(id))
            const flick = findChild(v, "sessionFlick")
            mouseClick(flick, 10, 120, Qt.RightButton)
            const menu = findChild(v, "blankMenu")
            tryVerify(() => menu.opened)
            menuItem(menu, "Audio track").triggered()
            compare(project.count("addAudioTrack"), 1)
            compare(added.length, 1)
            compare(added[0], project.tracks[2].id)
            menu.close()
        }

        function test_track_menu() {
            const v = make()
            const head = findChild(v, "columnHead0")
            mouseClick(head, 30, 20, Qt.RightButton)
            const menu = findChild(v, "sessionTrackMenu")
            tryVerify(() => menu.opened)
            compare(app.helpText, "Bass")
            verify(!menuItem(menu, "Mute").checked)
            verify(menuItem(menu, "Solo").checked)
            menuItem(menu, "Solo").triggered()
            compare(project.callsTo("setTrackSolo")[0].args, ["t1", false])
            menuItem(menu, "Delete").triggered()
            compare(project.callsTo("removeTrack")[0].args, ["t1"])
            menu.close()
        }
    }
}
