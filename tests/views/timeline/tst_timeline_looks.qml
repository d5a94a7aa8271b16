import QtQuick
import QtTest
import Vireon.App

// Fixed scenes saved as pictures under the build folder, to be looked at.
Item {
    id: root
    width: 1600
    height: 1000

    Rectangle {
        anchors.fill: parent
        color: theme.colors.background
    }

    Component {
        id: timelineComponent
        TimelineView { width: 1600; height: 1000 }
    }

    TestCase {
        name: "TimelineLooks"
        when: windowShown

        function peaks() {
            const list = []
            for (let i = 0; i < 400; ++i)
                list.push(Math.abs(Math.sin(i / 7)) * (0.3 + 0.7 * ((i * 37) % 11) / 11))
            return list
        }

        function save(t, name) {
            waitForRendering(t)
            wait(50)
            const img = grabImage(root)
            img.save(looksFolder + "/" + name + ".png")
        }

        function test_empty() {
            project.setTracks([])
            const t = createTemporaryObject(timelineComponent, root)
            save(t, "timeline-empty")
        }

        function test_three_tracks() {
            const notes = []
            for (let i = 0; i < 16; ++i)
                notes.push([60 + (i * 5) % 12, i * 0.5, 0.4])
            project.setTracks([
                project.makeTrack({ id: "t1", name: "Lead", instrument: "Modular Bass", deviceList: [{}, {}],
                                    clipList: [project.makeClip({ id: "c1", name: "Riff", start: 0, length: 8, notes: notes }),
                                               project.makeClip({ id: "c2", name: "Riff 2", start: 12, length: 8, notes: notes })] }),
                project.makeTrack({ id: "t2", name: "Beat", kind: "audio",
                                    clipList: [project.makeClip({ id: "c3", name: "drums.wav", start: 4, length: 8, audio: true,
                                                                  peaks: peaks(), audioSeconds: 4, warp: true })] }),
                project.makeTrack({ id: "t3", name: "Pad", instrument: "Warm Pad", muted: true,
                                    clipList: [project.makeClip({ id: "c4", name: "Chords", start: 8, length: 16,
                                                                  notes: [[48, 0, 4], [52, 4, 4], [55, 8, 4], [60, 12, 4]] })] }),
            ])
            project.setAutomation({ t1: [{ target: "track_volume", deviceId: "", key: "volume", name: "Volume",
                                           min: 0, max: 1.5, points: [{ beat: 0, value: 0.4 }, { beat: 8, value: 1.2 },
                                                                      { beat: 16, value: 0.8 }] }] })
            project.setTempoMarker(16 * 960, 140)
            project.setTimeSignatureMarker(16 * 960, 7, 8)
            transport.loopEnabled = true
            transport.loopStart = 4
            transport.loopEnd = 12
            transport.startBeat = 6
            const t = createTemporaryObject(timelineComponent, root)
            t.selectedTrack = "t1"
            t.selectedClip = "c2"
            t.chartVisible = true
            save(t, "timeline-three-tracks")
            transport.loopEnabled = false
            transport.startBeat = 0
        }
    }
}
