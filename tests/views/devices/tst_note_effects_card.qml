import QtQuick
import QtTest
import Vireon.App

// The note effects card: add, switch, move, remove, count, settings knobs.
Item {
    id: root
    width: 400
    height: 700

    Component {
        id: cardComponent
        NoteEffectsCard { width: 300; height: 700 }
    }

    TestCase {
        name: "NoteEffectsCard"
        when: windowShown

        function init() {
            project.setTracks([project.makeTrack({ id: "m1", name: "Lead" })])
            project.reset()
        }
        function make(trackId) {
            const c = createTemporaryObject(cardComponent, root, { trackId: trackId === undefined ? "m1" : trackId })
            waitForRendering(c)
            return c
        }
        // A block that opened or closed its settings moves the ones below it
        // at the next polish: a click before it lands on the old places.
        function block(c, i) {
            wait(0)
            const b = findChild(c, "noteEffect" + i)
            if (b && b.parent)
                waitForItemPolished(b.parent)
            return b
        }
        function addAll(c, ids) {
            for (const id of ids) {
                project.addNoteEffect("m1", id)
            }
            c.refresh()
        }

        function test_no_track() {
            const c = make("")
            compare(findChild(c, "countText").text, "none")
            verify(!findChild(c, "pickerButton").enabled)
            compare(findChild(c, "emptyNote").text, "Select a track to give it note effects.")
        }

        function test_adding_an_arpeggiator() {
            const c = make()
            compare(findChild(c, "emptyNote").text, "No note effects yet. An Arpeggiator turns a held chord into a pattern; Chord adds harmony; Scale keeps every note in key.")
            const menu = findChild(c, "pickerMenu")
            menu.open()
            compare(menu.count, 3)
            menu.itemAt(0).triggered()
            menu.close()
            compare(project.callsTo("addNoteEffect")[0].args, ["m1", "vireon.note.arp"])
            compare(findChild(c, "countText").text, "1 effect")
            const b = block(c, 0)
            compare(findChild(b, "nameText").text, "Arpeggiator")
            compare(findChild(b, "switchButton").text, "On")
            verify(!findChild(b, "earlierButton").enabled)
            verify(!findChild(b, "laterButton").enabled)
            mouseClick(findChild(b, "settingsButton"))
            const knobs = ["rate", "mode", "octaves", "gate"].map(k => findChild(findChild(block(c, 0), "setting_" + k), "knob"))
            for (const k of knobs)
                verify(k !== null)
            compare(knobs[0].value, 4)
            // Values read as words: a rate per beat, the mode's name, a count, a share.
            compare(knobs[0].format(knobs[0].value), "4 per beat")
            compare(knobs[0].format(16), "16 per beat")
            compare(knobs[1].format(0), "Up")
            compare(knobs[1].format(2.4), "Up-down")
            compare(knobs[1].format(9), "Random")
            compare(knobs[2].format(1), "1 octave")
            compare(knobs[2].format(3), "3 octaves")
            compare(knobs[3].format(0.05), "5 %")
            compare(c.valueText(-0.5, "curve"), "-0.50")
            compare(c.valueText(16, "no such key"), "16")
        }

        function test_switch_move_and_remove() {
            const c = make()
            addAll(c, ["vireon.note.arp", "vireon.note.chord", "vireon.note.scale"])
            compare(findChild(c, "countText").text, "3 effects")
            mouseClick(findChild(block(c, 1), "switchButton"))
            const off = block(c, 1)
            compare(findChild(off, "switchButton").text, "Off")
            verify(findChild(off, "nameText").font.strikeout)
            verify(Qt.colorEqual(findChild(off, "nameText").color, theme.colors.textMuted))
            mouseClick(findChild(block(c, 1), "laterButton"))
            compare(project.callsTo("moveNoteEffect")[0].args.slice(2), [2])
            compare(findChild(block(c, 2), "nameText").text, "Chord")
            verify(!findChild(block(c, 2), "laterButton").enabled)
            mouseClick(findChild(block(c, 0), "removeButton"))
            compare(findChild(c, "countText").text, "2 effects")
            compare(findChild(block(c, 0), "nameText").text, "Scale")
        }

        function test_one_open_entry_that_survives_refresh() {
            const c = make()
            addAll(c, ["vireon.note.arp", "vireon.note.chord"])
            mouseClick(findChild(block(c, 0), "settingsButton"))
            verify(findChild(block(c, 0), "settingsGrid").visible)
            mouseClick(findChild(block(c, 1), "settingsButton"))
            verify(!findChild(block(c, 0), "settingsGrid").visible)
            verify(findChild(block(c, 1), "settingsGrid").visible)
            compare(findChild(block(c, 1), "settingsButton").text, "Hide")
            mouseClick(findChild(block(c, 0), "switchButton"))
            verify(findChild(block(c, 1), "settingsGrid").visible)
            const openId = c.openEffectId
            mouseClick(findChild(block(c, 1), "removeButton"))
            compare(c.openEffectId, openId)
            verify(!findChild(block(c, 0), "settingsGrid").visible)
        }

        // A turn is one call with the final value, clamped by the controller.
        function test_a_knob_turn_sends_once() {
            const c = make()
            addAll(c, ["vireon.note.arp"])
            mouseClick(findChild(block(c, 0), "settingsButton"))
            const k = findChild(findChild(block(c, 0), "setting_rate"), "knob")
            mousePress(k, k.width / 2, 20)
            for (let y = 18; y >= -40; y -= 4)
                mouseMove(k, k.width / 2, y)
            compare(project.count("setNoteEffectParameter"), 0)
            mouseRelease(k, k.width / 2, -40)
            compare(project.count("setNoteEffectParameter"), 1)
            compare(project.history.length, 2)
            const stored = project.noteEffects("m1")[0].parameters.rate
            verify(stored > 4 && stored <= 16)
            compare(findChild(findChild(block(c, 0), "setting_rate"), "knob").value, stored)
        }

        function test_undo_is_shown() {
            const c = make()
            addAll(c, ["vireon.note.arp"])
            project.undo()
            compare(findChild(c, "countText").text, "none")
        }
    }
}
