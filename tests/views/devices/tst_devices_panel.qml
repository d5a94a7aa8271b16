import QtQuick
import QtTest
import Vireon.App

// The FX view: which cards a track gets, the empty hints and effect drops.
Item {
    id: root
    width: 1200
    height: 500

    Component {
        id: panelComponent
        DevicesPanel { width: 1200; height: 500 }
    }
    Component {
        id: dragged
        Item {
            property var deviceId: undefined
            property var presetName: undefined
            width: 4
            height: 4
            Drag.hotSpot.x: 2
            Drag.hotSpot.y: 2
        }
    }

    TestCase {
        name: "DevicesPanel"
        when: windowShown

        function init() {
            project.knobTables = ({})
            project.keyMenus = ({})
            project.setTracks([
                project.makeTrack({ id: "m1", name: "Lead" }),
                project.makeTrack({ id: "a1", name: "Vocal", kind: "audio" }),
                project.makeTrack({ id: "g1", name: "Bus", kind: "group" }),
                project.makeTrack({ id: "s1", name: "Keys", instrument: "Sampler" }),
                project.makeTrack({ id: "d1", name: "Beat", instrument: "Drum Rack" }),
                project.makeTrack({ id: "r1", name: "Stack", instrument: "Instrument Rack" }),
                project.makeTrack({ id: "f1", name: "Bells", instrument: "FM Bells" }),
                project.makeTrack({ id: "c1", name: "Own", kind: "audio", instrument: "Custom: Mine" }),
                project.makeTrack({ id: "e1", name: "Fx", kind: "audio",
                                    deviceList: [{ id: "x1", deviceId: "vireon.delay", name: "Delay", enabled: true, values: {} }] }),
            ])
            instrument.patchCategories = { "FM Bells": "fm", "Drum Rack": "drums" }
            project.reset()
            node.reset()
            node.uiWidgets = []
        }

        function make(trackId) {
            const p = createTemporaryObject(panelComponent, root, { trackId: trackId })
            verify(p !== null)
            waitForRendering(p)
            return p
        }

        readonly property var slotNames: ["samplerSlot", "fmSlot", "drumRackSlot", "kitFilesSlot", "rackSlot",
                                          "rackFilesSlot", "noteEffectsSlot", "analyserSlot", "referenceSlot",
                                          "masteringSlot", "pulsorSlot", "cantoraSlot", "zanoSlot"]

        function test_slots_data() {
            const tools = ["rackFilesSlot", "analyserSlot", "referenceSlot", "masteringSlot"]
            const midi = ["noteEffectsSlot", "pulsorSlot", "cantoraSlot"]
            return [
                { tag: "no track", track: "", slots: [], page: false },
                { tag: "unknown id", track: "nope", slots: [], page: false },
                { tag: "midi track", track: "m1", slots: tools.concat(midi), page: true },
                { tag: "audio track without effects", track: "a1", slots: tools, page: false },
                { tag: "group without effects", track: "g1", slots: tools, page: false },
                { tag: "sampler", track: "s1", slots: ["samplerSlot"].concat(tools, midi), page: true },
                { tag: "drum rack", track: "d1", slots: ["drumRackSlot", "kitFilesSlot"].concat(tools, midi), page: true },
                { tag: "instrument rack", track: "r1", slots: ["rackSlot"].concat(tools, midi), page: true },
                { tag: "fm patch", track: "f1", slots: ["fmSlot"].concat(tools, midi), page: true },
                { tag: "custom without widgets", track: "c1", slots: tools, page: false },
                { tag: "audio track with an effect", track: "e1", slots: tools, page: true },
            ]
        }
        function test_slots(data) {
            const p = make(data.track)
            for (const name of slotNames)
                compare(findChild(p, name).shown, data.slots.indexOf(name) >= 0, name)
            compare(findChild(p, "fxPage").visible, data.page)
            compare(findChild(p, "emptyHint").visible, !data.page)
        }

        // The instrument's own cards, then the track's effects, then the
        // chain's file, the note effects and the tools: the effects are what
        // the row shows first.
        function test_slot_order_puts_the_effects_first() {
            const p = make("e1")
            const row = findChild(p, "fxRow")
            const order = []
            for (let i = 0; i < row.children.length; ++i) {
                const name = row.children[i].objectName
                if (name.endsWith("Slot"))
                    order.push(name)
                else if (name.startsWith("effectCard") && order[order.length - 1] !== "effects")
                    order.push("effects")
            }
            compare(order, ["samplerSlot", "fmSlot", "drumRackSlot", "kitFilesSlot", "rackSlot", "zanoSlot",
                            "effects", "rackFilesSlot", "noteEffectsSlot", "analyserSlot", "referenceSlot",
                            "masteringSlot", "pulsorSlot", "cantoraSlot"])
        }

        function test_voice_card_writes_into_the_selected_clip() {
            project.setTracks([project.makeTrack({ id: "m1", name: "Lead",
                                                   clipList: [{ id: "k1", start: 0 }, { id: "k2", start: 4 }] })])
            const p = make("m1")
            const voice = findChild(p, "cantoraSlot")
            tryVerify(() => voice.item !== null)
            compare(voice.item.clipId, "k1")
            compare(voice.item.writeClip, "k1")
            p.selectedClip = "k2"
            compare(voice.item.writeClip, "k2")
        }

        function test_hints_data() {
            return [
                { tag: "no track", track: "", title: "No track selected",
                  detail: "Click a track in the timeline to see and edit its effects." },
                { tag: "audio track", track: "a1", title: "No effects on “Vocal” yet",
                  detail: "Drag an effect from the browser's EFFECTS list onto this panel, or double-click one to add it." },
            ]
        }
        function test_hints(data) {
            const p = make(data.track)
            compare(findChild(p, "emptyTitle").text, data.title)
            compare(findChild(p, "emptyDetail").text, data.detail)
        }

        function dropOn(p, props) {
            const src = createTemporaryObject(dragged, root, { x: 1100, y: 480 })
            for (const name in props)
                src[name] = props[name]
            src.Drag.keys = ["vireon/effect"]
            src.Drag.active = true
            src.x = 600
            src.y = 250
            src.Drag.drop()
            src.Drag.active = false
        }

        function test_a_drop_adds_the_effect_with_its_preset() {
            const p = make("a1")
            dropOn(p, { deviceId: "vireon.delay", presetName: "Slapback" })
            compare(project.callsTo("addDevice").length, 1)
            compare(project.callsTo("addDevice")[0].args, ["a1", "vireon.delay", "Slapback"])
            dropOn(p, { deviceId: "vireon.eq", presetName: undefined })
            compare(project.callsTo("addDevice")[1].args, ["a1", "vireon.eq", ""])
        }

        function test_drops_are_refused_without_a_track() {
            const p = make("")
            verify(!findChild(p, "effectDrop").enabled)
            dropOn(p, { deviceId: "vireon.delay", presetName: "" })
            compare(project.count("addDevice"), 0)
        }

        function test_one_card_per_effect_in_chain_order() {
            project.setTracks([project.makeTrack({ id: "m1", name: "Lead", deviceList: [
                { id: "x1", deviceId: "vireon.delay", name: "Delay", enabled: true, values: {} },
                { id: "x2", deviceId: "vireon.eq", name: "EQ", enabled: true, values: {} }] })])
            const p = make("m1")
            compare(findChild(p, "effectCards").count, 2)
            const first = findChild(p, "effectCard0")
            const second = findChild(p, "effectCard1")
            compare(first.instanceId, "x1")
            compare(second.instanceId, "x2")
            verify(second.x > first.x)
        }

        // Hidden, the panel leaves the track alone and reads it once shown again.
        function test_a_hidden_panel_reads_its_track_once_shown() {
            const p = make("e1")
            compare(findChild(p, "effectCards").count, 1)
            p.visible = false
            project.setTracks([project.makeTrack({ id: "e1", name: "Fx", kind: "audio", deviceList: [
                { id: "x1", deviceId: "vireon.delay", name: "Delay", enabled: true, values: {} },
                { id: "x2", deviceId: "vireon.eq", name: "EQ", enabled: true, values: {} }] })])
            compare(p.chain.length, 1, "not read while hidden")
            compare(findChild(p, "effectCards").count, 1)
            p.visible = true
            compare(p.chain.length, 2)
            compare(findChild(p, "effectCards").count, 2)
            project.setTracks([project.makeTrack({ id: "e1", name: "Fx", kind: "audio" })])
            compare(p.chain.length, 0, "read at once while shown")
        }

        function test_custom_instruments_open_in_the_node_controller() {
            const p = make("m1")
            compare(node.count("openTrack"), 0)
            p.trackId = "c1"
            compare(node.callsTo("openTrack")[0].args, ["c1"])
            node.uiWidgets = [{ kind: "knob", label: "Cutoff", nodeId: 1, knobKey: "cutoff", min: 0, max: 1, def: 0,
                                x: -1, y: -1 }]
            verify(findChild(p, "zanoSlot").shown)
        }

        function test_knob_text_data() {
            return [
                { tag: "hertz", k: { unit: "Hz", min: 20, max: 20000 }, v: 1000, text: "1000 Hz" },
                { tag: "decibels", k: { unit: "dB", min: -24, max: 24 }, v: -3.5, text: "-3.5 dB" },
                { tag: "no unit", k: { unit: "", min: 0, max: 10 }, v: 2.5, text: "2.50" },
                { tag: "wide percent", k: { unit: "%", min: 0, max: 100 }, v: 50, text: "50.0 %" },
                { tag: "unit percent", k: { unit: "%", min: 0, max: 1 }, v: 0.25, text: "25 %" },
                { tag: "half up", k: { unit: "%", min: 0, max: 1 }, v: 0.125, text: "13 %" },
                { tag: "half away from zero", k: { unit: "", min: -1, max: 1 }, v: -0.125, text: "-0.13" },
                { tag: "no negative zero", k: { unit: "dB", min: -24, max: 24 }, v: -0.01, text: "0.0 dB" },
            ]
        }
        function test_knob_text(data) {
            const p = make("m1")
            compare(p.knobText(data.k, data.v), data.text)
        }

        function test_key_lookups_by_name_and_id() {
            project.setTracks([
                project.makeTrack({ id: "t1", name: "Kick" }),
                project.makeTrack({ id: "t2", name: "" }),
                project.makeTrack({ id: "t3", name: "Kick", deviceList: [{ id: "x9", deviceId: "vireon.compressor" }],
                                    sidechainKeys: { x9: "(unnamed track)" }, sidechainKeyIds: { x9: "t2" } }),
            ])
            const p = make("t3")
            compare(p.trackIdOf("Kick"), "t1")
            compare(p.trackIdOf("(unnamed track)"), "t2")
            compare(p.trackIdOf("Nobody"), "")
            compare(p.sidechainKeyOf("x9"), "(unnamed track)")
            compare(p.sidechainKeyIdOf("x9"), "t2")
            compare(p.sidechainKeyOf("nothing"), "")
        }
    }
}
