import QtQuick
import QtTest
import Vireon.App

// The drum rack card: pad notes, selection, drops, clearing, pad knobs.
Item {
    id: root
    width: 800
    height: 300

    Component {
        id: cardComponent
        DrumRackCard { height: 300 }
    }
    Component {
        id: dragged
        Item {
            property var fileName: undefined
            width: 4
            height: 4
            Drag.hotSpot.x: 2
            Drag.hotSpot.y: 2
        }
    }

    TestCase {
        name: "DrumRackCard"
        when: windowShown

        function init() {
            project.setTracks([project.makeTrack({ id: "d1", name: "Beat", instrument: "Drum Rack", instrumentConfig: {
                pads: [{ note: 36, sample: "Kick.WAV", gain: 1, tune_cents: 0, release_ms: 80 },
                       { note: 38, sample: "loop.wav.wav", choke: 2 },
                       { note: 42, sample: "hat.aif" },
                       { note: 44, sample: "" }] } })])
            project.unreadableSamples = ["broken.wav"]
            project.setAutomation({})
            project.reset()
            instrument.reset()
            instrument.activeNotes = []
            app.helpText = ""
        }
        // The card follows the track's configuration, as the panel hands it over.
        function make() {
            const c = createTemporaryObject(cardComponent, root, { trackId: "d1" })
            c.config = Qt.binding(() => project.tracks[0].instrumentConfig)
            waitForRendering(c)
            return c
        }
        function pad(c, n) { return findChild(c, "pad" + n) }
        function knob(c, key) { return findChild(findChild(c, "padKnob_" + key), "knob") }

        // Every knob the card shows is one the sampler module's table names
        // (the engine's own table, as the program sends it).
        function test_every_knob_is_one_of_the_modules() {
            const keys = project.deviceKnobs("vireon.mod.sampler").map(k => k.key)
            verify(keys.indexOf("gain") >= 0 && keys.indexOf("release_ms") >= 0, keys.join(", "))
            const c = make()
            verify(c.knobRows.length > 0)
            for (const row of c.knobRows)
                verify(keys.indexOf(row.key) >= 0, row.key + " is not a knob of the sampler module")
        }

        function test_pad_notes_and_headers() {
            const c = make()
            const grid = findChild(c, "padGrid")
            const bottomLeft = pad(c, 36)
            const topRight = pad(c, 51)
            verify(bottomLeft.y > topRight.y && bottomLeft.x < topRight.x)
            compare(pad(c, 48).Accessible.name, "Pad 0")
            compare(bottomLeft.Accessible.name, "Pad 12, Kick")
            compare(findChild(c, "padHeader").text, "PAD 1: Kick")
            mouseClick(topRight)
            compare(c.selectedNote, 51)
            compare(findChild(c, "padHeader").text, "PAD 16: empty")
        }

        function test_stems_data() {
            return [
                { tag: "capital suffix", note: 36, text: "Kick" },
                { tag: "double suffix", note: 38, text: "loop.wav" },
                { tag: "other format", note: 42, text: "hat.aif" },
                { tag: "empty sample", note: 44, text: "empty" },
                { tag: "no entry", note: 40, text: "empty" },
            ]
        }
        function test_stems(data) {
            compare(findChild(pad(make(), data.note), "padText").text, data.text)
        }

        function test_empty_pad_plays_nothing_and_disables_the_knobs() {
            const c = make()
            mouseClick(pad(c, 40))
            compare(c.selectedNote, 40)
            compare(instrument.count("padDown"), 0)
            compare(findChild(c, "padHeader").text, "PAD 5: empty")
            verify(!findChild(c, "padKnobs").enabled)
            compare(findChild(c, "padKnobs").opacity, 0.4)
            mouseClick(pad(c, 44))
            verify(findChild(c, "padKnobs").enabled, "an entry without a sound keeps its knobs")
            compare(findChild(c, "padHeader").text, "PAD 9: ")
        }

        function test_a_filled_pad_plays_while_held() {
            const c = make()
            mousePress(pad(c, 38))
            compare(instrument.callsTo("padDown")[0].args, [38])
            mouseRelease(pad(c, 38))
            compare(instrument.callsTo("padUp")[0].args, [38])
            instrument.activeNotes = [38]
            verify(Qt.colorEqual(pad(c, 38).color, theme.colors.accent))
            instrument.activeNotes = []
            verify(Qt.colorEqual(pad(c, 38).color, theme.colors.surface))
        }

        function test_right_click_clears_and_keeps_the_selection() {
            const c = make()
            mouseClick(pad(c, 38), 10, 10, Qt.RightButton)
            compare(project.callsTo("clearPad")[0].args, ["d1", 38])
            compare(c.selectedNote, 36)
            compare(instrument.count("padDown"), 0)
            compare(project.history.length, 1)
            mouseClick(pad(c, 40), 10, 10, Qt.RightButton)
            compare(project.history.length, 1, "no entry, no step")
        }

        function dropOn(c, n, file) {
            const src = createTemporaryObject(dragged, root, { x: 780, y: 280, fileName: file })
            src.Drag.keys = ["vireon/sample"]
            src.Drag.active = true
            const p = pad(c, n).mapToItem(root, 30, 20)
            src.x = p.x - 2
            src.y = p.y - 2
            src.Drag.drop()
            src.Drag.active = false
        }

        function test_a_drop_selects_then_sets_the_pad() {
            const c = make()
            dropOn(c, 40, "broken.wav")
            compare(c.selectedNote, 40, "selected even when refused")
            compare(project.callsTo("setPad")[0].args, ["d1", 40, "broken.wav"])
            dropOn(c, 41, "Clap.wav")
            compare(c.selectedNote, 41)
            compare(findChild(pad(c, 41), "padText").text, "Clap")
        }

        function test_knob_formats_data() {
            return [
                { tag: "gain", key: "gain", v: 1, text: "100 %" },
                { tag: "tune", key: "tune_cents", v: -12.4, text: "-12 ct" },
                { tag: "start off", key: "start", v: 0, text: "off" },
                { tag: "start", key: "start", v: 1.5, text: "1.50 s" },
                { tag: "release", key: "release_ms", v: 80, text: "80 ms" },
                { tag: "choke off", key: "choke", v: 0.4, text: "off" },
                { tag: "choke group", key: "choke", v: 2.4, text: "Group 2" },
            ]
        }
        function test_knob_formats(data) {
            const c = make()
            compare(c.knobFormat({ key: data.key }, data.v), data.text)
        }

        function test_a_knob_turn_is_one_call_and_choke_stores_whole() {
            const c = make()
            mouseClick(pad(c, 38))
            const choke = knob(c, "choke")
            compare(choke.value, 2)
            mousePress(choke, choke.width / 2, 20)
            for (let y = 18; y >= 4; y -= 2)
                mouseMove(choke, choke.width / 2, y)
            compare(project.count("setPadParameter"), 0)
            mouseRelease(choke, choke.width / 2, 4)
            compare(project.count("setPadParameter"), 1)
            const args = project.callsTo("setPadParameter")[0].args
            compare(args.slice(0, 3), ["d1", 38, "choke"])
            const stored = project.tracks[0].instrumentConfig.pads.find(p => p.note === 38).choke
            compare(stored, Math.round(args[3]))
            compare(knob(c, "choke").value, stored)
        }

        function test_pad_automation_keys() {
            const c = make()
            const button = findChild(findChild(c, "padKnob_gain"), "automateButton")
            compare(button.text, "Auto")
            mouseClick(button)
            compare(project.callsTo("setAutomationPoint")[0].args, ["d1", "", "pad36:gain", 0.0, 1, "instrument"])
            project.setAutomation({ d1: [{ target: "instrument", deviceId: "", key: "pad36:gain", points: [{ beat: 0, value: 1 }] }] })
            compare(button.text, "On")
            verify(button.selected)
            mouseClick(pad(c, 38))
            compare(findChild(findChild(c, "padKnob_gain"), "automateButton").text, "Auto")
            mouseClick(pad(c, 36))
            mouseClick(findChild(findChild(c, "padKnob_gain"), "automateButton"))
            compare(project.callsTo("clearAutomation")[0].args, ["d1", "", "pad36:gain", "instrument"])
        }

        function test_hover_help() {
            const c = make()
            mouseMove(pad(c, 40), 10, 10)
            compare(app.helpText, "Click to hear this pad and pick it. Drop a sound file here to fill it. Right-click empties it. Key 40.")
            mouseMove(c, 5, 5)
            compare(app.helpText, "")
        }
    }
}
