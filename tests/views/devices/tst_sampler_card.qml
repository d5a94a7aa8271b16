import QtQuick
import QtTest
import Vireon.App

// The sampler card: the sound box, knobs, loop, automation and slicing.
Item {
    id: root
    width: 400
    height: 420

    Component {
        id: cardComponent
        SamplerCard { height: 420 }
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
        name: "SamplerCard"
        when: windowShown

        function init() {
            project.setTracks([project.makeTrack({ id: "s1", name: "Keys", instrument: "Sampler",
                                                   instrumentConfig: { sample: "Piano C4.wav", root_note: 61 } })])
            project.setAutomation({})
            project.deviceKnobTable = ({})
            project.reset()
            app.helpText = ""
        }
        function make() {
            const c = createTemporaryObject(cardComponent, root, { trackId: "s1" })
            c.config = Qt.binding(() => project.tracks[0].instrumentConfig)
            waitForRendering(c)
            return c
        }
        function knob(c, key) { return findChild(findChild(c, "samplerKnob_" + key), "knob") }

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

        function test_without_a_sound() {
            project.setTracks([project.makeTrack({ id: "s1", name: "Keys", instrument: "Sampler", instrumentConfig: {} })])
            const c = make()
            compare(findChild(c, "soundName").text, "Drop a sound here")
            verify(Qt.colorEqual(findChild(c, "soundName").color, theme.colors.textMuted))
            verify(Qt.colorEqual(findChild(c, "soundIcon").color, theme.colors.textMuted))
            verify(!findChild(c, "removeSoundButton").visible)
            verify(!findChild(c, "sliceRow").visible)
            compare(knob(c, "root_note").value, 60)
            compare(c.knobText({ key: "root_note" }, knob(c, "root_note").value), "C4")
        }

        // Each knob's range and default are the sampler module's, as the program sends them.
        function test_ranges_and_defaults_come_from_the_knob_table() {
            project.deviceKnobTable = { "vireon.mod.sampler": [
                { key: "gain", min: 0, max: 4, def: 0.5 },
                { key: "release_ms", min: 10, max: 900, def: 300 },
            ] }
            const c = make()
            const gain = knob(c, "gain")
            compare([gain.from, gain.to, gain.defaultValue], [0, 4, 0.5])
            compare(gain.value, 0.5, "a knob the configuration lacks shows the default")
            const release = knob(c, "release_ms")
            compare([release.from, release.to, release.defaultValue], [10, 900, 300])
            compare(knob(c, "root_note").value, 61, "a stored value wins")
        }

        function test_knob_texts_data() {
            return [
                { tag: "root 61", key: "root_note", v: 61, text: "C#4" },
                { tag: "root 0", key: "root_note", v: 0, text: "C-1" },
                { tag: "root 127", key: "root_note", v: 127, text: "G9" },
                { tag: "gain", key: "gain", v: 1, text: "100 %" },
                { tag: "tune", key: "tune_cents", v: -12.4, text: "-12 ct" },
                { tag: "start off", key: "start", v: 0, text: "off" },
                { tag: "start", key: "start", v: 1.5, text: "1.50 s" },
                { tag: "release", key: "release_ms", v: 80, text: "80 ms" },
                { tag: "attack", key: "attack_ms", v: 2.4, text: "2 ms" },
            ]
        }
        function test_knob_texts(data) {
            compare(make().knobText({ key: data.key }, data.v), data.text)
        }

        function test_slice_counts_data() {
            return [
                { tag: "zero", text: "0", count: 8 },
                { tag: "nothing", text: "", count: 8 },
                { tag: "letters", text: "abc", count: 8 },
                { tag: "too many", text: "20", count: 16 },
                { tag: "negative", text: "-2", count: 1 },
                { tag: "trailing letters", text: "5x", count: 5 },
                { tag: "leading blanks", text: "  12", count: 12 },
                { tag: "hexadecimal", text: "0xA", count: 10 },
            ]
        }
        function test_slice_counts(data) {
            const c = make()
            findChild(c, "sliceCount").text = data.text
            mouseClick(findChild(c, "sliceButton"))
            compare(project.callsTo("sliceToDrumRack")[0].args, ["s1", data.count, false])
        }

        function test_slice_at_hits() {
            const c = make()
            const hits = findChild(c, "sliceAtHits")
            hits.flip()
            verify(hits.checked)
            mouseClick(findChild(c, "sliceButton"))
            compare(project.callsTo("sliceToDrumRack")[0].args, ["s1", 8, true])
        }

        function test_loop_switches_over() {
            const c = make()
            const loop = findChild(c, "loopButton")
            verify(!loop.selected)
            mouseClick(loop)
            compare(project.callsTo("setSamplerParameter")[0].args, ["s1", "loop", 1])
            verify(findChild(c, "loopButton").selected)
            mouseClick(loop)
            compare(project.callsTo("setSamplerParameter")[1].args, ["s1", "loop", 0])
            compare(project.history.length, 2)
        }

        function test_a_wheel_notch_is_one_call_then_the_stored_value() {
            const c = make()
            const k = knob(c, "root_note")
            compare(k.value, 61)
            mouseWheel(k, k.width / 2, 20, 0, 120)
            compare(project.count("setSamplerParameter"), 1)
            compare(project.callsTo("setSamplerParameter")[0].args.slice(0, 2), ["s1", "root_note"])
            compare(knob(c, "root_note").value, Math.round(61 + 127 * 0.02))
        }

        function test_remove_and_drop() {
            const c = make()
            mouseClick(findChild(c, "removeSoundButton"))
            compare(project.callsTo("setSamplerSample")[0].args, ["s1", ""])
            compare(findChild(c, "soundName").text, "Drop a sound here")
            const src = createTemporaryObject(dragged, root, { x: 380, y: 400, fileName: "Bell.wav" })
            src.Drag.keys = ["vireon/sample"]
            src.Drag.active = true
            src.x = 150
            src.y = 200
            src.Drag.drop()
            src.Drag.active = false
            compare(project.callsTo("setSamplerSample")[1].args, ["s1", "Bell.wav"])
            compare(findChild(c, "soundName").text, "Bell.wav")
        }

        function test_automation_on_tune() {
            const c = make()
            const button = findChild(findChild(c, "samplerKnob_tune_cents"), "automateButton")
            mouseClick(button)
            compare(project.callsTo("setAutomationPoint")[0].args, ["s1", "", "tune_cents", 0.0, 0, "instrument"])
            project.setAutomation({ s1: [{ target: "instrument", deviceId: "", key: "tune_cents", points: [{ beat: 0, value: 0 }] }] })
            compare(button.text, "On")
            verify(button.selected)
            mouseClick(button)
            compare(project.callsTo("clearAutomation")[0].args, ["s1", "", "tune_cents", "instrument"])
        }

        function test_drop_zone_hint() {
            const c = make()
            mouseMove(findChild(c, "soundBox"), 20, 10)
            compare(app.helpText, "Drag a sound file here from the browser's SAMPLES list. Play it with the keys below or a MIDI keyboard.")
        }
    }
}
