import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vireon.App

// The step grid of one clip: one row per sound (a pad of the track's drum
// rack, a drum of the named kit, or a note of a scale), one column per step
// over the whole clip, panned sideways as one strip. Two header rows choose
// the key, the rows' octave, the note length, the division, the clip's bars,
// quantize and swing; a velocity lane and a minimap sit under the rows. The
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

    function quantize() {
        const moved = project.quantizeClip(trackId, shownClipId, stepBeats)
        app.noteStep(moved > 0 ? qsTr("quantized %1 notes").arg(moved)
                               : qsTr("quantize: everything is already on the grid"))
    }

    // The key button's choices are the key every view shares.
    function pickRoot(index) {
        scaleRoot = index
        keyScale.scaleRoot = index
    }

    function pickScale(id) {
        scaleId = id
        keyScale.scaleId = id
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
    ColumnLayout {
        objectName: "emptyScreen"
        anchors.centerIn: parent
        width: Math.min(parent.width - 2 * theme.spacing, 460)
        spacing: theme.spacing
        visible: !root.showingGrid

        BodyText {
            objectName: "emptyTitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: root.track ? qsTr("No clip selected on “%1”").arg(root.track.name) : qsTr("No track selected")
            elide: Text.ElideRight
            font.pixelSize: TextSize.heading
            font.weight: Font.DemiBold
        }
        BodyText {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: root.track ? qsTr("Click one of its clips in the timeline, or start a new one-bar clip here.")
                             : qsTr("Click a track in the timeline, then come back here to program a pattern.")
            muted: true
            font.pixelSize: TextSize.subheading
        }
        FlatButton {
            objectName: "newClipButton"
            Layout.alignment: Qt.AlignHCenter
            visible: root.track !== null
            primary: true
            implicitHeight: 30
            text: qsTr("New 1-bar clip")
            help: qsTr("Adds an empty one-bar clip to this track (after its last clip) and opens it here. One undo step.")
            onClicked: root.newClip()
        }
    }

    // ---- The grid screen ----
    ColumnLayout {
        objectName: "gridScreen"
        anchors.fill: parent
        // Margins and gaps of three quarters of the theme's spacing: the rows keep the room.
        anchors.margins: root.gridGap
        spacing: root.gridGap
        visible: root.showingGrid

        // First header row: track, kind, key, octave, note length.
        // As high as its buttons whether they show or not (a drum kit hides
        // them): the grid below keeps its place and its cells their size
        // when the track's kind changes.
        RowLayout {
            Layout.fillWidth: true
            Layout.minimumHeight: 32
            spacing: theme.spacing
            // Layouts fill their column by default: the rows take the rest.
            Layout.fillHeight: false

            // The track's name over its kind, whole: on a narrow grid the
            // key button gives way first (down to its least width).
            Item {
                objectName: "titleArea"
                Layout.fillWidth: true
                Layout.minimumWidth: Math.min(implicitWidth, 120)
                Layout.preferredWidth: implicitWidth
                Layout.fillHeight: true
                implicitWidth: Math.max(trackName.implicitWidth, kindText.implicitWidth)

                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width

                    BodyText {
                        id: trackName
                        objectName: "trackName"
                        width: Math.min(implicitWidth, parent.width)
                        elide: Text.ElideRight
                        text: root.track ? root.track.name : ""
                        font.pixelSize: TextSize.title
                        font.weight: Font.DemiBold
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    BodyText {
                        id: kindText
                        objectName: "kindText"
                        width: Math.min(implicitWidth, parent.width)
                        elide: Text.ElideRight
                        text: !root.track || !root.track.instrument
                              ? qsTr("· no instrument yet: give the track one to hear the steps")
                              : root.drums ? qsTr("· drum kit") : qsTr("· %1").arg(root.category)
                        color: !root.track || !root.track.instrument ? theme.colors.warning : theme.colors.textMuted
                    }
                }
            }
            FlatButton {
                id: keyButton
                objectName: "keyButton"
                visible: !root.drums
                implicitHeight: 32
                Layout.fillWidth: true
                Layout.maximumWidth: implicitWidth
                Layout.minimumWidth: 84
                selected: true
                text: root.scaleShortLabel
                help: qsTr("The key this clip is in and the scale its rows use. Picking a key/scale here also marks the safe notes in the piano roll.")
                onClicked: keyMenu.popup()
            }
            FlatButton {
                objectName: "octaveDown"
                visible: !root.drums
                implicitHeight: 32
                iconOnly: true
                iconName: "octdown"
                text: qsTr("Octave down")
                help: qsTr("Move the rows one octave lower.")
                onClicked: root.octaveShift = Math.max(-36, root.octaveShift - 12)
            }
            FlatButton {
                objectName: "octaveUp"
                visible: !root.drums
                implicitHeight: 32
                iconOnly: true
                iconName: "octup"
                text: qsTr("Octave up")
                help: qsTr("Move the rows one octave higher.")
                onClicked: root.octaveShift = Math.min(36, root.octaveShift + 12)
            }
            Segmented {
                objectName: "noteLength"
                visible: !root.drums
                buttonWidth: 44
                spacing: 4
                Layout.preferredWidth: 3 * 44 + 2 * spacing
                options: [{ value: "1", label: qsTr("1/16") }, { value: "2", label: qsTr("1/8") },
                          { value: "4", label: qsTr("1/4") }]
                current: String(root.noteSteps)
                help: qsTr("How long each new note lasts: a sixteenth, an eighth or a quarter note.")
                onPicked: (value) => root.noteSteps = Number(value)
            }
        }

        FlatMenu {
            id: keyMenu
            objectName: "keyMenu"
            preferredWidth: 230

            Repeater {
                model: root.noteNames
                FlatMenuItem {
                    required property string modelData
                    required property int index
                    objectName: "root" + index
                    text: qsTr("Root: %1").arg(modelData)
                    checkable: true
                    checked: root.scaleRoot === index
                    help: qsTr("Put the key's root (tonic) here — the note every other note of the scale is measured from.")
                    onTriggered: root.pickRoot(index)
                }
            }
            FlatMenuSeparator {}
        }

        Instantiator {
            model: keyScale.allScales
            delegate: FlatMenuItem {
                required property var modelData
                objectName: "scale-" + modelData.id
                text: modelData.name
                checkable: true
                checked: root.scaleId === modelData.id
                help: qsTr("Which notes the rows are — every scale in the Cantora library.")
                onTriggered: root.pickScale(modelData.id)
            }
            onObjectAdded: (index, object) => keyMenu.insertItem(13 + index, object)
            onObjectRemoved: (index, object) => keyMenu.removeItem(object)
        }

        // Second header row: division, bars, quantize, the reminder, swing.
        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: false
            spacing: theme.spacing

            FlatButton {
                id: divisionButton
                objectName: "divisionButton"
                implicitHeight: 32
                implicitWidth: 56
                Layout.preferredWidth: 56
                text: root.stepDivision
                help: qsTr("How fine the grid is — click to pick halves, quarters, eighths (and triplets), sixteenths (and triplets), thirty-seconds (and triplets) or sixty-fourths. Changing it re-draws the grid.")
                onClicked: divisionMenu.popup()
            }
            FlatMenu {
                id: divisionMenu
                objectName: "divisionMenu"
                // Wide enough for "1/32 — thirty-second" beside the check mark.
                preferredWidth: 210

                Repeater {
                    model: [
                        { value: "1/2", label: qsTr("1/2 — half note") },
                        { value: "1/4", label: qsTr("1/4 — quarter") },
                        { value: "1/8", label: qsTr("1/8 — eighth") },
                        { value: "1/8t", label: qsTr("1/8 triplets") },
                        { value: "1/16", label: qsTr("1/16 — sixteenth") },
                        { value: "1/16t", label: qsTr("1/16 triplets") },
                        { value: "1/32", label: qsTr("1/32 — thirty-second") },
                        { value: "1/32t", label: qsTr("1/32 triplets") },
                        { value: "1/64", label: qsTr("1/64 — sixty-fourth") }
                    ]
                    FlatMenuItem {
                        required property var modelData
                        objectName: "division-" + modelData.value
                        text: modelData.label
                        checkable: true
                        checked: root.stepDivision === modelData.value
                        help: qsTr("Draw the grid at %1 steps.").arg(modelData.label)
                        onTriggered: root.stepDivision = modelData.value
                    }
                }
            }
            BodyText {
                text: qsTr("Grid")
                muted: true
                font.pixelSize: TextSize.small
            }
            Segmented {
                objectName: "barCount"
                buttonWidth: 32
                spacing: 4
                Layout.preferredWidth: 5 * 32 + 4 * spacing
                options: [{ value: "1", label: "1" }, { value: "2", label: "2" }, { value: "4", label: "4" },
                          { value: "8", label: "8" }, { value: "16", label: "16" }]
                current: String(root.clipBars)
                help: qsTr("How many bars long this clip is. Picking a bigger number stretches the clip; picking one with no clip here starts a new clip of that length.")
                onPicked: (value) => root.setClipBars(Number(value))
            }
            FlatTextField {
                id: barsField
                objectName: "barsField"
                Layout.preferredWidth: 46
                implicitHeight: 30
                text: String(root.clipBars)
                validator: IntValidator { bottom: 1; top: 64 }
                help: qsTr("Type any number of bars for the clip (1 to 64) and press Enter. The clip stretches to that length.")
                // The clip the field named when it took the keys: a typed
                // number changes that clip only, and a field left after the grid
                // moved to another clip (or to a track without one) changes nothing.
                property string namedTrack: ""
                property string namedClip: ""
                onActiveFocusChanged: if (activeFocus) {
                    namedTrack = root.trackId
                    namedClip = root.shownClipId
                }
                onEdited: (finalText) => {
                    const bars = parseInt(finalText, 10)
                    if (!isNaN(bars) && root.trackId === namedTrack && root.shownClipId === namedClip)
                        root.setClipBars(Math.max(1, Math.min(64, bars)))
                    if (barsField.text !== String(root.clipBars)) {
                        barsField.committedText = String(root.clipBars)
                        barsField.restore()
                    }
                }
            }
            BodyText {
                text: qsTr("Bars")
                muted: true
                font.pixelSize: TextSize.small
            }
            FlatButton {
                objectName: "quantizeButton"
                implicitHeight: 32
                iconOnly: true
                iconName: "quantize"
                text: qsTr("Quantize")
                help: qsTr("Moves every note of this clip onto the nearest grid line (one undo step for the whole clip). Notes already on the grid stay put.")
                onClicked: root.quantize()
            }
            // The free width, with the reminder at its right end when it
            // fits there whole.
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                BodyText {
                    objectName: "reminder"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: parent.width >= implicitWidth
                    text: qsTr("%1-bar clip · drag the grid to move").arg(root.barCount)
                    muted: true
                    font.pixelSize: TextSize.label
                }
            }
            // The caption beside the knob: the row keeps the height of its buttons.
            Row {
                Layout.preferredHeight: 32
                spacing: 4
                BodyText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("SWING")
                    muted: true
                    font.pixelSize: TextSize.caption
                    font.letterSpacing: 0.6
                }
                Knob {
                    objectName: "swingKnob"
                    anchors.verticalCenter: parent.verticalCenter
                    size: 24
                    // The dial only: its value shows under it while it turns.
                    height: size + 2
                    from: 0
                    to: 1
                    defaultValue: 0
                    value: root.clipSwing
                    name: qsTr("Swing")
                    help: qsTr("How far the off-beat sixteenths (the “and + a” of each beat) are pushed late at play and export: 0 is straight, about 0.5 is a relaxed groove, 1 is a very swung feel. Saved with the clip.")
                    format: function (v) { return Math.round(v * 100) + " %" }
                    onMoved: (v) => root.clipSwing = v
                    onCommitted: (v) => {
                        if (root.trackId !== "" && root.shownClipId !== "")
                            project.setClipSwing(root.trackId, root.shownClipId, v)
                    }
                }
            }
        }

        // The rows and the cells, one strip over the clip, and under them the
        // highlighted row's velocity lane, always in view.
        Item {
            id: gridArea
            objectName: "gridArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: root.laneHeight + root.barRoom + 2 * root.leastRow

            Flickable {
                id: gridFlick
                objectName: "gridFlick"
                width: parent.width
                onWidthChanged: Qt.callLater(root.settleWidth)
                height: parent.height - root.laneHeight - root.barRoom
                clip: true
                contentWidth: Math.max(width, root.labelWidth + root.stepsShown * root.cellW)
                contentHeight: Math.max(height, root.rows.length * root.cellH)
                boundsBehavior: Flickable.StopAtBounds
                focus: true
                activeFocusOnTab: true
                Accessible.role: Accessible.Table
                Accessible.name: qsTr("Step grid: arrows move, Enter places or removes a note, Shift+Up and Shift+Down change its loudness")

                readonly property var ownKeys: [Qt.Key_Up, Qt.Key_Down, Qt.Key_Left, Qt.Key_Right, Qt.Key_Return, Qt.Key_Enter]

                onActiveFocusChanged: root.revealFocusRow()
                onHeightChanged: Qt.callLater(root.revealNotes)
                // A drag or a wheel turn comes to rest on a row's top.
                onMovementEnded: root.scrollRowsTo(contentY)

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

                // Under the rows, in a room of its own: over them it hid the
                // lowest row's name.
                ScrollBar.horizontal: ScrollBar {
                    objectName: "gridScrollX"
                    parent: gridArea
                    x: 0
                    y: gridFlick.height + 1
                    width: gridFlick.width
                    policy: root.barRoom > 0 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                    height: 4
                    padding: 0
                    contentItem: Rectangle { implicitHeight: 4; radius: 2; color: theme.colors.border }
                    background: null
                }
                ScrollBar.vertical: ScrollBar {
                    policy: gridFlick.contentHeight > gridFlick.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                    width: 4
                    padding: 0
                    contentItem: Rectangle { implicitWidth: 4; radius: 2; color: theme.colors.border }
                    background: null
                }

                // Row names.
                Repeater {
                    model: root.rows.length
                    delegate: Rectangle {
                        required property int index
                        readonly property var row: root.rows[index] || ({ pitch: 0, label: "" })
                        readonly property bool marked: index === root.focusRow
                        objectName: "rowName" + index
                        x: 0
                        y: index * root.cellH
                        width: root.labelWidth - 8
                        height: root.cellH
                        color: root.drums ? root.drumRowColor
                                          : root.isBlackKey(row.pitch) ? theme.colors.surface : theme.colors.surfaceRaised
                        border.width: marked ? 1 : 0
                        border.color: theme.colors.accent2

                        BodyText {
                            anchors.fill: parent
                            // Right-aligned: the room on the left is the name's, so
                            // the longest kit names ("Mute Triangle") show whole.
                            anchors.leftMargin: 2
                            anchors.rightMargin: 4
                            horizontalAlignment: Text.AlignRight
                            verticalAlignment: Text.AlignVCenter
                            elide: Text.ElideRight
                            text: parent.row.label
                            color: parent.marked ? theme.colors.accent2 : theme.colors.text
                            font.pixelSize: TextSize.small
                            font.weight: parent.marked ? Font.DemiBold : Font.Normal
                        }
                    }
                }

                // Cells: one row of steps per sound, each row the cells of
                // its pitch (`steps`), told only when a step's note changes.
                Repeater {
                    model: root.noteGrid
                    delegate: Item {
                        id: cellRow
                        required property int index
                        required property int pitch
                        required property QtObject steps
                        readonly property int rowIndex: index
                        // Text: a new list of the same rows tells the cells nothing.
                        readonly property string label: (root.rows[index] || ({ label: "" })).label
                        objectName: "cellRow" + index
                        // Its cells lie inside it; clipped, a pointer on another
                        // row skips them when the window looks for what lies under it.
                        clip: true

                        x: 0
                        y: index * root.cellH
                        width: gridFlick.contentWidth
                        height: root.cellH

                        // The row's cells, drawn as pictures of up to
                        // `patternSteps` steps under the cell items, which draw
                        // only the playhead; each picture reads its steps' notes.
                        Repeater {
                            id: patterns
                            model: Math.ceil(root.cellSteps / root.patternSteps)
                            delegate: StepCellPattern {
                                required property int index
                                objectName: "cellPattern" + cellRow.rowIndex + "_" + index
                                firstStep: index * root.patternSteps
                                steps: Math.min(root.patternSteps, root.cellSteps - firstStep)
                                stepWidth: root.cellW
                                beatColor: root.beatCellColor
                                stepColor: root.stepCellColor
                                noteColor: root.trackColor
                                shownFrom: root.firstStepShown - firstStep
                                shownTo: root.endStepShown - firstStep
                                cells: cellRow.steps
                                x: root.labelWidth + firstStep * root.cellW
                                width: steps * root.cellW
                                height: root.cellH - 2
                            }
                        }

                        Repeater {
                            id: cells
                            model: cellRow.steps
                            delegate: Rectangle {
                                id: cell
                                required property int index
                                // The step's note, as plain values: another note of the
                                // same velocity (another clip, another track) redraws nothing.
                                required property bool filled
                                required property int velocity
                                required property string noteId
                                required property bool inView
                                readonly property bool playing: index === root.playStep
                                objectName: "cell" + cellRow.rowIndex + "_" + index
                                visible: inView
                                x: root.labelWidth + index * root.cellW
                                width: root.cellW - 2
                                anchors.top: parent.top
                                anchors.bottom: parent.bottom
                                anchors.bottomMargin: 2
                                radius: 3
                                // The row's picture draws the cell, empty or with its note.
                                color: "transparent"
                                // The playhead's border over a note fades with the note;
                                // without the border the cell draws nothing.
                                opacity: playing && filled ? 0.45 + 0.55 * velocity / 127 : 1
                                border.width: playing ? 2 : 0
                                border.color: theme.colors.accent2

                                Accessible.role: Accessible.CheckBox
                                // The step's words are made once; a row's new label only joins them.
                                readonly property string stepWords: ", " + qsTr("step %1").arg(index + 1)
                                Accessible.name: cellRow.label + stepWords
                                Accessible.checkable: true
                                Accessible.checked: filled
                            }
                        }

                        // One pointer area over the row's cells: a press or a click
                        // acts on the cell under it, one between cells or past the
                        // last goes on to the grid below (which drags).
                        MouseArea {
                            objectName: "cellMouse"
                            x: root.labelWidth
                            z: 1
                            width: Math.max(0, parent.width - root.labelWidth)
                            height: parent.height
                            acceptedButtons: Qt.LeftButton | Qt.RightButton
                            hoverEnabled: true
                            preventStealing: true
                            property int hoverStep: -1
                            property int pressStep: -1

                            // The step of the cell at (px, py), -1 for none.
                            function stepAt(px, py) {
                                const step = Math.floor(px / root.cellW)
                                if (step < 0 || step >= cells.count || px - step * root.cellW >= root.cellW - 2
                                        || py < 0 || py >= root.cellH - 2)
                                    return -1
                                return step
                            }
                            function hover(step) {
                                if (step === hoverStep)
                                    return
                                hoverStep = step
                                app.helpText = step < 0 ? ""
                                    : qsTr("Click to place or remove a note here (%1, step %2). Right-click for this step's menu (velocity, remove).").arg(cellRow.label).arg(step + 1)
                            }
                            onEntered: hover(stepAt(mouseX, mouseY))
                            onPositionChanged: (mouse) => hover(stepAt(mouse.x, mouse.y))
                            onExited: hover(-1)
                            onPressed: (mouse) => {
                                pressStep = stepAt(mouse.x, mouse.y)
                                mouse.accepted = pressStep >= 0
                            }
                            onClicked: (mouse) => {
                                const step = stepAt(mouse.x, mouse.y)
                                if (step < 0 || step !== pressStep)
                                    return
                                if (mouse.button === Qt.RightButton) {
                                    cellMenu.menuRow = cellRow.rowIndex
                                    cellMenu.menuStepAbs = step
                                    cellMenu.popup()
                                } else {
                                    // The keyboard carries on from the clicked cell.
                                    root.focusRow = cellRow.rowIndex
                                    root.focusCol = step
                                    root.takeKeys()
                                    root.toggle(cellRow.pitch, step)
                                }
                            }
                        }
                    }
                }

                // The keyboard highlight.
                Rectangle {
                    objectName: "highlightRing"
                    visible: gridFlick.activeFocus && root.rows.length > 0
                    x: root.labelWidth + root.focusCol * root.cellW + 0.5
                    y: root.focusRow * root.cellH + 0.5
                    width: root.cellW - 3
                    height: root.cellH - 3
                    radius: 3
                    color: "transparent"
                    border.width: 2
                    border.color: theme.colors.accent2
                }
            }

            // Under the rows and always in view: scrolls sideways with them,
            // and a drag on it away from a note's bar pans them.
            Flickable {
                id: laneView
                objectName: "laneView"
                y: gridFlick.height + root.barRoom
                width: parent.width
                height: root.laneHeight
                clip: true
                contentWidth: gridFlick.contentWidth
                contentHeight: height
                flickableDirection: Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                contentX: gridFlick.contentX
                onContentXChanged: if (moving && gridFlick.contentX !== contentX) gridFlick.contentX = contentX

                // Velocity lane of the highlighted row.
                Rectangle {
                    id: lane
                    objectName: "lane"
                    clip: true
                    readonly property int laneSlop: 4
                    // The highlighted row's velocity at each step, -1 for none.
                    readonly property var velocities: root.noteGrid.focusVelocities
                    width: gridFlick.contentWidth
                    height: root.laneHeight
                    color: Qt.darker(theme.colors.surfaceRaised, 1.12)

                    Rectangle {
                        width: parent.width
                        height: 1
                        color: theme.colors.border
                    }
                    BodyText {
                        x: 0
                        width: root.labelWidth - 10
                        height: parent.height
                        horizontalAlignment: Text.AlignRight
                        verticalAlignment: Text.AlignVCenter
                        text: qsTr("VEL")
                        // The lane is darker than the card: muted text fell below 4.5:1 on it.
                        font.pixelSize: TextSize.note
                        font.letterSpacing: 1
                        Accessible.role: Accessible.StaticText
                        Accessible.name: qsTr("Velocity lane: %1").arg(root.rows.length > 0
                            ? root.rows[Math.max(0, Math.min(root.rows.length - 1, root.focusRow))].label : "")
                    }

                    // The bars, drawn as pictures of up to `patternSteps` steps.
                    Repeater {
                        model: Math.ceil(root.cellSteps / root.patternSteps)
                        delegate: VelocityBars {
                            required property int index
                            objectName: "velocityBars" + index
                            firstStep: index * root.patternSteps
                            steps: Math.min(root.patternSteps, root.cellSteps - firstStep)
                            stepWidth: root.cellW
                            velocities: lane.velocities
                            noteColor: root.trackColor
                            emptyColor: Qt.darker(theme.colors.surfaceRaised, 1.4)
                            x: root.labelWidth + firstStep * root.cellW
                            width: steps * root.cellW
                            height: lane.height
                        }
                    }
                    // The highlighted step, while the grid has the keyboard.
                    Rectangle {
                        objectName: "velocityFocus"
                        visible: gridFlick.activeFocus && root.focusCol >= 0 && root.focusCol < root.cellSteps
                        width: Math.min(12, root.cellW - 1)
                        x: root.labelWidth + root.focusCol * root.cellW + (root.cellW - width) / 2
                        y: lane.height - 3 - height
                        height: lane.height - 4
                        radius: 3
                        color: "transparent"
                        border.width: 2
                        border.color: theme.colors.accent2
                    }

                    Repeater {
                        model: root.cellSteps
                        delegate: Item {
                            id: slot
                            required property int index
                            readonly property int velocity: lane.velocities[index] ?? -1
                            objectName: "velSlot" + index
                            x: root.labelWidth + index * root.cellW
                            width: root.cellW
                            height: lane.height

                            MouseArea {
                                anchors.fill: parent
                                enabled: slot.velocity >= 0
                                hoverEnabled: true
                                preventStealing: true
                                function apply(mouse) {
                                    if (mouse.x < 0 || mouse.x >= width || mouse.y < 0 || mouse.y >= height)
                                        return
                                    const fraction = 1 - Math.max(0, Math.min(1, (mouse.y - lane.laneSlop) / 22))
                                    root.setStepVelocity(root.focusRow, slot.index, Math.max(1, Math.round(fraction * 127)))
                                }
                                onEntered: app.helpText = qsTr("Drag up or down to make the note at step %1 louder or softer. With the keyboard, the arrows move to a step and Shift+Up / Shift+Down change its loudness.").arg(slot.index + 1)
                                onExited: app.helpText = ""
                                onPressed: (mouse) => apply(mouse)
                                onPositionChanged: (mouse) => { if (pressed) apply(mouse) }
                            }
                        }
                    }
                }
            }
        }

        // The whole clip, its notes and the part on screen.
        Item {
            id: minimap
            objectName: "minimap"
            Layout.fillWidth: true
            // The bar numbers, the ticks and the 16 px strip under them,
            // never squeezed by the rows.
            Layout.preferredHeight: 30
            Layout.minimumHeight: 30
            clip: true

            readonly property int inset: 6
            readonly property real stripW: Math.max(1, width - 12)
            readonly property real totalW: Math.max(1, gridFlick.contentWidth)
            readonly property real vpFraction: gridFlick.width / totalW
            readonly property real vpX: (gridFlick.contentX / totalW) * stripW + 6
            readonly property real vpW: vpFraction * stripW

            Repeater {
                model: root.barCount
                delegate: Item {
                    required property int index
                    readonly property real fx: 6 + (index / Math.max(1, root.barCount)) * minimap.stripW
                    BodyText {
                        x: parent.fx + 2
                        y: 0
                        visible: root.barCount <= 16
                        text: String(parent.index + 1)
                        muted: true
                        font.pixelSize: TextSize.caption
                    }
                    Rectangle {
                        objectName: "barTick"
                        x: parent.fx - 1
                        y: 12
                        width: root.barCount > 32 ? 1 : 2
                        height: 2
                        color: theme.colors.border
                    }
                }
            }
            Rectangle {
                y: 14
                width: parent.width
                height: 16
                radius: 3
                color: Qt.darker(theme.colors.surfaceRaised, 1.22)
                border.width: 1
                border.color: theme.colors.border
            }
            // A mark per note at its step, drawn as one picture.
            NoteMarkStrip {
                objectName: "noteMarks"
                y: 14
                width: parent.width
                height: 16
                color: {
                    const c = Qt.color(theme.colors.accent)
                    return Qt.rgba(c.r, c.g, c.b, 0.6)
                }
                inset: minimap.inset
                steps: root.noteGrid.markSteps
                stepCount: root.stepsShown
            }
            Rectangle {
                objectName: "viewBox"
                x: minimap.vpX
                y: 14
                width: minimap.vpW
                height: 16
                radius: 2
                color: Qt.rgba(0, 0, 0, 0)
                border.width: 1
                border.color: theme.colors.accent2
                Rectangle {
                    anchors.fill: parent
                    radius: 2
                    color: theme.colors.accent2
                    opacity: 0.3
                }
            }
            MouseArea {
                objectName: "minimapMouse"
                y: 14
                width: parent.width
                height: 16
                hoverEnabled: true
                preventStealing: true
                function go(mouse) {
                    root.jumpTo(Math.max(0, Math.min(1, (mouse.x - 6) / minimap.stripW)))
                }
                onEntered: app.helpText = qsTr("Where you are in the whole clip. Click or drag to move the grid there; dragging the grid itself also moves it.")
                onExited: app.helpText = ""
                onPressed: (mouse) => go(mouse)
                onPositionChanged: (mouse) => { if (pressed) go(mouse) }
            }
        }
    }

    // ---- The cell menu ----
    FlatMenu {
        id: cellMenu
        objectName: "cellMenu"
        preferredWidth: 220
        property int menuRow: 0
        property int menuStepAbs: 0

        FlatMenuItem {
            objectName: "menuRemove"
            text: qsTr("Remove note")
            help: qsTr("Take this step out of the pattern.")
            onTriggered: root.removeStep(cellMenu.menuRow, cellMenu.menuStepAbs)
        }
        FlatMenuSeparator {}
        FlatMenuItem {
            objectName: "menuSoft"
            text: qsTr("Velocity: Soft")
            help: qsTr("Make this note quieter (60).")
            onTriggered: root.setStepVelocity(cellMenu.menuRow, cellMenu.menuStepAbs, 60)
        }
        FlatMenuItem {
            objectName: "menuNormal"
            text: qsTr("Velocity: Normal")
            help: qsTr("Make this note its usual loudness (100).")
            onTriggered: root.setStepVelocity(cellMenu.menuRow, cellMenu.menuStepAbs, 100)
        }
        FlatMenuItem {
            objectName: "menuHard"
            text: qsTr("Velocity: Hard")
            help: qsTr("Make this note loud (127).")
            onTriggered: root.setStepVelocity(cellMenu.menuRow, cellMenu.menuStepAbs, 127)
        }
        FlatMenuSeparator {}
        FlatMenuItem {
            objectName: "menuToggle"
            text: qsTr("Add / remove note")
            help: qsTr("Put a note at this step, or take it away if there already is one.")
            onTriggered: {
                if (root.rows[cellMenu.menuRow])
                    root.toggle(root.rows[cellMenu.menuRow].pitch, cellMenu.menuStepAbs)
            }
        }
    }
}
