import QtQuick
import QtTest
import Vireon.App

// Fixed scenes of the instrument screen saved as pictures, to be looked at.
Item {
    id: root
    width: 1300
    height: 330

    Rectangle {
        anchors.fill: parent
        color: theme.colors.surface
    }

    Component {
        id: cardComponent
        PlayCard { x: 12; y: 12; width: 1276; height: 300 }
    }

    TestCase {
        name: "InstrumentLooks"
        when: windowShown

        readonly property var drumLabels: ({ "36": "Kick", "38": "Snare", "39": "Clap", "41": "Low tom",
                                             "42": "Closed hat", "45": "High tom", "46": "Open hat", "49": "Crash" })

        function init() {
            instrument.restore()
        }

        function save(name) {
            wait(50)
            const img = grabImage(root)
            img.save(looksFolder + "/" + name + ".png")
        }

        function test_lead_on_keys() {
            const card = createTemporaryObject(cardComponent, root)
            instrument.setPatch("Modular Lead", "synth")
            instrument.controllerMap = { volume: 7, brightness: 1, resonance: 71, attack: 73, release: 72 }
            instrument.setHeld([0, 4, 7], [60, 64, 67])
            waitForRendering(card)
            save("playcard-lead-keys")
        }

        function test_lead_on_pads() {
            const card = createTemporaryObject(cardComponent, root)
            instrument.setPatch("Modular Lead", "synth")
            card.padMode = true
            instrument.setHeld([1000 + 64], [64])
            card.forceActiveFocus()
            waitForRendering(card)
            save("playcard-lead-pads")
        }

        function test_drums_on_pads() {
            const card = createTemporaryObject(cardComponent, root)
            instrument.setPatch("Modular Drums", "drums", drumLabels)
            instrument.setHeld([1000 + 38], [38])
            instrument.learning = "brightness"
            waitForRendering(card)
            save("playcard-drums-pads")
        }
    }
}
