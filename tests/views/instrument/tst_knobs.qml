import QtQuick
import QtTest
import Vireon.App

Item {
    id: root
    width: 600
    height: 120

    Component {
        id: rowComponent
        SoundKnobs { width: 500 }
    }

    TestCase {
        name: "SoundKnobs"
        when: windowShown

        function init() {
            instrument.restore()
            midi.reset()
            midi.mapMode = false
            midi.learningAction = ""
            midi.ccMap = ({})
            app.helpText = ""
        }

        function makeRow() {
            const row = createTemporaryObject(rowComponent, root)
            waitForRendering(row)
            return row
        }

        function column(row, key) {
            return findChild(row, "knob_" + key)
        }

        function test_moved_writes_committed_stores_only_the_volume_data() {
            return [
                { tag: "volume", key: "volume", property: "level", commits: 1 },
                { tag: "brightness", key: "brightness", property: "brightness", commits: 0 },
                { tag: "expression", key: "expression", property: "expression", commits: 0 },
            ]
        }
        function test_moved_writes_committed_stores_only_the_volume(data) {
            const row = makeRow()
            let focus = 0
            row.focusWanted.connect(() => ++focus)
            const knob = findChild(column(row, data.key), "knob")
            knob.moved(0.25)
            compare(instrument[data.property], 0.25)
            compare(knob.value, 0.25)
            compare(instrument.count("commitLevel"), 0)
            knob.committed(0.25)
            compare(instrument.count("commitLevel"), data.commits)
            compare(focus, 1)
        }

        function test_double_click_resets_data() {
            return [
                { tag: "bipolar", key: "brightness", property: "brightness", value: 0.5, text: "0", commits: 0 },
                { tag: "volume", key: "volume", property: "level", value: 0.7, text: "70 %", commits: 1 },

            ]
        }
        function test_double_click_resets(data) {
            const row = makeRow()
            instrument[data.property] = 0.9
            const knob = findChild(column(row, data.key), "knob")
            mouseDoubleClickSequence(knob)
            compare(instrument[data.property], data.value)
            compare(knob.format(knob.value), data.text)
            // Every end of the gesture stores the level: at least once.
            compare(instrument.count("commitLevel") > 0, data.commits > 0)
        }

        function test_value_texts() {
            const row = makeRow()
            const bright = row.entries[1]
            compare(row.valueText(bright, 1), "+100")
            compare(row.valueText(bright, 0), "-100")
            compare(row.valueText(bright, 0.5), "0")
            compare(row.valueText(bright, 0.5 + 1 / 128), "+2")
            compare(row.valueText(bright, 0.5 - 1 / 128), "-2")
            compare(row.valueText(row.entries[0], 0.705), "71 %")
        }

        function test_status_texts() {
            const row = makeRow()
            mouseMove(root, 590, 110)
            instrument.controllerMap = { volume: 7, brightness: 1, resonance: 71, attack: 73, release: 72 }
            const keys = ["volume", "brightness", "resonance", "attack", "release", "expression"]
            const rest = keys.map(k => findChild(column(row, k), "status").text)
            compare(rest, ["•", "•", "•", "•", "•", ""])
            const hovered = []
            for (const k of keys) {
                const name = findChild(column(row, k), "nameRow")
                mouseMove(name, 5, 5)
                hovered.push(findChild(column(row, k), "status").text)
            }
            compare(hovered, ["CC7", "CC1", "CC71", "CC73", "CC72", "learn"])
            compare(app.helpText, "Map a MIDI knob: click, then move a knob or wheel on your MIDI keyboard to control expression with it. Right-click removes the assignment. The mod wheel and the standard sound controllers are assigned already.")
            mouseMove(root, 590, 110)
            compare(app.helpText, "")
        }

        function test_midi_map_wins_and_the_pitch_wheel_shows_as_pitch() {
            const row = makeRow()
            instrument.controllerMap = { attack: 73 }
            midi.ccMap = { "instrument:attack": 128 }
            const name = findChild(column(row, "attack"), "nameRow")
            mouseMove(name, 5, 5)
            compare(findChild(column(row, "attack"), "status").text, "Pitch")
            compare(name.Accessible.name, "ATTACK — mapped to the pitch wheel")
            midi.ccMap = { "instrument:attack": 20 }
            compare(name.Accessible.name, "ATTACK — mapped to controller 20")
            midi.ccMap = ({})
            instrument.controllerMap = ({})
            compare(name.Accessible.name, "ATTACK — no MIDI knob mapped")
            compare(name.Accessible.description, "Activate to map a MIDI knob to attack (then move a knob on your keyboard); the click with the right button clears the mapping.")
        }

        function test_clicks_route_by_map_mode_data() {
            return [
                { tag: "learn", mapMode: false, button: Qt.LeftButton, fake: "instrument", call: "learnControl", arg: "volume" },
                { tag: "clear", mapMode: false, button: Qt.RightButton, fake: "instrument", call: "clearControl", arg: "volume" },
                { tag: "arm", mapMode: true, button: Qt.LeftButton, fake: "midi", call: "armTarget", arg: "instrument:volume" },
                { tag: "clear target", mapMode: true, button: Qt.RightButton, fake: "midi", call: "clearTarget", arg: "instrument:volume" },
            ]
        }
        function test_clicks_route_by_map_mode(data) {
            const row = makeRow()
            midi.mapMode = data.mapMode
            let focus = 0
            row.focusWanted.connect(() => ++focus)
            mouseClick(findChild(column(row, "volume"), "nameRow"), 5, 5, data.button)
            const fake = data.fake === "midi" ? midi : instrument
            compare(fake.callsTo(data.call).map(c => c.args[0]), [data.arg])
            const other = data.fake === "midi" ? instrument : midi
            compare(other.calls.filter(c => ["learnControl", "clearControl", "armTarget", "clearTarget"].indexOf(c.name) >= 0).length, 0)
            compare(focus, 1)
        }

        function test_waiting_shows_move() {
            const row = makeRow()
            const status = findChild(column(row, "release"), "status")
            mouseClick(findChild(column(row, "release"), "nameRow"), 5, 5)
            compare(instrument.learning, "release")
            compare(status.text, "move…")
            compare(status.color, theme.colors.accent2)
            // A second click stops the waiting.
            mouseClick(findChild(column(row, "release"), "nameRow"), 5, 5)
            compare(instrument.learning, "")
            midi.learningAction = "instrument:release"
            compare(status.text, "move…")
        }

        function test_accessible_press_learns_without_moving_focus() {
            const row = makeRow()
            let focus = 0
            row.focusWanted.connect(() => ++focus)
            findChild(column(row, "volume"), "nameRow").Accessible.pressAction()
            compare(instrument.callsTo("learnControl").map(c => c.args[0]), ["volume"])
            compare(focus, 0)
        }
    }
}
