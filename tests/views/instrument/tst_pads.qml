import QtQuick
import QtTest
import Vireon.App

Item {
    id: root
    width: 500
    height: 300

    Component {
        id: gridComponent
        PadGrid { width: 400; height: 240 }
    }

    Item {
        id: elsewhere
        activeFocusOnTab: true
        width: 10
        height: 10
        y: 280
    }

    TestCase {
        name: "PadGrid"
        when: windowShown

        readonly property var partKit: ({ "36": "Kick", "38": "Snare", "42": "Closed hat", "51": "Ride" })

        function init() {
            instrument.restore()
            app.helpText = ""
        }

        function makeGrid() {
            const grid = createTemporaryObject(gridComponent, root)
            waitForRendering(grid)
            return grid
        }

        function ev(key, fields) {
            return Object.assign({ key: key, modifiers: Qt.NoModifier, isAutoRepeat: false, accepted: false }, fields || {})
        }

        function padCalls() {
            return instrument.calls.map(c => c.name + " " + c.args[0])
        }

        // Hidden pads read nothing: a patch change and a note played while
        // the grid is hidden tell no pad; shown again, the pads show both.
        function test_hidden_pads_read_nothing() {
            const grid = makeGrid()
            const pad = findChild(grid, "pad_12")
            grid.visible = false
            let told = 0
            const count = () => { ++told }
            pad.labelChanged.connect(count)
            pad.soundsChanged.connect(count)
            pad.litChanged.connect(count)
            instrument.setPatch("Kit", "drums", partKit)
            instrument.activeNotes = [36]
            compare(told, 0)
            grid.visible = true
            compare(pad.label, "Kick")
            verify(pad.sounds)
            verify(pad.lit)
            compare(findChild(grid, "pad_13").label, "")
            verify(!findChild(grid, "pad_13").sounds)
            pad.labelChanged.disconnect(count)
            pad.soundsChanged.disconnect(count)
            pad.litChanged.disconnect(count)
        }

        function test_note_map_counts_from_the_bottom_left() {
            const grid = makeGrid()
            compare(grid.noteOf(12), 60)
            compare(grid.noteOf(15), 63)
            compare(grid.noteOf(0), 72)
            compare(grid.noteOf(3), 75)
            compare(findChild(grid, "pad_12").label, "C4")
            compare(findChild(grid, "pad_13").label, "C#4")
            compare(findChild(grid, "pad_3").label, "D#5")
            instrument.octave = 5
            compare(grid.noteOf(12), 72)
            compare(grid.noteOf(3), 87)
            instrument.setPatch("Kit", "drums", partKit)
            compare(grid.firstNote, 36)
            compare(grid.noteOf(12), 36)
            compare(grid.noteOf(3), 51)
        }

        function test_drum_labels_and_silent_pads() {
            const grid = makeGrid()
            instrument.setPatch("Kit", "drums", partKit)
            const kick = findChild(grid, "pad_12")
            const silent = findChild(grid, "pad_13")       // note 37
            compare(kick.label, "Kick")
            compare(kick.opacity, 1.0)
            compare(kick.Accessible.name, "Kick")
            compare(silent.label, "")
            compare(silent.opacity, 0.45)
            compare(silent.color, Qt.rgba(0, 0, 0, 0))
            compare(silent.Accessible.name, " (no sound)")
            compare(grid.helpFor(12), "Hit the Kick pad. Drums use the standard drum keys, so a MIDI drum pad or keyboard plays them too.")
            // A silent pad takes no clicks and shows no help.
            mouseMove(silent, silent.width / 2, silent.height / 2)
            compare(app.helpText, "")
            mouseClick(silent)
            compare(instrument.calls.length, 0)
            mouseClick(kick)
            compare(padCalls(), ["padDown 36", "padUp 36"])
            // Nor Enter.
            grid.forceActiveFocus()
            grid.focusIndex = 13
            keyClick(Qt.Key_Return)
            compare(padCalls(), ["padDown 36", "padUp 36"])
        }

        function test_accessible_press_strikes_and_lets_go() {
            const grid = makeGrid()
            const pad = findChild(grid, "pad_12")
            pad.Accessible.pressAction()
            compare(padCalls(), ["padDown 60", "padUp 60"])
        }

        function test_enter_held_gives_one_down_and_one_up() {
            const grid = makeGrid()
            grid.forceActiveFocus()
            grid.focusIndex = 12
            grid.pressKey(ev(Qt.Key_Return))
            for (let i = 0; i < 6; ++i) {
                // Some systems report each repeat as a release and a press.
                grid.releaseKey(ev(Qt.Key_Return, { isAutoRepeat: true }))
                grid.pressKey(ev(Qt.Key_Return, { isAutoRepeat: true }))
            }
            grid.releaseKey(ev(Qt.Key_Return))
            compare(padCalls(), ["padDown 60", "padUp 60"])
            verify(!grid.keyHeld)
        }

        function test_arrow_releases_the_held_pad_first() {
            const grid = makeGrid()
            grid.forceActiveFocus()
            grid.focusIndex = 12
            keyPress(Qt.Key_Enter)
            keyClick(Qt.Key_Right)
            compare(grid.focusIndex, 13)
            keyRelease(Qt.Key_Enter)
            compare(padCalls(), ["padDown 60", "padUp 60"])
        }

        function test_losing_focus_releases_the_held_pad() {
            const grid = makeGrid()
            grid.forceActiveFocus()
            grid.focusIndex = 12
            keyPress(Qt.Key_Return)
            elsewhere.forceActiveFocus()
            compare(padCalls(), ["padDown 60", "padUp 60"])
            verify(!grid.keyHeld)
            keyRelease(Qt.Key_Return)
            compare(padCalls().length, 2)
        }

        function test_held_pad_ends_its_own_note_after_an_octave_change() {
            const grid = makeGrid()
            grid.forceActiveFocus()
            grid.focusIndex = 12
            keyPress(Qt.Key_Return)
            instrument.octave = 5
            keyRelease(Qt.Key_Return)
            compare(padCalls(), ["padDown 60", "padUp 60"])
        }

        function test_arrow_clamps_data() {
            return [
                { tag: "left at row start", from: 4, key: Qt.Key_Left, to: 4 },
                { tag: "right at row end", from: 7, key: Qt.Key_Right, to: 7 },
                { tag: "left", from: 5, key: Qt.Key_Left, to: 4 },
                { tag: "up from 2", from: 2, key: Qt.Key_Up, to: 0 },
                { tag: "up from 6", from: 6, key: Qt.Key_Up, to: 2 },
                { tag: "down from 13", from: 13, key: Qt.Key_Down, to: 15 },
                { tag: "down from 9", from: 9, key: Qt.Key_Down, to: 13 },
            ]
        }
        function test_arrow_clamps(data) {
            const grid = makeGrid()
            grid.forceActiveFocus()
            grid.focusIndex = data.from
            keyClick(data.key)
            compare(grid.focusIndex, data.to)
            compare(instrument.calls.length, 0)
        }

        function test_focus_ring_and_help() {
            const grid = makeGrid()
            const ring = findChild(findChild(grid, "pad_0"), "ring")
            compare(ring.border.width, 0)
            grid.forceActiveFocus()
            compare(ring.border.width, 2)
            compare(app.helpText, "Play this note with a pad. Change the octave with the Octave buttons.")
            elsewhere.forceActiveFocus()
            compare(ring.border.width, 0)
            compare(app.helpText, "")
        }

        function test_mouse_moves_the_highlight() {
            const grid = makeGrid()
            mouseClick(findChild(grid, "pad_9"))
            compare(grid.focusIndex, 9)
        }

        function test_lit_from_active_notes() {
            const grid = makeGrid()
            instrument.setHeld([], [60, 67, 67])
            verify(findChild(grid, "pad_12").lit)
            verify(findChild(grid, "pad_11").lit)
            verify(!findChild(grid, "pad_13").lit)
            compare(findChild(grid, "pad_12").color, theme.colors.accent)
            instrument.setHeld([], [])
            verify(!findChild(grid, "pad_12").lit)
        }

        function test_other_keys_pass_on() {
            const grid = makeGrid()
            const a = ev(Qt.Key_A)
            grid.pressKey(a)
            verify(!a.accepted)
            const space = ev(Qt.Key_Space)
            grid.pressKey(space)
            verify(!space.accepted)
        }
    }
}
