import QtQuick
import QtTest
import Vireon.App

// The piano roll against the fake project: reading a clip, the rows it fits,
// and every pointer gesture as the project call it makes.
Item {
    id: root
    width: 640
    height: 420

    Component {
        id: rollComponent
        PianoRoll { width: 600; height: 400 }
    }

    TestCase {
        name: "PianoRoll"
        when: windowShown

        property var roll: null
        property var area: null

        function makeRoll(noteList, length) {
            project.setTracks([
                project.makeTrack({ id: "t1", name: "Lead", instrument: "Modular Bass",
                                    clipList: [project.makeClip({ id: "c1", start: 0, length: length || 4,
                                                                  noteList: noteList })] })
            ])
            project.reset()
            instrument.restore()
            app.reset()
            app.steps = []
            roll = createTemporaryObject(rollComponent, root, { trackId: "t1", clipId: "c1" })
            area = findChild(roll, "rollMouse")
            waitForRendering(roll)
        }

        function xOf(beat) {
            return beat / roll.clipLength * area.width
        }
        function yOf(pitch) {
            return roll.visiblePitches.indexOf(pitch) * roll.laneHeight + 8
        }
        function n(id, pitch, start, length, velocity, probability) {
            return { id: id, pitch: pitch, start: start, length: length, velocity: velocity || 100,
                     probability: probability === undefined ? 1 : probability }
        }

        function test_fitted_rows_data() {
            return [
                { tag: "empty clip", notes: [], high: 72, low: 48 },
                { tag: "only 80", notes: [n("a", 80, 0, 1)], high: 82, low: 60 },
                { tag: "only 40", notes: [n("a", 40, 0, 1)], high: 50, low: 38 },
                // Rows stop at 127: nothing could be added above it.
                { tag: "top note", notes: [n("a", 127, 0, 1)], high: 127, low: 60 },
                { tag: "bottom note", notes: [n("a", 0, 0, 1)], high: 12, low: 0 },
            ]
        }
        function test_fitted_rows(data) {
            makeRoll(data.notes)
            compare(roll.highPitch, data.high)
            compare(roll.lowPitch, data.low)
            compare(roll.visiblePitches.length, data.high - data.low + 1)
            compare(roll.visiblePitches[0], data.high)
            verify(roll.visiblePitches.every(p => p >= 0 && p <= 127))
        }

        function test_fold_shows_only_used_pitches() {
            makeRoll([n("a", 64, 0, 1), n("b", 60, 1, 1), n("c", 64, 2, 1)])
            mouseClick(findChild(roll, "foldButton"))
            compare(roll.visiblePitches, [64, 60])
            makeRoll([])
            roll.fold = true
            roll.refresh()
            compare(roll.visiblePitches, [])
            mouseClick(area, 100, 8)
            compare(project.count("addNote"), 0)
        }

        function test_note_names() {
            makeRoll([])
            compare(roll.noteName(60), "C4")
            compare(roll.noteName(61), "C#4")
            compare(roll.noteName(0), "C-1")
            compare(roll.noteName(127), "G9")
            verify(roll.isBlack(61) && !roll.isBlack(64))
        }

        // Every gesture, from the notes before to the one call it makes.
        function test_gestures_data() {
            const soft = n("a", 60, 1, 1, 60, 0.5)
            return [
                { tag: "click empty adds, snapped", notes: [soft], press: [2.13, 62], release: [2.13, 62],
                  call: "addNote", args: ["t1", "c1", 62, 100, 2.25, 0.25] },
                { tag: "click at the very end adds one snap before it", notes: [soft], press: [3.99, 62],
                  release: [3.99, 62], call: "addNote", args: ["t1", "c1", 62, 100, 3.75, 0.25] },
                { tag: "press empty, release on another row adds there", notes: [soft], press: [0.5, 62],
                  release: [0.5, 64], call: "addNote", args: ["t1", "c1", 64, 100, 0.5, 0.25] },
                { tag: "click a note removes it", notes: [soft], press: [1.2, 60], release: [1.2, 60],
                  call: "removeNote", args: ["t1", "c1", "a"] },
                { tag: "a tiny move that changes nothing still removes", notes: [soft], press: [1.2, 60],
                  moves: [[1.22, 60]], release: [1.22, 60], call: "removeNote", args: ["t1", "c1", "a"] },
                { tag: "move keeps velocity, length and probability", notes: [soft], press: [1.2, 60],
                  moves: [[2.2, 60], [2.2, 62]], release: [2.2, 62], call: "editNote",
                  args: ["t1", "c1", "a", 62, 60, 2, 1, 0.5] },
                { tag: "move stays inside the clip", notes: [soft], press: [1.2, 60], moves: [[3.9, 60]],
                  release: [3.9, 60], call: "editNote", args: ["t1", "c1", "a", 60, 60, 3, 1, 0.5] },
                { tag: "resize from the right end", notes: [soft], press: [1.98, 60], moves: [[2.5, 60]],
                  release: [2.5, 60], call: "editNote", args: ["t1", "c1", "a", 60, 60, 1, 1.5, 0.5] },
                { tag: "resize never below one snap", notes: [soft], press: [1.98, 60], moves: [[0.2, 60]],
                  release: [0.2, 60], call: "editNote", args: ["t1", "c1", "a", 60, 60, 1, 0.25, 0.5] },
                { tag: "resize never past the clip", notes: [soft], press: [1.98, 60], moves: [[3.99, 60]],
                  release: [3.99, 60], call: "editNote", args: ["t1", "c1", "a", 60, 60, 1, 3, 0.5] },
            ]
        }
        function test_gestures(data) {
            makeRoll(data.notes)
            const y = (p) => yOf(p)
            mousePress(area, xOf(data.press[0]), y(data.press[1]))
            for (const m of data.moves || [])
                mouseMove(area, xOf(m[0]), y(m[1]))
            mouseRelease(area, xOf(data.release[0]), y(data.release[1]))
            const calls = project.callsTo(data.call)
            verify(calls.length >= 1, data.call)
            compare(calls[calls.length - 1].args, data.args)
            const others = ["addNote", "removeNote", "editNote"].filter(c => c !== data.call)
            for (const other of others)
                compare(project.count(other), 0, other)
        }

        // The right button cycles at once; its release does nothing more.
        function test_right_click_cycles_data() {
            return [
                { tag: "soft to normal", velocity: 60, probability: 0.5, shift: false, args: [100, 0.5] },
                { tag: "80 to hard", velocity: 80, probability: 1, shift: false, args: [127, 1] },
                { tag: "hard to soft", velocity: 127, probability: 0.25, shift: false, args: [60, 0.25] },
                { tag: "probability 1 to 0.5", velocity: 90, probability: 1, shift: true, args: [90, 0.5] },
                { tag: "probability 0.5 to 0.25", velocity: 90, probability: 0.5, shift: true, args: [90, 0.25] },
                { tag: "probability 0.25 to 1", velocity: 90, probability: 0.25, shift: true, args: [90, 1] },
            ]
        }
        function test_right_click_cycles(data) {
            makeRoll([n("a", 60, 1, 1, data.velocity, data.probability)])
            mouseClick(area, xOf(1.3), yOf(60), Qt.RightButton, data.shift ? Qt.ShiftModifier : Qt.NoModifier)
            compare(project.count("editNote"), 1)
            compare(project.callsTo("editNote")[0].args, ["t1", "c1", "a", 60, data.args[0], 1, 1, data.args[1]])
            compare(project.count("removeNote") + project.count("addNote"), 0)
            compare(roll.notes[0].probability, data.args[1])
        }

        function test_right_click_on_empty_cell_does_nothing() {
            makeRoll([n("a", 60, 1, 1)])
            mouseClick(area, xOf(3), yOf(60), Qt.RightButton)
            compare(project.calls.filter(c => c.name !== "clipNoteValues" && c.name !== "clipNoteIds").length, 0)
        }

        // Dragging beyond the rows keeps the note on the nearest shown row.
        function test_drag_outside_rows_clamps_to_shown_rows() {
            makeRoll([n("a", 60, 1, 1)])
            const top = roll.highPitch
            mousePress(area, xOf(1.2), yOf(60))
            mouseMove(area, xOf(1.2), -40)
            compare(project.callsTo("editNote")[0].args[3], top)
            const below = roll.visiblePitches.length * roll.laneHeight + 30
            verify(below < area.height)
            const bottom = roll.visiblePitches[roll.visiblePitches.length - 1]
            mouseMove(area, xOf(1.2), below)
            compare(project.callsTo("editNote").pop().args[3], bottom)
            mouseRelease(area, xOf(1.2), below)
            verify(project.callsTo("editNote").every(c => c.args[3] > 0))
        }

        function test_added_notes_audition_one_at_a_time() {
            makeRoll([])
            mouseClick(area, xOf(0.1), yOf(60))
            mouseClick(area, xOf(1.1), yOf(62))
            compare(instrument.calls.map(c => c.name + " " + c.args[0]), ["padDown 60", "padUp 60", "padDown 62"])
            tryCompare(roll, "auditionPitch", -1, 1000)
            compare(instrument.callsTo("padUp").pop().args, [62])
            compare(app.steps.slice(-2), ["added note 60", "added note 62"])
        }

        function test_quantize_snaps_to_the_grid_shown_data() {
            return [
                { tag: "1/8", pick: "segment0", grid: 0.5 },
                { tag: "1/16", pick: "segment1", grid: 0.25 },
                { tag: "1/32", pick: "segment2", grid: 0.125 },
            ]
        }
        function test_quantize_snaps_to_the_grid_shown(data) {
            makeRoll([n("a", 60, 0.3, 0.25)])
            mouseClick(findChild(findChild(roll, "gridChoice"), data.pick))
            mouseClick(findChild(roll, "quantizeButton"))
            compare(project.callsTo("quantizeClip")[0].args, ["t1", "c1", data.grid])
            mouseClick(findChild(roll, "quantizeButton"))
            compare(app.steps, ["quantized 1 notes", "quantize: everything is already on the grid"])
        }

        function test_length_choice_sets_added_length() {
            makeRoll([])
            mouseClick(findChild(findChild(roll, "lengthChoice"), "segment2"))
            compare(roll.noteLength, 1)
            mouseClick(area, xOf(3.5), yOf(60))
            compare(project.callsTo("addNote")[0].args, ["t1", "c1", 60, 100, 3.5, 0.5])
        }

        function test_empty_state_and_presses_without_a_clip() {
            makeRoll([n("a", 60, 1, 1)])
            const rows = roll.visiblePitches
            roll.clipId = "gone"
            verify(findChild(roll, "emptyState").visible)
            compare(roll.clipLength, 0)
            compare(roll.visiblePitches, rows)
            mouseClick(area, 100, 40)
            compare(project.count("addNote"), 0)
        }

        function test_undo_reads_the_clip_again() {
            makeRoll([])
            mouseClick(area, xOf(1), yOf(60))
            compare(roll.notes.length, 1)
            project.undo()
            compare(roll.notes.length, 0)
        }
    }
}
