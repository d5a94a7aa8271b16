import QtQuick
import QtTest
import Vireon.App

// Fixed scenes of the groove and voice cards, saved as pictures under the
// build folder to be looked at.
Item {
    id: root
    width: 900
    height: 1000

    Rectangle {
        anchors.fill: parent
        color: theme.colors.background
    }

    Component {
        id: pulsorComponent
        PulsorCard { x: 10; y: 10; width: 420; height: wantedHeight; expanded: true; autoClock: false }
    }
    Component {
        id: cantoraComponent
        CantoraCard { x: 450; y: 10; width: 420; height: wantedHeight; expanded: true }
    }

    TestCase {
        name: "CardsLooks"
        when: windowShown

        function test_cards() {
            pulsor.clips = [{ id: "c1", name: "Funk beat", kind: "midi", trackId: "t1" }]
            pulsor.tracks = [{ id: "t1", name: "Drums" }]
            pulsor.auditionAnswer = { ok: true, events: [{ pitch: 36, velocity: 100, startBeats: 0, lengthBeats: 0.5 }] }
            project.tracks = [{ id: "t1", name: "Drums", instrument: "Drum Rack", clipList: [{ id: "c1" }] }]
            keyScale.scaleId = "major"
            keyScale.scaleRoot = 0
            const p = createTemporaryObject(pulsorComponent, root, { targetTrack: "t1" })
            p.bars = 2
            p.startAudition()
            p.auditionStep()

            cantora.takeNotes = [{ pitch: 60 }, { pitch: 64 }, { pitch: 67 }]
            const c = createTemporaryObject(cantoraComponent, root, { trackId: "t1", clipId: "c1" })
            c.doListen()
            c.doListen()
            c.doNameChord()
            instrument.setChordQuality("major")
            instrument.setStrum(true)
            waitForRendering(c)
            wait(80)
            grabImage(root).save(looksFolder + "/cards.png")
            p.stopAudition()
            verify(true)
        }
    }
}
