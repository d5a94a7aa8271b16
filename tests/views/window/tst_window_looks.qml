import QtQuick
import QtTest
import Vireon.App

// Fixed scenes of the command palette, the shortcuts page and the menu bar,
// saved as pictures under the build folder to be looked at.
Item {
    id: root
    width: 1000
    height: 640

    Rectangle {
        anchors.fill: parent
        color: theme.colors.background
    }

    Item {
        id: fakeHost
        property bool showBrowser: true
        property bool showDetail: true
        property var timelineView: null
        property var detailView: null
        function currentView() { return "session" }
    }

    Component {
        id: paletteComponent
        CommandPalette { width: 1000; height: 640 }
    }
    Component {
        id: pageComponent
        ShortcutsSection { x: 20; y: 20; width: 960; height: 600 }
    }
    Component {
        id: menuComponent
        MainMenu { width: 1000; host: fakeHost }
    }

    TestCase {
        name: "WindowLooks"
        when: windowShown

        function save(item, name) {
            waitForRendering(item)
            wait(80)
            grabImage(root).save(looksFolder + "/" + name + ".png")
        }

        function test_palette_open() {
            shortcuts.resetAll()
            const p = createTemporaryObject(paletteComponent, root)
            p.open()
            keyClick(Qt.Key_Down)
            save(p, "command-palette")
            for (const ch of "track")
                keyClick(ch)
            save(p, "command-palette-search")
            keyClick(Qt.Key_Escape)
        }

        function test_shortcuts_clash_banner() {
            shortcuts.resetAll()
            shortcuts.clear("tracks.arm")
            const page = createTemporaryObject(pageComponent, root)
            page.startCapture("view.zoom_in")
            keyClick(Qt.Key_S, Qt.ControlModifier)
            save(page, "shortcuts-clash")
            page.pendingConflict = null
            page.startCapture("edit.undo")
            keyClick(Qt.Key_Tab)
            save(page, "shortcuts-listening")
            keyClick(Qt.Key_Escape)
            shortcuts.resetAll()
        }

        function test_menu_view_open() {
            project.undoText = ""
            const bar = createTemporaryObject(menuComponent, root)
            bar.menuAt(2).popup(bar.itemAt(2), 0, bar.height)
            tryCompare(bar.menuAt(2), "opened", true)
            save(bar, "menu-view")
            bar.menuAt(2).close()
        }
    }
}
