import QtQuick
import QtTest
import Vireon.App

// The automation panel with an armed knob and a curve, as a picture.
Item {
    id: root
    width: 1000
    height: 320

    Rectangle {
        anchors.fill: parent
        color: theme.colors.background
    }

    Component {
        id: panelComponent
        AutomationPanel { width: 1000; height: 320 }
    }

    TestCase {
        name: "AutomationLooks"
        when: windowShown

        function test_armed_knobs() {
            project.setTracks([project.makeTrack({ id: "t1", name: "Lead",
                                                   deviceList: [{ id: "d1", deviceId: "vireon.delay", name: "Echo" }] })])
            project.instrumentParams = { t1: [{ key: "cutoff", name: "Filter cutoff", automated: true }] }
            project.deviceParams = { "t1/d1": [{ key: "mix", name: "Mix", automated: false }] }
            project.armed = ["t1||track_volume|track_volume", "t1|d1|mix|device"]
            const p = createTemporaryObject(panelComponent, root, { trackId: "t1" })
            waitForRendering(p)
            wait(50)
            grabImage(root).save(looksFolder + "/automation-armed.png")
        }
    }
}
