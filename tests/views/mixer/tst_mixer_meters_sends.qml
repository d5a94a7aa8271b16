import QtQuick
import QtTest
import Vireon.App

// Mixer meters (levels by track id), sends and group routing.
Item {
    id: root
    width: 1400
    height: 1000

    Component {
        id: mixerComponent
        MixerView { width: 1400; height: 1000 }
    }

    TestCase {
        name: "MixerMetersSends"
        when: windowShown

        function init() {
            project.reset()
            project.liveTrackLevels = ({})
            project.liveTrackHolds = ({})
            project.liveMasterLevel = 0
            project.liveMasterHold = 0
        }

        function make() {
            const m = createTemporaryObject(mixerComponent, root)
            verify(m !== null)
            waitForRendering(m)
            return m
        }

        // Strips of an earlier track list are deleted on the next turn.
        function part(m, stripIndex, name) {
            wait(0)
            const strip = findChild(m, "strip" + stripIndex)
            verify(strip !== null, "strip " + stripIndex)
            return findChild(strip, name)
        }

        function test_meter_ticks_data() {
            return [
                { tag: "silence", level: 0, share: 0, fill: "transparent", marker: "border", text: "−∞" },
                { tag: "threshold", level: 0.0001, share: 0, fill: "transparent", marker: "border", text: "−∞" },
                { tag: "just above", level: 0.0002, share: 0.0002, fill: "slotPlaying", marker: "border", text: "-74.0" },
                { tag: "half", level: 0.5, share: 0.5, fill: "slotPlaying", marker: "border", text: "-6.0" },
                { tag: "hot", level: 0.75, share: 0.75, fill: "warning", marker: "border", text: "-2.5" },
                { tag: "clipping", level: 0.85, share: 0.85, fill: "error", marker: "error", text: "-1.4" },
                { tag: "full", level: 1.0, share: 1, fill: "error", marker: "error", text: "0.0" },
                { tag: "over range", level: 1.3, share: 1, fill: "error", marker: "error", text: "0.0" },
                { tag: "not a number", level: NaN, share: 0, fill: "transparent", marker: "border", text: "−∞" },
                { tag: "infinite", level: Infinity, share: 0, fill: "transparent", marker: "border", text: "−∞" },
                { tag: "negative", level: -0.5, share: 0, fill: "transparent", marker: "border", text: "−∞" },
            ]
        }
        function test_meter_ticks(data) {
            project.setTracks([project.makeTrack({ id: "a" })])
            project.liveTrackLevels = { a: data.level }
            const m = make()
            const meter = part(m, 0, "meter")
            tryCompare(findChild(meter, "levelText"), "text", data.text)
            // The well fills in proportion to the level, whatever its height.
            compare(findChild(meter, "fill").height, Math.round(meter.height * data.share))
            const fill = data.fill === "transparent" ? "transparent" : theme.colors[data.fill]
            verify(Qt.colorEqual(findChild(meter, "fill").color, fill))
            verify(Qt.colorEqual(findChild(meter, "clipMarker").color, theme.colors[data.marker]))
        }

        // The meter stands beside the fader, as tall as it, on a bus as on a track.
        function test_meter_beside_its_fader() {
            project.setTracks([project.makeTrack({ id: "a" }), project.makeTrack({ id: "g", kind: "group" })])
            project.liveTrackLevels = { g: 0.5 }
            const m = make()
            for (const at of [0, 1]) {
                const meter = part(m, at, "meter")
                const fader = part(m, at, "fader")
                compare(meter.height, fader.height)
                const a = meter.mapToItem(m, 0, 0)
                const b = fader.mapToItem(m, 0, 0)
                compare(a.y, b.y)
                verify(a.x + meter.width <= b.x, "the meter left of the fader")
            }
            const meter = part(m, 1, "meter")
            tryCompare(findChild(meter, "fill"), "height", Math.round(meter.height * 0.5))
        }

        function test_master_meter() {
            project.setTracks([])
            project.liveMasterLevel = 0.5
            const m = make()
            const meter = findChild(m, "masterMeter")
            compare(meter.height, findChild(m, "masterFader").height)
            tryCompare(findChild(meter, "fill"), "height", Math.round(meter.height * 0.5))
            compare(findChild(meter, "levelText").text, "-6.0")
            verify(!findChild(meter, "clipMarker").visible)
        }

        // A line marks the recent peak above the level, in the colour of its
        // own level; none in silence, and never under the level.
        function test_peak_mark_data() {
            return [
                { tag: "above the level", level: 0.25, hold: 0.5, at: 0.5, shown: true, colour: "slotPlaying" },
                { tag: "a hot peak", level: 0.25, hold: 0.9, at: 0.9, shown: true, colour: "error" },
                { tag: "under the level", level: 0.5, hold: 0.2, at: 0.5, shown: true, colour: "slotPlaying" },
                { tag: "silence", level: 0, hold: 0, at: 0, shown: false, colour: "" },
            ]
        }
        function test_peak_mark(data) {
            project.setTracks([project.makeTrack({ id: "a" })])
            project.liveTrackLevels = { a: data.level }
            project.liveTrackHolds = { a: data.hold }
            project.liveMasterLevel = data.level
            project.liveMasterHold = data.hold
            const m = make()
            findChild(m, "meterTimer").triggered()
            for (const meter of [part(m, 0, "meter"), findChild(m, "masterMeter")]) {
                const mark = findChild(meter, "holdMark")
                compare(mark.visible, data.shown)
                if (!data.shown)
                    continue
                const well = findChild(meter, "well")
                compare(mark.y, Math.min(well.height - mark.height, Math.round(well.height * (1 - data.at))))
                verify(Qt.colorEqual(mark.color, theme.colors[data.colour]))
            }
        }

        // One tick of the meters' timer, driven by hand.
        function tick(m) {
            findChild(m, "meterTimer").triggered()
        }

        function test_levels_follow_the_track_not_the_position() {
            project.setTracks([project.makeTrack({ id: "a" }), project.makeTrack({ id: "b" })])
            project.liveTrackLevels = { a: 0.9 }
            const m = make()
            tick(m)
            const meter = part(m, 0, "meter")
            compare(findChild(meter, "fill").height, Math.round(meter.height * 0.9))
            compare(findChild(part(m, 1, "meter"), "levelText").text, "−∞")
            // The first track goes: the strip now first shows b's level.
            project.removeTrack("a")
            tick(m)
            compare(findChild(part(m, 0, "meter"), "levelText").text, "−∞")
            // A track with no reading (added since) shows silence.
            project.addTrack()
            tick(m)
            compare(findChild(part(m, 1, "meter"), "levelText").text, "−∞")
        }

        function test_timer_stops_while_inactive() {
            project.setTracks([project.makeTrack({ id: "a" })])
            const m = make()
            const timer = findChild(m, "meterTimer")
            compare(timer.interval, 66)
            verify(timer.running)
            m.appActive = false
            verify(!timer.running)
            m.appActive = true
            verify(timer.running)
        }

        function test_one_poll_per_tick_for_all_strips() {
            const list = []
            for (let i = 0; i < 16; ++i)
                list.push(project.makeTrack({ id: "t" + i }))
            project.setTracks(list)
            project.liveTrackLevels = { t15: 0.5 }
            const m = make()
            m.appActive = false
            const before = project.liveLevelReads
            tick(m)
            compare(project.liveLevelReads - before, 1)
            compare(findChild(part(m, 15, "meter"), "levelText").text, "-6.0")
        }

        function returnsAndTracks() {
            project.setTracks([
                project.makeTrack({ id: "m1", name: "Lead", sends: { r2: { level: 0.25, pre: true, pan: -0.5 } } }),
                project.makeTrack({ id: "g1", name: "Bus", kind: "group" }),
                project.makeTrack({ id: "r1", name: "Verb", kind: "return" }),
                project.makeTrack({ id: "r2", name: "Echo", kind: "return" }),
            ])
        }

        function test_no_returns_no_sends() {
            project.setTracks([project.makeTrack({ id: "m1" })])
            const m = make()
            verify(!part(m, 0, "sendRow").visible)
        }

        function test_send_cells_in_return_order() {
            returnsAndTracks()
            const m = make()
            verify(part(m, 0, "sendRow").visible)
            const first = part(m, 0, "sendCell0")
            const second = part(m, 0, "sendCell1")
            compare(findChild(first, "sendLevel").name, "Send to Verb")
            compare(findChild(second, "sendLevel").name, "Send to Echo")
            compare(findChild(first, "sendLevel").value, 0)
            compare(findChild(first, "sendPan").value, 0)
            verify(!findChild(first, "sendPre").checked)
            compare(findChild(second, "sendLevel").value, 0.25)
            compare(findChild(second, "sendPan").value, -0.5)
            verify(findChild(second, "sendPre").checked)
            compare(findChild(second, "sendPre").name, "Pre-fader? Echo")
            verify(!part(m, 1, "sendRow").visible, "none on a group")
            verify(!part(m, 2, "sendRow").visible, "none on a return")
        }

        function test_send_level_drag() {
            returnsAndTracks()
            const m = make()
            const knob = findChild(part(m, 0, "sendCell0"), "sendLevel")
            const x = knob.width / 2
            mousePress(knob, x, 20)
            for (let dy = 14; dy <= 56; dy += 14)
                mouseMove(knob, x, 20 - dy)
            compare(findChild(knob, "valueText").text, "35 %")
            mouseRelease(knob, x, 20 - 56)
            compare(project.callsTo("setTrackSend").map(c => c.args), [["m1", "r1", 0.35]])
        }

        function test_send_pan_click_without_movement_adds_no_send() {
            returnsAndTracks()
            const m = make()
            const knob = findChild(part(m, 0, "sendCell0"), "sendPan")
            mouseClick(knob, knob.width / 2, 8)
            compare(project.count("setTrackSendPan"), 0)
            compare(project.tracks[0].sends.r1, undefined)
        }

        function test_pre_on_a_send_not_made_yet_stays_silent() {
            returnsAndTracks()
            const m = make()
            const pre = findChild(part(m, 0, "sendCell0"), "sendPre")
            mouseClick(pre)
            compare(project.callsTo("setTrackSendPre")[0].args, ["m1", "r1", true])
            const cell = part(m, 0, "sendCell0")
            verify(findChild(cell, "sendPre").checked)
            compare(findChild(cell, "sendLevel").value, 0, "the send does not jump to full level")
        }

        function test_send_level_zero_clears_the_send() {
            returnsAndTracks()
            project.setTrackSend("m1", "r2", 0)
            const m = make()
            const cell = part(m, 0, "sendCell1")
            compare(findChild(cell, "sendPan").value, 0)
            verify(!findChild(cell, "sendPre").checked)
        }

        function groupChain() {
            // g1 sums into g2, g2 into g3; t1 goes to g1.
            project.setTracks([
                project.makeTrack({ id: "t1", name: "Kick", groupId: "g1" }),
                project.makeTrack({ id: "g1", name: "Drums", kind: "group", groupId: "g2" }),
                project.makeTrack({ id: "g2", name: "Perc", kind: "group", groupId: "g3" }),
                project.makeTrack({ id: "g3", name: "Beat", kind: "group" }),
                project.makeTrack({ id: "r1", name: "Verb", kind: "return" }),
            ])
        }

        function menuTexts(menu) {
            const texts = []
            for (let i = 0; i < menu.count; ++i) {
                const item = menu.itemAt(i)
                texts.push(item.text === undefined ? "-" : item.text)
            }
            return texts
        }

        function test_group_menu_data() {
            return [
                { tag: "track", i: 0, items: ["Master", "", "Drums", "Perc", "Beat"], ticked: "Drums" },
                { tag: "first group", i: 1, items: ["Master", "", "Perc", "Beat"], ticked: "Perc" },
                { tag: "middle group", i: 2, items: ["Master", "", "Beat"], ticked: "Beat" },
                { tag: "last group", i: 3, items: ["Master", ""], ticked: "Master" },
            ]
        }
        function test_group_menu(data) {
            groupChain()
            const m = make()
            const button = part(m, data.i, "groupButton")
            compare(button.text, data.ticked)
            mouseClick(button)
            const menu = part(m, data.i, "groupMenu")
            tryVerify(() => menu.opened)
            const texts = []
            let ticked = []
            for (let i = 0; i < menu.count; ++i) {
                const item = menu.itemAt(i)
                texts.push(item.text || "")
                if (item.checked)
                    ticked.push(item.text)
            }
            compare(texts, data.items)
            compare(ticked, [data.ticked])
            menu.close()
        }

        function test_choosing_groups() {
            groupChain()
            const m = make()
            mouseClick(part(m, 0, "groupButton"))
            let menu = part(m, 0, "groupMenu")
            tryVerify(() => menu.opened)
            menu.itemAt(4).triggered()
            compare(project.callsTo("setTrackGroup").pop().args, ["t1", "g3"])
            compare(project.tracks[0].groupId, "g3")
            compare(part(m, 0, "groupButton").text, "Beat")
            verify(!part(m, 4, "groupRow").visible, "a return has no group row")
        }

        function test_missing_group() {
            project.setTracks([project.makeTrack({ id: "t1", groupId: "gone" })])
            const m = make()
            compare(part(m, 0, "groupButton").text, "(missing)")
            mouseClick(part(m, 0, "groupButton"))
            const menu = part(m, 0, "groupMenu")
            tryVerify(() => menu.opened)
            verify(!menu.itemAt(0).checked)
            menu.itemAt(0).triggered()
            compare(project.tracks[0].groupId, "")
        }
    }
}
