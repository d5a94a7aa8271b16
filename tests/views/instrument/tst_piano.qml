import QtQuick
import QtTest
import Vireon.App

Item {
    id: root
    width: 3400
    height: 200

    Component {
        id: pianoComponent
        PianoKeys { height: 112 }
    }

    TestCase {
        name: "PianoKeys"
        when: windowShown

        function init() {
            instrument.restore()
            app.helpText = ""
        }

        function makePiano(width) {
            const piano = createTemporaryObject(pianoComponent, root, { width: width })
            waitForRendering(piano)
            return piano
        }

        function strip(piano) {
            return findChild(piano, "strip")
        }

        // A point over the middle of a key, in piano coordinates.
        function keyPoint(piano, note, y) {
            const key = findChild(piano, (piano.isBlack(note) ? "black_" : "white_") + note)
            return key.mapToItem(piano, key.width / 2, y === undefined ? key.height - 10 : y)
        }

        function test_geometry() {
            const piano = makePiano(500)
            compare(piano.totalWhite, 75)
            compare(piano.whiteIndex(60), 35)
            compare(piano.whiteIndex(127), 74)
            compare(piano.whiteIndex(61), 36)
            verify(piano.isBlack(61) && !piano.isBlack(60) && piano.isBlack(70))
            let white = 0
            for (let n = 0; n < 128; ++n)
                white += piano.isBlack(n) ? 0 : 1
            compare(white, 75)
            // Black C sharp 4 sits centred on the 2 px gap between C4 and D4.
            const black = findChild(piano, "black_61")
            const c4 = findChild(piano, "white_60")
            fuzzyCompare(black.x + black.width / 2, c4.x + c4.width + 1, 0.001)
        }

        function test_key_width_from_the_width_data() {
            return [
                { tag: "500", width: 500, key: 20, content: 1500 },
                { tag: "100", width: 100, key: 8, content: 600 },
                { tag: "2000", width: 2000, key: 40, content: 3000 },
            ]
        }
        function test_key_width_from_the_width(data) {
            const piano = makePiano(data.width)
            compare(piano.keyW, data.key)
            compare(piano.contentW, data.content)
        }

        function test_twelve_zoom_steps_from_8_to_40() {
            const piano = makePiano(100)
            const center = Qt.point(50, 50)
            for (let i = 0; i < 11; ++i)
                mouseWheel(piano, 50, 50, 0, 120, Qt.NoButton, Qt.ControlModifier)
            fuzzyCompare(piano.keyW, 8 * Math.pow(1.15, 11), 0.01)
            fuzzyCompare(piano.keyW, 37.2, 0.05)
            mouseWheel(piano, 50, 50, 0, 120, Qt.NoButton, Qt.ControlModifier)
            compare(piano.keyW, 40)
            mouseWheel(piano, 50, 50, 0, 120, Qt.NoButton, Qt.ControlModifier)
            compare(piano.keyW, 40)
            // After a zoom the width no longer sets the keys.
            piano.width = 600
            compare(piano.keyW, 40)
            // A zero delta zooms out.
            mouseWheel(piano, 50, 50, 0, 0, Qt.NoButton, Qt.ControlModifier)
            fuzzyCompare(piano.keyW, 40 / 1.15, 0.001)
        }

        function test_wheel_scrolls_60_px_and_clamps() {
            const piano = makePiano(600)   // 24 px keys, strip 1800
            const s = strip(piano)
            s.contentX = 0
            mouseWheel(piano, 50, 50, 0, 120)
            compare(s.contentX, 0)
            mouseWheel(piano, 50, 50, 0, -120)
            compare(s.contentX, 60)
            mouseWheel(piano, 50, 50, 0, 0)
            compare(s.contentX, 120)
            s.contentX = 1180
            mouseWheel(piano, 50, 50, 0, -120)
            compare(s.contentX, 1200)
            mouseWheel(piano, 50, 50, 0, 120)
            compare(s.contentX, 1140)
        }

        function test_strip_narrower_than_the_view_stays_at_zero() {
            const piano = makePiano(3200)
            const s = strip(piano)
            compare(s.contentX, 0)
            mouseWheel(piano, 50, 50, 0, -120)
            compare(s.contentX, 0)
            instrument.shiftOctave(1)
            compare(s.contentX, 0)
        }

        function test_jump_to_octave_data() {
            return [
                { tag: "octave 4", octave: 4, offset: 35 * 24 - 200 },
                { tag: "octave 1", octave: 1, offset: 14 * 24 - 200 },
                { tag: "octave 7", octave: 7, offset: 56 * 24 - 200 },
            ]
        }
        function test_jump_to_octave(data) {
            const piano = makePiano(600)
            instrument.octave = data.octave
            compare(strip(piano).contentX, data.offset)
        }

        // Until the user scrolls or zooms, a resize (a maximised window) keeps
        // the keyboard octave's C a third of the way in; after that the first
        // shown key stays put.
        function test_resize_keeps_the_octave_until_the_user_moves_data() {
            return [
                { tag: "widened", from: 600, to: 1500, move: "", offset: 35 * 40 - 500 },
                { tag: "narrowed", from: 1500, to: 600, move: "", offset: 35 * 24 - 200 },
                { tag: "after a scroll", from: 600, to: 1500, move: "scroll", offset: (640 + 60) / 24 * 40 },
                { tag: "after a zoom", from: 600, to: 1000, move: "zoom", offset: 640 / 24 * 24 * 1.15 },
            ]
        }
        function test_resize_keeps_the_octave_until_the_user_moves(data) {
            instrument.octave = 4
            const piano = makePiano(data.from)
            if (data.move === "scroll")
                mouseWheel(piano, 50, 50, 0, -120)
            else if (data.move === "zoom")
                mouseWheel(piano, 50, 50, 0, 120, Qt.NoButton, Qt.ControlModifier)
            piano.width = data.to
            fuzzyCompare(strip(piano).contentX, data.offset, 0.01)
        }

        function test_labels() {
            const piano = makePiano(600)
            compare(piano.cLabel(0), "C-1")
            compare(piano.cLabel(12), "C0")
            compare(piano.cLabel(60), "C4")
            compare(piano.cLabel(120), "C9")
        }

        function test_lit_keys() {
            const piano = makePiano(600)
            instrument.setHeld([2, 1000 + 30])
            verify(piano.isDown(62))        // computer key D at octave 4
            verify(piano.isDown(30))        // pad
            verify(!piano.isDown(60))
            compare(findChild(piano, "white_62").color, theme.colors.accent)
            instrument.octave = 5
            verify(piano.isDown(74) && !piano.isDown(62))
            instrument.setHeld([])
            verify(!piano.isDown(30))
            compare(findChild(piano, "white_62").color, theme.colors.surfaceRaised)
        }

        function test_press_release_and_help() {
            const piano = makePiano(600)
            let wanted = 0
            piano.wantsFocus.connect(() => ++wanted)
            const p = keyPoint(piano, 60)
            mouseMove(piano, p.x - 30, p.y)
            mouseMove(piano, p.x, p.y)
            compare(app.helpText, "Click to play this note (MIDI 60). Wheel scrolls sideways, Ctrl + wheel zooms.")
            mousePress(piano, p.x, p.y)
            compare(wanted, 1)
            compare(instrument.calls.map(c => c.name + " " + c.args[0]), ["padDown 60"])
            // Sliding over other keys plays nothing else.
            const q = keyPoint(piano, 62)
            mouseMove(piano, q.x, p.y)
            mouseRelease(piano, q.x, p.y)
            compare(instrument.calls.map(c => c.name + " " + c.args[0]), ["padDown 60", "padUp 60"])
        }

        // Black keys read darker than the white keys in a dark and a light theme.
        function test_black_keys_darker_than_white_keys_data() {
            return [
                { tag: "dark", colors: {} },
                { tag: "light", colors: { background: "#F4F5FA", surface: "#FFFFFF",
                                          surfaceRaised: "#ECEEF7", text: "#1B1D2E", border: "#DDE0EE" } },
            ]
        }
        function test_black_keys_darker_than_white_keys(data) {
            const old = theme.colors
            theme.setColors(data.colors)
            try {
                const piano = makePiano(800)
                const black = findChild(piano, "black_61")
                const white = findChild(piano, "white_60")
                const lightness = (c) => Qt.color(c).hslLightness
                verify(lightness(black.color) + 0.05 < lightness(white.color),
                       black.color + " on " + white.color)
            } finally {
                theme.colors = old
            }
        }

        function test_press_on_a_black_key_over_a_white_key() {
            const piano = makePiano(600)
            const black = findChild(piano, "black_61")
            const p = black.mapToItem(piano, black.width / 2, 10)
            mouseClick(piano, p.x, p.y)
            compare(instrument.calls.map(c => c.name + " " + c.args[0]), ["padDown 61", "padUp 61"])
        }

        function test_drag_into_scrolling_cancels_the_key() {
            const piano = makePiano(600)
            const s = strip(piano)
            const p = keyPoint(piano, 60)
            const before = s.contentX
            mousePress(piano, p.x, p.y)
            for (let i = 1; i <= 10; ++i)
                mouseMove(piano, p.x - i * 20, p.y)
            mouseRelease(piano, p.x - 200, p.y)
            verify(s.contentX > before)
            compare(instrument.calls.map(c => c.name + " " + c.args[0]), ["padDown 60", "padUp 60"])
        }
    }
}
