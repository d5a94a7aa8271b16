import QtQuick
import QtTest
import Vireon.App

// Rows and clips: selection, drags with their thresholds, the ghost, the
// release's one call, and the rename editor.
Item {
    id: root
    width: 1200
    height: 600

    Component {
        id: timelineComponent
        TimelineView { width: 1200; height: 600 }
    }
    Component { id: spyComponent; SignalSpy {} }
    Component { id: rowComponent; TimelineRow {} }

    TestCase {
        name: "TimelineClips"
        when: windowShown

        property var t: null

        // Three tracks: a MIDI clip at beat 2 (4 long) on the first, an
        // audio track, an empty MIDI track. 28 px per beat.
        function init() {
            project.setTracks([
                project.makeTrack({ id: "t1", name: "Lead", clipList: [project.makeClip({ id: "c1", name: "Riff", start: 2, length: 4, notes: [[60, 0, 1], [64, 1, 1]] })] }),
                project.makeTrack({ id: "t2", name: "Loop", kind: "audio", clipList: [project.makeClip({ id: "c2", name: "Drums", start: 8, length: 4, audio: true, warp: true })] }),
                project.makeTrack({ id: "t3", name: "Keys" }),
            ])
            project.reset()
            t = createTemporaryObject(timelineComponent, root)
            waitForRendering(t)
        }

        function clip(id) {
            return findChild(t, "clip_" + id)
        }

        // A name is shown as typed: markup in it is text, not formatting.
        function test_markup_in_a_name_is_shown_as_typed() {
            const typed = "<b>Verse</b> &amp; <i>drop</i>"
            project.setTracks([
                project.makeTrack({ id: "t1", name: "Lead", clipList: [project.makeClip({ id: "c1", name: typed, start: 0, length: 32 })] }),
            ])
            waitForRendering(t)
            const name = findChild(clip("c1"), "clipName")
            const asTyped = createTemporaryQmlObject(
                "import QtQuick; Text { textFormat: Text.PlainText }", root)
            asTyped.font = name.font
            asTyped.text = typed
            compare(name.text, typed)
            compare(name.implicitWidth, asTyped.implicitWidth)
        }

        function test_press_selects_and_announces() {
            const spy = createTemporaryObject(spyComponent, root, { target: t, signalName: "clipSelected" })
            mouseClick(clip("c1"), 20, 20)
            compare(t.selectedTrack, "t1")
            compare(t.selectedClip, "c1")
            compare(spy.count, 1)
            compare(Array.from(spy.signalArguments[0]), ["c1", "t1"])
            compare(project.calls.length, 0, "a click is no edit")
        }

        function test_threshold_data() {
            return [
                { tag: "3 px sideways", dx: 3, dy: 0, drag: false },
                { tag: "4 px sideways", dx: 4, dy: 0, drag: true },
                { tag: "21 px down", dx: 0, dy: 21, drag: false },
                { tag: "23 px down", dx: 0, dy: 23, drag: true },
            ]
        }
        function test_threshold(data) {
            const c = clip("c1")
            const y0 = Math.floor(c.height / 2)
            mousePress(c, 30, y0)
            mouseMove(c, 30 + data.dx, y0 + data.dy, -1, Qt.LeftButton)
            compare(t.dragActive, data.drag)
            mouseRelease(c, 30 + data.dx, y0 + data.dy)
            compare(t.dragActive, false)
            compare(project.count("moveClip"), data.drag ? 1 : 0)
        }

        // A point of the clip in the timeline's coordinates: the clip itself
        // follows a drag along its row.
        function at(c, x, y) {
            return c.mapToItem(t, x, y)
        }

        function test_move_is_one_call_at_release() {
            const c = clip("c1")
            const p = at(c, 30, 20)
            mousePress(t, p.x, p.y)
            for (let dx = 10; dx <= 56; dx += 8)
                mouseMove(t, p.x + dx, p.y, -1, Qt.LeftButton)
            mouseMove(t, p.x + 56, p.y, -1, Qt.LeftButton)
            verify(t.dragActive)
            compare(c.x, (4 - t.viewStart) * t.ppb + 1, "the clip shows its new place")
            compare(project.calls.length, 0, "nothing changes while moving")
            compare(t.dragStartBeat, 4)
            mouseRelease(t, p.x + 56, p.y)
            compare(project.calls.length, 1)
            compare(project.calls[0].name, "moveClip")
            compare(project.calls[0].args, ["t1", "c1", "t1", 4])
            compare(project.clipOf("t1", "c1").start, 4)
        }

        function test_move_left_stops_at_zero() {
            const c = clip("c1")
            const p = at(c, 30, 20)
            mousePress(t, p.x, p.y)
            mouseMove(t, p.x - 100, p.y, -1, Qt.LeftButton)
            mouseMove(t, p.x - 200, p.y, -1, Qt.LeftButton)
            mouseRelease(t, p.x - 200, p.y)
            compare(project.calls[0].args[3], 0)
        }

        function test_cross_track_ghost_and_selection() {
            const spy = createTemporaryObject(spyComponent, root, { target: t, signalName: "clipSelected" })
            const c = clip("c1")
            mousePress(c, 30, 20)
            mouseMove(c, 30, 60, -1, Qt.LeftButton)
            mouseMove(c, 30, 20 + 2 * 68, -1, Qt.LeftButton)
            compare(t.dragRow, 2)
            const ghost = findChild(t, "ghost")
            verify(ghost.visible)
            compare(ghost.y, 2 * 68 + 5)
            compare(c.opacity, 0.4, "the clip stays put, dimmed")
            compare(c.x, (2 - t.viewStart) * t.ppb + 1)
            compare(project.calls.length, 0)
            mouseRelease(c, 30, 20 + 2 * 68)
            compare(project.calls.length, 1)
            compare(project.calls[0].args, ["t1", "c1", "t3", 2])
            compare(t.selectedTrack, "t3")
            compare(t.selectedClip, "c1")
            compare(Array.from(spy.signalArguments[spy.count - 1]), ["c1", "t3"])
            verify(!findChild(t, "ghost").visible)
        }

        function test_far_below_targets_the_last_track() {
            const c = clip("c1")
            mousePress(c, 30, 20)
            mouseMove(c, 30, 500, -1, Qt.LeftButton)
            compare(t.dragRow, 2)
            mouseMove(c, 30, -300, -1, Qt.LeftButton)
            compare(t.dragRow, 0)
            mouseRelease(c, 30, -300)
        }

        function test_resize_is_one_call_with_a_grid_floor() {
            t.ppb = 40
            const c = clip("c1")
            const p = at(c, c.width - 3, 20)
            mousePress(t, p.x, p.y)
            for (let x = p.x; x >= p.x - 150; x -= 15)
                mouseMove(t, x, p.y, -1, Qt.LeftButton)
            compare(t.dragLengthBeats, 0.5, "never shorter than one grid step")
            compare(project.calls.length, 0)
            mouseRelease(t, p.x - 150, p.y)
            compare(project.calls.length, 1)
            compare(project.calls[0].name, "resizeClip")
            compare(project.calls[0].args, ["t1", "c1", 0.5])
        }

        function test_right_click_opens_the_clip_menu_on_the_clip() {
            mouseClick(clip("c2"), 20, 20, Qt.RightButton)
            compare(t.contextTrack, "t2")
            compare(t.contextClip, "c2")
            verify(t.contextClipAudio)
            verify(t.contextClipWarp)
            const menu = findChild(t, "clipMenu")
            tryCompare(menu, "opened", true)
            menu.close()
            compare(project.calls.length, 0)
        }

        function test_muted_track_dims_its_clips() {
            project.setTrackMuted("t1", true)
            compare(clip("c1").opacity, 0.4)
        }

        function test_keyboard_ring_only_with_list_focus() {
            mouseClick(clip("c1"), 20, 20)
            const ring = findChild(clip("c1"), "keyboardRing")
            compare(ring.border.width, 0)
            findChild(t, "list").forceActiveFocus()
            compare(ring.border.width, 2)
            compare(ring.border.color, Qt.color(theme.colors.accent2))
        }

        function test_clip_accessible_name() {
            compare(clip("c1").Accessible.name, "Riff, MIDI clip, 4 beats, from 1.3.1 to 2.3.1")
            compare(clip("c2").Accessible.name, "Drums, audio clip, 4 beats, from 3.1.1 to 4.1.1")
        }

        // The clip's picture of its notes, for a clip made of `fields`.
        function previewPicture(fields) {
            project.setTracks([
                project.makeTrack({ id: "t1", name: "Lead", clipList: [project.makeClip(Object.assign({ id: "c1", name: "Riff", start: 2, length: 4 }, fields))] }),
            ])
            project.reset()
            const view = createTemporaryObject(timelineComponent, root)
            waitForRendering(view)
            const preview = findChild(findChild(view, "clip_c1"), "preview")
            verify(preview !== null)
            tryVerify(() => preview.available)
            waitForRendering(view)
            return preview.toDataURL()
        }

        // A row of the row model gives a key of the notes, and the clip reads
        // them as numbers: the same picture as from notes listed in the row.
        function test_preview_reads_keyed_notes_as_numbers() {
            const listed = previewPicture({ notes: [[60, 0, 1], [64, 1, 1]] })
            const keyed = previewPicture({ notes: undefined, notesKey: 7,
                                           noteList: [{ id: "a", pitch: 60, velocity: 100, start: 0, length: 1 },
                                                      { id: "b", pitch: 64, velocity: 90, start: 1, length: 1 }] })
            const none = previewPicture({ notes: [] })
            verify(listed !== none, "the listed notes are drawn")
            compare(keyed, listed, "the same picture")
            verify(previewPicture({ notes: [[60, 0, 1], [65, 1, 1]] }) !== listed, "another note, another picture")
        }

        function test_rename_in_place() {
            // A clip makes its name field only while it is renamed.
            compare(findChild(clip("c1"), "renameField"), null)
            t.beginRename("t1", "c1")
            const field = findChild(clip("c1"), "renameField")
            verify(field.visible)
            compare(findChild(clip("c2"), "renameField"), null)
            tryVerify(() => field.activeFocus)
            keyClick(Qt.Key_B)
            keyClick(Qt.Key_Return)
            compare(project.count("setClipName"), 1)
            compare(project.callsTo("setClipName")[0].args, ["t1", "c1", "b"])
            compare(t.renamingClip, "")
            tryVerify(() => findChild(clip("c1"), "renameField") === null)
        }

        function test_rename_escape_is_no_edit() {
            t.beginRename("t1", "c1")
            const field = findChild(clip("c1"), "renameField")
            tryVerify(() => field.activeFocus)
            keyClick(Qt.Key_B)
            keyClick(Qt.Key_Escape)
            compare(t.renamingClip, "")
            compare(project.history.length, 0, "no undo step")
            compare(project.clipOf("t1", "c1").name, "Riff")
        }

        function test_rename_guards() {
            t.beginRename("t1", "")
            compare(t.renamingClip, "")
            t.beginRename("t1", "c1")
            t.finishRename("c2", "Other")
            compare(t.renamingClip, "c1")
            compare(project.count("setClipName"), 0)
            t.finishRename("c1", "  Riff  ")
            compare(project.history.length, 0)
        }

        // A row handed a track with one clip fewer drops the clip's item
        // without giving any of its bindings an empty value.
        function test_a_removed_clip_leaves_no_empty_values() {
            failOnWarning(/Unable to assign/)
            const clips = [0, 1, 2].map(i => project.makeClip({ id: "k" + i, name: "K" + i, start: 4 * i, length: 2 }))
            const full = project.makeTrack({ id: "tk", name: "Kept", clipList: clips })
            project.setTracks([full])
            const rows = project.trackModel
            const row = createTemporaryObject(rowComponent, t, { view: t, bodyItem: t, index: 0,
                                                                 model: { track: rows.trackPart(0),
                                                                          clipRows: rows.clipRows(0) } })
            verify(row !== null)
            compare(findChild(row, "clip_k2").objectName, "clip_k2")
            project.tracks = [Object.assign({}, full, { clipList: clips.slice(0, 2) })]
            waitForRendering(t)
            compare(findChild(row, "clip_k2"), null)
            compare(findChild(row, "clip_k1").x, findChild(row, "clip_k0").x + 4 * t.ppb)
            row.destroy()
        }
    }
}
