import QtQuick
import QtTest
import Vireon.App

// The keyboard cursor, the six clip keys and the selection upkeep.
Item {
    id: root
    width: 1200
    height: 700

    Component {
        id: timelineComponent
        TimelineView { width: 1200; height: 600 }
    }
    Component { id: spyComponent; SignalSpy {} }
    Component {
        id: outsideField
        FlatTextField { x: 10; y: 650; width: 200 }
    }
    Component {
        id: outsideItem
        Rectangle { x: 300; y: 650; width: 40; height: 40; focus: true }
    }

    TestCase {
        name: "TimelineKeys"
        when: windowShown

        property var t: null

        // t1: clips at 8 (c8); t2: clips at 0, 6, 12; t3: first clip at 16;
        // t4: empty.
        function init() {
            project.setTracks([
                project.makeTrack({ id: "t1", clipList: [project.makeClip({ id: "c8", name: "Eight", start: 8, length: 4 })] }),
                project.makeTrack({ id: "t2", clipList: [project.makeClip({ id: "c12", start: 12 }), project.makeClip({ id: "c0", start: 0 }),
                                                         project.makeClip({ id: "c6", start: 6 })] }),
                project.makeTrack({ id: "t3", clipList: [project.makeClip({ id: "c16", start: 16 })] }),
                project.makeTrack({ id: "t4" }),
            ])
            project.reset()
            app.helpText = ""
            t = createTemporaryObject(timelineComponent, root)
            waitForRendering(t)
        }

        function spy() {
            return createTemporaryObject(spyComponent, root, { target: t, signalName: "clipSelected" })
        }

        function test_cursor_data() {
            return [
                { tag: "Down from 8 onto 0, 6, 12", track: "t1", clip: "c8", key: Qt.Key_Down, endTrack: "t2", endClip: "c6" },
                { tag: "Down onto a track starting at 16", track: "t2", clip: "c6", key: Qt.Key_Down, endTrack: "t3", endClip: "c16" },
                { tag: "Down onto an empty track", track: "t3", clip: "c16", key: Qt.Key_Down, endTrack: "t4", endClip: "" },
                { tag: "Down on the last track", track: "t4", clip: "", key: Qt.Key_Down, endTrack: "t4", endClip: "" },
                { tag: "Up on the first track", track: "t1", clip: "c8", key: Qt.Key_Up, endTrack: "t1", endClip: "c8" },
                { tag: "Right in start order", track: "t2", clip: "c0", key: Qt.Key_Right, endTrack: "t2", endClip: "c6" },
                { tag: "Left in start order", track: "t2", clip: "c12", key: Qt.Key_Left, endTrack: "t2", endClip: "c6" },
                { tag: "Right on the last clip", track: "t2", clip: "c12", key: Qt.Key_Right, endTrack: "t2", endClip: "c12" },
                { tag: "Right with no clip selected", track: "t2", clip: "", key: Qt.Key_Right, endTrack: "t2", endClip: "c6" },
                { tag: "Left with no clip selected", track: "t2", clip: "", key: Qt.Key_Left, endTrack: "t2", endClip: "c0" },
                { tag: "nothing selected", track: "", clip: "", key: Qt.Key_Right, endTrack: "t1", endClip: "c8" },
            ]
        }
        function test_cursor(data) {
            t.selectedTrack = data.track
            t.selectedClip = data.clip
            const s = spy()
            findChild(t, "list").forceActiveFocus()
            keyClick(data.key)
            compare(t.selectedTrack, data.endTrack)
            compare(t.selectedClip, data.endClip)
            compare(s.count, 0, "moving never opens")
        }

        function test_cursor_help_and_reveal() {
            findChild(t, "list").forceActiveFocus()
            keyClick(Qt.Key_Down)
            compare(app.helpText, "Eight — the arrows move between clips and tracks, Enter opens it, Delete removes it, Ctrl+D copies it. From 3.1.1 to 4.1.1.")
            t.ppb = 160
            t.viewStart = 10
            t.moveCursor(0, 1)
            compare(t.viewStart, 7, "a beat of room before the clip")
            t.viewStart = 0
            t.moveCursor(0, 1)
            fuzzyCompare(t.viewStart, 13 - t.visibleBeats, 1e-9, "its end brought into view")
        }

        function test_cursor_with_no_tracks() {
            project.setTracks([])
            t.selectedTrack = "gone"
            app.helpText = "kept"
            t.moveCursor(1, 0)
            compare(t.selectedTrack, "")
            compare(app.helpText, "kept")
        }

        function test_enter_opens() {
            const s = spy()
            findChild(t, "list").forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(s.count, 0, "nothing selected, nothing opens")
            t.selectedTrack = "t1"
            t.selectedClip = "c8"
            keyClick(Qt.Key_Enter)
            compare(s.count, 1)
            compare(Array.from(s.signalArguments[0]), ["c8", "t1"])
        }

        function test_clip_keys_data() {
            return [
                { tag: "Delete", key: Qt.Key_Delete, mods: Qt.NoModifier, call: "removeClip" },
                { tag: "Ctrl+D", key: Qt.Key_D, mods: Qt.ControlModifier, call: "duplicateClip" },
                { tag: "Ctrl+E", key: Qt.Key_E, mods: Qt.ControlModifier, call: "splitClip" },
                { tag: "Ctrl+C", key: Qt.Key_C, mods: Qt.ControlModifier, call: "copyClip" },
                { tag: "Ctrl+X", key: Qt.Key_X, mods: Qt.ControlModifier, call: "cutClip" },
                { tag: "Ctrl+V", key: Qt.Key_V, mods: Qt.ControlModifier, call: "pasteClip" },
            ]
        }
        // The keys act while the timeline holds the keyboard, and never while
        // another view or a text box has it.
        function test_clip_keys(data) {
            t.selectedTrack = "t1"
            t.selectedClip = "c8"
            const other = createTemporaryObject(outsideItem, root)
            other.forceActiveFocus()
            keyClick(data.key, data.mods)
            compare(project.count(data.call), 0, "another view has the keyboard")
            const field = createTemporaryObject(outsideField, root)
            field.forceActiveFocus()
            keyClick(data.key, data.mods)
            compare(project.count(data.call), 0, "a text box has the keyboard")
            findChild(t, "list").forceActiveFocus()
            keyClick(data.key, data.mods)
            compare(project.count(data.call), 1)
        }

        function test_delete_with_only_a_track_removes_the_track() {
            t.selectedTrack = "t4"
            findChild(t, "list").forceActiveFocus()
            keyClick(Qt.Key_Delete)
            compare(project.count("removeTrack"), 1)
            compare(project.count("removeClip"), 0)
        }

        function test_name_field_keeps_delete() {
            t.selectedTrack = "t1"
            t.selectedClip = "c8"
            const field = findChild(findChild(t, "row0"), "nameField")
            mouseClick(field)
            keyClick(Qt.Key_Delete)
            compare(project.count("removeClip"), 0)
            compare(project.count("removeTrack"), 0)
        }

        function test_a_removed_clip_clears_the_selection() {
            t.selectedTrack = "t1"
            t.selectedClip = "c8"
            const s = spy()
            project.removeClip("t1", "c8")
            compare(t.selectedClip, "")
            compare(t.selectedTrack, "t1")
            compare(s.count, 1)
            compare(Array.from(s.signalArguments[0]), ["", "t1"])
            project.undo()
            project.removeTrack("t1")
            compare(t.selectedTrack, "")
        }

        function test_edits_without_a_selection_change_say_nothing() {
            t.selectedTrack = "t2"
            const s = spy()
            project.setTrackMuted("t1", true)
            project.addTrack()
            compare(s.count, 0, "the detail strip keeps its tab")
        }

        function test_split_notes_its_step() {
            t.selectedTrack = "t1"
            t.selectedClip = "c8"
            transport.startBeat = 2
            t.splitAtPlayhead()
            compare(app.steps[app.steps.length - 1], "split: the playhead is not inside the selected clip")
            compare(t.selectedClip, "c8")
            transport.startBeat = 10
            t.splitAtPlayhead()
            compare(app.steps[app.steps.length - 1], "split the clip at the playhead")
            compare(t.selectedClip, "")
            compare(t.selectedTrack, "t1")
            transport.startBeat = 0
        }

        function test_duplicate_selects_the_copy() {
            t.selectedTrack = "t1"
            t.selectedClip = "c8"
            const s = spy()
            t.duplicateSelectedClip()
            verify(t.selectedClip !== "c8")
            compare(project.clipOf("t1", t.selectedClip).start, 12)
            compare(s.count, 1)
        }
    }
}
