import QtQuick
import QtTest
import Vireon.App

// Fixed scenes of the step grid and the piano roll, saved as pictures under
// the build folder to be looked at.
Item {
    id: root
    width: 1000
    height: 420

    Rectangle {
        anchors.fill: parent
        color: theme.colors.background
    }

    Component {
        id: gridComponent
        StepSequencer { x: 10; y: 10; width: 980; height: 400 }
    }
    Component {
        id: rollComponent
        PianoRoll { x: 10; y: 10; width: 980; height: 400 }
    }

    TestCase {
        name: "NotesLooks"
        when: windowShown

        function save(item, name) {
            waitForRendering(item)
            wait(50)
            grabImage(root).save(looksFolder + "/" + name + ".png")
        }

        function beat(list, pitch, steps, velocity) {
            for (const s of steps)
                list.push({ id: "n" + list.length, pitch: pitch, start: s * 0.25, length: 0.25,
                            velocity: velocity, probability: 1 })
        }

        function test_step_grid_drums() {
            const notes = []
            beat(notes, 36, [0, 4, 8, 12], 127)
            beat(notes, 38, [4, 12], 100)
            beat(notes, 42, [0, 2, 4, 6, 8, 10, 12, 14], 70)
            beat(notes, 39, [14], 110)
            project.setTracks([
                project.makeTrack({ id: "t1", name: "Drums", instrument: "Drum Rack",
                                    instrumentConfig: { pads: [{ note: 36, sample: "Kick.wav" }, { note: 38, sample: "Snare.wav" },
                                                               { note: 39, sample: "Clap.wav" }, { note: 42, sample: "Closed Hat.wav" },
                                                               { note: 46, sample: "Open Hat.wav" }, { note: 49, sample: "" }] },
                                    clipList: [project.makeClip({ id: "c1", start: 0, length: 8, noteList: notes, swing: 0.25 })] })
            ])
            const g = createTemporaryObject(gridComponent, root, { trackId: "t1", clipId: "c1" })
            transport.playing = true
            transport.positionBeats = 1.1
            g.focusRow = 4
            g.focusCol = 4
            findChild(g, "gridFlick").forceActiveFocus()
            save(g, "step-grid-drums")
            transport.playing = false
            transport.positionBeats = 0
        }

        function test_step_grid_scale() {
            const notes = []
            beat(notes, 60, [0, 8], 100)
            beat(notes, 63, [2, 10], 80)
            beat(notes, 67, [4, 12], 120)
            beat(notes, 70, [6], 60)
            beat(notes, 72, [14], 100)
            project.setTracks([
                project.makeTrack({ id: "t0", name: "Bass" }),
                project.makeTrack({ id: "t1", name: "Keys", instrument: "Warm Pad",
                                    clipList: [project.makeClip({ id: "c1", start: 0, length: 4, noteList: notes })] })
            ])
            const g = createTemporaryObject(gridComponent, root, { trackId: "t1", clipId: "c1" })
            save(g, "step-grid-scale")
        }

        function test_piano_roll() {
            const notes = []
            const pitches = [60, 64, 67, 72, 71, 67, 64, 62]
            for (let i = 0; i < pitches.length; ++i)
                notes.push({ id: "n" + i, pitch: pitches[i], start: i * 0.5, length: i % 3 === 0 ? 0.75 : 0.25,
                             velocity: i % 2 ? 80 : 110, probability: i === 5 ? 0.5 : i === 6 ? 0.25 : 1 })
            project.setTracks([
                project.makeTrack({ id: "t1", name: "Lead", instrument: "Warm Pad",
                                    clipList: [project.makeClip({ id: "c1", start: 0, length: 4, noteList: notes })] })
            ])
            keyScale.scaleId = "major"
            const r = createTemporaryObject(rollComponent, root, { trackId: "t1", clipId: "c1" })
            save(r, "piano-roll")
            keyScale.scaleId = ""
        }

        function test_piano_roll_empty() {
            project.setTracks([])
            const r = createTemporaryObject(rollComponent, root)
            save(r, "piano-roll-empty")
        }
    }
}
