import QtQuick
import QtTest
import Vireon.App

// The transport bar stopped and playing, saved as pictures to be looked at.
Item {
    id: root
    width: 1500
    height: 110

    Rectangle {
        anchors.fill: parent
        color: theme.colors.background
    }

    Column {
        id: bars
        width: parent.width
        spacing: 6
    }

    Component {
        id: barComponent
        TransportBar { width: 1500; height: 48 }
    }

    TestCase {
        name: "TransportLooks"
        when: windowShown

        function test_stopped_and_playing() {
            audio.engineRunning = true
            audio.cpuPercent = 7.5
            transport.metronome = true
            transport.loopEnabled = true
            transport.loopStart = 4
            transport.loopEnd = 12
            const stopped = createTemporaryObject(barComponent, bars)
            transport.tempo = 98.5
            waitForRendering(stopped)
            // A second bar cannot show another clock state, so the playing
            // state is grabbed after the first picture.
            wait(50)
            grabImage(root).save(looksFolder + "/transport-stopped.png")
            transport.playing = true
            transport.positionBeats = 6.75
            transport.beat = 3
            project.recording = true
            wait(50)
            grabImage(root).save(looksFolder + "/transport-playing-recording.png")
            transport.playing = false
            project.recording = false
        }
    }
}
