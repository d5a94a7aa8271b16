import QtQuick
import QtTest
import Vireon.App

// The step grid against the fake project: rows, the step mapping, placing
// and removing notes, velocity edits, the header, the keyboard and the
// minimap.
Item {
    id: root
    width: 900
    height: 520

    Component {
        id: gridComponent
        StepSequencer { width: 880; height: 500 }
    }
    Component { id: spyComponent; SignalSpy {} }

    TestCase {
        name: "StepGrid"
        when: windowShown

        property var grid: null

        function n(id, pitch, start, length, velocity, probability) {
            return { id: id, pitch: pitch, start: start, length: length || 0.25, velocity: velocity || 100,
                     probability: probability === undefined ? 1 : probability }
        }

        // A track with one clip; `fields` and `clip` override the defaults.
        function makeGrid(fields, clip, props) {
            project.setTracks([
                project.makeTrack(Object.assign({ id: "t1", name: "Lead", instrument: "Warm Pad",
                                                  clipList: [project.makeClip(Object.assign({ id: "c1", start: 8, length: 4,
                                                                                               noteList: [] }, clip || {}))] },
                                                fields || {}))
            ])
            project.reset()
            instrument.restore()
            app.reset()
            app.steps = []
            grid = createTemporaryObject(gridComponent, root, Object.assign({ trackId: "t1", clipId: "c1" }, props || {}))
            waitForRendering(grid)
        }

        // The note the grid shows at a pitch and step (the project's cells), null for none.
        function noteAt(pitch, step) {
            return project.stepGrid.noteAt(pitch, step)
        }
        function cell(row, step) {
            return findChild(grid, "cell" + row + "_" + step)
        }
        function rowOf(pitch) {
            return grid.rows.findIndex(r => r.pitch === pitch)
        }
        // Pans the strip so that the cell is on screen, then clicks it.
        function clickCell(row, step, button) {
            const c = cell(row, step)
            verify(c !== null, "cell " + row + "_" + step)
            const flick = findChild(grid, "gridFlick")
            if (c.x + c.width > flick.contentX + flick.width || c.x < flick.contentX)
                flick.contentX = Math.min(c.x - grid.labelWidth, flick.contentWidth - flick.width)
            mouseClick(c, c.width / 2, c.height / 2, button || Qt.LeftButton)
        }

        // ---- mapping ----

        function test_step_mapping_data() {
            return [
                { tag: "1/16: 0.125 rounds up", division: "1/16", start: 0.125, step: 1 },
                { tag: "1/16: 0.124 rounds down", division: "1/16", start: 0.124, step: 0 },
                { tag: "1/8: 0.125 is step 0", division: "1/8", start: 0.125, step: 0 },
                { tag: "1/8: 0.124 is step 0", division: "1/8", start: 0.124, step: 0 },
                { tag: "1/8t: 0.3 is step 1", division: "1/8t", start: 0.3, step: 1 },
                { tag: "1/2: 2.9 is step 1", division: "1/2", start: 2.9, step: 1 },
            ]
        }
        function test_step_mapping(data) {
            makeGrid({}, { noteList: [n("a", 72, data.start)] }, { stepDivision: data.division })
            compare(noteAt(72, data.step).id, "a")
            compare(project.stepGrid.markSteps, [data.step])
            verify(cell(rowOf(72), data.step).filled)
        }

        function test_division_menu_remaps_notes() {
            makeGrid({}, { noteList: [n("a", 72, 0.5)] })
            verify(noteAt(72, 2) !== null)
            mouseClick(findChild(grid, "divisionButton"))
            const item = findChild(grid, "divisionMenu").itemAt(2)
            compare(item.text, "1/8 — eighth")
            item.triggered()
            compare(grid.stepDivision, "1/8")
            compare(grid.stepsShown, 8)
            verify(noteAt(72, 1) !== null)
            verify(cell(rowOf(72), 1).filled)
            findChild(grid, "divisionMenu").close()
        }

        // An empty cell draws nothing itself: its row's picture draws the
        // empty cells, two shades by beat, and leaves out a step while the
        // step holds a note, however the cells are made again.
        function test_row_picture_draws_the_empty_cells() {
            makeGrid({}, { noteList: [n("a", 72, 0)] })
            const row = rowOf(72)
            const picture = () => findChild(grid, "cellPattern" + row + "_0")
            verify(picture() !== null)
            verify(picture().isFilled(0))
            verify(!picture().isFilled(1))
            compare(cell(row, 1).color.a, 0)
            const shade = (step) => {
                const c = cell(row, step)
                const p = c.mapToItem(root, c.width / 2, c.height / 2)
                return Qt.color(grabImage(root).pixel(Math.round(p.x), Math.round(p.y)))
            }
            const near = (a, b) => Math.abs(a.r - b.r) < 0.01 && Math.abs(a.g - b.g) < 0.01
                    && Math.abs(a.b - b.b) < 0.01
            verify(near(shade(4), grid.beatCellColor), "a beat's first step: " + shade(4))
            verify(near(shade(1), grid.stepCellColor), "another step: " + shade(1))

            clickCell(row, 1)
            verify(picture().isFilled(1))
            verify(!near(shade(1), grid.stepCellColor), "the note shows, not the empty cell")
            clickCell(row, 1)
            verify(!picture().isFilled(1))
            verify(near(shade(1), grid.stepCellColor), "empty again: " + shade(1))

            // Taller or shorter cells draw whole, a note placed in the same frame too.
            const before = grid.cellH
            grid.height = 260
            grid.toggle(72, 2)
            verify(grid.cellH < before, "the cells are shorter: " + grid.cellH)
            waitForRendering(grid)
            verify(picture().isFilled(2))
            verify(near(shade(5), grid.stepCellColor), "a cell drawn again: " + shade(5))
            const low = cell(row, 5).mapToItem(root, cell(row, 5).width / 2, cell(row, 5).height - 3)
            verify(near(Qt.color(grabImage(root).pixel(Math.round(low.x), Math.round(low.y))), grid.stepCellColor),
                   "down to its foot")
            grid.toggle(72, 2)

            // Another division makes the cells and pictures again.
            grid.stepDivision = "1/8"
            compare(grid.stepsShown, 8)
            verify(picture().isFilled(0))
            compare(picture().steps, 8)
            for (let step = 1; step < 8; ++step)
                verify(!picture().isFilled(step), "step " + step)
        }

        // The longest division names are read whole, not elided.
        function test_division_menu_labels_fit() {
            makeGrid({}, { noteList: [] })
            mouseClick(findChild(grid, "divisionButton"))
            const menu = findChild(grid, "divisionMenu")
            tryCompare(menu, "opened", true)
            for (let i = 0; i < menu.count; ++i) {
                const label = findChild(menu.itemAt(i), "label")
                verify(!label.truncated, menu.itemAt(i).text)
            }
            menu.close()
        }

        function test_two_notes_on_one_step_show_the_later() {
            makeGrid({}, { noteList: [n("a", 72, 0), n("b", 72, 0.05)] })
            compare(noteAt(72, 0).id, "b")
            clickCell(rowOf(72), 0)
            compare(project.callsTo("removeNote")[0].args, ["t1", "c1", "b"])
            compare(noteAt(72, 0).id, "a")
        }

        // ---- rows ----

        function test_rows_data() {
            return [
                { tag: "drum rack pads, highest on top", fields: { instrument: "Drum Rack", instrumentConfig: {
                      pads: [{ note: 36, sample: "Kick.WAV" }, { note: "82", sample: "" }, { note: 38.7, sample: "snare.wav.wav" },
                             { note: "x", sample: "bad" }, { note: 200, sample: "high" }] } },
                  rows: [[82, "Pad 47"], [38, "snare.wav"], [36, "Kick"]] },
                { tag: "drum rack without pads: the kit", fields: { instrument: "Drum Rack", instrumentConfig: { pads: [] } },
                  rows: [[49, "Crash"], [46, "Open hat"], [45, "High tom"], [42, "Closed hat"], [41, "Low tom"],
                         [39, "Clap"], [38, "Snare"], [36, "Kick"]] },
                { tag: "minor scale from C4", fields: {},
                  rows: [[72, "C5"], [70, "A#4"], [68, "G#4"], [67, "G4"], [65, "F4"], [63, "D#4"], [62, "D4"], [60, "C4"]] },
                { tag: "bass from C2", fields: { instrument: "Modular Bass" },
                  rows: [[48, "C3"], [46, "A#2"], [44, "G#2"], [43, "G2"], [41, "F2"], [39, "D#2"], [38, "D2"], [36, "C2"]] },
                { tag: "unknown scale falls back to minor", fields: {}, props: { scaleId: "nope", scaleRoot: 2 },
                  rows: [[74, "D5"], [72, "C5"], [70, "A#4"], [69, "A4"], [67, "G4"], [65, "F4"], [64, "E4"], [62, "D4"]] },
                { tag: "pentatonic has six rows", fields: {}, props: { scaleId: "minor_pentatonic" },
                  rows: [[72, "C5"], [70, "A#4"], [67, "G4"], [65, "F4"], [63, "D#4"], [60, "C4"]] },
            ]
        }
        function test_rows(data) {
            makeGrid(data.fields, {}, data.props)
            compare(grid.rows.map(r => [r.pitch, r.label]), data.rows)
        }

        function test_octave_buttons_stop_at_three_octaves() {
            makeGrid({ instrument: "Modular Bass" })
            const down = findChild(grid, "octaveDown")
            for (let i = 0; i < 4; ++i)
                mouseClick(down)
            compare(grid.octaveShift, -36)
            compare(grid.rows[grid.rows.length - 1].pitch, 0)
            const up = findChild(grid, "octaveUp")
            for (let i = 0; i < 8; ++i)
                mouseClick(up)
            compare(grid.octaveShift, 36)
        }

        function test_drum_header_hides_melodic_controls() {
            makeGrid({ instrument: "Drum Rack" })
            verify(!findChild(grid, "keyButton").visible)
            verify(!findChild(grid, "octaveUp").visible)
            verify(!findChild(grid, "noteLength").visible)
            compare(findChild(grid, "kindText").text, "· drum kit")
            makeGrid({ instrument: "" })
            compare(findChild(grid, "kindText").text, "· no instrument yet: give the track one to hear the steps")
            makeGrid({ instrument: "Warm Pad" })
            compare(findChild(grid, "kindText").text, "· pad")
        }

        // In the play card the grid gets about 500 px: the header controls
        // give way instead of leaving the panel or running into each other.
        function test_narrow_header_stays_inside_data() {
            return [
                { tag: "melodic", instrument: "Warm Pad", width: 516 },
                { tag: "drums", instrument: "Drum Rack", width: 516 },
                { tag: "melodic, long name", instrument: "Warm Pad", width: 516, name: "A very long track name indeed" },
            ]
        }
        function test_narrow_header_stays_inside(data) {
            makeGrid({ instrument: data.instrument, name: data.name || "Bass line" }, { length: 16 }, { width: data.width })
            const names = ["trackName", "kindText", "keyButton", "octaveDown", "octaveUp", "noteLength",
                           "divisionButton", "barCount", "barsField", "quantizeButton", "swingKnob", "reminder"]
            let rightOfName = 0
            for (const name of names) {
                const item = findChild(grid, name)
                if (!item.visible)
                    continue
                const at = item.mapToItem(grid, 0, 0)
                verify(at.x >= 0, name + " starts at " + at.x)
                verify(at.x + item.width <= grid.width + 0.5, name + " ends at " + (at.x + item.width))
                if (name === "trackName") {
                    rightOfName = at.x + item.width
                    verify(item.width >= Math.min(item.implicitWidth, 40), "name width " + item.width)
                }
                // The kind stands under the name (or beside it), never over it.
                if (name === "kindText") {
                    const name = findChild(grid, "trackName")
                    const nameAt = name.mapToItem(grid, 0, 0)
                    verify(at.x >= rightOfName || at.y >= nameAt.y + name.height - 0.5, "kind overlaps the name")
                }
            }
            const flick = findChild(grid, "gridFlick")
            verify(flick.width <= grid.width)
            verify(findChild(grid, "minimap").width <= grid.width)
            verify(grid.clip)
        }

        // A short grid opens on the rows that hold the clip's notes, as a
        // kit's notes may all sit on rows below the first screen.
        function test_opens_on_the_rows_that_hold_notes() {
            makeGrid()
            const last = grid.rows.length - 1
            const pitch = grid.rows[last].pitch
            makeGrid({}, { noteList: [n("a", pitch, 2), n("b", pitch, 2.25)] }, { height: 200 })
            const flick = findChild(grid, "gridFlick")
            verify(grid.rows.length * grid.cellH > flick.height, "the rows fit the view")
            tryVerify(() => (last + 1) * grid.cellH <= flick.contentY + flick.height + 0.5
                             && last * grid.cellH >= flick.contentY - 0.5, 2000,
                      "row " + last + " is out of view at " + flick.contentY)
        }

        // ---- placing and removing ----

        // A refresh passed through an empty track and a zero length, which
        // made every cell and velocity slot again at each edit.
        function test_an_edit_keeps_the_cells() {
            makeGrid({ instrument: "Warm Pad" })
            const kept = cell(rowOf(67), 3)
            const slot = findChild(grid, "velSlot3")
            verify(kept !== null && slot !== null)
            clickCell(rowOf(67), 3)
            compare(project.count("addNote"), 1)
            wait(0)
            verify(cell(rowOf(67), 3) === kept, "the cell is the one made before the edit")
            verify(findChild(grid, "velSlot3") === slot, "the velocity slot too")
            verify(noteAt(67, 3) !== null, "the cell shows the note")
        }

        // A note edit tells the cells of its own row only.
        function test_an_edit_rereads_its_own_row_only() {
            makeGrid({ instrument: "Warm Pad" }, { noteList: [n("a", 72, 0)] })
            const edited = cell(rowOf(67), 3)
            const other = cell(rowOf(72), 0)
            verify(other.filled)
            const editedSpy = createTemporaryObject(spyComponent, root, { target: edited, signalName: "noteIdChanged" })
            const otherSpy = createTemporaryObject(spyComponent, root, { target: other, signalName: "noteIdChanged" })
            clickCell(rowOf(67), 3)
            compare(project.count("addNote"), 1)
            wait(0)
            verify(edited.filled, "the edited cell shows its note")
            verify(editedSpy.count >= 1)
            compare(otherSpy.count, 0, "a cell of another row is not read again")
            compare(other.noteId, "a")
        }

        // A note is drawn by its row's picture too, in the track's colour and
        // the more opaque the louder; the cell item itself draws only the playhead.
        function test_row_picture_draws_the_notes() {
            makeGrid({}, { noteList: [n("a", 72, 0, 0.25, 127), n("b", 72, 0.5, 0.25, 20)] })
            const row = rowOf(72)
            const picture = findChild(grid, "cellPattern" + row + "_0")
            verify(picture !== null)
            compare(picture.velocityAt(0), 127)
            compare(picture.velocityAt(2), 20)
            compare(picture.velocityAt(1), -1)
            compare(cell(row, 0).color.a, 0)
            compare(cell(row, 0).border.width, 0)
            const shade = (step) => {
                const c = cell(row, step)
                const p = c.mapToItem(root, c.width / 2, c.height / 2)
                return Qt.color(grabImage(root).pixel(Math.round(p.x), Math.round(p.y)))
            }
            const near = (a, b) => Math.abs(a.r - b.r) < 0.02 && Math.abs(a.g - b.g) < 0.02
                    && Math.abs(a.b - b.b) < 0.02
            const track = Qt.color(grid.trackColor)
            verify(near(shade(0), track), "a loud note in the track's colour: " + shade(0))
            const soft = shade(2)
            verify(!near(soft, track) && !near(soft, grid.stepCellColor), "a soft note fainter: " + soft)

            grid.setStepVelocity(row, 2, 127)
            wait(0)
            compare(picture.velocityAt(2), 127)
            verify(near(shade(2), track), "louder after the edit: " + shade(2))
            clickCell(row, 0)
            compare(picture.velocityAt(0), -1)
            verify(near(shade(0), grid.beatCellColor), "removed: the empty cell again: " + shade(0))
        }

        // A velocity edit tells its own note's cell alone: the row's other
        // notes' cells are not told again.
        function test_an_edit_keeps_the_other_notes_records() {
            makeGrid({}, { noteList: [n("a", 72, 0), n("b", 72, 0.5, 0.25, 90)] })
            const row = rowOf(72)
            compare(noteAt(72, 2).id, "b")
            const keptSpy = createTemporaryObject(spyComponent, root, { target: cell(row, 0), signalName: "noteIdChanged" })
            const keptLoudness = createTemporaryObject(spyComponent, root, { target: cell(row, 0), signalName: "velocityChanged" })
            const editedSpy = createTemporaryObject(spyComponent, root, { target: cell(row, 2), signalName: "velocityChanged" })
            grid.setStepVelocity(row, 2, 50)
            compare(project.count("editNote"), 1)
            wait(0)
            compare(noteAt(72, 2).velocity, 50)
            compare(cell(row, 2).velocity, 50)
            compare(editedSpy.count, 1, "the edited note's cell is told once")
            compare(keptSpy.count + keptLoudness.count, 0, "the unchanged note's cell is not told again")
            compare(project.stepGrid.noteCount, 2)
        }

        // Showing no clip and the clip again makes no cell anew.
        function test_the_cells_stay_while_no_clip_is_shown() {
            makeGrid({ instrument: "Warm Pad" })
            const kept = cell(rowOf(67), 3)
            verify(kept !== null)
            grid.clipId = "no such clip"
            wait(0)
            verify(!findChild(grid, "gridScreen").visible)
            grid.clipId = "c1"
            wait(0)
            verify(findChild(grid, "gridScreen").visible)
            verify(cell(rowOf(67), 3) === kept, "the cell is the one made before")
        }

        // Another clip tells only the cells whose note changed; no clip shown
        // (another track) and the clip again tell no cell and keep the rows.
        function test_a_clip_change_tells_the_changed_cells_only() {
            makeGrid({ instrument: "Warm Pad" }, { noteList: [n("a", 72, 0), n("b", 67, 0.25)] })
            project.setTracks([
                project.makeTrack({ id: "t1", name: "Lead", instrument: "Warm Pad", clipList: [
                    project.makeClip({ id: "c1", start: 8, length: 4, noteList: [n("a", 72, 0), n("b", 67, 0.25)] }),
                    project.makeClip({ id: "c2", start: 12, length: 4, noteList: [n("c", 72, 0), n("d", 65, 0.5)] })] }),
                project.makeTrack({ id: "t2", name: "Beat", instrument: "Drum Rack", clipList: [] })
            ])
            const spy = (c) => createTemporaryObject(spyComponent, root, { target: c, signalName: "noteIdChanged" })
            const filled = cell(rowOf(72), 0)
            const emptied = cell(rowOf(67), 1)
            const beside = cell(rowOf(67), 5)
            const placed = cell(rowOf(65), 2)
            const spies = [spy(filled), spy(emptied), spy(beside), spy(placed)]
            grid.clipId = "c2"
            wait(0)
            compare(spies.map(s => s.count), [1, 1, 0, 1])
            compare(filled.noteId, "c")
            verify(!emptied.filled)
            compare(placed.noteId, "d")

            const rows = grid.rows.map(r => r.label)
            grid.trackId = "t2"
            wait(0)
            verify(!findChild(grid, "gridScreen").visible)
            compare(grid.rows.map(r => r.label), rows, "the hidden grid keeps its rows")
            grid.trackId = "t1"
            wait(0)
            verify(findChild(grid, "gridScreen").visible)
            compare(spies.map(s => s.count), [1, 1, 0, 1], "no cell is told again")
            compare(filled.noteId, "c")
        }

        // Shown again, the grid reads the clip only when the project changed
        // while it was hidden.
        function test_shown_again_it_reads_only_what_changed_while_hidden() {
            makeGrid({}, { noteList: [n("a", 72, 0)] })
            const reads = createTemporaryObject(spyComponent, root, { target: grid, signalName: "trackChanged" })
            grid.visible = false
            grid.visible = true
            compare(reads.count, 0, "nothing changed: nothing read")

            grid.visible = false
            project.addNote("t1", "c1", 67, 100, 0.5, 0.25)
            compare(reads.count, 0, "hidden, the grid waits")
            grid.visible = true
            compare(reads.count, 1)
            verify(noteAt(67, 2) !== null)
            verify(cell(rowOf(67), 2).filled)
            grid.visible = false
            grid.visible = true
            compare(reads.count, 1, "read once")
        }

        // Every row's pictures leave out exactly the steps whose cells hold a note.
        function comparePicturesWithCells() {
            for (let row = 0; row < grid.rows.length; ++row) {
                for (let step = 0; step < grid.cellSteps; ++step) {
                    const picture = findChild(grid, "cellPattern" + row + "_" + Math.floor(step / grid.patternSteps))
                    verify(picture !== null, "a picture for " + row + "_" + step)
                    compare(picture.isFilled(step - picture.firstStep), cell(row, step).filled,
                            "step " + row + "_" + step)
                }
            }
        }

        // A clip of another length and other notes makes the cells again:
        // the pictures follow the new cells, not the old ones.
        function test_pictures_follow_a_clip_of_another_length() {
            project.setTracks([
                project.makeTrack({ id: "t1", name: "Lead", instrument: "Warm Pad", clipList: [
                    project.makeClip({ id: "c1", start: 0, length: 4, noteList: [n("a", 72, 0.75), n("b", 67, 0.25)] }),
                    project.makeClip({ id: "c2", start: 4, length: 2, noteList: [n("c", 72, 1.25)] })] })
            ])
            project.reset()
            grid = createTemporaryObject(gridComponent, root, { trackId: "t1", clipId: "c1" })
            waitForRendering(grid)
            comparePicturesWithCells()
            grid.clipId = "c2"
            wait(0)
            compare(grid.cellSteps, 8)
            comparePicturesWithCells()
            grid.clipId = "c1"
            wait(0)
            compare(grid.cellSteps, 16)
            comparePicturesWithCells()
        }

        // A melodic and a drum track, each with a clip of one bar.
        function makeTwoKinds(props) {
            project.setTracks([
                project.makeTrack({ id: "t1", name: "Lead", instrument: "Warm Pad", clipList: [
                    project.makeClip({ id: "c1", start: 0, length: 4, noteList: [n("a", 72, 0)] })] }),
                project.makeTrack({ id: "t2", name: "Beat", instrument: "Drum Rack", clipList: [
                    project.makeClip({ id: "c2", start: 0, length: 4, noteList: [n("k", 36, 0)] })] })
            ])
            project.reset()
            grid = createTemporaryObject(gridComponent, root, Object.assign({ trackId: "t1", clipId: "c1" }, props || {}))
            waitForRendering(grid)
        }

        // The drum header hides the melodic controls; the grid under it
        // keeps its place and its cells their size, so a switch between the
        // two kinds moves and resizes no cell.
        function test_a_kind_change_keeps_the_grid_in_place() {
            makeTwoKinds({ height: 300 })
            const flick = findChild(grid, "gridFlick")
            const cellItem = cell(0, 3)
            const top = flick.mapToItem(grid, 0, 0).y
            const size = [flick.height, cellItem.height]
            grid.trackId = "t2"
            grid.clipId = "c2"
            waitForRendering(grid)
            verify(grid.drums)
            verify(!findChild(grid, "keyButton").visible)
            compare(cell(0, 3), cellItem)
            compare(flick.mapToItem(grid, 0, 0).y, top)
            compare([flick.height, cellItem.height], size)
        }

        // A clip chosen on another track arrives as two changes, the track
        // first: the grid stays shown between them and shows the new clip.
        // A track chosen alone still shows its empty screen.
        function test_a_clip_of_another_track_keeps_the_grid_shown() {
            makeTwoKinds()
            const screen = findChild(grid, "gridScreen")
            const spy = createTemporaryObject(spyComponent, root, { target: screen, signalName: "visibleChanged" })
            grid.trackId = "t2"
            grid.clipId = "c2"
            wait(0)
            compare(spy.count, 0)
            verify(screen.visible)
            compare(grid.shownClipId, "c2")
            compare(grid.rows.map(r => r.label), grid.kitRows.map(r => r.label))
            compare(cell(rowOf(36), 0).noteId, "k")
            grid.trackId = "t1"
            wait(0)
            verify(!screen.visible)
            compare(findChild(grid, "emptyTitle").text, "No clip selected on “Lead”")
        }

        // A cell is named after its row and step, and named again when its
        // row's label changes with the kind of track.
        function test_cells_are_named_after_their_rows() {
            makeTwoKinds()
            const row = rowOf(72)
            compare(cell(row, 2).Accessible.name, grid.rows[row].label + ", step 3")
            grid.trackId = "t2"
            grid.clipId = "c2"
            wait(0)
            const kick = rowOf(36)
            compare(cell(kick, 0).Accessible.name, "Kick, step 1")
            for (let r = 0; r < grid.rows.length; ++r)
                compare(cell(r, 15).Accessible.name, grid.rows[r].label + ", step 16")
        }

        // Only the cells in view, and a step either side, are shown; a scroll
        // shows the cells it brings in and hides those it takes out.
        function test_only_the_cells_in_view_are_shown() {
            makeGrid({}, { length: 16 })
            const flick = findChild(grid, "gridFlick")
            const shown = (row) => {
                const out = []
                for (let step = 0; step < grid.cellSteps; ++step)
                    if (cell(row, step).visible)
                        out.push(step)
                return out
            }
            const inView = (step) => {
                const c = cell(0, step)
                return c !== null && c.x + c.width > flick.contentX && c.x < flick.contentX + flick.width
            }
            const check = () => {
                const steps = shown(0)
                verify(steps.length > 0 && steps.length < grid.cellSteps, "some cells hidden: " + steps.length)
                for (let step = 0; step < grid.cellSteps; ++step) {
                    if (inView(step))
                        verify(steps.includes(step), "step " + step + " in view is shown")
                    else if (!inView(step - 1) && !inView(step + 1))
                        verify(!steps.includes(step), "step " + step + " out of view is hidden")
                }
                for (let row = 1; row < grid.rows.length; ++row)
                    compare(shown(row), steps, "row " + row)
            }
            check()
            flick.contentX = cell(0, 40).x - grid.labelWidth
            waitForRendering(grid)
            check()
            verify(cell(0, 41).visible && !cell(0, 0).visible)
        }

        // Steps out of view are drawn as the grid's scroll brings them in,
        // with the notes placed and removed while they were out of it.
        function test_cells_scrolled_into_view_show_their_notes() {
            makeGrid({}, { length: 16, noteList: [n("a", 72, 12), n("b", 72, 12.5)] })
            const row = rowOf(72)
            const flick = findChild(grid, "gridFlick")
            compare(grid.cellSteps, 64)
            verify(grid.patternSteps < 64, "two pictures a row: " + grid.patternSteps)
            verify(cell(row, 40).x > flick.contentX + flick.width, "step 40 starts out of view")
            grid.toggle(72, 40)
            grid.toggle(72, 50)
            wait(0)
            verify(cell(row, 40).filled)
            verify(!cell(row, 50).filled)
            const shade = (step) => {
                const c = cell(row, step)
                const p = c.mapToItem(root, c.width / 2, c.height / 2)
                return Qt.color(grabImage(root).pixel(Math.round(p.x), Math.round(p.y)))
            }
            const near = (a, b) => Math.abs(a.r - b.r) < 0.02 && Math.abs(a.g - b.g) < 0.02
                    && Math.abs(a.b - b.b) < 0.02
            const showFrom = (at, notes) => {
                flick.contentX = cell(row, at).x - grid.labelWidth
                waitForRendering(grid)
                for (let step = at; step < Math.min(64, at + 12); ++step) {
                    const c = cell(row, step)
                    if (c.x + c.width > flick.contentX + flick.width)
                        break
                    const empty = step % 4 === 0 ? grid.beatCellColor : grid.stepCellColor
                    if (notes.includes(step))
                        verify(!near(shade(step), empty), "a note at " + step + ": " + shade(step))
                    else
                        verify(near(shade(step), empty), "empty at " + step + ": " + shade(step))
                }
            }
            showFrom(36, [40, 48])
            showFrom(48, [48])
            // Drawn once, then changed out of view.
            grid.toggle(72, 40)
            wait(0)
            showFrom(36, [48])
        }

        // The cell under the pointer answers; the gap between two cells and
        // a press on one cell let go on another do nothing.
        function test_the_cell_under_the_pointer_answers() {
            makeGrid({ instrument: "Warm Pad" })
            const row = rowOf(67)
            const c = cell(row, 2)
            mouseMove(c, c.width / 2, c.height / 2)
            verify(app.helpText.indexOf("step 3") >= 0, app.helpText)
            mouseMove(c, c.width + 1, c.height / 2)
            compare(app.helpText, "")
            mouseClick(c, c.width + 1, c.height / 2)
            mousePress(c, c.width / 2, c.height / 2)
            mouseRelease(cell(row, 3), 4, 4)
            compare(project.count("addNote"), 0)
            mouseClick(c, c.width / 2, c.height / 2)
            compare(project.callsTo("addNote")[0].args, ["t1", "c1", 67, 100, 0.5, 0.25])
        }

        // The minimap marks each note of the clip shown at its step; a note
        // placed adds its mark.
        function test_the_minimap_marks_the_notes() {
            makeGrid({ instrument: "Warm Pad" }, { noteList: [n("a", 72, 0), n("b", 67, 0.25)] })
            const marks = findChild(grid, "noteMarks")
            const strip = findChild(grid, "minimap").stripW
            compare(marks.steps.length, 2)
            clickCell(rowOf(65), 4)
            compare(project.count("addNote"), 1)
            tryCompare(marks.steps, "length", 3)
            const xs = marks.steps.map(s => marks.markX(s)).sort((a, b) => a - b)
            const steps = grid.stepsShown
            fuzzyCompare(xs[0], 6 - 1, 0.01)
            fuzzyCompare(xs[1], 6 + (1 / steps) * strip - 1, 0.01)
            fuzzyCompare(xs[2], 6 + (4 / steps) * strip - 1, 0.01)
        }

        // Back and forth between clips of three and one notes: the marks
        // are the shown clip's notes, drawn where they are.
        function test_another_clip_moves_the_minimap_marks() {
            project.setTracks([
                project.makeTrack({ id: "t1", name: "Lead", instrument: "Warm Pad", clipList: [
                    project.makeClip({ id: "c1", start: 0, length: 4,
                                       noteList: [n("a", 72, 0), n("b", 67, 1), n("c", 65, 2)] }),
                    project.makeClip({ id: "c2", start: 4, length: 4, noteList: [n("d", 60, 3)] })] })
            ])
            project.reset()
            grid = createTemporaryObject(gridComponent, root, { trackId: "t1", clipId: "c1" })
            waitForRendering(grid)
            const marks = findChild(grid, "noteMarks")
            compare(marks.steps.length, 3)
            for (const [clip, count] of [["c2", 1], ["c1", 3], ["c2", 1]]) {
                grid.clipId = clip
                wait(0)
                compare(marks.steps.length, count, clip)
            }
            // The one shown sits at the note's step: the fourth beat of the strip.
            const minimap = findChild(grid, "minimap")
            fuzzyCompare(marks.markX(marks.steps[0]), 6 + 0.75 * minimap.stripW - 1, 1)
        }

        function test_place_adds_and_auditions() {
            makeGrid({ instrument: "Warm Pad" })
            clickCell(rowOf(67), 3)
            compare(project.callsTo("addNote")[0].args, ["t1", "c1", 67, 100, 0.75, 0.25])
            compare(instrument.calls.map(c => c.name + " " + c.args[0]), ["selectPatch Warm Pad", "padDown 67"])
            clickCell(rowOf(72), 5)
            // The live instrument already plays the track's sound now.
            compare(instrument.calls.map(c => c.name + " " + c.args[0]).slice(2), ["padUp 67", "padDown 72"])
            tryCompare(grid, "auditionPitch", -1, 1000)
            compare(instrument.callsTo("padUp").pop().args, [72])
            // Removing makes no sound.
            instrument.restore()
            clickCell(rowOf(72), 5)
            compare(project.count("removeNote"), 1)
            compare(instrument.count("padDown"), 0)
        }

        function test_note_length_data() {
            return [
                { tag: "melodic, two steps", fields: {}, props: { noteSteps: 2 }, row: 60, step: 1, args: [60, 100, 0.25, 0.5] },
                { tag: "drum rows always one step", fields: { instrument: "Drum Rack" }, props: { noteSteps: 4 },
                  row: 36, step: 1, args: [36, 100, 0.25, 0.25] },
                { tag: "1/8 counts eighths", fields: {}, props: { noteSteps: 2, stepDivision: "1/8" }, row: 60, step: 1,
                  args: [60, 100, 0.5, 1] },
                { tag: "last column cut at the clip end", fields: {}, clip: { length: 5 },
                  props: { noteSteps: 2, stepDivision: "1/2" }, row: 60, step: 2, args: [60, 100, 4, 1] },
            ]
        }
        function test_note_length(data) {
            makeGrid(data.fields, data.clip, data.props)
            if (data.clip)
                compare(grid.stepsShown, 3)
            clickCell(rowOf(data.row), data.step)
            compare(project.callsTo("addNote")[0].args, ["t1", "c1"].concat(data.args))
        }

        // ---- velocity keeps the probability ----

        function test_velocity_keeps_probability_data() {
            return [
                { tag: "menu soft", how: "menuSoft", velocity: 60 },
                { tag: "menu normal", how: "menuNormal", velocity: 100 },
                { tag: "menu hard", how: "menuHard", velocity: 127 },
                { tag: "lane top", how: "laneTop", velocity: 127 },
                { tag: "lane bottom", how: "laneBottom", velocity: 1 },
                { tag: "shift up", how: "shiftUp", velocity: 98 },
                { tag: "shift down", how: "shiftDown", velocity: 82 },
            ]
        }
        function test_velocity_keeps_probability(data) {
            makeGrid({}, { noteList: [n("a", 67, 0.5, 0.5, 90, 0.25)] })
            const row = rowOf(67)
            grid.focusRow = row
            grid.focusCol = 2
            if (data.how.startsWith("menu")) {
                clickCell(row, 2, Qt.RightButton)
                const menu = findChild(grid, "cellMenu")
                tryCompare(menu, "opened", true)
                findChild(menu, data.how).triggered()
                menu.close()
            } else if (data.how.startsWith("lane")) {
                const slot = findChild(grid, "velSlot2")
                mouseClick(slot, slot.width / 2, data.how === "laneTop" ? 2 : slot.height - 2)
            } else {
                const flick = findChild(grid, "gridFlick")
                flick.forceActiveFocus()
                keyClick(data.how === "shiftUp" ? Qt.Key_Up : Qt.Key_Down, Qt.ShiftModifier)
            }
            compare(project.callsTo("editNote")[0].args, ["t1", "c1", "a", 67, data.velocity, 0.5, 0.5, 0.25])
            compare(project.noteProbability("t1", "c1", "a"), 0.25)
        }

        // The lane draws the highlighted row's notes by loudness, and marks
        // the highlighted step while the grid has the keyboard.
        function test_the_velocity_lane_follows_the_highlighted_row() {
            makeGrid({}, { noteList: [n("a", 67, 0.5, 0.25, 90), n("b", 67, 0, 0.25, 30), n("c", 65, 0.75, 0.25, 127)] })
            const bars = findChild(grid, "velocityBars0")
            grid.focusRow = rowOf(67)
            compare([0, 1, 2, 3].map(s => bars.velocityAt(s)), [30, -1, 90, -1])
            grid.focusRow = rowOf(65)
            compare([0, 1, 2, 3].map(s => bars.velocityAt(s)), [-1, -1, -1, 127])
            compare(findChild(grid, "velSlot3").velocity, 127)
            const focus = findChild(grid, "velocityFocus")
            const flick = findChild(grid, "gridFlick")
            grid.focusCol = 3
            flick.forceActiveFocus()
            verify(focus.visible)
            const slot = findChild(grid, "velSlot3")
            fuzzyCompare(focus.x + focus.width / 2, slot.x + slot.width / 2, 0.01)
            flick.focus = false
            verify(!flick.activeFocus)
            verify(!focus.visible)
        }

        // The lane's steps are told of a change of the highlighted row's
        // notes only: not of another row's edit, nor of the clip read again.
        function test_the_velocity_lane_hears_of_its_own_rows_edits_only() {
            makeGrid({}, { noteList: [n("a", 67, 0.5, 0.25, 90), n("c", 65, 0.75, 0.25, 127)] })
            grid.focusRow = rowOf(67)
            const bars = findChild(grid, "velocityBars0")
            const spy = createTemporaryObject(spyComponent, root, { target: findChild(grid, "lane"), signalName: "velocitiesChanged" })
            grid.setStepVelocity(rowOf(65), 3, 40)
            wait(0)
            compare(grid.velocityAt(rowOf(65), 3), 40)
            grid.refresh()
            // The track's values read anew, as the program's row model gives them.
            grid.track = Object.assign({}, grid.track)
            compare(spy.count, 0)
            grid.setStepVelocity(rowOf(67), 2, 50)
            wait(0)
            compare(spy.count, 1)
            compare(bars.velocityAt(2), 50)
            compare(findChild(grid, "velSlot2").velocity, 50)
            grid.toggle(67, 2)
            wait(0)
            compare(bars.velocityAt(2), -1)
            compare(findChild(grid, "velSlot2").velocity, -1)
        }

        // A drum track's rows made again from its values read anew (the
        // program's row model gives a new record each time) tell the lane
        // nothing; another track tells it once, on the row of its note.
        function test_the_velocity_lane_keeps_its_steps_when_the_rows_are_read_again() {
            makeTwoKinds()
            grid.trackId = "t2"
            grid.clipId = "c2"
            wait(0)
            grid.focusRow = rowOf(36)
            compare(findChild(grid, "velocityBars0").velocityAt(0), 100)
            const spy = createTemporaryObject(spyComponent, root, { target: findChild(grid, "lane"), signalName: "velocitiesChanged" })
            const rowsSpy = createTemporaryObject(spyComponent, root, { target: grid, signalName: "rowsChanged" })
            grid.track = Object.assign({}, grid.track)
            compare(rowsSpy.count, 1)
            compare(spy.count, 0)
            grid.trackId = "t1"
            grid.clipId = "c1"
            wait(0)
            // Its note has the kick's velocity at the kick's step: the lane's
            // steps are the same, told at most once.
            verify(spy.count <= 1, "told " + spy.count + " times")
            compare(grid.focusRow, rowOf(72))
            compare(findChild(grid, "velocityBars0").velocityAt(0), 100)
        }

        function test_velocity_edits_without_a_note_do_nothing() {
            makeGrid({}, { noteList: [n("a", 67, 0.5, 0.5, 124)] })
            grid.focusRow = rowOf(67)
            grid.focusCol = 3
            const flick = findChild(grid, "gridFlick")
            flick.forceActiveFocus()
            keyClick(Qt.Key_Up, Qt.ShiftModifier)
            grid.setStepVelocity(rowOf(67), 3, 127)
            clickCell(rowOf(67), 3, Qt.RightButton)
            const menu = findChild(grid, "cellMenu")
            tryCompare(menu, "opened", true)
            findChild(menu, "menuHard").triggered()
            menu.close()
            compare(project.count("editNote"), 0)
            // 124 + 8 holds at 127, twice.
            grid.focusCol = 2
            flick.forceActiveFocus()
            keyClick(Qt.Key_Up, Qt.ShiftModifier)
            keyClick(Qt.Key_Up, Qt.ShiftModifier)
            compare(project.callsTo("editNote").map(c => c.args[4]), [127, 127])
        }

        function test_menu_toggle_on_empty_cell_places_and_sounds() {
            makeGrid({})
            clickCell(rowOf(60), 1, Qt.RightButton)
            const menu = findChild(grid, "cellMenu")
            tryCompare(menu, "opened", true)
            findChild(menu, "menuToggle").triggered()
            menu.close()
            compare(project.callsTo("addNote")[0].args, ["t1", "c1", 60, 100, 0.25, 0.25])
            compare(instrument.count("padDown"), 1)
        }

        // ---- keyboard ----

        function test_keyboard_walks_and_toggles() {
            makeGrid({})
            const flick = findChild(grid, "gridFlick")
            flick.forceActiveFocus()
            verify(findChild(grid, "highlightRing").visible)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Right)
            keyClick(Qt.Key_Right)
            compare([grid.focusRow, grid.focusCol], [1, 2])
            keyClick(Qt.Key_Return)
            compare(project.callsTo("addNote")[0].args, ["t1", "c1", grid.rows[1].pitch, 100, 0.5, 0.25])
            keyClick(Qt.Key_Enter)
            compare(project.count("removeNote"), 1)
            for (let i = 0; i < 40; ++i)
                keyClick(Qt.Key_Right)
            compare(grid.focusCol, 15)
            for (let i = 0; i < 12; ++i)
                keyClick(Qt.Key_Down)
            compare(grid.focusRow, grid.rows.length - 1)
            verify(flick.activeFocus)
        }

        // ---- header ----

        function test_bars_picker_and_field() {
            makeGrid({})
            mouseClick(findChild(findChild(grid, "barCount"), "segment4"))
            compare(project.callsTo("resizeClip")[0].args, ["t1", "c1", 64])
            compare(grid.clipBars, 16)
            const field = findChild(grid, "barsField")
            field.forceActiveFocus()
            field.selectAll()
            keyClick(Qt.Key_7)
            keyClick(Qt.Key_0)
            keyClick(Qt.Key_Return)
            compare(project.count("resizeClip"), 1)   // Enter alone does nothing on 70
            field.focus = false
            compare(project.callsTo("resizeClip")[1].args, ["t1", "c1", 256])
            compare(grid.clipBars, 64)
            field.forceActiveFocus()
            field.selectAll()
            keyClick(Qt.Key_1)
            keyClick(Qt.Key_0)
            keyClick(Qt.Key_0)
            compare(field.text, "10")                 // a third digit is refused
            keyClick(Qt.Key_Return)
            compare(project.callsTo("resizeClip")[2].args, ["t1", "c1", 40])
        }

        function test_bars_without_a_clip_start_one() {
            makeGrid({}, {}, { clipId: "" })
            verify(findChild(grid, "emptyScreen").visible)
            const spy = createTemporaryObject(spyComponent, root, { target: grid, signalName: "clipCreated" })
            grid.setClipBars(2)
            compare(project.callsTo("addEmptyClip")[0].args, ["t1", 12, 8])
            compare(spy.count, 1)
            compare(grid.shownClipId, spy.signalArguments[0][0])
            compare(grid.clipLength, 8)
        }

        function test_swing_commits_once_on_release() {
            makeGrid({})
            const knob = findChild(grid, "swingKnob")
            mousePress(knob, knob.width / 2, knob.height / 2)
            for (let i = 1; i <= 8; ++i)
                mouseMove(knob, knob.width / 2, knob.height / 2 - i * 10)
            compare(project.count("setClipSwing"), 0)
            verify(grid.clipSwing > 0.4)
            mouseRelease(knob, knob.width / 2, knob.height / 2 - 80)
            compare(project.count("setClipSwing"), 1)
            compare(project.callsTo("setClipSwing")[0].args[2], 0.5)
            compare(knob.format(0.5), "50 %")
        }

        function test_quantize_snaps_to_the_division_shown_data() {
            return [
                { tag: "1/16", division: "1/16", grid: 0.25 },
                { tag: "1/8t", division: "1/8t", grid: 1 / 3 },
                { tag: "1/64", division: "1/64", grid: 0.0625 },
            ]
        }
        function test_quantize_snaps_to_the_division_shown(data) {
            makeGrid({}, { noteList: [n("a", 60, 0.3)] }, { stepDivision: data.division })
            mouseClick(findChild(grid, "quantizeButton"))
            compare(project.callsTo("quantizeClip")[0].args, ["t1", "c1", data.grid])
            mouseClick(findChild(grid, "quantizeButton"))
            compare(app.steps, ["quantized 1 notes", "quantize: everything is already on the grid"])
        }

        // The key button's choices are the key every view shares.
        function test_key_menu_sets_the_shared_key() {
            keyScale.scaleRoot = 0
            keyScale.scaleId = ""
            makeGrid({})
            mouseClick(findChild(grid, "keyButton"))
            const menu = findChild(grid, "keyMenu")
            tryCompare(menu, "opened", true)
            compare(menu.count, 13 + keyScale.allScales.length)
            compare(menu.itemAt(13).text, "Major (Ionian)")
            compare(menu.itemAt(9).text, "Root: A")
            menu.itemAt(9).triggered()
            menu.itemAt(13).triggered()
            menu.close()
            compare([grid.scaleRoot, grid.scaleId], [9, "major"])
            compare([keyScale.scaleRoot, keyScale.scaleId], [9, "major"])
            compare(grid.scaleLabel, "A Major (Ionian)")
            // The button shows the key without the mode's second name.
            compare(findChild(grid, "keyButton").text, "A Major")
            keyScale.scaleRoot = 0
            keyScale.scaleId = ""
        }

        // ---- clip choice and the empty screens ----

        function test_ensure_clip_data() {
            return [
                { tag: "first clip of the track", clips: 2, created: 0 },
                { tag: "a new clip at beat 0", clips: 0, created: 1 },
            ]
        }
        function test_ensure_clip(data) {
            const list = []
            for (let i = 0; i < data.clips; ++i)
                list.push(project.makeClip({ id: "k" + i, start: i * 4, length: 4 }))
            project.setTracks([project.makeTrack({ id: "t1", name: "Lead", clipList: list })])
            project.reset()
            grid = createTemporaryObject(gridComponent, root, { trackId: "t1", clipId: "" })
            const spy = createTemporaryObject(spyComponent, root, { target: grid, signalName: "clipCreated" })
            compare(findChild(grid, "emptyTitle").text, "No clip selected on “Lead”")
            grid.ensureClip()
            compare(spy.count, data.created)
            verify(grid.clipLength > 0)
            if (data.clips > 0)
                compare(grid.shownClipId, "k0")
            else
                compare(project.callsTo("addEmptyClip")[0].args, ["t1", 0, 4])
            // The host's later choice still reaches the grid.
            grid.clipId = "gone"
            compare(grid.clipLength, 0)
        }

        function test_no_track_screen() {
            makeGrid({}, {}, { trackId: "" })
            compare(findChild(grid, "emptyTitle").text, "No track selected")
            verify(!findChild(grid, "newClipButton").visible)
        }

        function test_playing_column() {
            makeGrid({}, { noteList: [n("a", 72, 1, 0.25, 50), n("b", 72, 2, 0.25, 100)] })
            const row = rowOf(72)
            verify(row >= 0)
            // Off the playhead a cell draws nothing, whatever its note.
            compare(cell(row, 4).border.width, 0)
            compare(cell(row, 4).opacity, 1)
            transport.playing = true
            transport.positionBeats = 7
            compare(grid.playStep, -4)
            transport.positionBeats = 9.01
            compare(grid.playStep, 4)
            compare(cell(0, 4).border.width, 2)
            // The playhead's border fades with the note under it.
            fuzzyCompare(cell(row, 4).opacity, 0.45 + 0.55 * 50 / 127, 0.001)
            compare(cell(row, 5).opacity, 1)
            transport.positionBeats = 10.01
            fuzzyCompare(cell(row, 8).opacity, 0.45 + 0.55 * 100 / 127, 0.001)
            compare(cell(row, 4).opacity, 1)
            transport.positionBeats = 12.5
            compare(grid.playStep, 18)
            transport.playing = false
            compare(grid.playStep, -1)
            transport.positionBeats = 0
        }

        // ---- panning and the minimap ----

        function test_minimap_jumps() {
            makeGrid({}, { length: 32 })
            const flick = findChild(grid, "gridFlick")
            verify(flick.contentWidth > flick.width)
            const map = findChild(grid, "minimapMouse")
            mouseClick(map, map.width - 1, 8)
            compare(flick.contentX, flick.contentWidth - flick.width)
            mouseClick(map, map.width / 2, 8)
            fuzzyCompare(flick.contentX + flick.width / 2, flick.contentWidth / 2, 2)
        }

        function test_lane_reachable_with_many_rows() {
            makeGrid({ instrument: "Drum Rack" })
            const flick = findChild(grid, "gridFlick")
            compare(flick.contentHeight, Math.max(flick.height, grid.rows.length * grid.cellH + 34))
            verify(findChild(grid, "lane").y + 34 <= flick.contentHeight)
        }
    }
}
