import QtQuick
import QtQuick.Layouts
import Vireon.App

// The step grid of one clip: one row per sound (a pad of the track's drum
// rack, a drum of the named kit, or a note of a scale), one column per step
// over the whole clip, panned sideways as one strip. It holds the grid's
// state, its edits, its keys and the choice or creation of the clip, and
// composes its parts: two header rows (StepKeyBar: key, octave, note length;
// StepClipBar: division, bars, quantize, swing), the rows and cells
// (StepRows), the velocity lane (StepVelocityLane), the minimap
// (StepMinimap) and the screen shown without a clip (StepEmptyScreen). The
// grid keeps no notes of its own: it reads the clip after every project
// change and writes every edit through the project controller.
Panel {
    id: root
    // Nothing of the grid draws outside the panel.
    clip: true

    // ---- Set by the host and the header ----
    property string trackId: ""
    // The host's selected clip. The grid shows `shownClipId`, which follows
    // every change of `trackId` or `clipId` and also takes the clip the grid
    // picks or creates itself, so the host's binding is never broken.
    property string clipId: ""
    property string shownClipId: ""
    property string scaleId: "minor"
    property int scaleRoot: 0
    property int octaveShift: 0
    property int noteSteps: 1
    property string stepDivision: "1/16"
    property int clipBars: 1
    property int focusRow: 0
    property int focusCol: 0

    signal clipCreated(string clipId)

    // ---- Read from the project by refresh() ----
    property var track: null
    property int trackIndex: -1
    property real clipStart: 0
    property real clipLength: 0
    property real clipSwing: 0
    // The clip's notes by pitch and step (the project's `stepGrid`): one row
    // of cells per row, each told only when its step's note changes. The
    // cells, rows and notes stay while no clip is shown (the grid screen is
    // hidden then), so showing that clip again tells no cell.
    readonly property QtObject noteGrid: project.stepGrid
    property int auditionPitch: -1

    // ---- Derived ----
    readonly property var divisions: ({
        "1/2": 2, "1/4": 1, "1/8": 0.5, "1/8t": 1 / 3, "1/16": 0.25, "1/16t": 1 / 6,
        "1/32": 0.125, "1/32t": 1 / 12, "1/64": 0.0625
    })
    readonly property real stepBeats: beatsOf(stepDivision)
    readonly property int stepsPerBar: Math.round(4 / stepBeats)
    readonly property int stepsShown: Math.max(0, Math.round(clipLength / stepBeats))
    // The bars of the clip shown; while none is, the last ones stay.
    property real shownLength: 0
    onClipLengthChanged: if (clipLength > 0) shownLength = clipLength
    readonly property int barCount: Math.max(1, Math.ceil(shownLength / 4))
    // Read once per change of the list: each read of the property makes
    // the whole table anew.
    readonly property var patchCategories: instrument.patchCategories
    readonly property string category: {
        if (!track || !track.instrument)
            return "synth"
        if (track.instrument === Kinds.drumRack)
            return "drums"
        const c = patchCategories[track.instrument]
        return c ? c : "synth"
    }
    readonly property bool drums: category === "drums"
    readonly property color trackColor: {
        const c = theme.colors["track" + ((Math.max(0, trackIndex) % 8) + 1)]
        return c !== undefined ? c : theme.colors.accent
    }
    // The empty cells' two shades, worked out once for every cell.
    readonly property color beatCellColor: theme.colors.surfaceRaised
    readonly property color stepCellColor: Qt.darker(theme.colors.surfaceRaised, 1.12)
    // A drum row's name: a light wash of accent2 that the theme's text reads on,
    // light or dark (a darkened accent2 sank the names in light themes).
    readonly property color drumRowColor: {
        const c = Qt.color(theme.colors.accent2)
        return Qt.rgba(c.r, c.g, c.b, 0.12)
    }
    // The steps of one picture of empty cells: at most some 2,000 pixels wide.
    readonly property int patternSteps: Math.max(1, Math.floor(2048 / cellW))
    // The steps the grid's scroll shows: the pictures draw only these.
    readonly property int firstStepShown: Math.floor((gridFlick.contentX - labelWidth) / cellW)
    readonly property int endStepShown: Math.ceil((gridFlick.contentX + gridFlick.width - labelWidth) / cellW)
    // Only the cells in view, and a step either side, are shown: the others
    // stay out of the grid's visibility changes and out of the scene.
    function showStepsInView() {
        noteGrid.setStepsInView(firstStepShown - 1, endStepShown + 1)
    }
    onFirstStepShownChanged: showStepsInView()
    onEndStepShownChanged: showStepsInView()
    readonly property int labelWidth: Math.round(84 * TextSize.ratio)
    readonly property int playStep: transport.playing && clipLength > 0
                                    ? Math.floor((transport.positionBeats - clipStart) / stepBeats + 0.000001) : -1
    // The rows of the clip shown; while none is, the last ones stay.
    property var keptRows: []
    readonly property var rows: showingGrid ? computeRows() : keptRows
    // A refresh gives the cells their rows with the clip's notes, at its end.
    onRowsChanged: {
        if (showingGrid)
            keptRows = rows
        if (!refreshing)
            noteGrid.setPitches(pitchesOf(rows))
    }
    function pitchesOf(list) {
        return list.map(r => r.pitch)
    }
    // The velocity lane shows the highlighted row's notes.
    onFocusRowChanged: {
        noteGrid.focusRow = focusRow
        if (gridFlick.activeFocus)
            revealFocusRow()
    }
    // The highlight stays in view while the arrows move it along the clip.
    onFocusColChanged: {
        if (!gridFlick.activeFocus)
            return
        const x = labelWidth + focusCol * cellW
        if (x < gridFlick.contentX + labelWidth)
            gridFlick.contentX = Math.max(0, x - labelWidth)
        else if (x + cellW > gridFlick.contentX + gridFlick.width)
            gridFlick.contentX = Math.min(Math.max(0, gridFlick.contentWidth - gridFlick.width),
                                          x + cellW - gridFlick.width)
    }
    readonly property bool showingGrid: track !== null && clipLength > 0
    // The grid's width as the cells follow it: taken once a change has
    // settled, so that a switch of views that passes through another width on
    // its way lays the cells out once, or not at all when it ends where it
    // began, instead of at each step.
    property real settledWidth: 0
    function settleWidth() { settledWidth = gridFlick.width }
    readonly property real cellW: Math.max(16, (settledWidth - labelWidth) / stepsPerBar)
    // The velocity lane under the rows, and the least row height: a drum's
    // row is a target the pointer must hit, a melodic row at least 14 px.
    readonly property int laneHeight: 30
    // The room of the sideways scroll bar between the rows and the lane.
    readonly property int barRoom: gridFlick.contentWidth > gridFlick.width + 0.5 ? 6 : 0
    readonly property int gridGap: Math.round(theme.spacing * 0.75)
    readonly property int leastRow: drums ? 18 : 14
    // The grid's height that shows `n` whole rows at their least height:
    // margins, both header rows, the rows, the scroll bar's room, the lane
    // and the minimap, with the gaps between.
    function heightForRows(n) {
        return 2 * gridGap + 2 * 32 + n * leastRow + barRoom + laneHeight + 30 + 3 * gridGap
    }
    // Whole rows fill the rows' area: as many rows as fit at the least
    // height (at most 12, at most all) share it, up to 26 px each, so a
    // scroll that stops on a row boundary never cuts a row at the top.
    readonly property int rowsInView: Math.max(1, Math.min(rows.length, 12,
                                                            Math.floor(gridFlick.height / leastRow)))
    readonly property real cellH: rows.length > 0 ? Math.max(leastRow, Math.min(26, gridFlick.height / rowsInView))
                                                  : 20

    readonly property var noteNames: ValueText.pitchClassNames
    readonly property var kitRows: [
        { pitch: 49, label: qsTr("Crash") }, { pitch: 46, label: qsTr("Open hat") },
        { pitch: 45, label: qsTr("High tom") }, { pitch: 42, label: qsTr("Closed hat") },
        { pitch: 41, label: qsTr("Low tom") }, { pitch: 39, label: qsTr("Clap") },
        { pitch: 38, label: qsTr("Snare") }, { pitch: 36, label: qsTr("Kick") }
    ]
    readonly property string scaleLabel: {
        const name = ValueText.pitchClassName(scaleRoot)
        const entry = keyScale.scales().find(s => s.id === scaleId)
        return entry ? name + " " + entry.name : name
    }
    // The key button's words: the label without the mode's other name in
    // brackets ("C Natural minor"), so the button shows them whole.
    readonly property string scaleShortLabel: scaleLabel.replace(/\s*\([^)]*\)\s*$/, "")

    function beatsOf(division) {
        return divisions[division] !== undefined ? divisions[division] : 1
    }

    function noteName(pitch) {
        return ValueText.noteName(pitch)
    }

    function isBlackKey(pitch) {
        return [1, 3, 6, 8, 10].indexOf(((pitch % 12) + 12) % 12) >= 0
    }

    function padRows(pads) {
        const out = []
        for (const pad of pads || []) {
            const value = Number(pad ? pad.note : NaN)
            if (pad === null || pad.note === null || pad.note === "" || !isFinite(value))
                continue
            const pitch = Math.trunc(value)
            if (pitch < 0 || pitch > 127)
                continue
            let label = String(pad.sample || "").replace(/\.wav$/i, "")
            if (label === "")
                label = qsTr("Pad %1").arg(pitch - 35)
            out.push({ pitch: pitch, label: label })
        }
        out.sort((a, b) => b.pitch - a.pitch)
        return out
    }

    function computeRows() {
        return computeRowsAt(octaveShift)
    }

    // The rows with the melodic rows moved by `shift` semitones.
    function computeRowsAt(shift) {
        if (drums) {
            if (track && track.instrument === Kinds.drumRack) {
                const pads = padRows(track.instrumentConfig ? track.instrumentConfig.pads : [])
                if (pads.length > 0)
                    return pads
            }
            return kitRows
        }
        const base = category === "bass" ? 36 : 60
        const rootPitch = Math.max(0, Math.min(108, base + shift + scaleRoot))
        const entry = keyScale.scales().find(s => s.id === scaleId)
        const shape = entry ? entry.intervals : [0, 2, 3, 5, 7, 8, 10, 12]
        const out = []
        for (let i = shape.length - 1; i >= 0; --i) {
            const pitch = rootPitch + shape[i]
            if (pitch <= 127)
                out.push({ pitch: pitch, label: noteName(pitch) })
        }
        return out
    }

    // Each value is set once, to what it ends as: passing through an empty
    // track or a zero length would make every cell again. The rows the
    // refresh changes on its way reach the cells once, with the clip's notes.
    property bool refreshing: false
    // The next shown clip puts the highlight on a row that holds notes.
    property bool highlightWanted: false
    function refresh(waitForClip) {
        staleWhileHidden = false
        refreshing = true
        try {
            readClip(waitForClip)
        } finally {
            refreshing = false
        }
    }

    function readClip(waitForClip) {
        refreshWanted = false
        // Only the shown track's own values and the shown clip are read.
        const at = project.trackModel.indexOf(trackId)
        let row = null
        let found = null
        if (at >= 0) {
            row = project.trackModel.trackPart(at)
            if (row.instrument === Kinds.drumRack)
                row.instrumentConfig = project.trackModel.instrumentConfig(at)
            const clips = project.trackModel.clipRows(at)
            const place = clips !== null ? clips.indexOf(shownClipId) : -1
            found = place >= 0 ? clips.get(place) : null
        }
        const shows = found !== null && found.length > 0
        // A new track with the last track's clip: a clip of the new track
        // may come next (a clip chosen on another track sets the track
        // first), so the grid shows what it ends at, one turn later.
        if (found === null && waitForClip === true && shownClipId !== "") {
            refreshWanted = true
            Qt.callLater(refreshIfWanted)
            return
        }
        if (!shows) {
            clipLength = 0
            clipBars = 1
            clipSwing = 0
            trackIndex = at
            track = row
            noteGrid.show(trackId, shownClipId, beatsOf(stepDivision), pitchesOf(rows))
            return
        }
        trackIndex = at
        track = row
        clipStart = found.start
        clipLength = found.length
        clipBars = Math.max(1, Math.ceil(found.length / 4))
        clipSwing = typeof found.swing === "number" && !isNaN(found.swing) ? found.swing : 0
        // Read the division itself: this may run before `stepBeats` follows it.
        // The highlight, whose row the velocity lane shows, moves to the first
        // row that holds notes when its own row holds none.
        noteGrid.show(trackId, shownClipId, beatsOf(stepDivision), pitchesOf(rows), highlightWanted)
        highlightWanted = false
        focusRow = noteGrid.focusRow
    }

    // The note the cell shows, null for none.
    function noteAtRow(row, stepAbs) {
        if (row < 0 || row >= rows.length)
            return null
        return noteGrid.noteAt(rows[row].pitch, stepAbs)
    }

    function toggle(pitch, stepAbs) {
        const hit = noteGrid.noteAt(pitch, stepAbs)
        if (hit !== null) {
            project.removeNote(trackId, shownClipId, hit.id)
            return
        }
        const start = stepAbs * stepBeats
        const length = Math.min((drums ? 1 : noteSteps) * stepBeats, clipLength - start)
        project.addNote(trackId, shownClipId, pitch, 100, start, length)
        audition(pitch)
    }

    // Keeps the note's own pitch, place, length and play probability.
    function setStepVelocity(row, stepAbs, vel) {
        const n = noteAtRow(row, stepAbs)
        if (n === null)
            return
        project.editNote(trackId, shownClipId, n.id, n.pitch, vel, n.start, n.length, n.probability)
    }

    function velocityAt(row, stepAbs) {
        if (rows.length === 0)
            return -1
        return noteGrid.velocityAt(rows[Math.max(0, Math.min(rows.length - 1, row))].pitch, stepAbs)
    }

    function removeStep(row, stepAbs) {
        const n = noteAtRow(row, stepAbs)
        if (n !== null)
            project.removeNote(trackId, shownClipId, n.id)
    }

    function audition(pitch) {
        if (track && track.instrument && instrument.patchName !== track.instrument)
            instrument.selectPatch(track.instrument)
        if (auditionPitch >= 0)
            instrument.padUp(auditionPitch)
        auditionPitch = pitch
        instrument.padDown(pitch)
        auditionTimer.restart()
    }

    // The shown track's clips, read when asked for.
    function trackClips() {
        if (!track || trackIndex < 0)
            return []
        const rows = project.trackModel.clipRows(trackIndex)
        const clips = []
        for (let i = 0; rows !== null && i < rows.count; ++i)
            clips.push(rows.get(i))
        return clips
    }

    function trackEnd() {
        let end = 0
        for (const c of trackClips())
            end = Math.max(end, c.start + c.length)
        return end
    }

    function showOwnClip(id) {
        shownClipId = id
        refresh()
        openingClip = true
        Qt.callLater(revealNotes)
    }

    function newClip() {
        const id = project.addEmptyClip(trackId, trackEnd(), 4.0)
        if (id !== "") {
            showOwnClip(id)
            clipCreated(id)
        }
    }

    function ensureClip() {
        if (!track || clipLength > 0)
            return
        const clips = trackClips()
        if (clips.length > 0)
            showOwnClip(clips[0].id)
        else
            newClip()
    }

    function setClipBars(bars) {
        if (!track)
            return
        if (clipLength > 0) {
            project.resizeClip(trackId, shownClipId, bars * 4)
        } else {
            const id = project.addEmptyClip(trackId, trackEnd(), bars * 4)
            if (id !== "") {
                showOwnClip(id)
                clipCreated(id)
            }
        }
        clipBars = bars
    }

    // ---- Keyboard, velocity lane and minimap ----
    // The cells take the keys: the arrows move the highlight, Enter toggles.
    function takeKeys() {
        gridFlick.forceActiveFocus()
    }

    function toggleFocus() {
        if (rows.length === 0 || stepsShown === 0)
            return
        const row = Math.max(0, Math.min(rows.length - 1, focusRow))
        const step = Math.max(0, Math.min(stepsShown - 1, focusCol))
        toggle(rows[row].pitch, step)
    }

    function nudgeVelocity(stepAbs, delta) {
        const v = velocityAt(focusRow, stepAbs)
        if (v < 0)
            return
        setStepVelocity(focusRow, stepAbs, Math.max(1, Math.min(127, v + delta)))
    }

    function jumpTo(fraction) {
        const totalW = Math.max(1, gridFlick.contentWidth)
        const x = fraction * totalW - gridFlick.width / 2
        gridFlick.contentX = Math.max(0, Math.min(x, Math.max(0, gridFlick.contentWidth - gridFlick.width)))
    }

    // The rows scroll by whole rows: `y` held to the content and rounded to a row's top.
    function scrollRowsTo(y) {
        const maxY = Math.max(0, gridFlick.contentHeight - gridFlick.height)
        const row = Math.round(Math.max(0, Math.min(maxY, y)) / cellH)
        gridFlick.contentY = Math.min(maxY, row * cellH)
    }

    function revealFocusRow() {
        const y = focusRow * cellH
        if (y < gridFlick.contentY)
            scrollRowsTo(y)
        else if (y + cellH > gridFlick.contentY + gridFlick.height)
            scrollRowsTo(Math.ceil((y + cellH - gridFlick.height) / cellH) * cellH)
    }

    // Brings the run of whole rows whose cells hold the most notes into
    // view, a kit's from its foot (the kick and the snare, under the hats
    // and toms) where its notes do not all fit; nothing moves while the
    // rows in view are those. A clip just opened, or an instrument of
    // another kind, also puts the melodic rows on the octave of the notes
    // and moves a highlight that lies outside the view onto its first row
    // in view with notes, so the velocity lane shows notes in sight.
    property bool openingClip: false
    function revealNotes() {
        const opening = openingClip
        openingClip = false
        if (!showingGrid || rows.length === 0 || gridFlick.height <= 0)
            return
        if (opening)
            octaveForNotes()
        const span = Math.max(1, Math.floor((gridFlick.height + 0.5) / cellH))
        const top = Math.round(gridFlick.contentY / cellH)
        const best = noteGrid.busiestRows(span, top, drums)
        // Also when the rows' height changed under a kept scroll: the top row stays whole.
        if (Math.abs(gridFlick.contentY - best * cellH) > 0.5)
            scrollRowsTo(best * cellH)
        if (!opening || (focusRow >= best && focusRow < best + span))
            return
        for (let r = best; r < Math.min(rows.length, best + span); ++r) {
            if (noteGrid.cellNotes(rows[r].pitch) > 0) {
                focusRow = r
                return
            }
        }
    }

    // The melodic rows' octave: while none of the clip's notes lies within
    // the rows' span, the octave that holds the most of them (the nearest of
    // equals). An opened clip, or an instrument of another kind (a bass's
    // rows lie two octaves lower), so keeps its notes on the rows.
    function octaveForNotes() {
        if (!showingGrid || drums || noteGrid.noteCount === 0)
            return
        const within = (shift) => {
            const list = computeRowsAt(shift)
            let n = 0
            if (list.length > 0)
                for (let p = list[list.length - 1].pitch; p <= list[0].pitch; ++p)
                    n += noteGrid.cellNotes(p)
            return n
        }
        if (within(octaveShift) > 0)
            return
        let best = octaveShift
        let most = 0
        for (let d = 12; d <= 72; d += 12) {
            for (const shift of [octaveShift - d, octaveShift + d]) {
                if (shift < -36 || shift > 36)
                    continue
                const n = within(shift)
                if (n > most) {
                    most = n
                    best = shift
                }
            }
        }
        octaveShift = best
    }
    // Another kind of instrument on the shown track moves its melodic rows.
    onCategoryChanged: {
        if (!showingGrid)
            return
        openingClip = true
        Qt.callLater(revealNotes)
    }

    property bool refreshWanted: false
    function refreshIfWanted() {
        if (refreshWanted)
            refresh()
    }
    onShownClipIdChanged: highlightWanted = true
    onTrackIdChanged: {
        highlightWanted = true
        shownClipId = clipId
        refresh(true)
        openingClip = true
        Qt.callLater(revealNotes)
    }
    onClipIdChanged: {
        shownClipId = clipId
        refresh()
        openingClip = true
        Qt.callLater(revealNotes)
    }
    onStepDivisionChanged: refresh()
    // The cells' steps: those of the last clip shown.
    readonly property int cellSteps: noteGrid.stepCount
    Component.onCompleted: {
        showStepsInView()
        noteGrid.focusRow = focusRow
        shownClipId = clipId
        refresh()
        openingClip = true
        Qt.callLater(revealNotes)
    }

    // Hidden, the grid reads the clip once shown again, and only when the
    // project changed meanwhile: a change of track or clip reads it at once.
    property bool staleWhileHidden: false
    Connections {
        target: project
        function onProjectChanged() {
            if (root.visible)
                root.refresh()
            else
                root.staleWhileHidden = true
        }
    }
    onVisibleChanged: if (visible && staleWhileHidden) refresh()

    Timer {
        id: auditionTimer
        objectName: "auditionTimer"
        interval: 200
        onTriggered: {
            if (root.auditionPitch >= 0)
                instrument.padUp(root.auditionPitch)
            root.auditionPitch = -1
        }
    }

    // ---- Nothing to program ----
    StepEmptyScreen {
        view: root
        anchors.centerIn: parent
        width: Math.min(parent.width - 2 * theme.spacing, 460)
        visible: !root.showingGrid
    }

    // ---- The grid screen ----
    ColumnLayout {
        objectName: "gridScreen"
        anchors.fill: parent
        // Margins and gaps of three quarters of the theme's spacing: the rows keep the room.
        anchors.margins: root.gridGap
        spacing: root.gridGap
        visible: root.showingGrid

        StepKeyBar { view: root }
        StepClipBar { view: root }

        // The rows and the cells, one strip over the clip, and under them the
        // highlighted row's velocity lane, always in view.
        Item {
            objectName: "gridArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: root.laneHeight + root.barRoom + 2 * root.leastRow

            StepRows {
                id: gridFlick
                view: root
                noteGrid: root.noteGrid
                highlightRow: root.focusRow
                highlightStep: root.focusCol
                width: parent.width
                height: parent.height - root.laneHeight - root.barRoom
                focus: true

                // The grid's keys: the arrows move the highlight, Shift+Up and
                // Shift+Down change the loudness of its note, Enter places or removes it.
                readonly property var ownKeys: [Qt.Key_Up, Qt.Key_Down, Qt.Key_Left, Qt.Key_Right, Qt.Key_Return, Qt.Key_Enter]

                Keys.onShortcutOverride: (event) => { event.accepted = ownKeys.indexOf(event.key) >= 0 }
                Keys.onPressed: (event) => {
                    const shift = (event.modifiers & Qt.ShiftModifier) !== 0
                    switch (event.key) {
                    case Qt.Key_Up:
                        if (shift) {
                            root.nudgeVelocity(root.focusCol, 8)
                        } else {
                            root.focusRow = Math.max(0, root.focusRow - 1)
                            root.focusCol = Math.min(root.focusCol, root.stepsShown - 1)
                        }
                        break
                    case Qt.Key_Down:
                        if (shift)
                            root.nudgeVelocity(root.focusCol, -8)
                        else
                            root.focusRow = Math.min(root.rows.length - 1, root.focusRow + 1)
                        break
                    case Qt.Key_Left:
                        root.focusCol = Math.max(0, root.focusCol - 1)
                        break
                    case Qt.Key_Right:
                        root.focusCol = Math.min(root.stepsShown - 1, root.focusCol + 1)
                        break
                    case Qt.Key_Return:
                    case Qt.Key_Enter:
                        root.toggleFocus()
                        break
                    default:
                        return
                    }
                    event.accepted = true
                }
            }
            StepVelocityLane {
                view: root
                noteGrid: root.noteGrid
                highlightRow: root.focusRow
                highlightStep: root.focusCol
                strip: gridFlick
                y: gridFlick.height + root.barRoom
                width: parent.width
                height: root.laneHeight
            }
        }

        StepMinimap {
            view: root
            noteGrid: root.noteGrid
            strip: gridFlick
            Layout.fillWidth: true
            // The bar numbers, the ticks and the 16 px strip under them,
            // never squeezed by the rows.
            Layout.preferredHeight: 30
            Layout.minimumHeight: 30
        }
    }
}
