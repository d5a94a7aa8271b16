import QtQuick
import QtTest
import Vireon.App

// The timeline's frame: geometry, zoom, snap, ruler and playhead.
Item {
    id: root
    width: 1200
    height: 600

    Component {
        id: timelineComponent
        TimelineView { width: 1200; height: 600 }
    }
    Component { id: spyComponent; SignalSpy {} }

    TestCase {
        name: "TimelineFrame"
        when: windowShown

        function init() {
            project.setTracks([])
            project.reset()
            transport.reset()
            transport.playing = false
            transport.startBeat = 0
        }

        function make() {
            const t = createTemporaryObject(timelineComponent, root)
            verify(t !== null)
            return t
        }

        function test_total_beats_data() {
            return [
                { tag: "empty", end: 0, total: 32 },
                { tag: "ends at 17", end: 17, total: 36 },
                { tag: "ends at 16", end: 16, total: 32 },
            ]
        }
        function test_total_beats(data) {
            if (data.end > 0)
                project.setTracks([project.makeTrack({ clipList: [project.makeClip({ start: data.end - 4, length: 4 })] })])
            const t = make()
            compare(t.totalBeats, data.total)
        }

        // A track played silent says so on its row, why on hover; its name
        // field makes room and the mark goes with its cause.
        function test_a_silent_track_says_why_on_its_row() {
            project.setTracks([project.makeTrack({ id: "t1", name: "Lead", instrument: "Custom: Gone",
                                                   instrumentProblem: "unknown instrument patch \"Custom: Gone\"" }),
                               project.makeTrack({ id: "t2", name: "Bass", instrument: "Modular Bass" })])
            const t = make()
            waitForRendering(t)
            const mark = findChild(findChild(t, "row0"), "problemMark")
            verify(mark !== null && mark.visible)
            compare(mark.Accessible.name, "Lead is silent: unknown instrument patch \"Custom: Gone\"")
            verify(!findChild(findChild(t, "row1"), "problemMark").visible)
            const name = findChild(findChild(t, "row0"), "nameField")
            const mute = findChild(findChild(t, "row0"), "muteButton")
            verify(name.mapToItem(t, name.width, 0).x <= mark.mapToItem(t, 0, 0).x, "the name runs under the mark")
            verify(mark.mapToItem(t, mark.width, 0).x <= mute.mapToItem(t, 0, 0).x, "the mark runs under M")
            mouseMove(mark, mark.width / 2, mark.height / 2)
            compare(app.helpText, "Lead is silent: unknown instrument patch \"Custom: Gone\"")
            project.setTracks([project.makeTrack({ id: "t1", name: "Lead", instrument: "Modular Lead" })])
            tryVerify(() => !findChild(findChild(t, "row0"), "problemMark").visible)
        }

        function test_zoom_keeps_the_anchor_beat() {
            const t = make()
            project.setTracks([project.makeTrack({ clipList: [project.makeClip({ start: 200, length: 4 })] })])
            t.viewStart = 10
            const centre = t.lanesWidth / 2
            const before = t.viewStart + centre / t.ppb
            t.zoomBy(1.3, centre)
            fuzzyCompare(t.ppb, 36.4, 1e-9)
            fuzzyCompare(t.viewStart + centre / t.ppb, before, 1e-9)
            for (let i = 0; i < 20; ++i)
                t.zoomBy(1.3, centre)
            compare(t.ppb, 160)
            for (let i = 0; i < 30; ++i)
                t.zoomBy(1 / 1.3, centre)
            compare(t.ppb, 8)
        }

        function test_clamp_view() {
            const t = make()
            t.viewStart = 1000
            t.clampView()
            compare(t.viewStart, Math.max(0, t.totalBeats - t.visibleBeats))
            t.ppb = 8
            t.clampView()
            compare(t.viewStart, 0, "the whole song fits")
            t.width = 100
            compare(t.lanesWidth, 1)
            fuzzyCompare(t.visibleBeats, 1 / 8, 1e-9)
        }

        function test_snap_grid_data() {
            return [
                { tag: "31.9", ppb: 31.9, grid: 1 },
                { tag: "32", ppb: 32, grid: 0.5 },
                { tag: "63.9", ppb: 63.9, grid: 0.5 },
                { tag: "64", ppb: 64, grid: 0.25 },
            ]
        }
        function test_snap_grid(data) {
            const t = make()
            t.ppb = data.ppb
            compare(t.snapGrid, data.grid)
        }
        function test_snap_rounds_halves_up() {
            const t = make()
            t.ppb = 64
            compare(t.snap(1.125), 1.25)
        }

        function test_playhead_pages_while_playing() {
            const t = make()
            project.setTracks([project.makeTrack({ clipList: [project.makeClip({ start: 200, length: 4 })] })])
            transport.playing = true
            const page = t.visibleBeats
            transport.reportPosition(page - 1.5)
            compare(t.viewStart, 0)
            transport.reportPosition(page - 0.9)
            fuzzyCompare(t.viewStart, page - 0.9, 1e-9)
            transport.reportPosition(2)
            compare(t.viewStart, 2, "a loop back jumps back")
            transport.playing = false
            transport.reportPosition(150)
            compare(t.viewStart, 2, "nothing happens while stopped")
        }

        function test_ruler_click_and_shift_drag() {
            const t = make()
            const ruler = findChild(t, "ruler")
            mouseClick(ruler, 3 * 28 + 5, 20)
            compare(transport.callsTo("setStartBeat").length, 1)
            compare(transport.startBeat, 3)
            transport.reset()
            mousePress(ruler, 2 * 28, 20, Qt.LeftButton, Qt.ShiftModifier)
            mouseMove(ruler, 6 * 28, 20, -1, Qt.LeftButton)
            mouseRelease(ruler, 6 * 28, 20, Qt.LeftButton, Qt.ShiftModifier)
            compare(transport.count("setStartBeat"), 0)
            const loop = transport.callsTo("setLoopRange")
            compare(loop[loop.length - 1].args, [2, 6])
        }

        function test_ruler_wheel_zooms_and_shift_scrolls() {
            const t = make()
            project.setTracks([project.makeTrack({ clipList: [project.makeClip({ start: 200, length: 4 })] })])
            const ruler = findChild(t, "ruler")
            mouseWheel(ruler, 0, 20, 0, 120)
            fuzzyCompare(t.ppb, 28 * 1.15, 1e-9)
            mouseWheel(ruler, 0, 20, 0, 0)
            fuzzyCompare(t.ppb, 28, 1e-9)
            mouseWheel(ruler, 100, 20, 0, -120, Qt.NoButton, Qt.ShiftModifier)
            compare(t.viewStart, 4)
            mouseWheel(ruler, 100, 20, 0, 120, Qt.NoButton, Qt.ShiftModifier)
            mouseWheel(ruler, 100, 20, 0, 120, Qt.NoButton, Qt.ShiftModifier)
            compare(t.viewStart, 0)
        }

        function test_loop_end_marker_keeps_two_steps() {
            transport.loopStart = 4
            transport.loopEnd = 8
            const t = make()
            const marker = findChild(t, "loopEndMarker")
            mousePress(marker, 4, 5)
            for (let x = 0; x >= -120; x -= 7)
                mouseMove(marker, x, 5, -1, Qt.LeftButton)
            mouseRelease(marker, -120, 5)
            compare(transport.loopEnd, 6, "two grid steps after the start")
            verify(transport.loopEnabled, "dragging a marker turns looping on")
        }

        function test_playhead_position_and_visibility() {
            const t = make()
            const line = findChild(t, "playhead")
            transport.startBeat = 2
            compare(line.x, t.headerWidth + 2 * 28 - 1)
            verify(line.visible)
            transport.startBeat = 200
            verify(!line.visible)
        }

        function test_empty_project_adds_one_track() {
            const t = make()
            const screen = findChild(t, "emptyProject")
            verify(screen.visible)
            const add = findChild(t, "addMidiTrack")
            mouseClick(add)
            compare(project.count("addTrack"), 1)
            compare(t.selectedTrack, project.tracks[0].id)
            verify(!screen.visible)
        }

        function test_empty_project_audio_button() {
            const t = make()
            mouseClick(findChild(t, "addAudioTrack"))
            compare(project.count("addAudioTrack"), 1)
            compare(project.count("addTrack"), 0)
            compare(project.tracks[0].kind, "audio")
        }
    }
}
