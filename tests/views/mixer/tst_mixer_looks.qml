import QtQuick
import QtTest
import Vireon.App

// The mixer with two MIDI tracks, a group and a return, as a picture.
Item {
    id: root
    width: 900
    height: 720

    Rectangle {
        anchors.fill: parent
        color: theme.colors.background
    }

    Component {
        id: mixerComponent
        MixerView { width: 900; height: 720 }
    }

    TestCase {
        name: "MixerLooks"
        when: windowShown

        function test_two_tracks_a_group_and_a_return() {
            project.setTracks([
                project.makeTrack({ id: "m1", name: "Lead synth", pan: -0.5, volume: 0.9, groupId: "g1",
                                    deviceList: [{}, {}], sends: { r1: { level: 0.35, pre: false, pan: 0 } } }),
                project.makeTrack({ id: "m2", name: "Bass", pan: 0.25, volume: 1.2, solo: true }),
                project.makeTrack({ id: "g1", name: "Synth bus", kind: "group", volume: 1.0 }),
                project.makeTrack({ id: "r1", name: "Reverb", kind: "return", muted: true, volume: 0.6 }),
            ])
            project.liveTrackLevels = { m1: 0.5, m2: 0.78, g1: 0.9, r1: 0.0 }
            project.liveMasterLevel = 0.66
            const m = createTemporaryObject(mixerComponent, root)
            waitForRendering(m)
            tryCompare(findChild(findChild(m, "strip2"), "levelText"), "text", "-0.9")
            wait(50)
            grabImage(root).save(looksFolder + "/mixer-tracks-group-return.png")
        }
    }
}
