import QtQuick
import QtTest
import Vireon.App

// Pictures: a graph of five modules with cables and the knob popover, the
// front panel, the FM card and a rack of three layers.
Item {
    id: root
    width: 1200
    height: 720

    Rectangle {
        anchors.fill: parent
        color: theme.colors.background
    }

    Component {
        id: viewComponent
        NodeView { width: 1200; height: 720 }
    }
    Component {
        id: fmComponent
        FmCard { x: 10; y: 10; height: 400 }
    }
    Component {
        id: rackComponent
        RackCard { x: 10; y: 10; width: 380; height: 340 }
    }

    function knob(key, name, min, max, value) {
        return { key: key, name: name, unit: "", min: min, max: max, def: min, kind: "continuous", help: "", value: value }
    }

    TestCase {
        name: "NodeLooks"
        when: windowShown

        function init() {
            node.reset()
        }

        function fiveModules() {
            project.setTracks([project.makeTrack({ id: "t1", name: "Lead" })])
            node.instrumentName = "Glass Lead"
            node.setGraph([{ id: 0, label: "Pitch", device: "vireon.mod.keyboard", x: 60, y: 60 },
                           { id: 1, label: "Gate", device: "vireon.mod.keyboard", x: 60, y: 220 },
                           { id: 2, label: "Osc", device: "vireon.mod.vco", x: 320, y: 60 },
                           { id: 3, label: "Env", device: "vireon.mod.adsr", x: 320, y: 220 },
                           { id: 4, label: "Amp", device: "vireon.mod.vca", x: 580, y: 140 }],
                          [{ from: 0, to: 2, slot: 0 }, { from: 1, to: 3, slot: 0 },
                           { from: 2, to: 4, slot: 0 }, { from: 3, to: 4, slot: 1 }], 4)
            node.knobs = { "2": [knob("waveform", "Waveform", 0, 3, 2), knob("coarse", "Coarse", -24, 24, 0),
                                 knob("fine", "Fine", -100, 100, 12), knob("level", "Level", 0, 1, 0.5)] }
            node.comments = [{ id: 0, x: 600, y: 330, text: "Env drives the amp's level input" }]
        }

        function test_graph_with_cables_and_popover() {
            fiveModules()
            const v = createTemporaryObject(viewComponent, root, { selectedTrack: "t1" })
            waitForRendering(v)
            v.selectedCable = { from: 2, to: 4, slot: 0 }
            v.openKnobPopoverFor(2)
            tryVerify(() => findChild(v, "knobPopover").opened)
            wait(300)
            grabImage(root).save(looksFolder + "/node-graph-popover.png")
        }

        function test_front_panel() {
            fiveModules()
            node.uiWidgets = [
                { kind: "knob", label: "Level", nodeId: 2, knobKey: "level", min: 0, max: 1, def: 0, value: 0.5, x: -1, y: -1 },
                { kind: "toggle", label: "Sync", nodeId: 2, knobKey: "level", min: 0, max: 1, def: 0, value: 0.5, x: -1, y: -1 },
                { kind: "slider", label: "Fine", nodeId: 2, knobKey: "fine", min: -100, max: 100, def: 0, value: 12, x: -1, y: -1 },
                { kind: "fader", label: "Coarse", nodeId: 2, knobKey: "coarse", min: -24, max: 24, def: 0, value: 0, x: -1, y: -1 },
                { kind: "segmented", label: "Waveform", nodeId: 2, knobKey: "waveform", min: 0, max: 3, def: 0, value: 2, x: -1, y: -1 },
            ]
            const v = createTemporaryObject(viewComponent, root, { selectedTrack: "t1" })
            waitForRendering(v)
            wait(100)
            grabImage(root).save(looksFolder + "/node-front-panel.png")
        }

        function test_fm_card() {
            const knobs = [{ key: "feedback", name: "Feedback", unit: "%", min: 0, max: 1, def: 0, kind: "continuous", help: "" },
                           { key: "gain", name: "Gain", unit: "%", min: 0, max: 2, def: 1, kind: "continuous", help: "" },
                           { key: "release_ms", name: "Release", unit: "ms", min: 1, max: 5000, def: 200, kind: "continuous", help: "" },
                           { key: "tune_cents", name: "Tune", unit: "ct", min: -100, max: 100, def: 0, kind: "continuous", help: "" }]
            for (let op = 1; op <= 4; ++op) {
                knobs.push({ key: "op" + op + "_ratio", name: "Ratio", unit: "x", min: 0.25, max: 16, def: 1, kind: "continuous", help: "" })
                knobs.push({ key: "op" + op + "_level", name: "Level", unit: "%", min: 0, max: 1, def: op === 1 ? 1 : 0, kind: "continuous", help: "" })
                knobs.push({ key: "op" + op + "_attack_ms", name: "Attack", unit: "ms", min: 0, max: 2000, def: 1, kind: "continuous", help: "" })
                knobs.push({ key: "op" + op + "_decay_ms", name: "Decay", unit: "ms", min: 1, max: 5000, def: 300, kind: "continuous", help: "" })
                knobs.push({ key: "op" + op + "_sustain", name: "Sustain", unit: "%", min: 0, max: 1, def: 1, kind: "continuous", help: "" })
            }
            project.deviceKnobTable = { "vireon.mod.fm": knobs }
            project.setTracks([project.makeTrack({ id: "k1", name: "Keys", instrument: "FM E-Piano" })])
            const c = createTemporaryObject(fmComponent, root, { trackId: "k1", title: "FM E-Piano",
                                                                 values: { algorithm: 3, op2_level: 0.5, op2_ratio: 2 } })
            waitForRendering(c)
            wait(100)
            grabImage(root).save(looksFolder + "/fm-card.png")
        }

        function test_rack_of_three_layers() {
            project.setTracks([project.makeTrack({ id: "r1", name: "Layered", instrument: "Instrument Rack" })])
            const c = createTemporaryObject(rackComponent, root, { trackId: "r1",
                config: { layers: [{ instrument: "Acid Saw", gain: 1 }, { instrument: "Warm Pad", gain: 0.6 },
                                   { instrument: "Glass Bell", gain: 1.4 }], level: 0.9 } })
            waitForRendering(c)
            wait(100)
            grabImage(root).save(looksFolder + "/rack-three-layers.png")
        }
    }
}
