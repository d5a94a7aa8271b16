import QtQuick
import QtTest
import Vireon.App

// The detail strip on LOG and on INSTRUMENT with an audio clip, as pictures.
Item {
    id: root
    width: 1200
    height: 320

    Rectangle {
        anchors.fill: parent
        color: theme.colors.background
    }

    Component {
        id: stripComponent
        DetailPanel { width: 1200; height: 320 }
    }

    TestCase {
        name: "DetailLooks"
        when: windowShown

        function test_log_and_audio_clip() {
            app.logTail = ["2026-12-14T08:00:00.000Z INFO app Vireon Sound System started",
                           "2026-12-14T08:00:00.120Z INFO settings loaded 44 settings",
                           "2026-12-14T08:00:01.000Z WARN audio the sound card is slow to open",
                           "2026-12-14T08:00:02.000Z INFO project opened \"Demo\""].join("\n")
            project.setTracks([project.makeTrack({ id: "t2", name: "Beat", kind: "audio",
                                                   clipList: [project.makeClip({ id: "a1", audio: true, warp: true,
                                                                                 source: "drums/funky-loop-96bpm.wav" })] })])
            const s = createTemporaryObject(stripComponent, root)
            s.tab = 1
            const button = findChild(s, "writeTestError")
            mouseClick(button, button.width / 2, button.height / 2)
            waitForRendering(s)
            wait(100)
            grabImage(root).save(looksFolder + "/detail-log.png")
            s.audioClipTrackId = "t2"
            s.audioClipId = "a1"
            s.tab = 0
            wait(50)
            grabImage(root).save(looksFolder + "/detail-audio-clip.png")
        }
    }
}
