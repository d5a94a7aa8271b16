import QtQuick
import QtTest
import Vireon.App

// The node view: following the track, zoom and pan, keyboard, cards,
// wiring, drawn cables, renaming, files and the audition.
Item {
    id: root
    width: 1000
    height: 700

    Component {
        id: viewComponent
        NodeView { width: 1000; height: 700 }
    }

    TestCase {
        name: "NodeCanvas"
        when: windowShown

        function init() {
            node.reset()
            project.reset()
            app.reset()
            project.setTracks([project.makeTrack({ id: "t1", name: "Lead" }),
                               project.makeTrack({ id: "t2", name: "Pad" })])
        }

        function make(props) {
            const v = createTemporaryObject(viewComponent, root, props || { selectedTrack: "t1" })
            verify(v !== null)
            waitForRendering(v)
            return v
        }

        // Three modules A(0), B(1), C(2) side by side.
        function threeModules() {
            node.setGraph([{ id: 0, label: "A", x: 40, y: 40 },
                           { id: 1, label: "B", x: 300, y: 40 },
                           { id: 2, label: "C", x: 560, y: 40 }])
        }

        function canvas(v) { return findChild(v, "canvasArea") }
        function card(v, id) { wait(0); return findChild(v, "card" + id) }
        function part(v, id, name) { return findChild(card(v, id), name) }
        function status(v) { return findChild(v, "statusLine") }

        function clickPart(v, id, name) {
            const p = part(v, id, name)
            verify(p !== null, name)
            mouseClick(p, p.width / 2, p.height / 2)
        }

        function keys(v, list) {
            canvas(v).forceActiveFocus()
            list.forEach(k => keyClick(k[0], k[1] || Qt.NoModifier))
        }

        // ---- Following the track ----

        function test_follows_the_selected_track_and_restores_its_view() {
            node.viewX = 30
            node.viewY = -12
            node.viewZoom = 1.5
            const v = make()
            compare(node.callsTo("openTrack")[0].args, ["t1"])
            compare(findChild(v, "trackName").text, "Lead")
            compare([v.panX, v.panY, v.zoom], [30, -12, 1.5])
            node.viewX = 0
            node.viewZoom = 2.0
            v.selectedTrack = "t2"
            compare(node.callsTo("openTrack").map(c => c.args[0]), ["t1", "t2"])
            compare(findChild(v, "trackName").text, "Pad")
            compare([v.panX, v.zoom], [0, 2.0])
            v.selectedTrack = "gone"
            compare(findChild(v, "trackName").text, "gone")
        }

        function test_status_line_shows_the_last_message_after_every_call() {
            threeModules()
            const v = make()
            compare(status(v).text, "")
            // The line keeps its room while empty: the canvas stays where it is.
            const canvas = findChild(v, "canvasArea")
            const top = canvas.mapToItem(v, 0, 0).y
            node.message = "the patch has no valid output module"
            mouseClick(findChild(v, "autoPanel"))
            compare(status(v).text, "the patch has no valid output module")
            verify(status(v).visible)
            waitForRendering(v)
            compare(canvas.mapToItem(v, 0, 0).y, top)
            // A refusal announces nothing; the line still shows it.
            clickPart(v, 0, "outSocket")
            clickPart(v, 0, "inSocket")
            compare(status(v).text, "the connections form a loop (a box feeds itself)")
            node.message = ""
            mouseClick(findChild(v, "zoomIn"))
            compare(status(v).text, "Moved the canvas")
        }

        // ---- Zoom and pan ----

        function test_zoom_steps_data() {
            return [
                { tag: "anchor (100, 50) in", steps: 1, dir: 1, x: 100, y: 50, zoom: 1.2, panX: -20, panY: -10 },
                { tag: "five in", steps: 5, dir: 1, x: 0, y: 0, zoom: 2.48832, panX: 0, panY: 0 },
                { tag: "six in clamps", steps: 6, dir: 1, x: 0, y: 0, zoom: 2.5, panX: 0, panY: 0 },
                { tag: "six out clamps", steps: 6, dir: -1, x: 0, y: 0, zoom: 0.4, panX: 0, panY: 0 },
            ]
        }

        function test_zoom_steps(data) {
            const v = make()
            for (let i = 0; i < data.steps; ++i)
                v.zoomAt(data.x, data.y, data.dir)
            fuzzyCompare(v.zoom, data.zoom, 1e-9)
            fuzzyCompare(v.panX, data.panX, 1e-9)
            fuzzyCompare(v.panY, data.panY, 1e-9)
            compare(node.count("setView"), 0, "a wheel-style zoom stays on screen")
        }

        function test_the_view_is_committed_by_toolbar_buttons_and_moved_pans_only() {
            const v = make()
            const c = canvas(v)
            mouseWheel(c, 100, 50, 0, 120, Qt.LeftButton, Qt.ControlModifier)
            compare(v.zoom, 1.2)
            compare(node.count("setView"), 0)
            // The zoom buttons end the toolbar, which scrolls where the view is narrow.
            const strip = findChild(v, "toolbarStrip")
            strip.contentX = Math.max(0, strip.contentWidth - strip.width)
            mouseClick(findChild(v, "zoomReset"))
            compare(node.count("setView"), 1)
            compare(v.zoom, 1.0)
            v.zoom = 2.5
            mouseClick(findChild(v, "zoomIn"))
            compare(node.count("setView"), 2, "the button commits even when the zoom stays")
            v.zoom = 1.0
            v.panX = 0
            v.panY = 0
            // A click on empty canvas commits nothing; a one-pixel drag commits once.
            mouseClick(c, 500, 400)
            compare(node.count("setView"), 2)
            mousePress(c, 500, 400)
            mouseMove(c, 501, 400)
            mouseRelease(c, 501, 400)
            compare(node.count("setView"), 3)
            compare(node.callsTo("setView")[2].args, [1, 0, 1.0])
            mouseDrag(c, 500, 400, 40, -20)
            compare(node.count("setView"), 4)
            compare([v.panX, v.panY], [41, -20])
        }

        // ---- Keyboard ----

        function test_arrows_cycle_and_wrap() {
            threeModules()
            const v = make()
            keys(v, [[Qt.Key_Left]])
            compare(v.selectedNodeId, 0, "no highlight: either way lands on the first")
            keys(v, [[Qt.Key_Left]])
            compare(v.selectedNodeId, 2)
            keys(v, [[Qt.Key_Right], [Qt.Key_Down]])
            compare(v.selectedNodeId, 1)
            node.setGraph([])
            keys(v, [[Qt.Key_Right]])
            compare(v.selectedNodeId, -1)
            findChild(v, "addNote").forceActiveFocus()
            canvas(v).forceActiveFocus()
            compare(app.helpText, "The graph canvas: press Add module to put a module here.")
        }

        function test_shift_arrows_nudge_and_stop_at_zero() {
            node.setGraph([{ id: 0, label: "A", x: 5, y: 100 }])
            const v = make()
            v.selectedNodeId = 0
            keys(v, [[Qt.Key_Left, Qt.ShiftModifier]])
            compare(node.callsTo("setNodePosition")[0].args, [0, 0, 100])
            keys(v, [[Qt.Key_Left, Qt.ShiftModifier]])
            compare(node.callsTo("setNodePosition")[1].args, [0, 0, 100], "at 0 it stays, still called")
            keys(v, [[Qt.Key_Down, Qt.ShiftModifier]])
            compare(node.callsTo("setNodePosition")[2].args, [0, 0, 108])
        }

        function test_w_right_enter_wires_and_disarms_whatever_the_answer() {
            threeModules()
            const v = make()
            v.selectedNodeId = 0
            keys(v, [[Qt.Key_W], [Qt.Key_Right]])
            compare(v.wireFrom, 0)
            verify(app.helpText.indexOf("Wiring from “A”") === 0, app.helpText)
            keys(v, [[Qt.Key_Return]])
            compare(node.callsTo("connectNodes")[0].args, [0, 1, 0])
            compare(v.wireFrom, -1)
            // The second wire into the same input is refused and disarmed too.
            keys(v, [[Qt.Key_Right], [Qt.Key_W], [Qt.Key_Left], [Qt.Key_Enter]])
            compare(node.callsTo("connectNodes")[1].args, [2, 1, 0])
            compare(v.wireFrom, -1)
            compare(status(v).text, "two wires are plugged into the same input")
            // W, arrow, Escape leaves the graph alone.
            keys(v, [[Qt.Key_W], [Qt.Key_Right], [Qt.Key_Escape]])
            compare(v.wireFrom, -1)
            compare(node.count("connectNodes"), 2)
        }

        function test_enter_without_a_wire_opens_the_knobs() {
            threeModules()
            const v = make()
            v.selectedNodeId = 2
            keys(v, [[Qt.Key_Return]])
            verify(findChild(v, "knobPopover").opened)
            compare(v.knobTargetNode, 2)
        }

        // ---- Cards and wiring with the mouse ----

        function test_out_a_out_b_in_c_wires_b_to_c() {
            threeModules()
            const v = make()
            clickPart(v, 0, "outSocket")
            compare(v.wireFrom, 0)
            compare(part(v, 0, "outSocket").width, 18)
            clickPart(v, 1, "outSocket")
            compare(v.wireFrom, 1)
            compare(v.selectedNodeId, 1)
            clickPart(v, 2, "inSocket")
            compare(node.callsTo("connectNodes")[0].args, [1, 2, 0])
            compare(v.wireFrom, -1)
            compare(v.selectedNodeId, 1, "an IN socket leaves the selection")
        }

        function test_in_socket_with_nothing_armed_does_nothing() {
            threeModules()
            const v = make()
            clickPart(v, 2, "inSocket")
            compare(node.count("connectNodes"), 0)
            compare(status(v).text, "Click an output socket first")
            compare(node.connections.length, 0)
        }

        function test_loop_refusal_is_shown() {
            threeModules()
            node.connections = [{ from: 0, to: 1, slot: 0 }]
            const v = make()
            clickPart(v, 1, "outSocket")
            clickPart(v, 0, "inSocket")
            compare(status(v).text, "the connections form a loop (a box feeds itself)")
            compare(node.connections.length, 1)
        }

        // Drags are given in canvas points: the card moves under the pointer.
        function test_drag_commits_only_beyond_four_units() {
            threeModules()
            const v = make()
            const c = canvas(v)
            mousePress(c, 320, 60)
            mouseMove(c, 323, 62)
            mouseRelease(c, 323, 62)
            compare(node.count("setNodePosition"), 0, "3 across and 2 down never starts a drag")
            mousePress(c, 320, 60)
            mouseMove(c, 330, 60)
            mouseMove(c, 322, 62)
            mouseRelease(c, 322, 62)
            compare(node.count("setNodePosition"), 0, "ending 2 and 2 away commits nothing")
            compare([card(v, 1).x, card(v, 1).y], [300, 40])
            mousePress(c, 320, 60)
            mouseMove(c, 330, 60)
            mouseMove(c, 323, 62)
            mouseRelease(c, 323, 62)
            compare(node.callsTo("setNodePosition")[0].args, [1, 303, 42])
            mousePress(c, 70, 60)
            mouseMove(c, 40, 30)
            mouseMove(c, 10, 10)
            mouseRelease(c, 10, 10)
            compare(node.callsTo("setNodePosition")[1].args, [0, -20, -10], "negative places are kept")
        }

        function test_remove_button_and_one_undo_bring_back_cables_and_output() {
            threeModules()
            node.connections = [{ from: 0, to: 1, slot: 0 }, { from: 1, to: 2, slot: 0 }]
            node.outputNodeId = 1
            const v = make()
            mouseClick(card(v, 1), 30, 30)
            verify(part(v, 1, "removeButton").visible)
            verify(!part(v, 0, "removeButton").visible)
            clickPart(v, 1, "removeButton")
            compare(v.selectedNodeId, -1)
            compare(node.connections.length, 0)
            compare(node.outputNodeId, -1)
            compare(findChild(v, "cables").count, 0)
            node.undo()
            compare(node.connections.length, 2)
            compare(node.outputNodeId, 1)
            compare(findChild(v, "cables").count, 2)
        }

        function test_right_press_opens_the_knobs_and_renames_nothing() {
            threeModules()
            const v = make()
            mouseClick(card(v, 2), 30, 30, Qt.RightButton)
            compare(v.selectedNodeId, 2)
            verify(findChild(v, "knobPopover").opened)
            compare(node.count("renameNode"), 0)
            compare(node.count("setNodePosition"), 0)
        }

        function test_rename_field_by_double_click_or_f2() {
            threeModules()
            const v = make()
            mouseDoubleClickSequence(card(v, 0), 60, 50)
            const field = part(v, 0, "nameField")
            verify(field.visible)
            field.selectAll()
            keyClick(Qt.Key_O)
            keyClick(Qt.Key_K)
            keyClick(Qt.Key_Return)
            compare(node.callsTo("renameNode")[0].args, [0, "ok"])
            compare(findChild(card(v, 0), "nameLine").text, "ok")
            v.selectedNodeId = 1
            keys(v, [[Qt.Key_F2]])
            verify(part(v, 1, "nameField").visible)
            keyClick(Qt.Key_Escape)
            compare(v.renamingNodeId, -1)
            compare(node.count("renameNode"), 1)
        }

        // ---- Drawn cables ----

        function cablePixel(v, world) {
            const c = canvas(v)
            return c.mapToItem(root, v.panX + world.x * v.zoom, v.panY + world.y * v.zoom)
        }

        function near(a, b) {
            return Math.abs(a.r - b.r) < 0.2 && Math.abs(a.g - b.g) < 0.2 && Math.abs(a.b - b.b) < 0.2
        }

        function test_cables_are_drawn_and_removed_with_delete() {
            threeModules()
            node.connections = [{ from: 0, to: 1, slot: 0 }]
            const v = make()
            compare(findChild(v, "cables").count, 1)
            // From A's OUT (190, 76) to B's IN (300, 76): midway it runs along y 76.
            const g = v.cableGeometry(node.connections[0])
            compare([g.sx, g.sy, g.ex, g.ey], [190, 76, 300, 76])
            const mid = CableRouter.pointAlong(g.flat, 0.5)
            compare(mid.x, 245)
            const image = grabImage(root)
            const p = cablePixel(v, mid)
            const painted = image.pixel(p.x, p.y)
            verify(near(painted, Qt.lighter(theme.colors.accent2, 1.0)), "the cable is painted: " + painted)
            const empty = image.pixel(p.x, p.y + 20)
            verify(!near(empty, Qt.lighter(theme.colors.accent2, 1.0)), "beside it the grid: " + empty)
            mouseClick(canvas(v), v.panX + mid.x * v.zoom, v.panY + mid.y * v.zoom + 3)
            verify(v.selectedCable !== null)
            compare(node.count("setView"), 0, "picking a cable is no pan")
            keyClick(Qt.Key_Delete)
            compare(node.callsTo("disconnectNodes")[0].args, [0, 1, 0])
            compare(node.count("removeNode"), 0)
            compare(findChild(v, "cables").count, 0)
            node.undo()
            compare(findChild(v, "cables").count, 1)
        }

        // The pick takes the keyboard for Delete; the help strip then tells
        // what was picked, not what the canvas is.
        function test_a_cable_picked_by_the_mouse_tells_its_help() {
            threeModules()
            node.connections = [{ from: 0, to: 1, slot: 0 }]
            const v = make()
            verify(!canvas(v).activeFocus)
            const mid = CableRouter.pointAlong(findChild(v, "cable0").geometry.flat, 0.5)
            mouseClick(canvas(v), v.panX + mid.x * v.zoom, v.panY + mid.y * v.zoom)
            compare(v.selectedCable.to, 1)
            verify(canvas(v).activeFocus)
            verify(app.helpText.indexOf("Cable from “A” into “B”") === 0, app.helpText)
        }

        function test_c_picks_cables_in_turn_for_delete() {
            threeModules()
            node.connections = [{ from: 0, to: 1, slot: 0 }, { from: 1, to: 2, slot: 0 }]
            const v = make()
            keys(v, [[Qt.Key_C]])
            compare(v.selectedCable.to, 1)
            verify(app.helpText.indexOf("Cable from “A” into “B”") === 0, app.helpText)
            keys(v, [[Qt.Key_C]])
            compare(v.selectedCable.to, 2)
            keys(v, [[Qt.Key_C]])
            compare(v.selectedCable.to, 1, "wraps")
            keys(v, [[Qt.Key_Delete]])
            compare(node.callsTo("disconnectNodes")[0].args, [0, 1, 0])
            verify(v.selectedCable === null)
        }

        function test_cables_follow_a_dragged_card() {
            threeModules()
            node.connections = [{ from: 1, to: 0, slot: 0 }]
            const v = make()
            const c = canvas(v)
            mousePress(c, 320, 60)
            mouseMove(c, 340, 100)
            mouseMove(c, 360, 140)
            const g = v.cableGeometry(node.connections[0])
            compare([g.sx, g.sy], [490, 156])
            // The drawn cable, not only a fresh reckoning, is at the card.
            const drawn = findChild(v, "cable0").geometry
            compare([drawn.sx, drawn.sy], [490, 156])
            mouseRelease(c, 360, 140)
        }

        // Two rows of the module grid: A B C D over E F.
        function twoRows() {
            node.setGraph([{ id: 0, label: "A", x: 60, y: 40 }, { id: 1, label: "B", x: 280, y: 40 },
                           { id: 2, label: "C", x: 500, y: 40 }, { id: 3, label: "D", x: 720, y: 40 },
                           { id: 4, label: "E", x: 60, y: 180 }, { id: 5, label: "F", x: 280, y: 180 }])
        }

        // Where the drawn cable passes inside a card, or "" when it passes none.
        function cardCrossed(v, g) {
            const list = node.nodes
            for (let s = 0; s <= 400; ++s) {
                const p = CableRouter.pointAlong(g.flat, s / 400)
                for (let i = 0; i < list.length; ++i) {
                    const n = list[i]
                    if (p.x > n.x + 0.5 && p.x < n.x + v.cardWidth - 0.5
                            && p.y > n.y + 0.5 && p.y < n.y + v.cardHeight - 0.5)
                        return n.label + " at " + p.x.toFixed(1) + "," + p.y.toFixed(1)
                }
            }
            return ""
        }

        function test_cables_run_around_cards_and_meet_sockets_level_data() {
            return [
                { tag: "last of a row into the first of the next", from: 3, to: 4 },
                { tag: "down and on", from: 0, to: 5 },
                { tag: "back up", from: 5, to: 0 },
                { tag: "back along a row past a card", from: 2, to: 0 },
                { tag: "over a card in the way", from: 4, to: 2 },
                { tag: "into itself", from: 1, to: 1 },
            ]
        }

        function test_cables_run_around_cards_and_meet_sockets_level(data) {
            twoRows()
            node.connections = [{ from: data.from, to: data.to, slot: 0 }]
            const v = make()
            const g = v.cableGeometry(node.connections[0])
            compare(cardCrossed(v, g), "", "the cable passes behind a card")
            const a = node.nodes[data.from], b = node.nodes[data.to]
            const start = CableRouter.pointAlong(g.flat, 0), out = CableRouter.pointAlong(g.flat, 0.002)
            compare([start.x, start.y], [a.x + v.cardWidth, a.y + v.cardHeight / 2])
            verify(out.x > start.x && Math.abs(out.y - start.y) < 1e-6, "leaves level to the right")
            const end = CableRouter.pointAlong(g.flat, 1), into = CableRouter.pointAlong(g.flat, 0.998)
            compare([end.x, end.y], [b.x, b.y + v.cardHeight / 2])
            verify(into.x < end.x && Math.abs(into.y - end.y) < 1e-6, "enters level from the left")
        }

        // Routing every cable is the dearest part of an edit: a turned knob,
        // which leaves every card where it is, routes none again; a moved
        // card does.
        function test_an_edit_that_moves_no_card_routes_no_cable_again() {
            twoRows()
            node.connections = [{ from: 0, to: 5, slot: 0 }]
            const v = make()
            const cable = findChild(v, "cable0")
            const before = cable.geometry
            verify(before !== null)
            node.nodes[2].parameters = { "vireon.mod.vco.freq": 0.5 }
            node.commit("Knob")
            verify(cable.geometry === before, "routed again after an edit that moved no card")
            node.nodes[4].y = 300
            node.commit("Move")
            verify(cable.geometry !== before, "not routed again after a card moved")
        }

        // ---- Notes, files and the audition ----

        function test_add_note_lands_at_the_visible_centre() {
            const v = make()
            const c = canvas(v)
            v.panX = -200
            v.panY = 100
            v.zoom = 2
            mouseClick(findChild(v, "addNote"))
            const args = node.callsTo("addComment")[0].args
            compare(args, [(c.width / 2 + 200) / 2 - 90, (c.height / 2 - 100) / 2 - 30])
        }

        function test_files_use_the_safe_name_load_what_was_saved_and_confirm_overwrite() {
            node.instrumentName = "../Bass: 1"
            const v = make()
            mouseClick(findChild(v, "saveZano"))
            compare(node.callsTo("saveAsZano")[0].args, ["/data/instruments/___Bass_ 1.zano"])
            mouseClick(findChild(v, "loadZano"))
            compare(node.callsTo("loadZano")[0].args, ["/data/instruments/___Bass_ 1.zano"])
            // The file is there now: the first press asks, the second replaces.
            mouseClick(findChild(v, "saveZano"))
            compare(node.count("saveAsZano"), 1)
            verify(status(v).text.indexOf("already exists") > 0, status(v).text)
            mouseClick(findChild(v, "saveZano"))
            compare(node.count("saveAsZano"), 2)
            mouseClick(findChild(v, "saveGraph"))
            mouseClick(findChild(v, "openGraph"))
            compare(node.callsTo("saveGraph")[0].args, ["/data/instruments/___Bass_ 1.virgraph"])
            compare(node.callsTo("loadGraph")[0].args, ["/data/instruments/___Bass_ 1.virgraph"])
        }

        function test_file_buttons_are_off_without_a_folder() {
            node.folder = ""
            const v = make()
            for (const name of ["saveZano", "loadZano", "saveGraph", "openGraph"]) {
                const b = findChild(v, name)
                verify(!b.enabled, name)
                compare(b.help, "There is no instruments folder to save in or load from.")
            }
            v.saveFile("zano")
            compare(node.count("saveAsZano"), 0)
        }

        function test_audition_stops_when_hidden_or_destroyed() {
            const v = make()
            mouseClick(findChild(v, "audition"))
            compare(node.callsTo("audition").pop().args, [true])
            const key = findChild(v, "auditionKeyF")
            mousePress(key)
            compare(node.callsTo("auditionKey").pop().args, [65, true])
            mouseRelease(key)
            compare(node.callsTo("auditionKey").pop().args, [65, false])
            node.reset()
            v.visible = false
            compare(node.callsTo("audition").pop().args, [false])
            compare(v.auditionOn, false)
            v.visible = true
            node.reset()
            v.destroy()
            wait(0)
            compare(node.callsTo("audition").pop().args, [false])
        }

        function test_palette_adds_its_device_ids() {
            const v = make()
            const menu = findChild(v, "paletteMenu")
            menu.popup()
            const effects = findChild(v, "effectsMenu")
            let octaver = null
            for (let i = 0; i < effects.count; ++i)
                if (effects.itemAt(i).text === "Octaver")
                    octaver = effects.itemAt(i)
            verify(octaver !== null)
            octaver.triggered()
            compare(node.callsTo("addNode")[0].args, ["vireon.octave"])
            menu.close()
        }

        // Each device row of the controller goes to its category's menu, in
        // row order, with its name and help; an item adds its own device.
        function test_menus_offer_every_palette_row_by_category() {
            const v = make()
            const menu = findChild(v, "paletteMenu")
            menu.popup()
            const menus = { Modular: findChild(v, "modulesMenu"), Effect: findChild(v, "effectsMenu") }
            const rows = node.paletteRows
            const seen = { Modular: 0, Effect: 0 }
            for (let i = 0; i < rows.count; ++i) {
                const row = rows.get(i)
                const item = menus[row.category].itemAt(seen[row.category]++)
                compare([item.objectName, item.text, item.help],
                        ["palette:" + row.id, row.name, row.help])
            }
            compare([menus.Modular.count, menus.Effect.count], [9, 24])
            compare([seen.Modular, seen.Effect], [9, 24])
            for (const [name, device] of [["Amplifier", "vireon.mod.vca"],
                                          ["Ping-Pong Delay", "vireon.pingpong"],
                                          ["Bitcrusher", "vireon.bitcrusher"]]) {
                const list = device.indexOf(".mod.") > 0 ? menus.Modular : menus.Effect
                let found = null
                for (let i = 0; i < list.count; ++i)
                    if (list.itemAt(i).text === name)
                        found = list.itemAt(i)
                verify(found !== null, name)
                found.triggered()
                compare(node.callsTo("addNode").pop().args, [device])
            }
            menu.close()
        }

        function test_demo_wish_waits_for_modules() {
            const v = make()
            v.demoPopoverWanted = true
            verify(!findChild(v, "knobPopover").opened)
            threeModules()
            verify(findChild(v, "knobPopover").opened)
            compare(v.knobTargetNode, 1)
            verify(!v.demoPopoverWanted)
        }
    }
}
