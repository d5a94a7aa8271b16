import QtQuick
import QtTest
import Vireon.App

// Knob: drag, wheel, keys, double-click and the drawing.
Item {
    id: root
    width: 600
    height: 400

    // A host that follows every `moved`, as the device cards do.
    Component {
        id: followingKnob
        Knob {
            onMoved: (v) => value = v
        }
    }
    Component { id: spyComponent; SignalSpy {} }

    TestCase {
        name: "Knob"
        when: windowShown

        function make(props) {
            return createTemporaryObject(followingKnob, root, Object.assign({ x: 100, y: 100 }, props || {}))
        }
        function spyOn(target, signalName) {
            return createTemporaryObject(spyComponent, root, { target: target, signalName: signalName })
        }

        function test_drag_scale_data() {
            return [
                { tag: "80 px up is half the range", shift: false, dy: -80, expected: 0.5 },
                { tag: "80 px down is half the range", shift: false, dy: 80, expected: -0.5 },
            ]
        }

        function test_drag_scale(data) {
            const k = make({ from: -1, to: 1, value: 0 })
            const committed = spyOn(k, "committed")
            const mods = data.shift ? Qt.ShiftModifier : Qt.NoModifier
            mousePress(k, 25, 20)
            for (let i = 1; i <= 8; ++i)
                mouseMove(k, 25, 20 + data.dy * i / 8, -1, Qt.LeftButton, mods)
            compare(committed.count, 0)
            mouseRelease(k, 25, 20 + data.dy, Qt.LeftButton, mods)
            fuzzyCompare(k.value, data.expected * 2, 1e-6)
            compare(committed.count, 1)
            fuzzyCompare(committed.signalArguments[0][0], data.expected * 2, 1e-6)
        }

        function test_wheel_steps() {
            const k = make({ value: 0.5 })
            const committed = spyOn(k, "committed")
            mouseWheel(k, 25, 20, 0, 1)
            fuzzyCompare(k.value, 0.52, 1e-9)
            mouseWheel(k, 25, 20, 0, -480)
            fuzzyCompare(k.value, 0.5, 1e-9)
            mouseWheel(k, 25, 20, 0, 0)
            fuzzyCompare(k.value, 0.48, 1e-9)
            mouseWheel(k, 25, 20, 0, 120, Qt.NoButton, Qt.ShiftModifier)
            fuzzyCompare(k.value, 0.485, 1e-9)
            compare(committed.count, 4)
            verify(k.activeFocus)
        }

        function test_keys_data() {
            return [
                { tag: "Up", key: Qt.Key_Up, expected: 52 },
                { tag: "Right", key: Qt.Key_Right, expected: 52 },
                { tag: "Plus", key: Qt.Key_Plus, expected: 52 },
                { tag: "Down", key: Qt.Key_Down, expected: 48 },
                { tag: "Left", key: Qt.Key_Left, expected: 48 },
                { tag: "Minus", key: Qt.Key_Minus, expected: 48 },
                { tag: "PageUp", key: Qt.Key_PageUp, expected: 60 },
                { tag: "PageDown", key: Qt.Key_PageDown, expected: 40 },
                { tag: "Home", key: Qt.Key_Home, expected: 0 },
                { tag: "End", key: Qt.Key_End, expected: 100 },
                { tag: "Backspace", key: Qt.Key_Backspace, expected: 30 },
                { tag: "Delete", key: Qt.Key_Delete, expected: 30 },
            ]
        }

        function test_keys(data) {
            const k = make({ from: 0, to: 100, value: 50, defaultValue: 30 })
            const committed = spyOn(k, "committed")
            k.forceActiveFocus()
            keyClick(data.key)
            fuzzyCompare(k.value, data.expected, 1e-9)
            compare(committed.count, 1)
        }

        function test_end_at_the_top_commits_without_moving() {
            const k = make({ value: 1 })
            const moved = spyOn(k, "moved")
            const committed = spyOn(k, "committed")
            k.forceActiveFocus()
            keyClick(Qt.Key_End)
            compare(moved.count, 0)
            compare(committed.count, 1)
            compare(committed.signalArguments[0][0], 1)
            keyClick(Qt.Key_Q)
            compare(committed.count, 1, "other keys pass on")
        }

        function test_double_click_restores_default() {
            const k = make({ value: 0.9, defaultValue: 0.25 })
            const committed = spyOn(k, "committed")
            mouseDoubleClickSequence(k, 25, 20)
            compare(k.value, 0.25)
            compare(committed.count, 3)
        }

        function test_empty_range_commits_from() {
            const k = make({ from: 0.5, to: 0.5, value: 0.5 })
            compare(k.fraction, 0)
            const committed = spyOn(k, "committed")
            k.forceActiveFocus()
            keyClick(Qt.Key_Up)
            compare(committed.signalArguments[0][0], 0.5)
        }

        function test_value_text_only_while_active() {
            const k = make({ value: 0.42 })
            const text = findChild(k, "valueText")
            verify(!text.visible)
            k.forceActiveFocus()
            verify(text.visible)
            compare(text.text, "42 %")
        }

        // Canvas probes: a point on the ring at a given angle of the travel.
        function ringPoint(size, angle) {
            const c = size / 2
            const r = c * 0.761905
            return { x: Math.round(c + Math.cos(angle) * r), y: Math.round(c + Math.sin(angle) * r) }
        }
        // A window grab read at a point of `item` (grabs of a nested item
        // come back blank under the software renderer).
        // The 3 × 3 pixels around the point, as thin strokes are antialiased.
        function probe(img, item, p) {
            const q = item.mapToItem(root, p.x, p.y)
            const found = []
            for (let dx = -1; dx <= 1; ++dx)
                for (let dy = -1; dy <= 1; ++dy)
                    found.push(img.pixel(Math.round(q.x) + dx, Math.round(q.y) + dy))
            return found
        }
        function near(pixels, b) {
            const cb = Qt.color(b)
            return pixels.some(a => {
                const ca = Qt.color(a)
                return Math.abs(ca.r - cb.r) < 0.12 && Math.abs(ca.g - cb.g) < 0.12 && Math.abs(ca.b - cb.b) < 0.12
            })
        }

        function test_value_arc_pixels_data() {
            return [
                { tag: "42, half", size: 42, bipolar: false, value: 0.5 },
                { tag: "16, half", size: 16, bipolar: false, value: 0.5 },
                { tag: "42, bipolar above the middle", size: 42, bipolar: true, value: 0.9 },
            ]
        }

        function test_value_arc_pixels(data) {
            const k = make({ size: data.size, bipolar: data.bipolar, value: data.value })
            const dial = findChild(k, "dial")
            waitForRendering(dial)
            tryVerify(() => {
                const img = grabImage(root)
                const start = 0.75 * Math.PI
                // Filled part: a little after the origin.
                const origin = data.bipolar ? start + 0.75 * Math.PI : start
                const inArc = ringPoint(data.size, origin + 0.2)
                // Unfilled part: near the end of the travel.
                const outArc = ringPoint(data.size, start + 1.5 * Math.PI - 0.15)
                return near(probe(img, dial, inArc), theme.colors.accent)
                    && near(probe(img, dial, outArc), theme.colors.border)
            }, 3000, "the arc is accent up to the value and border after it")
        }

        function test_bipolar_middle_draws_no_arc() {
            const k = make({ bipolar: true, value: 0.5 })
            const dial = findChild(k, "dial")
            waitForRendering(dial)
            tryVerify(() => {
                const img = grabImage(root)
                const top = ringPoint(42, 1.5 * Math.PI + 0.3)
                return near(probe(img, dial, top), theme.colors.border)
            }, 3000)
        }
    }
}
