import QtQuick
import QtTest
import Vireon.App

// Drops from the browser, and clips refused by a track of another kind.
Item {
    id: root
    width: 1200
    height: 600

    Component {
        id: timelineComponent
        TimelineView { width: 1200; height: 600 }
    }
    // What the browser drags: an item carrying the key's property.
    Component {
        id: dragged
        Item {
            // A drag from outside the program leaves these undefined.
            property var patchName: undefined
            property var deviceId: undefined
            property var presetName: undefined
            property var fileName: undefined
            width: 4
            height: 4
            Drag.hotSpot.x: 2
            Drag.hotSpot.y: 2
        }
    }
    Component { id: spyComponent; SignalSpy {} }

    TestCase {
        name: "TimelineDrops"
        when: windowShown

        property var t: null

        function init() {
            project.setTracks([
                project.makeTrack({ id: "t1", name: "Lead", clipList: [project.makeClip({ id: "c1", start: 0, length: 4 })] }),
                project.makeTrack({ id: "t2", name: "Loop", kind: "audio",
                                    clipList: [project.makeClip({ id: "c2", start: 4, audio: true })] }),
                project.makeTrack({ id: "t3", name: "Return", kind: "return" }),
            ])
            project.reset()
            instrument.reset()
            t = createTemporaryObject(timelineComponent, root)
            waitForRendering(t)
        }

        // Drags an item with `props` and `key` to (x, y) of the timeline and
        // drops it there.
        function dropAt(key, props, x, y) {
            const src = createTemporaryObject(dragged, root, { x: 1100, y: 580 })
            for (const name in props)
                src[name] = props[name]
            src.Drag.keys = [key]
            src.Drag.active = true
            const p = t.mapToItem(root, x, y)
            src.x = p.x - 2
            src.y = p.y - 2
            const action = src.Drag.drop()
            src.Drag.active = false
            return action
        }

        function bodyY(row) {
            return findChild(t, "body").y + row * t.rowHeight + 30
        }

        function test_instrument_on_a_row_and_on_its_header() {
            dropAt("vireon/instrument", { patchName: "Warm Pad" }, 600, bodyY(0))
            compare(project.callsTo("setTrackInstrument")[0].args, ["t1", "Warm Pad"])
            compare(instrument.callsTo("selectPatch")[0].args, ["Warm Pad"])
            compare(t.selectedTrack, "t1")
            dropAt("vireon/instrument", { patchName: "Init" }, 40, bodyY(0))
            compare(project.callsTo("setTrackInstrument")[1].args, ["t1", "Init"])
        }

        function test_instrument_below_the_tracks_makes_a_track() {
            dropAt("vireon/instrument", { patchName: "Warm Pad" }, 600, bodyY(5))
            compare(project.count("addTrack"), 1)
            const id = project.tracks[3].id
            compare(project.callsTo("setTrackInstrument")[0].args, [id, "Warm Pad"])
            compare(t.selectedTrack, id)
        }

        function test_effect_drop_opens_the_effects() {
            const added = createTemporaryObject(spyComponent, root, { target: t, signalName: "effectsAdded" })
            dropAt("vireon/effect", { deviceId: "vireon.delay", presetName: "Slapback" }, 600, bodyY(1))
            compare(project.callsTo("addDevice")[0].args, ["t2", "vireon.delay", "Slapback"])
            compare(added.count, 1)
        }

        function test_sample_lands_on_the_snapped_beat() {
            t.ppb = 32
            dropAt("vireon/sample", { fileName: "kick.wav" }, t.headerWidth + 3.3 * 32, bodyY(1))
            compare(project.callsTo("dropSample")[0].args, ["t2", "kick.wav", 3.5])
            dropAt("vireon/sample", { fileName: "kick.wav" }, 20, bodyY(1))
            compare(project.callsTo("dropSample")[1].args[2], 0, "left of the lanes: beat 0")
        }

        // A drag from outside the program with a matching key carries none of
        // the properties: it is refused and nothing is called.
        function test_foreign_drops_are_refused_data() {
            return [
                { tag: "instrument on a row", key: "vireon/instrument", row: 0 },
                { tag: "instrument on empty space", key: "vireon/instrument", row: 5 },
                { tag: "effect", key: "vireon/effect", row: 0 },
                { tag: "sample", key: "vireon/sample", row: 1 },
            ]
        }
        function test_foreign_drops_are_refused(data) {
            dropAt(data.key, {}, 600, bodyY(data.row))
            compare(project.calls.length, 0)
            compare(t.selectedTrack, "")
        }

        function test_midi_clip_is_refused_by_audio_and_return_tracks_data() {
            return [
                { tag: "MIDI onto audio", clip: "c1", from: 0, to: 1, refused: true },
                { tag: "MIDI onto return", clip: "c1", from: 0, to: 2, refused: true },
                { tag: "audio onto MIDI", clip: "c2", from: 1, to: 0, refused: true },
            ]
        }
        function test_midi_clip_is_refused_by_audio_and_return_tracks(data) {
            const c = findChild(t, "clip_" + data.clip)
            const p = c.mapToItem(t, 20, 20)
            mousePress(t, p.x, p.y)
            mouseMove(t, p.x, p.y + 30, -1, Qt.LeftButton)
            mouseMove(t, p.x, p.y + (data.to - data.from) * t.rowHeight, -1, Qt.LeftButton)
            compare(t.dragRow, data.to)
            compare(t.dragRefused, data.refused)
            compare(findChild(t, "ghost").border.color, Qt.color(theme.colors.error))
            mouseRelease(t, p.x, p.y + (data.to - data.from) * t.rowHeight)
            compare(project.count("moveClip"), 0)
            verify(!t.dragRefused)
        }
    }
}
