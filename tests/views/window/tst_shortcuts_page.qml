import QtQuick
import QtTest
import Vireon.App

// The keys and shortcuts page against the fake key map: listening, key texts,
// refusals, clashes, resets, and keys captured before window shortcuts.
Item {
    id: root
    width: 900
    height: 700

    // Window shortcuts that must not fire while the page listens.
    property int paletteKeys: 0
    property int spaceKeys: 0
    property int saveKeys: 0
    Shortcut { sequence: "Ctrl+K"; context: Qt.WindowShortcut; onActivated: root.paletteKeys += 1 }
    Shortcut { sequence: "Space"; context: Qt.WindowShortcut; onActivated: root.spaceKeys += 1 }
    Shortcut { sequence: "Ctrl+S"; context: Qt.WindowShortcut; onActivated: root.saveKeys += 1 }

    Component {
        id: pageComponent
        ShortcutsSection { width: 880; height: 680 }
    }

    TestCase {
        name: "ShortcutsPage"
        when: windowShown

        property var page: null

        function init() {
            shortcuts.resetAll()
            shortcuts.reset()
            shortcuts.problem = ""
            app.helpText = ""
            root.paletteKeys = 0
            root.spaceKeys = 0
            root.saveKeys = 0
            page = createTemporaryObject(pageComponent, root)
            waitForRendering(page)
        }

        function row(id) {
            return findChild(page, "row-" + id)
        }
        function button(id) {
            return findChild(row(id), "rowButton")
        }
        function keysOf(id) {
            return findChild(row(id), "keys").text
        }

        function test_groups_follow_the_contexts() {
            compare(page.groups.map(g => g.label), ["Anywhere", "Timeline", "Mixer"])
            compare(page.groups[1].rows.map(r => r.id), ["tracks.rename", "tracks.arm"])
            compare(findChild(page, "pathText").text,
                    "Click a key to change it. Your choices are saved to /tmp/vireon-test/keymap.json.")
        }

        // A keymap file that could not be read is never written over: the
        // page says why, and that a change lasts until the program quits.
        function test_an_unreadable_keymap_is_named_and_changes_are_not_called_saved() {
            const problem = findChild(page, "problemText")
            verify(!problem.visible)
            shortcuts.problem = "Your keymap file could not be read (the file is too large)."
            verify(problem.visible)
            compare(problem.text, shortcuts.problem)
            compare(findChild(page, "pathText").text,
                    "Click a key to change it. Your choices are not saved to /tmp/vireon-test/keymap.json.")
            page.applyBinding("view.zoom_in", "Ctrl+=", false)
            compare(app.helpText, "Zoom in now runs on Ctrl+= until Vireon quits.")
        }

        function test_row_buttons_by_flags_data() {
            return [
                { tag: "not implemented", id: "project.open", button: "Soon", enabled: false, keys: "—",
                  label: "Open project (not available yet)" },
                { tag: "not rebindable", id: "edit.delete", button: "Fixed", enabled: false, keys: "Delete",
                  label: "Delete (handled in its own view)" },
                { tag: "default", id: "project.save", button: "Set", enabled: true, keys: "Ctrl+S", label: "Save" },
                { tag: "without keys", id: "view.zoom_in", button: "Set", enabled: true, keys: "(none)", label: "Zoom in" },
            ]
        }
        function test_row_buttons_by_flags(data) {
            compare(button(data.id).text, data.button)
            compare(button(data.id).enabled, data.enabled)
            compare(keysOf(data.id), data.keys)
            compare(findChild(row(data.id), "label").text, data.label)
            mouseClick(row(data.id), 20, row(data.id).height / 2)
            compare(page.capturing, data.enabled ? data.id : "")
        }

        // Each press while listening on "Zoom in", and the key text it binds.
        function test_key_texts_data() {
            return [
                { tag: "Ctrl+F5", key: Qt.Key_F5, mods: Qt.ControlModifier, text: "Ctrl+F5" },
                { tag: "order is Ctrl, Alt, Shift", key: Qt.Key_F5, mods: Qt.ShiftModifier | Qt.AltModifier,
                  text: "Alt+Shift+F5" },
                { tag: "Meta is written", key: Qt.Key_J, mods: Qt.MetaModifier | Qt.ControlModifier, text: "Meta+Ctrl+J" },
                { tag: "a letter with Ctrl", key: Qt.Key_J, mods: Qt.ControlModifier | Qt.ShiftModifier, text: "Ctrl+Shift+J" },
                { tag: "a plain key", key: Qt.Key_F9, mods: Qt.NoModifier, text: "F9" },
            ]
        }
        function test_key_texts(data) {
            page.startCapture("view.zoom_in")
            keyPress(Qt.Key_Control, Qt.ControlModifier)
            keyRelease(Qt.Key_Control, Qt.NoModifier)
            compare(page.capturing, "view.zoom_in")      // a modifier alone keeps listening
            keyClick(data.key, data.mods)
            compare(shortcuts.callsTo("bind")[0].args, ["view.zoom_in", data.text, false])
            compare(page.capturing, "")
            compare(keysOf("view.zoom_in"), data.text)
            compare(button("view.zoom_in").text, "Reset")
            compare(app.helpText, "Saved. Zoom in now runs on " + data.text + ".")
        }

        function test_escape_cancels_and_delete_clears() {
            mouseClick(button("edit.undo"))
            verify(findChild(page, "listeningBanner").visible)
            compare(findChild(page, "listeningText").text,
                    "Press the keys you want for \"Undo\" — Delete clears it, Esc cancels.")
            keyClick(Qt.Key_Escape)
            compare(page.capturing, "")
            verify(!findChild(page, "listeningBanner").visible)
            compare(shortcuts.count("bind") + shortcuts.count("clear"), 0)
            page.startCapture("edit.undo")
            keyClick(Qt.Key_Delete)
            compare(shortcuts.callsTo("clear")[0].args, ["edit.undo"])
            compare(keysOf("edit.undo"), "(none)")
            compare(button("edit.undo").text, "Reset")
            compare(page.capturing, "")
        }

        function test_tab_and_unnamed_keys_are_refused() {
            page.startCapture("view.zoom_in")
            keyClick(Qt.Key_Tab)
            compare(page.capturing, "view.zoom_in")
            verify(findChild(page, "refusalText").visible)
            compare(app.helpText, "Tab moves between controls, so it cannot be a shortcut — press another key.")
            keyClick(Qt.Key_Launch0)
            compare(page.capturing, "view.zoom_in")
            compare(app.helpText, "That key cannot be saved as a shortcut — press another key.")
            compare(shortcuts.count("bind"), 0)
            keyClick(Qt.Key_F7)
            compare(shortcuts.callsTo("bind")[0].args, ["view.zoom_in", "F7", false])
        }

        // While listening, window shortcuts never see the keys; while idle they do.
        function test_keys_are_captured_before_window_shortcuts_data() {
            return [
                { tag: "Ctrl+K", key: Qt.Key_K, mods: Qt.ControlModifier, text: "Ctrl+K", counter: "paletteKeys" },
                { tag: "Space", key: Qt.Key_Space, mods: Qt.NoModifier, text: "Space", counter: "spaceKeys" },
                { tag: "Ctrl+S", key: Qt.Key_S, mods: Qt.ControlModifier, text: "Ctrl+S", counter: "saveKeys" },
            ]
        }
        function test_keys_are_captured_before_window_shortcuts(data) {
            page.startCapture("mixer.reset")
            keyClick(data.key, data.mods)
            compare(root[data.counter], 0)
            compare(shortcuts.callsTo("bind")[0].args[1], data.text)
            compare(page.capturing, "")
            keyClick(data.key, data.mods)
            compare(root[data.counter], 1)
        }

        function test_clash_replace() {
            page.startCapture("view.zoom_in")
            keyClick(Qt.Key_S, Qt.ControlModifier)
            compare(page.capturing, "")
            verify(findChild(page, "clashBanner").visible)
            compare(findChild(page, "clashText").text, "Ctrl+S is already \"Save\". Give it to \"Zoom in\" instead?")
            compare(keysOf("view.zoom_in"), "(none)")
            mouseClick(findChild(page, "replaceButton"))
            compare(shortcuts.callsTo("bind")[1].args, ["view.zoom_in", "Ctrl+S", true])
            compare(keysOf("view.zoom_in"), "Ctrl+S")
            compare(keysOf("project.save"), "(none)")
            verify(!findChild(page, "clashBanner").visible)
        }

        function test_clash_keep_both_changes_nothing() {
            page.startCapture("tracks.rename")
            keyClick(Qt.Key_Space)
            verify(findChild(page, "clashBanner").visible)
            mouseClick(findChild(page, "keepBothButton"))
            verify(!findChild(page, "clashBanner").visible)
            compare(shortcuts.count("bind"), 1)
            compare(keysOf("tracks.rename"), "Ctrl+R")
            compare(keysOf("transport.play_stop"), "Space")
        }

        function test_other_views_never_clash() {
            page.startCapture("mixer.reset")
            keyClick(Qt.Key_R, Qt.ControlModifier)
            verify(!findChild(page, "clashBanner").visible)
            compare(keysOf("mixer.reset"), "Ctrl+U, Ctrl+R")
            compare(keysOf("tracks.rename"), "Ctrl+R")
        }

        function test_own_key_again_is_saved_without_a_question() {
            page.startCapture("project.save")
            keyClick(Qt.Key_S, Qt.ControlModifier)
            verify(!findChild(page, "clashBanner").visible)
            compare(keysOf("project.save"), "Ctrl+S")
            compare(button("project.save").text, "Reset")
        }

        function test_reset_and_reset_all() {
            shortcuts.clear("edit.undo")
            shortcuts.clear("project.save")
            mouseClick(button("edit.undo"))
            compare(keysOf("edit.undo"), "Ctrl+Z")
            compare(app.helpText, "\"Undo\" is back to its default keys.")
            mouseClick(findChild(page, "resetAllButton"))
            compare(keysOf("project.save"), "Ctrl+S")
            compare(app.helpText, "Every shortcut is back to its default.")
        }

        function test_keys_pass_while_idle() {
            findChild(page, "captureKeys").forceActiveFocus()
            keyClick(Qt.Key_K, Qt.ControlModifier)
            compare(root.paletteKeys, 1)
            compare(shortcuts.count("bind"), 0)
        }
    }
}
