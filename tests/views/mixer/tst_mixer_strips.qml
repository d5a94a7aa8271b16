import QtQuick
import QtTest
import Vireon.App

// Mixer strips: kinds, pan, volume, mute, solo, effects and the master.
Item {
    id: root
    width: 1400
    height: 900

    Component {
        id: mixerComponent
        MixerView { width: 1400; height: 900 }
    }
    Component { id: spyComponent; SignalSpy {} }

    TestCase {
        name: "MixerStrips"
        when: windowShown

        function init() {
            project.reset()
            project.masterVolumeValue = 1.0
            project.liveTrackLevels = ({})
            project.liveMasterLevel = 0
            app.helpText = ""
        }

        function fourTracks() {
            project.setTracks([
                project.makeTrack({ id: "m1", name: "Lead" }),
                project.makeTrack({ id: "m2", name: "Bass", muted: true, deviceList: [{}, {}, {}] }),
                project.makeTrack({ id: "g1", name: "Drum bus", kind: "group" }),
                project.makeTrack({ id: "r1", name: "Verb", kind: "return" }),
            ])
        }

        function make() {
            const m = createTemporaryObject(mixerComponent, root)
            verify(m !== null)
            waitForRendering(m)
            return m
        }

        // A track played silent says so on its strip and why on hover; the
        // mark goes with its cause.
        function test_a_silent_track_says_why_on_its_strip() {
            project.setTracks([
                project.makeTrack({ id: "m1", name: "Lead", instrumentProblem: "unknown instrument patch \"Custom: Gone\"" }),
                project.makeTrack({ id: "m2", name: "Bass" }),
            ])
            const m = make()
            const badge = part(m, 0, "badge")
            verify(badge.visible)
            compare(badge.text, "SILENT")
            compare(badge.Accessible.name, "Lead is silent: unknown instrument patch \"Custom: Gone\"")
            verify(!part(m, 1, "badge").visible)
            const header = part(m, 0, "header")
            mouseMove(header, header.width / 2, 8)
            compare(app.helpText, "Lead is silent: unknown instrument patch \"Custom: Gone\"")
            project.setTracks([project.makeTrack({ id: "m1", name: "Lead" }), project.makeTrack({ id: "m2", name: "Bass" })])
            verify(!part(m, 0, "badge").visible, "the mark stayed after its cause went")
        }

        // Strips of an earlier track list are deleted on the next turn.
        function part(m, stripIndex, name) {
            wait(0)
            const strip = findChild(m, "strip" + stripIndex)
            verify(strip !== null, "strip " + stripIndex)
            return name === undefined ? strip : findChild(strip, name)
        }

        function test_empty_project_shows_the_master_alone() {
            project.setTracks([])
            const m = make()
            compare(findChild(m, "strips").count, 0)
            verify(findChild(m, "masterStrip").visible)
        }

        function test_kinds_data() {
            return [
                { tag: "first midi", i: 0, chip: "track1", badge: false, solo: true, sends: true, group: true, edge: "border" },
                { tag: "second midi", i: 1, chip: "track2", badge: false, solo: true, sends: true, group: true, edge: "border" },
                { tag: "group", i: 2, chip: "accent", badge: "GROUP", solo: false, sends: false, group: true, edge: "border" },
                { tag: "return", i: 3, chip: "accent2", badge: "RETURN", solo: false, sends: false, group: false, edge: "accent2" },
            ]
        }
        function test_kinds(data) {
            fourTracks()
            const m = make()
            verify(Qt.colorEqual(part(m, data.i, "chip").color, theme.colors[data.chip]))
            verify(Qt.colorEqual(part(m, data.i, "header").border.color, theme.colors[data.edge]))
            const badge = part(m, data.i, "badge")
            compare(badge.visible, data.badge !== false)
            if (data.badge !== false) {
                compare(badge.text, data.badge)
                verify(Qt.colorEqual(badge.color, theme.colors[data.chip]))
                // The name keeps the line above the badge to itself.
                const name = part(m, data.i, "name")
                const nameBox = name.mapToItem(m, 0, 0, name.width, name.height)
                const badgeBox = badge.mapToItem(m, 0, 0, badge.width, badge.height)
                const nameInk = nameBox.y + (name.height + name.contentHeight) / 2
                verify(nameInk <= badgeBox.y + 1, "name ink ends at " + nameInk + ", badge starts at " + badgeBox.y)
            }
            compare(part(m, data.i, "soloButton").visible, data.solo)
            compare(part(m, data.i, "sendRow").visible, data.sends)
            compare(part(m, data.i, "groupRow").visible, data.group)
            compare(part(m, data.i, "meter").height, part(m, data.i, "fader").height)
            compare(part(m, data.i, "panKnob").size, data.i < 2 ? 44 : 40)
        }

        // Top to bottom: the name, the fader with its meter, mute and solo,
        // pan, the sends, the effect chain and the routing.
        function test_fader_and_buttons_come_first() {
            fourTracks()
            const m = make()
            const top = (name) => {
                const item = part(m, 0, name)
                return item.mapToItem(m, 0, 0).y
            }
            const order = ["header", "fader", "muteButton", "panKnob", "sendRow", "fxButton", "groupRow"]
            for (let i = 1; i < order.length; ++i)
                verify(top(order[i - 1]) < top(order[i]), order[i - 1] + " above " + order[i])
        }

        // The view says how tall it must be to show every strip whole; given
        // that height it shows them all without scrolling, the faders at their least.
        function test_height_wanted_shows_every_strip_whole() {
            fourTracks()
            const m = make()
            m.height = m.heightWanted
            waitForRendering(m)
            const flick = findChild(m, "mixerFlick")
            tryVerify(() => flick.contentHeight <= flick.height + 0.5)
            compare(part(m, 0, "fader").height, m.leastFader)
            m.height = m.heightWanted - 40
            waitForRendering(m)
            tryVerify(() => flick.contentHeight > flick.height + 0.5, 1000, "a shorter view scrolls")
        }

        function test_ninth_strip_repeats_the_first_colour() {
            const list = []
            for (let i = 0; i < 9; ++i)
                list.push(project.makeTrack({ id: "t" + i, name: "T" + i }))
            project.setTracks(list)
            const m = make()
            verify(Qt.colorEqual(part(m, 8, "chip").color, theme.colors.track1))
        }

        function test_pan_text_data() {
            return [
                { tag: "centre", v: 0, text: "C" },
                { tag: "left quarter", v: -0.25, text: "L 25%" },
                { tag: "right half", v: 0.5, text: "R 50%" },
                { tag: "a hair right", v: 0.004, text: "R 0%" },
                { tag: "a hair left", v: -0.001, text: "L 0%" },
            ]
        }
        function test_pan_text(data) {
            project.setTracks([])
            const m = make()
            compare(m.panText(data.v), data.text)
        }

        function test_pan_drag_commits_once() {
            fourTracks()
            const m = make()
            const knob = part(m, 0, "panKnob")
            const x = knob.width / 2
            mousePress(knob, x, 30)
            for (let dy = 10; dy <= 40; dy += 10)
                mouseMove(knob, x, 30 - dy)
            compare(findChild(knob, "valueText").text, "R 50%")
            compare(project.count("setTrackPan"), 0, "nothing changes while dragging")
            mouseRelease(knob, x, -10)
            compare(project.callsTo("setTrackPan").map(c => c.args), [["m1", 0.5]])
        }

        function test_pan_follows_undo_after_a_drag() {
            fourTracks()
            const m = make()
            const strip = part(m, 0)
            const knob = part(m, 0, "panKnob")
            const x = knob.width / 2
            mousePress(knob, x, 30)
            mouseMove(knob, x, 20)
            mouseMove(knob, x, 10)
            mouseRelease(knob, x, 10)
            compare(project.tracks[0].pan, 0.25)
            compare(part(m, 0), strip, "an edit keeps the strips")
            compare(knob.value, 0.25)
            project.undo()
            compare(knob.value, 0, "the stored pan is shown again")
        }

        function test_pan_click_without_movement_commits_nothing() {
            fourTracks()
            const m = make()
            const knob = part(m, 0, "panKnob")
            mouseClick(knob, knob.width / 2, 20)
            compare(project.count("setTrackPan"), 0)
        }

        function test_pan_wheel_and_double_click() {
            fourTracks()
            const m = make()
            let knob = part(m, 0, "panKnob")
            mouseWheel(knob, knob.width / 2, 20, 0, 120)
            compare(project.callsTo("setTrackPan")[0].args, ["m1", 0.04])
            knob = part(m, 0, "panKnob")
            compare(findChild(knob, "valueText").text, "R 4%")
            mouseDoubleClickSequence(knob, knob.width / 2, 20)
            compare(project.callsTo("setTrackPan").pop().args, ["m1", 0])
            compare(project.tracks[0].pan, 0)
        }

        function test_fader_key_step() {
            fourTracks()
            const m = make()
            const fader = part(m, 0, "fader")
            fader.forceActiveFocus()
            keyClick(Qt.Key_Up)
            compare(project.callsTo("setTrackVolume").map(c => c.args), [["m1", 1.1]])
        }

        function test_fader_drag_to_the_top() {
            fourTracks()
            const m = make()
            const fader = part(m, 0, "fader")
            mousePress(fader, 13, fader.height / 2)
            mouseMove(fader, 13, 20)
            mouseMove(fader, 13, -40)
            mouseRelease(fader, 13, -40)
            compare(project.callsTo("setTrackVolume").map(c => c.args), [["m1", 1.5]])
        }

        function test_master_fader() {
            fourTracks()
            const m = make()
            const fader = findChild(m, "masterFader")
            mousePress(fader, 13, fader.height / 2)
            mouseMove(fader, 13, -40)
            mouseRelease(fader, 13, -40)
            compare(project.callsTo("setMasterVolume").map(c => c.args), [[1.5]])
            // An undo elsewhere puts the stored volume back on the fader.
            project.masterVolumeValue = 0.7
            project.changed()
            compare(fader.value, 0.7)
        }

        function test_mute_solo_and_effects() {
            fourTracks()
            const m = make()
            const spy = createTemporaryObject(spyComponent, root, { target: m, signalName: "showEffects" })
            const mute = part(m, 1, "muteButton")
            verify(mute.selected)
            mouseClick(mute)
            compare(project.callsTo("setTrackMuted")[0].args, ["m2", false])
            verify(!part(m, 1, "muteButton").selected, "read again after the edit")
            const solo = part(m, 0, "soloButton")
            mouseClick(solo)
            compare(project.callsTo("setTrackSolo")[0].args, ["m1", true])
            const fx = part(m, 1, "fxButton")
            compare(fx.text, "fx 3")
            verify(fx.selected)
            compare(part(m, 0, "fxButton").text, "fx 0")
            mouseClick(part(m, 2, "fxButton"))
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], 2)
        }

        function test_help_on_headers() {
            fourTracks()
            const m = make()
            mouseMove(root, 1390, 890)
            mouseMove(part(m, 0, "header"), 20, 20)
            compare(app.helpText, "Lead — this strip: level meter, pan, volume, mute, solo and effect chain.")
            mouseMove(findChild(m, "masterHeader"), 20, 20)
            compare(app.helpText, "The master: the sum of everything, with the final volume fader and a live level meter.")
        }
    }
}
