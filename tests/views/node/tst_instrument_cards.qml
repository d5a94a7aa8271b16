import QtQuick
import QtTest
import Vireon.App

// The FM card, the instrument rack card and their sound selector.
Item {
    id: root
    width: 1000
    height: 500

    Component {
        id: fmComponent
        FmCard { height: 360 }
    }
    Component {
        id: rackComponent
        RackCard { width: 380; height: 360 }
    }
    Component {
        id: selectorComponent
        SoundSelector { width: 174; height: 24 }
    }

    function fmKnobs() {
        const list = [
            { key: "algorithm", name: "Algorithm", unit: "", min: 0, max: 7, def: 0, kind: "stepped", help: "" },
            { key: "feedback", name: "Feedback", unit: "%", min: 0, max: 1, def: 0, kind: "continuous", help: "fb" },
            { key: "gain", name: "Gain", unit: "%", min: 0, max: 2, def: 1, kind: "continuous", help: "" },
            { key: "release_ms", name: "Release", unit: "ms", min: 1, max: 5000, def: 200, kind: "continuous", help: "" },
            { key: "tune_cents", name: "Tune", unit: "ct", min: -100, max: 100, def: 0, kind: "continuous", help: "" },
        ]
        for (let op = 1; op <= 4; ++op) {
            list.push({ key: "op" + op + "_ratio", name: "Op " + op + " ratio", unit: "x", min: 0.25, max: 16, def: 1, kind: "continuous", help: "" })
            list.push({ key: "op" + op + "_level", name: "Op " + op + " level", unit: "%", min: 0, max: 1, def: op === 1 ? 1 : 0, kind: "continuous", help: "" })
            list.push({ key: "op" + op + "_attack_ms", name: "Op " + op + " attack", unit: "ms", min: 0, max: 2000, def: 1, kind: "continuous", help: "" })
            list.push({ key: "op" + op + "_decay_ms", name: "Op " + op + " decay", unit: "ms", min: 1, max: 5000, def: 300, kind: "continuous", help: "" })
            list.push({ key: "op" + op + "_sustain", name: "Op " + op + " sustain", unit: "%", min: 0, max: 1, def: 1, kind: "continuous", help: "" })
        }
        return list
    }

    TestCase {
        name: "InstrumentCards"
        when: windowShown

        function init() {
            project.reset()
            instrument.reset()
            project.setTracks([project.makeTrack({ id: "k1", name: "Keys", instrument: "FM E-Piano" })])
            project.deviceKnobTable = { "vireon.mod.fm": fmKnobs() }
            instrument.patchNames = ["FM E-Piano", "FM Bell", "Warm Pad", "FM Bass", "Odd One"]
            instrument.patchCategories = { "FM E-Piano": "fm", "FM Bell": "fm", "Warm Pad": "pad",
                                           "FM Bass": "fm" }
        }

        function makeFm(values) {
            const c = createTemporaryObject(fmComponent, root, { trackId: "k1", title: "FM E-Piano",
                                                                 values: values || {} })
            verify(c !== null)
            waitForRendering(c)
            return c
        }

        function marks(c) {
            return [1, 2, 3, 4].map(op => findChild(findChild(c, "operator" + op), "mark").text)
        }

        // ---- FM card ----

        function test_algorithm_marks_data() {
            return [
                { tag: "none stored", values: {}, button: 0, marks: ["OUT", "mod", "mod", "mod"] },
                { tag: "3.4 rounds to 3", values: { algorithm: 3.4 }, button: 3, marks: ["OUT", "mod", "OUT", "mod"] },
                { tag: "5", values: { algorithm: 5 }, button: 5, marks: ["OUT", "OUT", "OUT", "mod"] },
                { tag: "6", values: { algorithm: 6 }, button: 6, marks: ["OUT", "mod", "OUT", "OUT"] },
                { tag: "7", values: { algorithm: 7 }, button: 7, marks: ["OUT", "OUT", "OUT", "OUT"] },
                { tag: "outside", values: { algorithm: 9 }, button: -1, marks: ["mod", "mod", "mod", "mod"] },
            ]
        }

        function test_algorithm_marks(data) {
            const c = makeFm(data.values)
            compare(marks(c), data.marks)
            for (let i = 0; i < 8; ++i)
                compare(findChild(c, "algorithm" + i).selected, i === data.button, "button " + (i + 1))
        }

        function test_knob_texts_data() {
            return [
                { tag: "ratio", key: "op1_ratio", unit: "x", v: 0.5, text: "0.50x" },
                { tag: "sustain", key: "op1_sustain", unit: "%", v: 1, text: "100 %" },
                { tag: "tune", key: "tune_cents", unit: "ct", v: -12.5, text: "-12 ct" },
                { tag: "release", key: "release_ms", unit: "ms", v: 200, text: "200 ms" },
            ]
        }

        function test_knob_texts(data) {
            const c = makeFm()
            compare(c.knobText({ key: data.key, unit: data.unit }, data.v), data.text)
        }

        function test_a_knob_gesture_is_one_call_and_a_button_sets_the_algorithm() {
            const c = makeFm({ feedback: 0.2 })
            const k = findChild(findChild(c, "cell:feedback"), "knob")
            mousePress(k, k.width / 2, k.height / 2)
            mouseMove(k, k.width / 2, k.height / 2 - 15)
            mouseMove(k, k.width / 2, k.height / 2 - 30)
            compare(project.count("setInstrumentParameter"), 0)
            mouseRelease(k, k.width / 2, k.height / 2 - 30)
            compare(project.count("setInstrumentParameter"), 1)
            const args = project.callsTo("setInstrumentParameter")[0].args
            compare([args[0], args[1]], ["k1", "feedback"])
            verify(args[2] > 0.2)
            // Undo: the host hands the old values back and the knob follows.
            c.values = { feedback: 0.2 }
            compare(k.value, 0.2)
            mouseClick(findChild(c, "algorithm7"))
            compare(project.callsTo("setInstrumentParameter")[1].args, ["k1", "algorithm", 7])
        }

        // The cells show the short label; a screen reader hears the device's own name.
        function test_knobs_are_named_by_the_device() {
            const c = makeFm()
            const cell = findChild(c, "cell:op2_ratio")
            compare(findChild(cell, "knobName").text, "RATIO")
            compare(findChild(cell, "knob").name, "Op 2 ratio")
        }

        function test_without_descriptions_the_cells_hide() {
            project.deviceKnobTable = {}
            const c = makeFm()
            verify(!findChild(c, "cell:feedback").visible)
            verify(findChild(c, "algorithm0").visible)
            compare(marks(c)[0], "OUT")
        }

        function test_auto_adds_a_corner_then_clears() {
            project.setAutomation({ k1: [{ deviceId: "", key: "feedback", target: "instrument", min: 0, max: 1, points: [] }] })
            const c = makeFm({ feedback: 0.7 })
            const auto = findChild(findChild(c, "cell:feedback"), "automateButton")
            compare(auto.text, "Auto")
            mouseClick(auto)
            compare(project.callsTo("setAutomationPoint")[0].args, ["k1", "", "feedback", 0, 0.7, "instrument"])
            compare(auto.text, "On")
            mouseClick(auto)
            compare(project.callsTo("clearAutomation")[0].args, ["k1", "", "feedback", "instrument"])
        }

        // ---- Sound selector ----

        function test_menu_is_the_family_without_the_current_sound() {
            const s = createTemporaryObject(selectorComponent, root, { trackId: "k1", family: "fm",
                                                                      currentName: "FM E-Piano" })
            compare(s.menuNames, ["FM Bell", "FM Bass"])
            s.currentName = ""
            compare(findChild(s, "soundName").text, "Sound…")
            compare(s.menuNames, ["FM E-Piano", "FM Bell", "FM Bass"])
            s.family = "synth"
            compare(s.menuNames, ["Odd One"], "a name without a category is a synth")
            const menu = findChild(s, "soundMenu")
            s.family = "fm"
            s.currentName = "FM Bell"
            compare(menu.count, 2)
            compare(menu.itemAt(0).text, "FM E-Piano")
            menu.itemAt(1).triggered()
            compare(project.callsTo("setTrackInstrument")[0].args, ["k1", "FM Bass"])
        }

        function test_audition_holds_one_note_and_stops_on_a_name_change_or_hide() {
            const s = createTemporaryObject(selectorComponent, root, { trackId: "k1", family: "fm",
                                                                      currentName: "FM E-Piano" })
            mouseClick(findChild(s, "listen"))
            verify(s.auditioning)
            compare(instrument.callsTo("padDown").map(c => c.args[0]), [57])
            s.playStep()
            s.playStep()
            compare(instrument.callsTo("padDown").map(c => c.args[0]), [57, 60, 64])
            compare(instrument.callsTo("padUp").map(c => c.args[0]), [57, 60], "one note held at a time")
            s.currentName = "FM Bell"
            verify(!s.auditioning)
            compare(instrument.callsTo("padUp").pop().args, [64])
            s.startAudition()
            compare(instrument.callsTo("padDown").pop().args, [57], "a new start begins the phrase")
            s.visible = false
            verify(!s.auditioning)
            compare(instrument.callsTo("padUp").pop().args, [57])
            s.visible = true
            s.startAudition()
            instrument.reset()
            s.destroy()
            wait(0)
            compare(instrument.callsTo("padUp").map(c => c.args[0]), [57])
        }

        // ---- Rack card ----

        function makeRack(config) {
            const c = createTemporaryObject(rackComponent, root, { trackId: "k1", config: config })
            verify(c !== null)
            waitForRendering(c)
            return c
        }

        function test_an_empty_rack_shows_the_hint_and_full_level() {
            const c = makeRack({})
            verify(findChild(c, "emptyHint").visible)
            compare(findChild(c, "layers").count, 0)
            compare(findChild(c, "rackLevel").value, 1.0)
        }

        function test_layer_rows_moves_and_removal() {
            const c = makeRack({ layers: [{ instrument: "Acid Saw", gain: 0.5 }, { instrument: "Warm Pad" },
                                          { gain: 1.5 }] })
            verify(!findChild(c, "emptyHint").visible)
            compare(findChild(findChild(c, "layer1"), "gain").value, 1.0, "no gain reads 100 %")
            compare(findChild(findChild(c, "layer2"), "layerInstrument").text, "")
            verify(!findChild(findChild(c, "layer0"), "layerUp").enabled)
            verify(!findChild(findChild(c, "layer2"), "layerDown").enabled)
            compare(findChild(findChild(c, "layer2"), "layerDown").opacity, 0.4)
            mouseClick(findChild(findChild(c, "layer0"), "layerDown"))
            compare(project.callsTo("moveRackLayer")[0].args, ["k1", 0, 1])
            mouseClick(findChild(findChild(c, "layer2"), "layerUp"))
            compare(project.callsTo("moveRackLayer")[1].args, ["k1", 2, 1])
            mouseClick(findChild(findChild(c, "layer1"), "layerRemove"))
            compare(project.callsTo("removeRackLayer")[0].args, ["k1", 1])
        }

        function test_rack_level_is_one_call_and_follows_undo() {
            const c = makeRack({ layers: [{ instrument: "Acid Saw", gain: 1 }], level: 1.0 })
            const k = findChild(c, "rackLevel")
            mousePress(k, k.width / 2, k.height / 2)
            mouseMove(k, k.width / 2, k.height / 2 - 15)
            mouseMove(k, k.width / 2, k.height / 2 - 30)
            mouseRelease(k, k.width / 2, k.height / 2 - 30)
            compare(project.count("setRackLevel"), 1)
            verify(project.callsTo("setRackLevel")[0].args[1] > 1.0)
            c.config = { layers: [{ instrument: "Acid Saw", gain: 1 }], level: 0.8 }
            compare(k.value, 0.8)
        }

        function test_save_rack_sends_the_name_and_keeps_it() {
            const c = makeRack({ layers: [] })
            const box = findChild(c, "rackName")
            box.text = "Pads"
            mouseClick(findChild(c, "saveRack"))
            compare(project.callsTo("saveRackAsZano")[0].args, ["k1", "Pads"])
            compare(box.text, "Pads")
            findChild(c, "addMenu").itemAt(2).triggered()
            compare(project.callsTo("addRackLayer")[0].args, ["k1", "Glass Bell"])
        }

        function test_layer_automation_follows_positions() {
            project.setAutomation({ k1: [{ deviceId: "", key: "layer1:amount", target: "instrument", min: 0, max: 2,
                                          points: [{ beat: 0, value: 1 }] }] })
            const c = makeRack({ layers: [{ instrument: "A" }, { instrument: "B" }] })
            verify(!findChild(findChild(c, "layer0"), "layerAuto").selected)
            verify(findChild(findChild(c, "layer1"), "layerAuto").selected)
            mouseClick(findChild(findChild(c, "layer1"), "layerAuto"))
            compare(project.callsTo("clearAutomation")[0].args, ["k1", "", "layer1:amount", "instrument"])
        }
    }
}
