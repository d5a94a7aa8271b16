import QtQuick
import QtTest
import Vireon.App

// The automation recording panel: groups, arm switches, status and mode.
Item {
    id: root
    width: 900
    height: 600

    Component {
        id: panelComponent
        AutomationPanel { width: 900; height: 600 }
    }
    // Short enough that the knobs scroll.
    Component {
        id: shortPanelComponent
        AutomationPanel { width: 700; height: 160 }
    }

    TestCase {
        name: "AutomationPanel"
        when: windowShown

        function init() {
            project.reset()
            project.armed = []
            project.automationRecording = false
            project.automationMode = "touch"
            project.setTracks([
                project.makeTrack({ id: "t1", name: "Lead",
                                    deviceList: [{ id: "d1", deviceId: "vireon.delay", name: "Echo" },
                                                 { id: "d2", deviceId: "vireon.chorus", name: "" },
                                                 { id: "d3", deviceId: "vireon.nothing", name: "Empty" }] }),
                project.makeTrack({ id: "t2", name: "Other" }),
            ])
            project.instrumentParams = { t1: [{ key: "cutoff", name: "Cutoff", unit: "Hz", min: 20, max: 20000,
                                                kind: "continuous", automated: true }] }
            project.deviceParams = {
                "t1/d1": [{ key: "mix", name: "Mix", unit: "", min: 0, max: 1, kind: "continuous", automated: false },
                          { key: "broken", name: "Broken", unit: "", min: 0, max: 1, kind: "continuous", automated: false }],
                "t1/d2": [{ key: "rate", name: "Rate", unit: "Hz", min: 0, max: 10, kind: "continuous", automated: false }],
            }
        }

        function make(trackId) {
            const p = createTemporaryObject(panelComponent, root, { trackId: trackId })
            verify(p !== null)
            waitForRendering(p)
            return p
        }

        function test_groups_from_the_parameter_lists() {
            const p = make("t1")
            compare(p.groups.map(g => g.title), ["TRACK", "INSTRUMENT", "ECHO", "VIREON.CHORUS"])
            compare(p.groups.map(g => g.target), ["", "instrument", "device", "device"])
            compare(p.groups[0].rows.map(r => r.key), ["track_volume", "track_pan"])
            compare(p.groups[2].rows.map(r => [r.key, r.deviceId, r.target]),
                    [["mix", "d1", "device"], ["broken", "d1", "device"]])
            compare(p.targetArg(p.groups[0].rows[0]), "track_volume")
            compare(p.targetArg(p.groups[1].rows[0]), "instrument")
            verify(!findChild(p, "hint").visible)
            compare(findChild(p, "groupList").Accessible.name, "Automatable knobs on Lead")
        }

        function test_track_without_instrument_or_effects() {
            const p = make("t2")
            compare(p.groups.map(g => g.title), ["TRACK"])
        }

        function test_unknown_track() {
            const p = make("nope")
            compare(p.groups.map(g => g.title), ["TRACK"])
            compare(p.groups[0].rows.length, 0)
            verify(!findChild(p, "hint").visible)
        }

        function test_no_track() {
            project.armed = ["t2||track_volume|track_volume"]
            const p = make("")
            compare(p.groups.length, 0)
            verify(findChild(p, "hint").visible)
            verify(findChild(p, "disarmAll").enabled, "knobs of other tracks are armed")
        }

        function test_status_sentence_data() {
            return [
                { tag: "nothing", armed: 0, recording: false,
                  text: "Nothing armed. Arm a knob below, then press Play and move it.", colour: "textMuted" },
                { tag: "two armed", armed: 2, recording: false,
                  text: "2 knob(s) armed. Press Play, then move them to record.", colour: "textMuted" },
                { tag: "recording", armed: 1, recording: true,
                  text: "Recording 1 knob(s) now — move them while the song plays.", colour: "accent2" },
            ]
        }
        function test_status_sentence(data) {
            const list = []
            for (let i = 0; i < data.armed; ++i)
                list.push("t1||k" + i + "|device")
            project.armed = list
            project.automationRecording = data.recording
            const p = make("t1")
            const status = findChild(p, "status")
            compare(status.text, data.text)
            verify(Qt.colorEqual(status.color, theme.colors[data.colour]))
            compare(findChild(p, "disarmAll").enabled, data.armed > 0)
        }

        function test_arm_switch_shows_only_the_controller() {
            const p = make("t1")
            const volume = findChild(findChild(p, "row_track_volume"), "armSwitch")
            verify(!volume.checked)
            mouseClick(volume)
            compare(project.callsTo("setAutomationArmed")[0].args, ["t1", "", "track_volume", true, "track_volume"])
            verify(volume.checked)
            compare(findChild(p, "status").text, "1 knob(s) armed. Press Play, then move them to record.")
            mouseClick(volume)
            verify(!volume.checked)
            // A knob the controller cannot resolve stays off.
            const broken = findChild(findChild(p, "row_broken"), "armSwitch")
            mouseClick(broken)
            compare(project.callsTo("setAutomationArmed").pop().args, ["t1", "d1", "broken", true, "device"])
            verify(!broken.checked)
        }

        // Every arm switch stays clear of the list's scroll bar.
        function test_arm_switches_clear_the_scroll_bar() {
            const p = createTemporaryObject(shortPanelComponent, root, { trackId: "t1" })
            waitForRendering(p)
            const list = findChild(p, "groupList")
            verify(list.contentHeight > list.height, "the knobs scroll")
            const bar = findChild(p, "groupScrollBar")
            verify(bar.visible)
            const barLeft = bar.mapToItem(p, 0, 0).x
            // The rows the list has made: those in and near its sight.
            let checked = 0
            for (const key of ["track_volume", "track_pan", "cutoff", "mix", "rate"]) {
                const row = findChild(p, "row_" + key)
                if (row === null)
                    continue
                const arm = findChild(row, "armSwitch")
                verify(arm.mapToItem(p, arm.width, 0).x <= barLeft, key + " runs under the scroll bar")
                ++checked
            }
            verify(checked >= 2)
        }

        // More knobs than the short strip shows many times over: the handle
        // stays long enough to take.
        function test_long_list_keeps_a_handle_to_take() {
            const p = createTemporaryObject(shortPanelComponent, root, { trackId: "t1", height: 120 })
            waitForRendering(p)
            const list = findChild(p, "groupList")
            const bar = findChild(p, "groupScrollBar")
            verify(bar.visible)
            verify(bar.size * bar.height < 24, "a list long enough for a short handle")
            verify(bar.contentItem.height >= 24, "a handle of " + bar.contentItem.height + " px")
            verify(bar.contentItem.y + bar.contentItem.height <= bar.height + 0.5)
        }

        function test_disarm_all() {
            project.armed = ["t1||track_volume|track_volume", "t1|d1|mix|device"]
            const p = make("t1")
            verify(findChild(findChild(p, "row_mix"), "armSwitch").checked)
            const button = findChild(p, "disarmAll")
            mouseClick(button)
            compare(project.count("clearAutomationArmed"), 1)
            verify(!findChild(findChild(p, "row_mix"), "armSwitch").checked)
            verify(!findChild(findChild(p, "row_track_volume"), "armSwitch").checked)
            verify(!button.enabled)
        }

        function test_mode_picker() {
            const p = make("t1")
            const picker = findChild(p, "modePicker")
            verify(findChild(picker, "segment1").selected, "Touch at start")
            mouseClick(findChild(picker, "segment2"))
            compare(project.automationMode, "latch")
            verify(findChild(picker, "segment2").selected)
            verify(!findChild(picker, "segment1").selected)
        }

        function test_curve_marker_and_clear() {
            const p = make("t1")
            const cutoff = findChild(p, "row_cutoff")
            verify(findChild(cutoff, "hasCurve").visible)
            verify(!findChild(findChild(p, "row_mix"), "hasCurve").visible)
            const clear = findChild(cutoff, "clearCurve")
            mouseClick(clear)
            compare(project.callsTo("clearAutomation")[0].args, ["t1", "", "cutoff", "instrument"])
            // The rows follow the project's change.
            project.instrumentParams = { t1: [{ key: "cutoff", name: "Cutoff", unit: "Hz", min: 20, max: 20000,
                                                kind: "continuous", automated: false }] }
            project.changed()
            verify(!findChild(findChild(p, "row_cutoff"), "hasCurve").visible)
        }
    }
}
