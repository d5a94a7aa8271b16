import QtQuick
import QtTest
import Vireon.App

// The command palette against the fake action registry.
Item {
    id: root
    width: 900
    height: 640

    Component {
        id: paletteComponent
        CommandPalette { width: 900; height: 640 }
    }
    Component { id: spyComponent; SignalSpy {} }

    TestCase {
        name: "CommandPalette"
        when: windowShown

        property var palette: null
        property var spy: null

        function init() {
            shortcuts.resetAll()
            shortcuts.reset()
            palette = createTemporaryObject(paletteComponent, root)
            spy = createTemporaryObject(spyComponent, root, { target: palette, signalName: "chosen" })
            palette.open()
            waitForRendering(palette)
        }

        function ids() {
            return palette.results.map(a => a.id)
        }
        function type(text) {
            for (const ch of text)
                keyClick(ch)
        }
        function field() {
            return findChild(palette, "searchField")
        }

        function test_lists_runnable_actions_in_registry_order() {
            compare(ids(), ["transport.play_stop", "project.save", "edit.undo", "view.zoom_in",
                            "app.command_palette", "tracks.rename", "tracks.arm", "mixer.reset"])
            compare(findChild(palette, "list").currentIndex, 0)
            verify(field().activeFocus)
        }

        function test_matching_data() {
            return [
                { tag: "trimmed and lower-cased", text: "  SAVE ", rows: ["project.save"] },
                { tag: "label piece", text: "play /", rows: ["transport.play_stop"] },
                { tag: "several rows keep registry order", text: "track", rows: ["tracks.rename", "tracks.arm"] },
                { tag: "id piece", text: "zoom_", rows: ["view.zoom_in"] },
                { tag: "help sentence only", text: "reverses", rows: ["edit.undo"] },
                { tag: "view-owned never listed", text: "delete", rows: [] },
                { tag: "unimplemented never listed", text: "open project", rows: [] },
                { tag: "no scattered letters", text: "sv", rows: [] },
            ]
        }
        function test_matching(data) {
            type(data.text)
            compare(ids(), data.rows)
            compare(findChild(palette, "emptyText").visible, data.rows.length === 0)
            compare(findChild(palette, "list").currentIndex, data.rows.length > 0 ? 0 : -1)
        }

        function test_arrows_stop_at_both_ends() {
            const list = findChild(palette, "list")
            keyClick(Qt.Key_Up)
            compare(list.currentIndex, 0)
            for (let i = 0; i < 20; ++i)
                keyClick(Qt.Key_Down)
            compare(list.currentIndex, palette.results.length - 1)
            compare(findChild(palette, "helpLine").text, "Puts the selected fader back to unity.")
            keyClick(Qt.Key_Return)
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], "mixer.reset")
            verify(!palette.visible)
        }

        function test_enter_on_no_rows_does_nothing() {
            type("zzz")
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Up)
            keyClick(Qt.Key_Down)
            compare(findChild(palette, "helpLine").text, "")
            keyClick(Qt.Key_Return)
            keyClick(Qt.Key_Enter)
            compare(spy.count, 0)
            verify(palette.visible)
        }

        function test_escape_closes_without_choosing() {
            type("save")
            keyClick(Qt.Key_Escape)
            verify(!palette.visible)
            compare(spy.count, 0)
            palette.open()
            compare(field().text, "")
            compare(palette.results.length, 8)
            compare(findChild(palette, "list").currentIndex, 0)
        }

        function test_clicks() {
            const row = findChild(palette, "row2")
            mouseClick(row)
            compare(spy.signalArguments[0][0], "edit.undo")
            verify(!palette.visible)
            palette.open()
            const help = findChild(palette, "helpLine")
            mouseClick(help)
            verify(!palette.visible)
            compare(spy.count, 1)
        }

        function test_keys_follow_the_key_map() {
            type("zoom")
            compare(findChild(findChild(palette, "row0"), "keys").text, "(none)")
            shortcuts.bind("view.zoom_in", "Ctrl+=", false)
            compare(palette.results[0].shortcutText, "Ctrl+=")
            tryCompare(findChild(findChild(palette, "row0"), "keys"), "text", "Ctrl+=")
        }
    }
}
