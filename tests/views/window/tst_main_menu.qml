import QtQuick
import QtTest
import Vireon.App

// The menu bar against a stand-in window: labels, enabling and checks follow
// the state, items call their host, and F10 puts the keyboard on "File".
Item {
    id: root
    width: 900
    height: 600

    // What the menu bar needs of the main window, with the window's own
    // actions: an item that names an action runs it as the program does.
    Item {
        id: fakeHost
        property bool showBrowser: true
        property bool showDetail: false
        property string view: "timeline"
        property var calls: []
        property QtObject timelineView: QtObject {
            property string selectedClip: ""
            property string selectedTrack: ""
            property real lanesWidth: 800
            function splitAtPlayhead() { fakeHost.calls = fakeHost.calls.concat(["split"]) }
            function duplicateSelectedClip() { fakeHost.calls = fakeHost.calls.concat(["duplicate"]) }
            function deleteSelectedClip() { fakeHost.calls = fakeHost.calls.concat(["delete"]) }
            function zoomBy(f, x) { fakeHost.calls = fakeHost.calls.concat(["zoom " + f.toFixed(3) + " " + x]) }
        }
        property QtObject detailView: QtObject {
            property int tab: 2
            property string shown: ""
            function showInstrumentView(v) { shown = v }
        }
        function currentView() { return view }
        function setView(name) { view = name }
        function openSettings(page) { calls = calls.concat(["settings " + page]) }
        function openSaveAs() { calls = calls.concat(["saveAs"]) }
        function requestQuit() { calls = calls.concat(["quit"]) }
        function openReportBug() { calls = calls.concat(["bug"]) }
        function pickTheme(id) { calls = calls.concat(["theme " + id]) }
        function openCommandPalette() { calls = calls.concat(["palette"]) }
        function cycleView() { calls = calls.concat(["cycle"]) }
        function selectTrack(id) { timelineView.selectedTrack = id }
        function runAction(id) { return hostActions.runAction(id) }
        WindowActions { id: hostActions; host: fakeHost }
    }

    Component {
        id: menuComponent
        MainMenu { width: 900; host: fakeHost }
    }

    TestCase {
        name: "MainMenu"
        when: windowShown

        property var bar: null

        function init() {
            project.setTracks([])
            project.reset()
            project.undoText = ""
            project.projectFiles = []
            fakeHost.calls = []
            fakeHost.view = "timeline"
            fakeHost.timelineView.selectedClip = ""
            bar = createTemporaryObject(menuComponent, root)
            waitForRendering(bar)
        }

        function menu(n) {
            return bar.menuAt(n)
        }
        function item(n, name) {
            const m = menu(n)
            for (let i = 0; i < m.count; ++i) {
                const it = m.itemAt(i)
                if (it && it.objectName === name)
                    return it
            }
            return null
        }

        function test_titles() {
            compare(bar.count, 5)
            const titles = []
            for (let i = 0; i < 5; ++i)
                titles.push(menu(i).title)
            compare(titles, ["File", "Edit", "View", "Options", "Help"])
            compare(bar.height, 30)
        }

        // Each menu's lines as text and keys ("—" a separator), in order.
        function lines(m) {
            const out = []
            for (let i = 0; i < m.count; ++i) {
                const it = m.itemAt(i)
                if (it.keys === undefined)
                    out.push("—")
                else
                    out.push(it.keys === "" ? it.text : it.text + " | " + it.keys)
            }
            return out
        }

        function test_menus_show_their_words_data() {
            return [
                { tag: "File", n: 0, lines: ["New project | Ctrl+N", "Open project", "Save project | Ctrl+S",
                                             "Save As… | Ctrl+Shift+S", "—", "Export", "Open exports folder",
                                             "Show samples folder", "Show projects folder", "—", "Quit | Ctrl+Q"] },
                { tag: "Edit", n: 1, lines: ["Undo | Ctrl+Z", "Redo | Ctrl+Y", "—", "Split clip at playhead | Ctrl+E",
                                             "Duplicate clip | Ctrl+D", "Delete clip | Del", "—",
                                             "Add MIDI track | Ctrl+T", "Add audio track | Ctrl+Shift+T"] },
                { tag: "View", n: 2, lines: ["Browser | Ctrl+Alt+B", "Detail panel | Ctrl+Alt+D", "Timeline view | Tab",
                                             "Session view | Ctrl+Alt+S", "Mixer view | Ctrl+Alt+M",
                                             "Node view | Ctrl+Alt+N", "Help strip", "—", "Instrument tab",
                                             "Step grid", "Effects (FX)", "Log tab", "—",
                                             "Zoom timeline in | Ctrl+=", "Zoom timeline out | Ctrl+-", "—",
                                             "Command palette… | Ctrl+K"] },
                { tag: "Options", n: 3, lines: ["Settings… | Ctrl+,", "Audio device…", "MIDI keyboard…", "—", "Theme",
                                                "—", "Metronome", "Loop | Ctrl+L"] },
                { tag: "Help", n: 4, lines: ["About Vireon", "Report a Bug…", "Open log folder", "Write test error"] },
            ]
        }
        function test_menus_show_their_words(data) {
            compare(lines(menu(data.n)), data.lines)
        }

        function test_help_sentences_data() {
            return [
                { tag: "newProject", n: 0, help: "Start an empty project. With unsaved changes, choose it twice to discard them." },
                { tag: "deleteClip", n: 1, help: "Remove the selected clip." },
                { tag: "addAudio", n: 1, help: "Add an empty track for sound files (WAV) and effects." },
                { tag: "zoomIn", n: 2, help: "See fewer bars in more detail. Ctrl + mouse wheel does the same." },
                { tag: "loop", n: 3, help: "Repeat the looped stretch of the song while playing." },
            ]
        }
        function test_help_sentences(data) {
            const it = item(data.n, data.tag)
            compare(it.help, data.help)
            compare(it.Accessible.description, data.help)
            it.highlighted = true
            compare(app.helpText, data.help)
            it.highlighted = false
        }

        // Items that name an action run it through the window's actions.
        function test_action_items_run_the_windows_actions() {
            const tracks = project.tracks.length
            item(1, "addMidi").triggered()
            compare(project.count("addTrack"), 1)
            compare(fakeHost.timelineView.selectedTrack, project.tracks[tracks].id)
            item(2, "detail").triggered()
            verify(fakeHost.showDetail)
            item(2, "detail").triggered()
            verify(!fakeHost.showDetail)
            item(3, "settings").triggered()
            item(0, "quit").triggered()
            compare(fakeHost.calls, ["settings ", "quit"])
        }

        function test_undo_follows_the_history() {
            const undo = item(1, "undo")
            compare(undo.text, "Undo")
            verify(!undo.enabled)
            project.addTrack()
            project.undoText = "Rename track"
            compare(undo.text, "Undo Rename track")
            verify(undo.enabled)
            undo.triggered()
            compare(project.count("undo"), 1)
            compare(item(1, "redo").text, "Redo")
            verify(!item(1, "redo").enabled)
        }

        function test_clip_items_need_a_clip_data() {
            return [{ tag: "split", name: "split" }, { tag: "duplicate", name: "duplicate" },
                    { tag: "delete", name: "deleteClip" }]
        }
        function test_clip_items_need_a_clip(data) {
            const it = item(1, data.name)
            verify(!it.enabled)
            fakeHost.view = "mixer"
            verify(!it.enabled)
            fakeHost.timelineView.selectedClip = "c1"
            verify(it.enabled)
            it.triggered()
            compare(fakeHost.calls, [data.tag])
        }

        function test_view_checks_and_toggles() {
            const timeline = item(2, "timelineView")
            const session = item(2, "sessionView")
            verify(timeline.checked && !session.checked)
            session.triggered()
            compare(fakeHost.view, "session")
            verify(session.checked && !timeline.checked)
            session.triggered()
            compare(fakeHost.view, "timeline")
            verify(!session.checked)
            item(2, "mixerView").triggered()
            compare(fakeHost.view, "mixer")
            timeline.triggered()
            timeline.triggered()
            compare(fakeHost.view, "timeline")
            verify(item(2, "browser").checked)
            item(2, "browser").triggered()
            verify(!fakeHost.showBrowser)
            verify(!item(2, "browser").checked)
            fakeHost.showBrowser = true
        }

        function test_view_menu_opens_the_palette() {
            const it = item(2, "openPalette")
            verify(it !== null)
            compare(it.text, "Command palette…")
            compare(it.keys, "Ctrl+K")
            it.triggered()
            compare(fakeHost.calls, ["palette"])
        }

        function test_help_strip_dot_follows_the_setting() {
            const it = item(2, "helpStrip")
            verify(it.checked)
            settings.showHelpStrip = false
            verify(!it.checked)
            settings.showHelpStrip = true
        }

        function test_detail_items() {
            item(2, "stepGrid").triggered()
            verify(fakeHost.showDetail)
            compare([fakeHost.detailView.shown, fakeHost.detailView.tab], ["grid", 0])
            item(2, "logTab").triggered()
            compare(fakeHost.detailView.tab, 1)
            item(2, "zoomIn").triggered()
            compare(fakeHost.calls, ["zoom 1.300 400"])
            fakeHost.showDetail = false
        }

        function test_theme_dot_follows_the_theme() {
            const themes = menu(3).itemAt(4).subMenu
            compare(themes.title, "Theme")
            compare(themes.count, 2)
            verify(themes.itemAt(0).checked && !themes.itemAt(1).checked)
            compare(themes.itemAt(1).text, "Vireon Light")
            themes.itemAt(1).triggered()
            compare(fakeHost.calls, ["theme light"])
            theme.currentId = "light"
            verify(!themes.itemAt(0).checked && themes.itemAt(1).checked)
            theme.currentId = "dark"
        }

        function test_open_project_lists_files() {
            const open = menu(0).itemAt(1).subMenu
            compare(open.title, "Open project")
            const none = open.itemAt(open.count - 1)
            menu(0).open()
            tryCompare(menu(0), "opened", true)
            menu(0).itemAt(1).triggered()
            tryCompare(open, "opened", true)
            verify(none.visible && !none.enabled)
            compare(none.text, "No saved projects yet")
            project.projectFiles = ["Song.virproj", "Demo.virproj"]
            compare(open.count, 3)
            compare(open.itemAt(0).text, "Song")
            verify(!none.visible)
            open.itemAt(1).triggered()
            compare(project.callsTo("openProject")[0].args, ["Demo.virproj"])
            verify(project.count("refreshProjects") >= 1)
            open.close()
            menu(0).close()
        }

        function test_f10_focuses_file() {
            keyClick(Qt.Key_F10)
            verify(bar.itemAt(0).activeFocus)
            compare(bar.itemAt(0).text, "File")
            keyClick(Qt.Key_Space)
            tryCompare(menu(0), "opened", true)
            menu(0).close()
        }
    }
}
