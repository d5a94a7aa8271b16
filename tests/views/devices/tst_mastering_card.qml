import QtQuick
import QtTest
import Vireon.App

// The mastering card: the chain in running order, templates, keys, knobs.
Item {
    id: root
    width: 500
    height: 900

    Component {
        id: cardComponent
        MasteringCard { width: 330; height: 900 }
    }

    TestCase {
        name: "MasteringCard"
        when: windowShown

        function init() {
            project.setTracks([
                project.makeTrack({ id: "t1", name: "Kick" }),
                project.makeTrack({ id: "t2", name: "Kick" }),
            ])
            project.templateList = [
                { id: "gentle", name: "Gentle glue", description: "Soft and even.",
                  steps: [{ device_id: "vireon.eq", name: "EQ" }, { device_id: "vireon.limiter", name: "Limiter" }] },
                { id: "loud", name: "Loud", description: "Louder.", steps: [{ device_id: "vireon.limiter", name: "Limiter" }] },
            ]
            project.masterChainState = [
                { id: "m1", device_id: "vireon.compressor", name: "Compressor", enabled: true, parameters: {}, sidechainSource: "" },
                { id: "m2", device_id: "vireon.eq", name: "EQ", enabled: false, parameters: {}, sidechainSource: "" },
                { id: "m3", device_id: "vireon.limiter", name: "Limiter", enabled: true, parameters: {}, sidechainSource: "" },
            ]
            project.masterKnobs = {
                m1: [{ deviceId: "m1", key: "threshold", name: "Threshold", unit: "dB", min: -60, max: 0, help: "", value: -12 },
                     { deviceId: "m1", key: "ratio", name: "Ratio", unit: "", min: 1, max: 20, help: "", value: 4 }],
                m2: [{ deviceId: "m2", key: "high_freq", name: "High freq", unit: "Hz", min: 1000, max: 20000, help: "", value: 10000 }],
                m3: [{ deviceId: "m3", key: "ceiling", name: "Ceiling", unit: "dB", min: -12, max: 0, help: "", value: -1 }],
            }
            project.masterKeyMenus = ({})
            project.effects = [{ id: "vireon.delay", name: "Delay", presets: [] }, { id: "vireon.eq", name: "EQ", presets: [] }]
            project.reset()
        }

        function make(props) {
            const c = createTemporaryObject(cardComponent, root, props || {})
            verify(c !== null)
            waitForRendering(c)
            return c
        }
        function entry(c, i) {
            wait(0)
            return findChild(c, "masterEntry" + i)
        }

        // A hidden card reads the master chain once shown again, not at every edit.
        function test_a_hidden_card_reads_the_chain_once_shown() {
            const c = make()
            const reads = project.count("masterChain")
            c.visible = false
            project.changed()
            project.changed()
            compare(project.count("masterChain"), reads)
            c.visible = true
            compare(project.count("masterChain"), reads + 1)
            project.changed()
            compare(project.count("masterChain"), reads + 2)
        }

        function test_empty_chain() {
            project.masterChainState = []
            const c = make()
            verify(findChild(c, "emptyNote").visible)
            compare(findChild(c, "templateButton0").text, "Gentle glue")
            compare(findChild(c, "templateButton0").help, "Soft and even.  Chain: EQ → Limiter")
            verify(findChild(c, "masterEntry0") === null)
        }

        function test_rows_and_buttons() {
            const c = make()
            verify(!findChild(c, "emptyNote").visible)
            compare(findChild(entry(c, 1), "nameButton").text, "EQ (bypassed)")
            compare(findChild(entry(c, 1), "bypassButton").text, "On")
            compare(findChild(entry(c, 0), "bypassButton").text, "Bypass")
            verify(!findChild(entry(c, 0), "upButton").enabled)
            verify(findChild(entry(c, 0), "downButton").enabled)
            verify(!findChild(entry(c, 2), "downButton").enabled)
            mouseClick(findChild(entry(c, 1), "bypassButton"))
            compare(project.callsTo("setMasterDeviceEnabled")[0].args, ["m2", true])
            compare(findChild(entry(c, 1), "nameButton").text, "EQ")
            mouseClick(findChild(entry(c, 1), "downButton"))
            compare(project.callsTo("moveMasterDevice")[0].args, ["m2", 2])
            compare(findChild(entry(c, 2), "nameButton").text, "EQ")
            mouseClick(findChild(entry(c, 0), "removeButton"))
            compare(project.callsTo("removeMasterDevice")[0].args, ["m1"])
            compare(findChild(entry(c, 0), "nameButton").text, "Limiter")
        }

        function test_opening_an_effect_and_surviving_refresh() {
            const c = make()
            mouseClick(findChild(entry(c, 0), "nameButton"))
            compare(c.openId, "m1")
            verify(findChild(entry(c, 0), "knobRow1") !== null)
            compare(findChild(findChild(entry(c, 0), "knobRow0"), "valueText").text, "-12.0 dB")
            compare(findChild(findChild(entry(c, 0), "knobRow1"), "valueText").text, "4.00")
            // A change elsewhere re-reads the chain; the open effect stays open.
            mouseClick(findChild(entry(c, 1), "bypassButton"))
            compare(c.openId, "m1")
            verify(findChild(entry(c, 0), "knobRow0") !== null)
            mouseClick(findChild(entry(c, 2), "nameButton"))
            compare(c.openId, "m3")
            verify(findChild(entry(c, 0), "knobRow0") === null)
            mouseClick(findChild(entry(c, 2), "nameButton"))
            compare(c.openId, "")
        }

        // Values read in their unit by the rule of every card, whole.
        function test_values_read_whole_in_their_unit() {
            const c = make()
            mouseClick(findChild(entry(c, 1), "nameButton"))
            waitForRendering(c)
            const value = findChild(findChild(entry(c, 1), "knobRow0"), "valueText")
            compare(value.text, "10000 Hz")
            verify(!value.truncated, "the value is cut")
        }

        function test_a_slider_drag_commits_once() {
            const c = make()
            mouseClick(findChild(entry(c, 0), "nameButton"))
            waitForRendering(c)
            const slider = findChild(findChild(entry(c, 0), "knobRow0"), "slider")
            mousePress(slider, 5, slider.height / 2)
            for (let x = 10; x <= slider.width - 5; x += 20)
                mouseMove(slider, x, slider.height / 2)
            compare(project.count("setMasterDeviceParameter"), 0)
            mouseRelease(slider, slider.width - 5, slider.height / 2)
            compare(project.count("setMasterDeviceParameter"), 1)
            const args = project.callsTo("setMasterDeviceParameter")[0].args
            compare(args.slice(0, 2), ["m1", "threshold"])
            verify(args[2] > -12)
        }

        function test_a_template_is_one_step_and_undo_shows_the_old_chain() {
            const c = make()
            mouseClick(findChild(c, "templateButton0"))
            compare(project.callsTo("applyMasteringTemplate")[0].args, ["gentle"])
            compare(project.history.length, 1)
            compare(c.chain.map(d => d.name), ["EQ", "Limiter"])
            project.undo()
            compare(c.chain.map(d => d.name), ["Compressor", "EQ", "Limiter"])
            compare(findChild(entry(c, 0), "nameButton").text, "Compressor")
        }

        function test_demo_open_in_either_order() {
            const late = make({ demoOpen: true })
            compare(late.openId, "m1")
            project.masterChainState = []
            const early = make({ demoOpen: true })
            compare(early.openId, "")
            project.masterChainState = [{ id: "m9", device_id: "vireon.eq", name: "EQ", enabled: true, parameters: {}, sidechainSource: "" }]
            project.masterChainChanged()
            compare(early.openId, "m9")
        }

        function test_add_menu_lists_the_catalogue() {
            const c = make()
            const menu = findChild(c, "addMenu")
            menu.open()
            compare(menu.count, 2)
            menu.itemAt(0).triggered()
            compare(project.callsTo("addMasterDevice")[0].args, ["vireon.delay", ""])
            menu.close()
        }

        function test_the_key_is_chosen_and_marked_by_id() {
            project.masterKeyMenus = { m1: [{ name: "Kick", id: "t1" }, { name: "Kick", id: "t2" }] }
            const c = make()
            verify(findChild(entry(c, 0), "keyRow").visible)
            verify(!findChild(entry(c, 1), "keyRow").visible)
            compare(findChild(entry(c, 0), "keyButton").text, "No key")
            const menu = findChild(entry(c, 0), "keyMenu")
            menu.open()
            compare(menu.count, 3)
            verify(menu.itemAt(0).checked)
            menu.itemAt(2).triggered()
            menu.close()
            compare(project.callsTo("setMasterDeviceSidechain")[0].args, ["m1", "t2"])
            const after = findChild(entry(c, 0), "keyMenu")
            compare(findChild(entry(c, 0), "keyButton").text, "Kick")
            verify(!after.itemAt(1).checked)
            verify(after.itemAt(2).checked)
        }
    }
}
