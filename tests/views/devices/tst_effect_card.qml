import QtQuick
import QtTest
import Vireon.App

// Effect cards: size, title, bypass, moves, one call per knob gesture,
// automation, the sidechain key and MIDI mapping.
Item {
    id: root
    width: 1400
    height: 500

    Component {
        id: panelComponent
        DevicesPanel { width: 1400; height: 500 }
    }
    Component { id: spyComponent; SignalSpy {} }

    TestCase {
        name: "EffectCard"
        when: windowShown

        function knobRows(n) {
            const rows = []
            for (let i = 0; i < n; ++i)
                rows.push({ key: "k" + i, name: "Knob " + i, unit: "dB", min: -24, max: 24, def: 0, kind: "continuous", help: "" })
            return rows
        }

        function init() {
            project.knobTables = {
                "vireon.six": knobRows(6),
                "vireon.seven": knobRows(7),
                "vireon.switchy": [{ key: "on", name: "Active", unit: "", min: 0, max: 1, def: 0, kind: "toggle", help: "" },
                                   { key: "gain", name: "Gain", unit: "dB", min: -24, max: 24, def: 0, kind: "continuous", help: "" }],
                "vireon.compressor": knobRows(2),
            }
            project.keyMenus = ({})
            project.setTracks([
                project.makeTrack({ id: "t1", name: "Lead", deviceList: [
                    { id: "x1", deviceId: "vireon.six", name: "Delay - Slapback", enabled: true, values: { k0: 3 } },
                    { id: "x2", deviceId: "vireon.seven", name: "EQ - Bright - Wide", enabled: false, values: {} },
                    { id: "x3", deviceId: "vireon.switchy", name: "Gate", enabled: true, values: { on: 0.5 } },
                    { id: "x4", deviceId: "vireon.unknown", name: "Mystery", enabled: true, values: {} }] }),
                project.makeTrack({ id: "t2", name: "Kick" }),
                project.makeTrack({ id: "t3", name: "Kick" }),
            ])
            project.setAutomation({})
            project.reset()
            midi.reset()
            midi.mapMode = false
            midi.ccMap = ({})
            app.helpText = ""
        }

        function make() {
            const p = createTemporaryObject(panelComponent, root, { trackId: "t1" })
            verify(p !== null)
            waitForRendering(p)
            return p
        }
        // The cards of an earlier chain go on the next turn.
        // Scrolls the page to the card, as a user would.
        function cardOf(p, i) {
            wait(0)
            const c = findChild(p, "effectCard" + i)
            verify(c !== null, "card " + i)
            const page = findChild(p, "fxPage")
            page.contentX = Math.min(c.x, page.contentWidth - page.width)
            return c
        }
        // The cards shown: a removed effect's card may wait, hidden.
        function shownCards(p) {
            const cards = findChild(p, "effectCards")
            let n = 0
            for (let i = 0; i < cards.count; ++i)
                if (cards.itemAt(i).visible)
                    ++n
            return n
        }
        function cellOf(p, i, key) {
            return findChild(cardOf(p, i), "knobCell_" + key)
        }

        // A device knob shows its value under it at rest, not only while it
        // is turned.
        function test_knob_values_show_at_rest() {
            const p = make()
            const cell = cellOf(p, 0, "k0")
            verify(cell !== null)
            const value = findChild(cell, "valueText")
            verify(value !== null)
            verify(value.visible, "the value hides at rest")
            verify(value.text.length > 0)
        }

        function test_widths_and_titles_data() {
            return [
                { tag: "six knobs", i: 0, width: 230, title: "Delay", preset: "Slapback" },
                { tag: "seven knobs", i: 1, width: 370, title: "EQ", preset: "Bright - Wide" },
                { tag: "one piece", i: 2, width: 230, title: "Gate", preset: null },
                { tag: "unknown type", i: 3, width: 230, title: "Mystery", preset: null },
            ]
        }
        function test_widths_and_titles(data) {
            const p = make()
            const c = cardOf(p, data.i)
            compare(c.width, data.width)
            compare(findChild(c, "titleText").text, data.title)
            compare(findChild(c, "presetText").visible, data.preset !== null)
            if (data.preset !== null)
                compare(findChild(c, "presetText").text, data.preset)
        }

        function test_bypass_reads_the_stored_state() {
            const p = make()
            const on = cardOf(p, 0)
            compare(on.opacity, 1.0)
            compare(findChild(on, "bypassButton").text, "On")
            verify(findChild(on, "bypassButton").selected)
            const off = cardOf(p, 1)
            compare(off.opacity, 0.55)
            compare(findChild(off, "bypassButton").text, "Off")
            verify(!findChild(off, "bypassButton").selected)
            mouseClick(findChild(off, "bypassButton"))
            compare(project.callsTo("setDeviceEnabled")[0].args, ["t1", "x2", true])
            compare(findChild(cardOf(p, 1), "bypassButton").text, "On")
        }

        function test_move_buttons_data() {
            return [
                { tag: "first", i: 0, earlier: false, later: true },
                { tag: "middle", i: 1, earlier: true, later: true },
                { tag: "last", i: 3, earlier: true, later: false },
            ]
        }
        function test_move_buttons(data) {
            const p = make()
            const c = cardOf(p, data.i)
            compare(findChild(c, "moveEarlierButton").enabled, data.earlier)
            compare(findChild(c, "moveLaterButton").enabled, data.later)
            compare(findChild(c, "moveEarlierButton").opacity, data.earlier ? 1.0 : 0.4)
            compare(findChild(c, "moveLaterButton").opacity, data.later ? 1.0 : 0.4)
        }

        function test_a_single_effect_cannot_move() {
            project.setTracks([project.makeTrack({ id: "t1", name: "Solo", deviceList: [
                { id: "x1", deviceId: "vireon.six", name: "Delay", enabled: true, values: {} }] })])
            const c = cardOf(make(), 0)
            verify(!findChild(c, "moveEarlierButton").enabled)
            verify(!findChild(c, "moveLaterButton").enabled)
        }

        function test_move_and_remove_calls() {
            const p = make()
            mouseClick(findChild(cardOf(p, 1), "moveLaterButton"))
            compare(project.callsTo("moveDevice")[0].args, ["t1", "x2", 2])
            compare(cardOf(p, 2).instanceId, "x2")
            mouseClick(findChild(cardOf(p, 2), "moveEarlierButton"))
            compare(project.callsTo("moveDevice")[1].args, ["t1", "x2", 1])
            mouseClick(findChild(cardOf(p, 0), "removeButton"))
            compare(project.callsTo("removeDevice")[0].args, ["t1", "x1"])
            compare(shownCards(p), 3)
        }

        // An edit of the chain touches its own card: a knob notch, a move and
        // a removal keep every other card, and the moved card itself.
        function test_chain_edits_keep_the_other_cards() {
            const p = make()
            const cards = [0, 1, 2, 3].map(i => cardOf(p, i))
            mouseWheel(findChild(cellOf(p, 0, "k0"), "knob"), 20, 20, 0, 120, Qt.NoButton, Qt.ControlModifier)
            compare(project.count("setDeviceParameter"), 1)
            compare([0, 1, 2, 3].map(i => cardOf(p, i) === cards[i]), [true, true, true, true])
            mouseClick(findChild(cardOf(p, 1), "moveLaterButton"))
            compare([0, 1, 2, 3].map(i => cardOf(p, i) === [cards[0], cards[2], cards[1], cards[3]][i]),
                    [true, true, true, true])
            mouseClick(findChild(cardOf(p, 0), "removeButton"))
            compare(shownCards(p), 3)
            compare([0, 1, 2].map(i => cardOf(p, i) === [cards[2], cards[1], cards[3]][i]), [true, true, true])
        }

        // An edit tells the card of its own effect only: a knob notch, an
        // added effect, a move and a removal leave what every other card
        // read as it was.
        function test_an_edit_rereads_its_own_card_only() {
            const p = make()
            const cards = [0, 1, 2, 3].map(i => cardOf(p, i))
            const reads = cards.map(c => createTemporaryObject(spyComponent, root,
                                                               { target: c, signalName: "deviceChanged" }))
            const counts = () => reads.map(r => r.count)
            mouseWheel(findChild(cellOf(p, 0, "k0"), "knob"), 20, 20, 0, 120, Qt.NoButton, Qt.ControlModifier)
            compare(project.count("setDeviceParameter"), 1)
            compare(counts(), [1, 0, 0, 0])
            project.edit(copy => { copy[0].deviceList.push({ id: "x5", deviceId: "vireon.six", name: "Delay",
                                                             enabled: true, values: {} }) })
            compare(shownCards(p), 5)
            compare(cardOf(p, 4).instanceId, "x5")
            compare(counts(), [1, 0, 0, 0])
            mouseClick(findChild(cardOf(p, 1), "moveLaterButton"))
            compare(cardOf(p, 2) === cards[1], true)
            compare(counts(), [1, 0, 0, 0])
            mouseClick(findChild(cardOf(p, 0), "removeButton"))
            compare(shownCards(p), 4)
            compare(counts().slice(1), [0, 0, 0])
        }

        // Another track's effect of the same kind in the same place takes
        // the card that is there; other places get cards of their own.
        function test_a_track_switch_keeps_the_cards_of_matching_effects() {
            project.setTracks([
                project.makeTrack({ id: "t1", name: "Lead", deviceList: [
                    { id: "x1", deviceId: "vireon.six", name: "Delay - Slapback", enabled: true, values: { k0: 3 } },
                    { id: "x2", deviceId: "vireon.seven", name: "EQ", enabled: true, values: {} }] }),
                project.makeTrack({ id: "t2", name: "Bass", deviceList: [
                    { id: "y1", deviceId: "vireon.six", name: "Delay - Long", enabled: false, values: { k0: -6 } },
                    { id: "y2", deviceId: "vireon.switchy", name: "Gate", enabled: true, values: {} },
                    { id: "y3", deviceId: "vireon.seven", name: "EQ", enabled: true, values: {} }] }),
            ])
            const p = make()
            const first = cardOf(p, 0)
            const second = cardOf(p, 1)
            p.trackId = "t2"
            compare(shownCards(p), 3)
            // The effect whose place the delay took keeps no state behind.
            compare(project.effectCards.indexOf("x1"), -1)
            const now = cardOf(p, 0)
            verify(now === first, "the delay's card stays")
            verify(cardOf(p, 1) !== second, "a gate takes no EQ card")
            compare([0, 1, 2].map(i => cardOf(p, i).instanceId), ["y1", "y2", "y3"])
            compare(now.trackId, "t2")
            compare(findChild(now, "presetText").text, "Long")
            compare(findChild(findChild(now, "knobCell_k0"), "knob").value, -6)
            // The gate's new card takes its place in the row when the row is
            // next laid out; until then it lies over the delay's.
            const gate = cardOf(p, 1)
            tryVerify(() => gate.x >= now.x + now.width, 5000, "the gate's card beside the delay's")
            mouseClick(findChild(cardOf(p, 0), "removeButton"))
            compare(project.callsTo("removeDevice")[0].args, ["t2", "y1"])
        }

        // A removed effect's card waits hidden for the next effect of its
        // kind, which it then shows with that effect's own values.
        function test_a_removed_effects_card_takes_the_next_of_its_kind() {
            const p = make()
            const delay = cardOf(p, 0)
            project.edit(copy => { copy[0].deviceList.splice(0, 1) })
            compare(shownCards(p), 3)
            verify(!delay.visible)
            compare(findChild(p, "effectCard3"), null)
            compare(cardOf(p, 0).instanceId, "x2")
            project.edit(copy => { copy[0].deviceList.push({ id: "x6", deviceId: "vireon.six", name: "Delay - Long",
                                                             enabled: false, values: { k0: -5 } }) })
            compare(shownCards(p), 4)
            const again = cardOf(p, 3)
            verify(again === delay, "the waiting card shows the new delay")
            verify(again.visible)
            compare(again.instanceId, "x6")
            compare(again.position, 3)
            compare(findChild(again, "presetText").text, "Long")
            compare(findChild(again, "bypassButton").text, "Off")
            compare(findChild(findChild(again, "knobCell_k0"), "knob").value, -5)
            mouseClick(findChild(again, "removeButton"))
            compare(project.callsTo("removeDevice")[0].args, ["t1", "x6"])
            compare(shownCards(p), 3)
            verify(!delay.visible)
            // No card of its kind waits: a gate gets a card of its own.
            project.edit(copy => { copy[0].deviceList.push({ id: "x7", deviceId: "vireon.switchy", name: "Gate",
                                                             enabled: true, values: {} }) })
            const gate = cardOf(p, 3)
            verify(gate !== delay)
            compare(gate.instanceId, "x7")
            project.edit(copy => { copy[0].deviceList.push({ id: "x8", deviceId: "vireon.six", name: "Delay",
                                                             enabled: true, values: {} }) })
            verify(cardOf(p, 4) === delay)
            compare(findChild(findChild(delay, "knobCell_k0"), "knob").value, 0)
        }

        // An undone removal brings the effect back to its waiting card, which
        // shows what the effect now holds.
        function test_an_undone_removal_takes_its_own_card_back() {
            const p = make()
            const delay = cardOf(p, 0)
            project.edit(copy => { copy[0].deviceList.splice(0, 1) })
            project.edit(copy => { copy[0].deviceList.unshift({ id: "x1", deviceId: "vireon.six",
                                                                name: "Delay - Slapback", enabled: true,
                                                                values: { k0: 7 } }) })
            compare(shownCards(p), 4)
            verify(cardOf(p, 0) === delay)
            compare(delay.instanceId, "x1")
            compare(findChild(findChild(delay, "knobCell_k0"), "knob").value, 7)
            compare([1, 2, 3].map(i => cardOf(p, i).instanceId), ["x2", "x3", "x4"])
        }

        // At most three cards wait; the chain emptied leaves no card shown.
        function test_waiting_cards_are_few() {
            const p = make()
            project.edit(copy => { copy[0].deviceList = [] })
            compare(shownCards(p), 0)
            compare(findChild(p, "effectCards").count, 3)
        }

        function test_a_drag_is_one_call_with_the_final_value() {
            const p = make()
            const knob = findChild(cellOf(p, 0, "k1"), "knob")
            mousePress(knob, knob.width / 2, 20)
            for (let y = 18; y >= 0; y -= 3)
                mouseMove(knob, knob.width / 2, y)
            compare(project.count("setDeviceParameter"), 0)
            verify(knob.value > 0)
            const moved = knob.value
            mouseRelease(knob, knob.width / 2, 0)
            compare(project.count("setDeviceParameter"), 1)
            const args = project.callsTo("setDeviceParameter")[0].args
            compare(args.slice(0, 3), ["t1", "x1", "k1"])
            fuzzyCompare(args[3], moved, 1e-9)
        }

        // The plain wheel belongs to the row: a knob takes a notch with Ctrl
        // held, or while it has the keyboard.
        function test_a_wheel_notch_is_one_call() {
            const p = make()
            const knob = findChild(cellOf(p, 0, "k0"), "knob")
            compare(knob.value, 3)
            mouseWheel(knob, knob.width / 2, 20, 0, 120)
            compare(project.count("setDeviceParameter"), 0)
            mouseWheel(knob, knob.width / 2, 20, 0, 120, Qt.NoButton, Qt.ControlModifier)
            compare(project.count("setDeviceParameter"), 1)
            const args = project.callsTo("setDeviceParameter")[0].args
            compare(args.slice(0, 3), ["t1", "x1", "k0"])
            fuzzyCompare(args[3], 3 + 48 * 0.02, 1e-9)
        }

        function test_a_knob_shows_its_value_text() {
            const p = make()
            const knob = findChild(cellOf(p, 0, "k0"), "knob")
            compare(findChild(knob, "valueText").text, "3.0 dB")
            compare(findChild(cellOf(p, 0, "k0"), "knobName").text, "KNOB 0")
        }

        function test_switches_flip_at_once() {
            const p = make()
            const toggle = findChild(cellOf(p, 2, "on"), "switch")
            verify(toggle.visible)
            verify(!findChild(cellOf(p, 2, "on"), "knob").visible)
            verify(toggle.checked, "0.5 is on")
            mouseClick(toggle)
            compare(project.callsTo("setDeviceParameter")[0].args, ["t1", "x3", "on", 0.0])
        }

        function test_automate_button() {
            const p = make()
            const button = findChild(cellOf(p, 0, "k0"), "automateButton")
            compare(button.text, "Auto")
            verify(!button.selected)
            mouseClick(button)
            compare(project.callsTo("setAutomationPoint")[0].args.slice(0, 5), ["t1", "x1", "k0", 0.0, 3])
            project.setAutomation({ t1: [{ target: "device", deviceId: "x1", key: "k0", points: [{ beat: 0, value: 3 }] }] })
            const on = findChild(cellOf(p, 0, "k0"), "automateButton")
            compare(on.text, "On")
            verify(on.selected)
            compare(findChild(cellOf(p, 0, "k1"), "automateButton").text, "Auto")
            mouseClick(on)
            compare(project.callsTo("clearAutomation")[0].args.slice(0, 3), ["t1", "x1", "k0"])
        }

        function test_map_overlay_arms_the_knob_target() {
            const p = make()
            compare(findChild(cellOf(p, 0, "k0"), "mapOverlay"), null, "made only in map mode")
            midi.mapMode = true
            const overlay = findChild(cellOf(p, 0, "k0"), "mapOverlay")
            verify(overlay !== null && overlay.visible)
            compare(overlay.width, cellOf(p, 0, "k0").width)
            compare(overlay.Accessible.name, "Map a MIDI knob to Knob 0")
            mouseClick(overlay)
            compare(midi.callsTo("armTarget")[0].args, ["device:t1:x1:k0"])
            compare(project.count("setDeviceParameter"), 0)
        }

        function test_midi_lines_data() {
            return [
                { tag: "pitch wheel", bound: 128, text: "· Pitch" },
                { tag: "controller 74", bound: 74, text: "· CC 74" },
            ]
        }
        function test_midi_lines(data) {
            const p = make()
            compare(findChild(cellOf(p, 0, "k0"), "midiLine"), null, "made only for a bound knob")
            midi.ccMap = { "device:t1:x1:k0": data.bound }
            const line = findChild(cellOf(p, 0, "k0"), "midiLine")
            verify(line !== null && line.visible)
            compare(line.text, data.text)
            midi.ccMap = {}
            compare(findChild(cellOf(p, 0, "k0"), "midiLine"), null, "gone with its binding")
        }

        function test_key_row_only_with_a_choice() {
            const p = make()
            for (let i = 0; i < 4; ++i)
                verify(!findChild(cardOf(p, i), "keyRow").visible, "card " + i)
            project.keyMenus = { x1: [{ name: "Kick", id: "t2" }] }
            project.changed()
            verify(findChild(cardOf(p, 0), "keyRow").visible)
            compare(findChild(cardOf(p, 0), "keyButton").text, "No key")
            mouseClick(findChild(cardOf(p, 0), "keyButton"))
            const menu = findChild(cardOf(p, 0), "keyMenu")
            tryVerify(() => menu.opened)
            compare(menu.count, 2)
            menu.close()
        }

        // Two tracks named "Kick": the second one is keyed, and marked, by id.
        function test_the_key_is_chosen_and_marked_by_id() {
            project.keyMenus = { x1: [{ name: "Kick", id: "t2" }, { name: "Kick", id: "t3" }] }
            project.changed()
            const p = make()
            const menu = findChild(cardOf(p, 0), "keyMenu")
            menu.open()
            compare(menu.count, 3)
            verify(menu.itemAt(0).checked)
            menu.itemAt(2).triggered()
            compare(project.callsTo("setDeviceSidechain")[0].args, ["t1", "x1", "t3"])
            menu.close()
            const after = findChild(cardOf(p, 0), "keyMenu")
            compare(findChild(cardOf(p, 0), "keyButton").text, "Kick")
            verify(!after.itemAt(0).checked)
            verify(!after.itemAt(1).checked, "the other Kick is not the key")
            verify(after.itemAt(2).checked)
            after.itemAt(0).triggered()
            compare(project.callsTo("setDeviceSidechain")[1].args, ["t1", "x1", ""])
        }
    }
}
