import QtQuick
import QtTest
import Vireon.App

// The node view's knob popover and widget picker, the front panel and the
// canvas notes.
Item {
    id: root
    width: 1000
    height: 700

    Component {
        id: viewComponent
        NodeView { }
    }
    Component {
        id: panelComponent
        ZanoPanel { x: 200; y: 50; width: 300; height: 500 }
    }

    function knob(key, name, min, max, value) {
        return { key: key, name: name, unit: "", min: min, max: max, def: min, kind: "continuous",
                 help: name + " help", value: value }
    }

    TestCase {
        name: "NodePopoverPanel"
        when: windowShown

        function init() {
            node.reset()
            project.reset()
            app.reset()
            node.setGraph([{ id: 0, label: "Osc", x: 40, y: 40 },
                           { id: 1, label: "Filter", x: 300, y: 40 }])
            node.knobs = { "1": [knob("cutoff", "Cutoff", 20, 20000, 1000),
                                 knob("res", "Resonance", 0, 1, 0.2)] }
        }

        function make(w, h) {
            const v = createTemporaryObject(viewComponent, root,
                                            { width: w || 1000, height: h || 700, selectedTrack: "t1" })
            verify(v !== null)
            waitForRendering(v)
            return v
        }

        // The panel as its hosts show it: `widgets` are the node's, whose rows it draws.
        function makePanel(widgets) {
            node.uiWidgets = widgets
            const p = createTemporaryObject(panelComponent, root, { widgets: node.uiWidgets })
            verify(p !== null)
            waitForRendering(p)
            return p
        }

        function widget(fields) {
            return Object.assign({ kind: "knob", label: "W", nodeId: 1, knobKey: "res", min: 0, max: 1,
                                   def: 0, value: 0, x: -1, y: -1 }, fields)
        }

        // ---- Popover ----

        // Each knob reads in its own terms, by the rule the effect cards use:
        // a wave step, semitones, a switch, a plain number.
        function test_popover_knob_texts() {
            const wave = Object.assign(knob("waveform", "Wave", 0, 3, 2), { kind: "stepped" })
            const coarse = Object.assign(knob("coarse", "Coarse", -36, 36, 10.8), { unit: "st" })
            const sync = Object.assign(knob("sync", "Sync", 0, 1, 1), { kind: "toggle" })
            node.knobs = { "1": [wave, coarse, sync, knob("res", "Resonance", 0, 1, 0.2)] }
            const v = make()
            v.openKnobPopoverFor(1)
            const p = findChild(v, "knobPopover")
            tryVerify(() => p.opened)
            const list = findChild(v, "knobRows")
            tryVerify(() => list.count === 4 && list.itemAtIndex(3) !== null)
            const texts = []
            for (let i = 0; i < 4; ++i) {
                const row = list.itemAtIndex(i)
                verify(row !== null, "row " + i)
                texts.push(findChild(row, "valueText").text)
            }
            compare(texts, ["2", "10.8 st", "on", "0.20"])
            p.close()
        }

        // Centred across the view and held inside the canvas under the
        // toolbar: on a short view its foot ran past the canvas's.
        function test_popover_geometry_data() {
            return [
                { tag: "1000x700", w: 1000, h: 700, pw: 360 },
                { tag: "1000x400", w: 1000, h: 400, pw: 360 },
                { tag: "300x200", w: 300, h: 200, pw: 260 },
            ]
        }

        function test_popover_geometry(data) {
            const v = make(data.w, data.h)
            v.openKnobPopoverFor(1)
            const p = findChild(v, "knobPopover")
            tryVerify(() => p.opened)
            const canvas = findChild(v, "canvasArea")
            const ph = Math.min(data.h - 40, canvas.height - 8, 280)
            compare([p.width, p.height], [data.pw, ph])
            compare(p.x, (data.w - data.pw) / 2)
            compare(p.y, Math.max(4, Math.min((data.h - ph) / 2, canvas.height - ph - 4)))
            verify(p.y >= 0 && p.y + p.height <= canvas.height, "the popover leaves the canvas")
            compare(findChild(v, "knobPopoverTitle").text, "Knobs of Filter")
            compare(v.selectedNodeId, 1)
            p.close()
        }

        function test_a_drag_is_one_call_and_a_still_press_none() {
            const v = make()
            v.openKnobPopoverFor(1)
            const p = findChild(v, "knobPopover")
            tryVerify(() => p.opened)
            waitForRendering(v)
            const k = findChild(findChild(p.contentItem, "knobRow1"), "knob")
            verify(k !== null)
            mouseClick(k, k.width / 2, k.height / 2)
            compare(node.count("setNodeParameter"), 0, "a press without a move sends nothing ")
            mousePress(k, k.width / 2, k.height / 2)
            mouseMove(k, k.width / 2, k.height / 2 - 20)
            mouseMove(k, k.width / 2, k.height / 2 - 40)
            compare(node.count("setNodeParameter"), 0, "nothing while dragged")
            mouseRelease(k, k.width / 2, k.height / 2 - 40)
            compare(node.count("setNodeParameter"), 1)
            const args = node.callsTo("setNodeParameter")[0].args
            compare([args[0], args[1]], [1, "res"])
            verify(args[2] > 0.2, "turned up: " + args[2])
            p.close()
        }

        function test_choice_sends_segmented_and_a_duplicate_is_refused() {
            const v = make()
            v.openKnobPopoverFor(1)
            const p = findChild(v, "knobPopover")
            tryVerify(() => p.opened)
            waitForRendering(v)
            const plus = findChild(findChild(p.contentItem, "knobRow0"), "addToPanel")
            mouseClick(plus)
            compare(v.pendingKey, "cutoff")
            const menu = findChild(v, "kindMenu")
            tryVerify(() => menu.opened)
            menu.itemAt(4).triggered()
            compare(node.callsTo("addUiWidget")[0].args, [1, "cutoff", "segmented"])
            compare(node.uiWidgets.length, 1)
            mouseClick(plus)
            menu.itemAt(0).triggered()
            compare(node.uiWidgets.length, 1)
            compare(findChild(v, "statusLine").text, "That knob is already on the front panel.")
            verify(findChild(v, "frontPanel").visible)
            menu.close()
            p.close()
        }

        // ---- Front panel ----

        function test_rows_without_a_place_stack_in_one_column_that_fits() {
            const p = makePanel([widget({}), widget({ knobKey: "cutoff" }), widget({ knobKey: "drive", x: 40 }),
                                 widget({ knobKey: "tone", x: 10, y: 200 })])
            const area = findChild(p, "placementArea")
            const rows = [0, 1, 2, 3].map(i => findChild(p, "row" + i))
            compare([rows[0].x, rows[0].y], [6, 6])
            compare([rows[1].x, rows[1].y], [6, 64])
            compare([rows[2].x, rows[2].y], [40, 122], "a saved x alone keeps its x")
            compare([rows[3].x, rows[3].y], [10, 200])
            // The fallback places fit the panel and do not overlap.
            verify(rows[0].x + rows[0].width <= area.width)
            verify(rows[1].x + rows[1].width <= area.width)
            verify(rows[1].y >= rows[0].y + rows[0].height)
        }

        function test_stepped_options_data() {
            return [
                { tag: "0..3", min: 0, max: 3, count: 4 },
                { tag: "0..16", min: 0, max: 16, count: 17 },
                { tag: "0..100", min: 0, max: 100, count: 1 },
                { tag: "0.2..0.8", min: 0.2, max: 0.8, count: 0 },
            ]
        }

        function test_stepped_options(data) {
            const p = makePanel([])
            const options = p.steppedOptions(1, "cutoff", data.min, data.max)
            compare(options.length, data.count)
            if (data.tag === "0..100")
                compare(options[0].value, "1000", "the current value")
            if (data.tag === "0..3")
                compare(options.map(o => o.value), ["0", "1", "2", "3"])
        }

        // Rows below the panel's edge are reached with the mouse wheel.
        function test_panel_scrolls_to_rows_below_its_edge() {
            const many = []
            for (let i = 0; i < 14; ++i)
                many.push(widget({ label: "W" + i, knobKey: "k" + i }))
            const p = makePanel(many)
            const area = findChild(p, "placementArea")
            const last = findChild(p, "row13")
            verify(last.y + last.height > area.height, "the last row starts out of sight")
            verify(area.contentHeight >= last.y + last.height)
            for (let i = 0; i < 20; ++i)
                mouseWheel(area, area.width / 2, area.height / 2, 0, -120)
            const top = last.mapToItem(area, 0, 0).y
            verify(top >= 0 && top + last.height <= area.height, "the last row in sight: " + top)
        }

        function test_toggle_switches_at_a_half() {
            node.knobs = { "1": [knob("res", "Res", 0, 1, 0.7)] }
            const p = makePanel([widget({ kind: "toggle" })])
            const row = findChild(p, "row0")
            // The row's visible control.
            const controls = []
            function walk(item) {
                for (let i = 0; i < item.children.length; ++i) {
                    const c = item.children[i]
                    if (c.objectName === "control" && c.visible)
                        controls.push(c)
                    walk(c)
                }
            }
            walk(row)
            compare(controls.length, 1)
            const toggle = controls[0]
            verify(toggle.checked, "0.7 shows on")
            toggle.flip()
            compare(node.callsTo("setNodeParameter")[0].args, [1, "res", 0.0])
        }

        function test_a_gripper_drag_saves_only_beyond_four_pixels() {
            const p = makePanel([widget({}), widget({ knobKey: "cutoff" })])
            // Given in points of the placement area: the row moves under the pointer.
            const area = findChild(p, "placementArea")
            const g1 = findChild(findChild(p, "row1"), "gripper").mapToItem(area, 7, 23)
            mousePress(area, g1.x, g1.y)
            mouseMove(area, g1.x + 3, g1.y + 2)
            mouseRelease(area, g1.x + 3, g1.y + 2)
            compare(node.count("setUiWidgetPosition"), 0)
            mousePress(area, g1.x, g1.y)
            mouseMove(area, g1.x + 10, g1.y)
            mouseMove(area, g1.x + 3, g1.y + 2)
            mouseRelease(area, g1.x + 3, g1.y + 2)
            compare(node.callsTo("setUiWidgetPosition")[0].args, [1, 9, 66])
            const g0 = findChild(findChild(p, "row0"), "gripper").mapToItem(area, 7, 23)
            mousePress(area, g0.x, g0.y)
            mouseMove(area, g0.x - 30, g0.y)
            mouseMove(area, g0.x - 60, g0.y)
            mouseRelease(area, g0.x - 60, g0.y)
            compare(node.callsTo("setUiWidgetPosition")[1].args, [0, 0, 6], "past the left edge saves 0")
            verify(!findChild(findChild(p, "row0"), "moveUp").enabled)
            verify(!findChild(findChild(p, "row1"), "moveDown").enabled)
            mouseClick(findChild(findChild(p, "row0"), "moveDown"))
            compare(node.callsTo("moveUiWidget")[0].args, [0, 1])
        }

        // ---- Notes ----

        function test_a_note_is_typed_kept_and_escape_brings_the_old_text_back() {
            node.comments = [{ id: 0, x: 100, y: 300, text: "" }]
            const v = make()
            wait(0)
            const note = findChild(v, "note0")
            compare(findChild(note, "noteText").text, "double-click to type")
            compare(note.height, 44)
            compare(note.Accessible.name, "Empty note on the graph")
            mouseDoubleClickSequence(note, 60, 30)
            for (const k of [Qt.Key_H, Qt.Key_I])
                keyClick(k)
            keyClick(Qt.Key_Return)
            compare(node.callsTo("setCommentText")[0].args, [0, "hi"])
            const again = findChild(v, "note0")
            compare(again.Accessible.name, "Note: hi")
            mouseDoubleClickSequence(again, 60, 30)
            keyClick(Qt.Key_X)
            keyClick(Qt.Key_Escape)
            compare(node.count("setCommentText"), 1)
            verify(!findChild(v, "note0").editing)
            mouseDoubleClickSequence(findChild(v, "note0"), 60, 30)
            keyClick(Qt.Key_Return)
            compare(node.count("setCommentText"), 1, "an unchanged text is not sent")
        }

        function test_note_drags_commit_beyond_four_units_and_send_the_text_first() {
            node.comments = [{ id: 0, x: 100, y: 300, text: "a" }]
            const v = make()
            wait(0)
            // In canvas points (pan 0, zoom 1): the bubble moves under the pointer.
            const c = findChild(v, "canvasArea")
            mousePress(c, 160, 330)
            mouseMove(c, 163, 332)
            mouseRelease(c, 163, 332)
            compare(node.count("moveComment"), 0)
            mousePress(c, 160, 330)
            mouseMove(c, 170, 330)
            mouseMove(c, 163, 332)
            mouseRelease(c, 163, 332)
            compare(node.callsTo("moveComment")[0].args, [0, 103, 302])
            wait(0)
            mouseDoubleClickSequence(findChild(v, "note0"), 60, 30)
            keyClick(Qt.Key_B)
            mousePress(c, 163 + 100, 332)
            mouseMove(c, 183 + 100, 332)
            mouseMove(c, 193 + 100, 332)
            mouseRelease(c, 193 + 100, 332)
            const names = node.calls.map(c => c.name).filter(n => n === "setCommentText" || n === "moveComment")
            compare(names, ["moveComment", "setCommentText", "moveComment"])
        }

        function test_the_remove_button_removes_that_note_alone() {
            node.comments = [{ id: 0, x: 0, y: 0, text: "" }, { id: 1, x: 0, y: 60, text: "" },
                             { id: 2, x: 0, y: 120, text: "" }]
            node.nextCommentId = 3
            const v = make()
            wait(0)
            mouseClick(findChild(findChild(v, "note2"), "removeNote"))
            compare(node.callsTo("removeComment")[0].args, [2])
            compare(node.comments.length, 2)
            node.undo()
            compare(node.comments.length, 3)
        }
    }
}
