import QtQuick
import QtQuick.Controls
import QtTest
import Vireon.App

// The flat controls: they never own their value and report one value per
// gesture.
Item {
    id: root
    width: 800
    height: 600

    Component { id: toggleComponent; Toggle {} }
    Component { id: segmentedComponent; Segmented {} }
    Component { id: sliderComponent; FlatSlider {} }
    Component { id: faderComponent; Fader {} }
    Component { id: fieldComponent; FlatTextField {} }
    Component { id: knobComponent; Knob {} }
    Component { id: buttonComponent; FlatButton {} }
    Component { id: spyComponent; SignalSpy {} }
    Component { id: sheetComponent; Rectangle { color: "#ff0000"; z: 100 } }
    Component { id: focusSink; Rectangle { width: 40; height: 40; activeFocusOnTab: true } }

    TestCase {
        name: "Controls"
        when: windowShown

        function typeText(text) {
            for (const ch of text)
                keyClick(ch)
        }

        function spyOn(target, signalName) {
            return createTemporaryObject(spyComponent, root, { target: target, signalName: signalName })
        }

        function test_one_gesture_commits_once_data() {
            return [
                { tag: "Toggle", component: toggleComponent, props: { checked: false },
                  signal: "toggled", gesture: (c) => mouseClick(c),
                  outside: { checked: true }, args: [true] },
                { tag: "Segmented", component: segmentedComponent,
                  props: { options: [{ value: "1", label: "One" }, { value: "2", label: "Two" }], current: "1" },
                  signal: "picked", gesture: (c) => mouseClick(findChild(c, "segment1")),
                  outside: { current: "2" }, args: ["2"] },
                { tag: "FlatSlider", component: sliderComponent, props: { value: 0 },
                  signal: "committed",
                  gesture: (c) => {
                      mousePress(c, 13, 13)
                      for (let x = 20; x <= 207; x += 17)
                          mouseMove(c, x, 13)
                      mouseMove(c, 240, 13)
                      mouseRelease(c, 240, 13)
                  },
                  outside: { value: 0.5 }, args: [1] },
                { tag: "Fader", component: faderComponent, props: { value: 0 },
                  signal: "committed",
                  gesture: (c) => {
                      mousePress(c, 13, 207)
                      for (let y = 200; y >= 13; y -= 17)
                          mouseMove(c, 13, y)
                      mouseMove(c, 13, -20)
                      mouseRelease(c, 13, -20)
                  },
                  outside: { value: 0.5 }, args: [1] },
                { tag: "FlatTextField", component: fieldComponent, props: { text: "Bass" },
                  signal: "edited",
                  gesture: (c) => {
                      mouseClick(c)
                      keyClick(Qt.Key_End)
                      typeText("2")
                      keyClick(Qt.Key_Return)
                  },
                  outside: { text: "Lead" }, args: ["Bass2"] },
                { tag: "Knob", component: knobComponent, props: { value: 0.25 },
                  signal: "committed",
                  gesture: (c) => {
                      mousePress(c, 25, 40)
                      for (let y = 35; y >= 0; y -= 5)
                          mouseMove(c, 25, y)
                      mouseRelease(c, 25, 0)
                  },
                  outside: { value: 0.75 }, args: [0.25] },
            ]
        }

        function test_one_gesture_commits_once(data) {
            const c = createTemporaryObject(data.component, root, Object.assign({ x: 20, y: 20 }, data.props))
            verify(c !== null)
            const spy = spyOn(c, data.signal)
            data.gesture(c)
            compare(spy.count, 1, "one gesture, one report")
            compare(spy.signalArguments[0][0], data.args[0])
            spy.clear()
            for (const key in data.outside)
                c[key] = data.outside[key]
            compare(spy.count, 0, "an outside change never reports")
        }

        // ---- Toggle ----

        // A button's tip is the themed one: its sentence on the raised
        // surface, wrapped at 360 px, a short one as wide as its text.
        function test_button_tool_tip_is_themed_and_wraps_a_long_sentence() {
            const wide = createTemporaryObject(buttonComponent, root, { x: 300, y: 300, text: "Long",
                help: "A sentence long enough to need more than one line of the tool tip to be read in full." })
            const brief = createTemporaryObject(buttonComponent, root, { x: 20, y: 300, text: "Short", help: "Plays." })
            mouseMove(wide, 10, 10)
            tryCompare(wide, "hovered", true)
            tryVerify(() => wide.tip !== null && wide.tip.visible)
            compare(wide.tip.width, 360)
            compare(wide.tip.text, wide.help)
            // Over its button, not shifted by the unwrapped sentence's width.
            compare(wide.tip.x, (wide.width - 360) / 2)
            const centre = wide.tip.contentItem.mapToItem(root, wide.tip.contentItem.width / 2, 0).x
            fuzzyCompare(centre, wide.x + wide.width / 2, 1)
            const face = findChild(wide.tip.background, "tipBackground") || wide.tip.background
            verify(Qt.colorEqual(face.color, theme.colors.surfaceRaised), "the tip wears the theme")
            verify(Qt.colorEqual(wide.tip.contentItem.color, theme.colors.text))
            mouseMove(brief, 10, 10)
            tryCompare(brief, "hovered", true)
            tryVerify(() => brief.tip !== null && brief.tip.visible)
            verify(!wide.tip.visible, "the tip goes with the pointer")
            verify(brief.tip.width < 200 && brief.tip.width === brief.tip.implicitWidth)
            mouseMove(root, 700, 500)
        }

        // A tip of a button by the window's edge stays inside the window.
        function test_button_tool_tip_stays_inside_the_window() {
            const edge = createTemporaryObject(buttonComponent, root, { x: root.width - 90, y: 300, text: "Edge",
                help: "A sentence long enough to need more than one line of the tool tip to be read in full." })
            mouseMove(edge, 10, 10)
            tryVerify(() => edge.tip !== null && edge.tip.visible)
            const box = edge.tip.background.mapToItem(null, 0, 0, edge.tip.background.width, edge.tip.background.height)
            verify(box.x >= 0 && box.x + box.width <= root.Window.width, "inside the window")
            mouseMove(root, 400, 500)
        }

        // A button on a sheet over the window (the settings) shows its tip
        // over the sheet.
        function test_button_tool_tip_shows_over_an_overlay_sheet() {
            const overlay = Overlay.overlay
            const sheet = createTemporaryObject(sheetComponent, overlay,
                                                { width: overlay.width, height: overlay.height })
            const button = createTemporaryObject(buttonComponent, sheet, { x: 300, y: 300, text: "Sheet",
                help: "A sentence long enough to need more than one line of the tool tip to be read in full." })
            mouseMove(button, 10, 10)
            tryVerify(() => button.tip !== null && button.tip.visible)
            const face = button.tip.background
            const inside = face.mapToItem(overlay, 4, face.height / 2)
            const image = grabImage(overlay)
            verify(Qt.colorEqual(image.pixel(Math.round(inside.x), Math.round(inside.y)), theme.colors.surfaceRaised),
                   "the tip is drawn over the sheet")
            mouseMove(root, 400, 500)
        }

        function test_toggle_keeps_what_the_host_says() {
            const t = createTemporaryObject(toggleComponent, root, { x: 20, y: 20, name: "Metronome" })
            const spy = spyOn(t, "toggled")
            mouseClick(t)
            compare(spy.count, 1)
            verify(!t.checked)
            verify(t.activeFocus, "a click gives focus")
            keyClick(Qt.Key_Return)
            keyClick(Qt.Key_Enter)
            compare(spy.count, 3)
            keyClick(Qt.Key_Space)
            compare(spy.count, 3, "Space stays the window's play key")
            compare(t.Accessible.name, "Metronome")
        }

        function test_toggle_look_follows_checked_at_once_with_reduced_motion() {
            const t = createTemporaryObject(toggleComponent, root, { x: 20, y: 20 })
            const thumb = findChild(t, "thumb")
            const track = findChild(t, "track")
            compare(thumb.x, 4)
            compare(track.color, Qt.color(theme.colors.surfaceRaised))
            t.checked = true
            compare(thumb.x, 46 - 18 - 4)
            compare(track.color, Qt.color(theme.colors.accent))
            compare(thumb.color, Qt.color(theme.colors.onAccent))
        }

        function test_toggle_hover_writes_help() {
            const t = createTemporaryObject(toggleComponent, root, { x: 20, y: 20, help: "Clicks on every beat." })
            app.helpText = ""
            mouseMove(t, 10, 10)
            tryCompare(app, "helpText", "Clicks on every beat.")
            mouseMove(root, 700, 500)
            tryCompare(app, "helpText", "")
        }

        // ---- Segmented ----

        function test_segmented_selection_and_repeat_pick() {
            const s = createTemporaryObject(segmentedComponent, root, {
                x: 20, y: 20, help: "Launch quantise.", current: "nothing",
                options: [{ value: "0.25", label: "1/16" }, { value: "1", label: "Beat" }, { value: "4", label: "Bar" }]
            })
            for (let i = 0; i < 3; ++i)
                verify(!findChild(s, "segment" + i).selected)
            s.current = "4"
            verify(findChild(s, "segment2").selected)
            compare(findChild(s, "segment2").Accessible.checked, true)
            const spy = spyOn(s, "picked")
            mouseClick(findChild(s, "segment2"))
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], "4")
            compare(s.current, "4")
            compare(s.Accessible.name, "Launch quantise.")
            compare(findChild(s, "segment0").implicitHeight, 32)
        }

        function test_segmented_wraps_whole_buttons() {
            const s = createTemporaryObject(segmentedComponent, root, {
                x: 0, y: 0, width: 200,
                options: [{ value: "a", label: "A" }, { value: "b", label: "B" },
                          { value: "c", label: "C" }, { value: "d", label: "D" }]
            })
            waitForRendering(s)
            const b0 = findChild(s, "segment0")
            const b3 = findChild(s, "segment3")
            compare(b0.width, 84)
            verify(b3.y > b0.y, "the last button starts a new line")
            for (let i = 0; i < 4; ++i) {
                const b = findChild(s, "segment" + i)
                verify(b.x + b.width <= 200, "no button is cut")
            }
            s.options = []
            compare(findChild(s, "segment0"), null)
        }

        // ---- Sliders ----

        function test_slider_arrow_key_commits_at_release() {
            const sl = createTemporaryObject(sliderComponent, root, { x: 20, y: 20, value: 0.5 })
            const spy = spyOn(sl, "committed")
            sl.forceActiveFocus()
            keyPress(Qt.Key_Right)
            compare(spy.count, 0, "held key does not commit")
            fuzzyCompare(sl.value, 0.6, 1e-9)
            keyRelease(Qt.Key_Right)
            compare(spy.count, 1)
            fuzzyCompare(spy.signalArguments[0][0], 0.6, 1e-9)
        }

        function test_slider_wheel_does_nothing() {
            const sl = createTemporaryObject(sliderComponent, root, { x: 20, y: 20, value: 0.5 })
            const spy = spyOn(sl, "committed")
            mouseWheel(sl, 100, 13, 0, 120)
            compare(sl.value, 0.5)
            compare(spy.count, 0)
        }

        function test_fader_fill_grows_from_the_bottom() {
            const f = createTemporaryObject(faderComponent, root, { x: 20, y: 20, value: 0.25 })
            const fill = findChild(f, "fill")
            const groove = findChild(f, "groove")
            fuzzyCompare(fill.height, groove.height * 0.25, 0.5)
            compare(fill.y + fill.height, groove.height)
            const handle = findChild(f, "handle")
            const low = handle.y
            f.value = 0.75
            verify(handle.y < low, "a higher value puts the handle higher")
        }

        // ---- Text field ----

        function test_field_escape_and_focus_loss() {
            const sink = createTemporaryObject(focusSink, root, { x: 600, y: 20 })
            const f = createTemporaryObject(fieldComponent, root, { x: 20, y: 20, width: 200, text: "120" })
            const spy = spyOn(f, "edited")
            mouseClick(f)
            keyClick(Qt.Key_A, Qt.ControlModifier)
            typeText("128")
            compare(f.text, "128")
            keyClick(Qt.Key_Escape)
            compare(f.text, "120")
            verify(!f.activeFocus)
            compare(spy.count, 0)

            mouseClick(f)
            keyClick(Qt.Key_Return)
            compare(spy.count, 0, "unchanged text emits nothing")

            mouseClick(f)
            keyClick(Qt.Key_A, Qt.ControlModifier)
            typeText("128")
            sink.forceActiveFocus()
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], "128")
            compare(f.committedText, "128")
        }

        function test_field_outside_change_becomes_the_restore_point() {
            const f = createTemporaryObject(fieldComponent, root, { x: 20, y: 20, width: 200, text: "Bass" })
            f.text = "Lead"
            compare(f.committedText, "Lead")
            mouseClick(f)
            typeText("x")
            keyClick(Qt.Key_Escape)
            compare(f.text, "Lead")
        }

        function test_field_accessible_name() {
            const f = createTemporaryObject(fieldComponent, root, { placeholderText: "Track name" })
            compare(f.Accessible.name, "Track name")
            f.help = "Names the track."
            compare(f.Accessible.name, "Names the track.")
        }
    }
}
