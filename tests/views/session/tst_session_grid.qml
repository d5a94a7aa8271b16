import QtQuick
import QtTest
import Vireon.App

// The session grid: cell looks from the state, launches, stops, scene
// launches, the control strip and the help and accessible texts.
Item {
    id: root
    width: 1000
    height: 600

    Component {
        id: viewComponent
        SessionView { width: 1000; height: 600 }
    }

    TestCase {
        name: "SessionGrid"
        when: windowShown

        function clip(id, name, state, notes, audio) {
            return { state: state, info: { id: id, name: name, notes: notes || 0, audio: audio === true } }
        }

        // Bass: stopped, queued, playing; Drums: playing, then empty cells.
        function layout() {
            session.setGrid([{ id: "t1", name: "Bass", muted: false, solo: false },
                             { id: "t2", name: "Drums", muted: true, solo: false }],
                            [[clip("c1", "Groove", "stopped", 5), clip("c2", "Bass 2", "queued", 0),
                              clip("c3", "Fill", "playing", 3)],
                             [clip("c4", "Loop", "playing", 0, true)]])
        }

        function init() {
            session.reset()
            project.reset()
            app.helpText = ""
            layout()
        }

        function make() {
            const v = createTemporaryObject(viewComponent, root)
            verify(v !== null)
            waitForRendering(v)
            return v
        }

        function cell(v, t, s) {
            const c = findChild(v, "cell_" + t + "_" + s)
            verify(c !== null, "cell " + t + "," + s)
            return c
        }

        // The controller builds its whole track list at every read of it, and
        // the view read it once per column head and cell: a project of 1,000
        // tracks froze the window 21.7 s. Each reads its own entry instead.
        function test_heads_and_cells_read_their_own_track_entry() {
            session.entries = [{ id: "t1", name: "Bass", muted: false, solo: false },
                               { id: "t2", name: "Drums", muted: true, solo: false }]
            session.sessionTracks = [{ id: "x", name: "Whole list" }, { id: "x", name: "Whole list" }]
            session.sessionChanged()
            const v = make()
            compare(findChild(v, "columnHead1").entry.name, "Drums")
            compare(cell(v, 1, 0).trackName, "Drums")
            compare(cell(v, 0, 2).trackName, "Bass")
        }

        // A scene count of its own: every cell was made again when a clip
        // went into a new scene or left it.
        function test_a_scene_added_or_removed_keeps_the_other_cells() {
            const v = make()
            const kept = cell(v, 1, 0)
            const grid = JSON.parse(JSON.stringify(session.grid))
            // Drums' fourth cell is the grid's fourth scene.
            grid[1].push(clip("c8", "Added", "stopped", 2), clip("c9", "Mid", "stopped", 2),
                         clip("c10", "Last", "stopped", 1))
            session.setGrid(session.sessionTracks, grid)
            wait(0)
            compare(cell(v, 1, 3).clipName, "Last")
            verify(cell(v, 1, 0) === kept, "the cell is the one made before")
            grid[1].pop()
            session.setGrid(session.sessionTracks, grid)
            wait(0)
            compare(findChild(v, "cell_1_3"), null)
            verify(cell(v, 1, 0) === kept, "the cell is the one made before")
            compare(cell(v, 1, 2).clipName, "Mid")
        }

        function test_shown_view_refreshes_and_takes_the_keys() {
            const v = make()
            compare(session.count("refresh"), 1)
            verify(findChild(v, "sessionFlick").activeFocus)
        }

        function test_cell_looks_data() {
            return [
                { tag: "stopped", t: 0, s: 0, fill: "surface", edge: 1, edgeColour: "accent", bar: "transparent",
                  name: "Groove", line: "♫ 5", square: false, focused: true },
                { tag: "queued", t: 0, s: 1, fill: "surface", edge: 1, edgeColour: "border", bar: "slotQueued",
                  name: "Bass 2", line: "♫ 0", square: true },
                { tag: "playing", t: 0, s: 2, fill: "surface", edge: 2, edgeColour: "slotPlaying", bar: "slotPlaying",
                  name: "Fill", line: "♫ 3", square: true },
                { tag: "audio playing", t: 1, s: 0, fill: "surface", edge: 2, edgeColour: "slotPlaying", bar: "slotPlaying",
                  name: "Loop", line: "audio", square: true },
                { tag: "empty", t: 1, s: 1, fill: "transparent", edge: 0, edgeColour: null, bar: null,
                  name: "", line: "", square: false },
            ]
        }
        function test_cell_looks(data) {
            const v = make()
            const c = cell(v, data.t, data.s)
            const colour = r => r === "transparent" ? "transparent" : theme.colors[r]
            verify(Qt.colorEqual(c.color, colour(data.fill)))
            compare(c.border.width, data.edge)
            if (data.edgeColour !== null)
                verify(Qt.colorEqual(c.border.color, colour(data.edgeColour)))
            compare(findChild(c, "clipName").text, data.name)
            compare(findChild(c, "contentLine").text, data.line)
            const icon = findChild(c, "icon")
            compare(icon.visible, data.bar !== null)
            if (data.bar !== null) {
                verify(Qt.colorEqual(findChild(c, "bar").color, colour(data.bar)))
                compare(findChild(c, "bar").width, data.focused ? 6 : 4)
                compare(findChild(c, "stopSquare").visible, data.square)
                compare(findChild(c, "playTriangle").visible, !data.square)
                // The theme's colours are texts: the disc reads their parts through Qt.color
                // (reading them off the text gave a black disc).
                const playing = data.tag === "playing" || data.tag === "audio playing"
                const base = Qt.color(theme.colors[playing ? "slotPlaying" : "surfaceRaised"])
                verify(Qt.colorEqual(findChild(c, "disc").color, Qt.rgba(base.r, base.g, base.b, playing ? 0.18 : 0.9)),
                       "disc " + findChild(c, "disc").color)
            }
        }

        function test_focused_empty_cell_has_an_accent_edge() {
            const v = make()
            v.focusTrack = 1
            v.focusScene = 2
            const c = cell(v, 1, 2)
            compare(c.border.width, 1)
            verify(Qt.colorEqual(c.border.color, theme.colors.accent))
        }

        function test_state_change_is_shown_without_action() {
            const v = make()
            session.setState(0, 1, "playing")
            const c = cell(v, 0, 1)
            compare(c.border.width, 2)
            verify(Qt.colorEqual(findChild(c, "bar").color, theme.colors.slotPlaying))
        }

        function test_clicks_data() {
            return [
                { tag: "stopped cell launches", t: 0, s: 0, button: Qt.LeftButton, call: "launchSlot" },
                { tag: "playing cell launches again", t: 0, s: 2, button: Qt.LeftButton, call: "launchSlot" },
                { tag: "empty cell does nothing", t: 1, s: 1, button: Qt.LeftButton, call: null },
                { tag: "right click on empty opens nothing", t: 1, s: 2, button: Qt.RightButton, call: null },
            ]
        }
        function test_clicks(data) {
            const v = make()
            const c = cell(v, data.t, data.s)
            mouseClick(c, 40, 30, data.button)
            compare([v.focusTrack, v.focusScene], [data.t, data.s], "the cursor moves there")
            if (data.call === null) {
                compare(session.calls.filter(c => c.name !== "refresh").length, 0)
                verify(!findChild(v, "cellMenu").opened)
            } else {
                compare(session.callsTo(data.call).map(c => c.args), [[data.t, data.s]])
            }
        }

        function test_icon_toggles_data() {
            return [
                { tag: "stopped launches", s: 0, call: "launchSlot" },
                { tag: "queued cancels", s: 1, call: "stopSlot" },
                { tag: "playing stops", s: 2, call: "stopSlot" },
            ]
        }
        function test_icon_toggles(data) {
            const v = make()
            const icon = findChild(cell(v, 0, data.s), "icon")
            mouseClick(icon, 11, 11)
            compare(session.callsTo(data.call).map(c => c.args), [[0, data.s]])
            compare(session.count("launchSlot") + session.count("stopSlot"), 1)
        }

        function test_double_click_opens_the_clip() {
            const v = make()
            let opened = null
            v.clipOpened.connect((t, c) => { opened = [t, c] })
            mouseDoubleClickSequence(cell(v, 1, 0), 40, 30)
            compare(opened, ["t2", "c4"])
        }

        function test_scene_heads_launch_their_scene_data() {
            return [{ tag: "scene 1", s: 0 }, { tag: "scene 2", s: 1 }, { tag: "scene 3", s: 2 }]
        }
        function test_scene_heads_launch_their_scene(data) {
            const v = make()
            const head = findChild(findChild(v, "sceneRow" + data.s), "rowHead")
            mouseClick(head, 20, 20)
            compare(session.callsTo("launchScene").map(c => c.args), [[data.s]])
            compare(v.focusScene, data.s)
            compare(head.Accessible.name, "Launch scene " + (data.s + 1))
        }

        function test_scene_heads_by_keyboard() {
            const v = make()
            const head = findChild(findChild(v, "sceneRow2"), "rowHead")
            head.forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(session.callsTo("launchScene").map(c => c.args), [[2]])
            // Shift+Enter in the grid launches the cursor's row.
            findChild(v, "sessionFlick").forceActiveFocus()
            v.focusScene = 1
            keyClick(Qt.Key_Return, Qt.ShiftModifier)
            compare(session.callsTo("launchScene").map(c => c.args), [[2], [1]])
            compare(session.count("launchSlot"), 0)
        }

        function test_header_scene_head_launches_scene_one() {
            const v = make()
            v.focusScene = 2
            const head = findChild(v, "sceneHead")
            mouseClick(head)
            compare(session.callsTo("launchScene").map(c => c.args), [[0]])
            compare(v.focusScene, 0)
        }

        function test_help_sentences_data() {
            return [
                { tag: "stopped", s: 0, help: "This clip is ready. Click to launch it (it loops, quantised to the beat); right-click for the clip menu." },
                { tag: "queued", s: 1, help: "This clip is waiting for the next quantised boundary to start." },
                { tag: "playing", s: 2, help: "This clip is looping. Click the ▣ icon to stop it (or Del); right-click for the clip menu." },
            ]
        }
        function test_help_sentences(data) {
            const v = make()
            mouseMove(root, 990, 590)
            mouseMove(cell(v, 0, data.s), 30, 30)
            compare(app.helpText, data.help)
        }

        function test_accessible_names() {
            const v = make()
            compare(v.slotAccessibleName(0, 1), "Bass 2, queued — Bass, scene 2")
            compare(v.slotAccessibleName(0, 0), "Groove, ready — Bass, scene 1")
            compare(v.slotAccessibleName(1, 2), "Empty slot — Drums, scene 3")
            compare(v.slotAccessibleName(5, 0), "Empty slot — track 6, scene 1")
        }

        function test_empty_project() {
            session.setGrid([], [])
            const v = make()
            compare(v.sceneCount, 1)
            compare(findChild(v, "counts").text, "1 scenes · 0 tracks")
            verify(findChild(v, "sceneRow0") !== null)
            verify(findChild(v, "cell_0_0") === null)
        }

        function test_forty_tracks_scroll_sideways() {
            const tracks = []
            const columns = []
            for (let i = 0; i < 40; ++i) {
                tracks.push({ id: "t" + i, name: "T" + i })
                columns.push([clip("c" + i, "C", "stopped")])
            }
            session.setGrid(tracks, columns)
            const v = make()
            compare(v.gridWidth, 156 + 40 * 136)
            compare(findChild(v, "sessionFlick").contentWidth, 5596)
        }

        // The launcher renders the cells in sight ahead of a launch: the
        // view tells it which as it scrolls, and none once hidden.
        function test_shown_cells_follow_the_scroll() {
            const tracks = []
            const columns = []
            for (let i = 0; i < 40; ++i) {
                tracks.push({ id: "t" + i, name: "T" + i })
                columns.push([clip("c" + i, "C", "stopped")])
            }
            session.setGrid(tracks, columns)
            const v = make()
            const shown = () => JSON.stringify(session.shownCells)
            // 984 x 531 px of grid: 7 columns of 136 px and 9 rows of 58 px.
            tryVerify(() => shown() === "[0,0,7,9]", 5000, shown())
            findChild(v, "sessionFlick").contentX = 52 + 10 * 136
            tryVerify(() => shown() === "[10,0,8,9]", 5000, shown())
            v.visible = false
            tryVerify(() => shown() === "[0,0,0,0]", 5000, shown())
        }

        function test_scroll_to_y() {
            const v = make()
            v.scrollToY(-20)
            compare(v.sessionScrollY, 0)
        }

        function test_control_strip() {
            const v = make()
            compare(findChild(v, "counts").text, "3 scenes · 2 tracks")
            const picker = findChild(v, "quantisePicker")
            const fourBars = findChild(picker, "segment3")
            mouseClick(fourBars)
            compare(v.quantiseValue, "3")
            compare(session.callsTo("setLaunchQuantise").map(c => c.args), [[3]])
            verify(fourBars.selected)
            const stop = findChild(v, "stopAll")
            mouseClick(stop)
            compare(session.count("stopAll"), 1)
            verify(!stop.activeFocus)
            verify(findChild(v, "sessionFlick").activeFocus, "the grid keeps its keys")
            const scene = v.focusScene
            keyClick(Qt.Key_Down)
            compare(v.focusScene, scene + 1)
        }
    }
}
