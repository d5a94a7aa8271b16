import QtQuick
import QtQuick.Layouts

// The notes of one clip as bars on pitch rows against the clip's length.
// Click an empty cell to add a note, click a note to remove it, drag to move
// or stretch it, right-click to cycle its velocity (with Shift its play
// probability). Every change is a project edit; the roll keeps only a copy of
// the notes that it reads again after each project change.
Panel {
    id: roll

    property string trackId: ""
    property string clipId: ""
    property int resolution: 4
    property real noteLength: 0.25
    property bool fold: false

    readonly property int keysWidth: 46
    readonly property int laneHeight: 16

    property var notes: []
    property real clipLength: 0
    property int fitLow: 48
    property int fitHigh: 72
    readonly property int lowPitch: fitLow
    readonly property int highPitch: fitHigh
    property var visiblePitches: []

    property int dragMode: 0
    property string dragNoteId: ""
    property real dragStart: 0
    property real dragLength: 0
    property int dragPitch: 0
    property int dragVelocity: 100
    property real dragProbability: 1
    property real dragGrabOffset: 0
    property bool dragMoved: false
    property int auditionPitch: -1

    readonly property string gridHelp: qsTr("The piano roll: every bar is a note of the selected clip. Click an empty cell to add a note (of the chosen length, and you hear it); click a note to remove it; right-click a note to make it softer or harder; drag a note to move or stretch it. Ctrl+Z undoes.")

    function noteName(pitch) {
        return ValueText.noteName(pitch)
    }

    function isBlack(pitch) {
        return [1, 3, 6, 8, 10].indexOf(((pitch % 12) + 12) % 12) >= 0
    }

    function pitchAt(y) {
        const row = Math.floor(y / laneHeight)
        if (row < 0 || row >= visiblePitches.length)
            return -1
        return visiblePitches[row]
    }

    // The pitch a drag may give: the row under the pointer, the nearest shown
    // row above or below them, never outside 0..127.
    function dragPitchAt(y) {
        if (visiblePitches.length === 0)
            return dragPitch
        const row = Math.max(0, Math.min(visiblePitches.length - 1, Math.floor(y / laneHeight)))
        return Math.max(0, Math.min(127, visiblePitches[row]))
    }

    function rawBeatAt(x, gridWidth) {
        return x / Math.max(gridWidth, 1) * clipLength
    }

    function beatAt(x, gridWidth) {
        const snap = 1 / resolution
        const b = Math.round(rawBeatAt(x, gridWidth) / snap) * snap
        return Math.max(0, Math.min(b, Math.max(0, clipLength - snap)))
    }

    function noteAt(beat, pitch) {
        let found = null
        for (const n of notes) {
            if (n.pitch === pitch && n.start <= beat && beat < n.start + n.length)
                found = n
        }
        return found
    }

    function startDrag(note, mode, beat) {
        dragMode = mode
        dragNoteId = note.id
        dragStart = note.start
        dragLength = note.length
        dragPitch = note.pitch
        dragVelocity = note.velocity
        dragProbability = note.probability
        dragGrabOffset = beat - note.start
        dragMoved = false
    }

    function endDrag() {
        dragMode = 0
        dragNoteId = ""
        dragMoved = false
    }

    function audition(pitch) {
        if (auditionPitch >= 0)
            instrument.padUp(auditionPitch)
        auditionPitch = pitch
        instrument.padDown(pitch)
        auditionTimer.restart()
    }

    function writeNote(note, pitch, velocity, start, length, probability) {
        project.editNote(trackId, clipId, note, pitch, velocity, start, length, probability)
    }

    function refresh() {
        notes = []
        clipLength = 0
        if (trackId === "" || clipId === "") {
            repaintAll()
            return
        }
        const at = project.trackModel.indexOf(trackId)
        const track = at >= 0 ? project.trackModel.get(at) : undefined
        const clip = track ? (track.clipList || []).find(c => c.id === clipId) : undefined
        if (!clip) {
            repaintAll()
            return
        }
        clipLength = clip.length
        // Numbers and ids: no text for each value, no call for each note.
        const values = project.clipNoteValues(trackId, clipId)
        const ids = project.clipNoteIds(trackId, clipId)
        const count = Math.min(ids.length, Math.floor(values.length / 5))
        const list = []
        let lowest = 127
        let highest = 0
        for (let i = 0; i < count; ++i) {
            const v = i * 5
            // Whole numbers as the engine keeps them: a pitch that indexes a
            // list would otherwise be made into text there.
            const n = { id: ids[i], pitch: values[v] | 0, velocity: values[v + 1] | 0, start: values[v + 2],
                        length: values[v + 3], probability: values[v + 4] }
            lowest = Math.min(lowest, n.pitch)
            highest = Math.max(highest, n.pitch)
            list.push(n)
        }
        if (list.length > 0) {
            fitLow = Math.max(0, Math.min(lowest - 2, 60))
            // No row above 127: nothing could be added there.
            fitHigh = Math.min(127, Math.max(highest + 2, Math.min(fitLow + 12, 127)))
        } else {
            fitLow = 48
            fitHigh = 72
        }
        const rows = []
        if (fold) {
            const seen = {}
            for (const n of list)
                seen[n.pitch] = true
            for (const p of Object.keys(seen).map(Number).sort((a, b) => b - a))
                rows.push(p)
        } else {
            for (let p = highPitch; p >= lowPitch; --p)
                rows.push(p)
        }
        visiblePitches = rows
        notes = list
        repaintAll()
    }

    function repaintAll() {
        keysStrip.requestPaint()
        grid.requestPaint()
    }

    function quantize() {
        const moved = project.quantizeClip(trackId, clipId, 1 / resolution)
        app.noteStep(moved > 0 ? qsTr("quantized %1 notes").arg(moved)
                               : qsTr("quantize: everything is already on the grid"))
    }

    onTrackIdChanged: refresh()
    onClipIdChanged: refresh()
    Component.onCompleted: refresh()

    Connections {
        target: project
        function onProjectChanged() { roll.refresh() }
    }

    Connections {
        target: theme
        function onThemeChanged() {
            keysStrip.requestPaint()
            grid.requestPaint()
            notesCanvas.requestPaint()
        }
    }

    Timer {
        id: auditionTimer
        objectName: "auditionTimer"
        interval: 220
        onTriggered: {
            if (roll.auditionPitch >= 0)
                instrument.padUp(roll.auditionPitch)
            roll.auditionPitch = -1
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 1
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 34
            Layout.maximumHeight: 34
            Layout.leftMargin: theme.spacing
            spacing: theme.spacing

            BodyText {
                text: qsTr("GRID")
                muted: true
                font.pixelSize: TextSize.note
                font.letterSpacing: 1.2
            }
            Segmented {
                objectName: "gridChoice"
                options: [{ value: "2", label: qsTr("1/8") }, { value: "4", label: qsTr("1/16") },
                          { value: "8", label: qsTr("1/32") }]
                buttonWidth: 52
                Layout.preferredWidth: 3 * 52 + 2 * spacing
                current: String(roll.resolution)
                help: qsTr("How finely new notes snap when you click: an eighth, a sixteenth or a thirty-second of a beat. Dragging snaps the same way.")
                onPicked: (value) => roll.resolution = parseInt(value, 10)
            }
            BodyText {
                text: qsTr("LEN")
                muted: true
                font.pixelSize: TextSize.note
                font.letterSpacing: 1.2
            }
            Segmented {
                objectName: "lengthChoice"
                options: [{ value: "0.25", label: qsTr("1/16") }, { value: "0.5", label: qsTr("1/8") },
                          { value: "1", label: qsTr("1/4") }]
                buttonWidth: 52
                Layout.preferredWidth: 3 * 52 + 2 * spacing
                current: String(roll.noteLength)
                help: qsTr("How long a note you add with a click lasts: a sixteenth, an eighth or a quarter note.")
                onPicked: (value) => roll.noteLength = parseFloat(value)
            }
            Item { Layout.fillWidth: true }
            FlatButton {
                objectName: "foldButton"
                text: qsTr("Fold")
                iconName: "fold"
                iconOnly: true
                implicitHeight: 24
                checkable: true
                checked: roll.fold
                selected: roll.fold
                help: qsTr("Fold: show only the pitches that actually contain notes, hiding the empty rows in between. Handy when a pattern spans a wide keyboard.")
                onClicked: {
                    roll.fold = !roll.fold
                    roll.refresh()
                }
            }
            FlatButton {
                objectName: "quantizeButton"
                text: qsTr("Quantize")
                iconName: "quantize"
                iconOnly: true
                implicitHeight: 24
                help: qsTr("Moves every note of this clip onto the nearest grid line (one undo step for the whole clip). Notes already on the grid stay put.")
                onClicked: roll.quantize()
            }
            Rectangle {
                Layout.preferredWidth: 1
                Layout.fillHeight: true
                color: theme.colors.border
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: theme.colors.border
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            Canvas {
                id: keysStrip
                objectName: "keysStrip"
                Layout.preferredWidth: roll.keysWidth
                Layout.fillHeight: true
                Accessible.role: Accessible.Graphic
                Accessible.name: qsTr("Piano roll pitch names")

                onWidthChanged: requestPaint()
                onHeightChanged: requestPaint()

                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    const c = theme.colors
                    ctx.font = "9px \"" + theme.fontFamily + "\", sans-serif"
                    ctx.textBaseline = "middle"
                    const rows = roll.visiblePitches
                    for (let r = 0; r < rows.length; ++r) {
                        const y = roll.laneHeight * r
                        if (y + roll.laneHeight > height)
                            break
                        const p = rows[r]
                        const inKey = keyScale.pitchInScale(p, keyScale.scaleId, keyScale.scaleRoot)
                        const black = roll.isBlack(p)
                        if (inKey) {
                            ctx.fillStyle = c.accent
                            ctx.globalAlpha = 0.16
                        } else {
                            ctx.fillStyle = black ? c.surfaceRaised : c.surface
                        }
                        ctx.fillRect(0, y, width, roll.laneHeight - 1)
                        ctx.globalAlpha = 1
                        ctx.fillStyle = inKey ? c.accent2 : black ? c.textMuted : c.text
                        ctx.fillText(roll.noteName(p), 3, y + roll.laneHeight / 2)
                    }
                }

                Connections {
                    target: roll
                    function onFitLowChanged() { keysStrip.requestPaint() }
                    function onFitHighChanged() { keysStrip.requestPaint() }
                    function onHeightChanged() { keysStrip.requestPaint() }
                }
                Connections {
                    target: keyScale
                    ignoreUnknownSignals: true
                    function onScaleChanged() { keysStrip.requestPaint() }
                }
            }

            Item {
                id: gridArea
                objectName: "gridArea"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true

                Canvas {
                    id: grid
                    objectName: "grid"
                    anchors.fill: parent
                    Accessible.role: Accessible.Graphic
                    Accessible.name: qsTr("Piano roll grid: click to add or remove notes, drag to move or stretch them")

                    onWidthChanged: requestPaint()
                    onHeightChanged: requestPaint()

                    onPaint: {
                        const ctx = getContext("2d")
                        ctx.reset()
                        const c = theme.colors
                        ctx.fillStyle = c.surface
                        ctx.fillRect(0, 0, width, height)
                        const rows = roll.visiblePitches
                        ctx.lineWidth = 1
                        for (let r = 0; r < rows.length; ++r) {
                            const y = roll.laneHeight * r
                            if (y > height)
                                break
                            if (roll.isBlack(rows[r])) {
                                ctx.fillStyle = c.surfaceRaised
                                ctx.fillRect(0, y, width, roll.laneHeight)
                            }
                            ctx.strokeStyle = c.border
                            ctx.beginPath()
                            ctx.moveTo(0, Math.round(y) + 0.5)
                            ctx.lineTo(width, Math.round(y) + 0.5)
                            ctx.stroke()
                        }
                        const len = roll.clipLength
                        if (len <= 0)
                            return
                        const snap = 1 / roll.resolution
                        const beatWidth = width / Math.max(len, 0.001)
                        const end = Math.ceil(len + 0.001)
                        for (let i = 0; i * snap <= end; ++i) {
                            const b = i * snap
                            const whole = Math.abs(b - Math.round(b)) < 0.001
                            if (!whole && snap * beatWidth < 5)
                                continue
                            const x = Math.round(b / len * width) + 0.5
                            ctx.strokeStyle = whole ? c.border : c.gridSub
                            ctx.beginPath()
                            ctx.moveTo(x, 0)
                            ctx.lineTo(x, height)
                            ctx.stroke()
                        }
                    }

                    Connections {
                        target: roll
                        function onFitLowChanged() { grid.requestPaint() }
                        function onFitHighChanged() { grid.requestPaint() }
                        function onClipLengthChanged() { grid.requestPaint() }
                        function onWidthChanged() { grid.requestPaint() }
                        function onResolutionChanged() { grid.requestPaint() }
                    }
                }

                Canvas {
                    id: notesCanvas
                    objectName: "notesCanvas"
                    anchors.fill: parent
                    Accessible.ignored: true

                    onWidthChanged: requestPaint()
                    onHeightChanged: requestPaint()

                    onPaint: {
                        const ctx = getContext("2d")
                        ctx.reset()
                        const c = theme.colors
                        const len = Math.max(roll.clipLength, 0.001)
                        for (const n of roll.notes) {
                            const row = roll.visiblePitches.indexOf(n.pitch)
                            if (row < 0)
                                continue
                            const x = n.start / len * width
                            const w = Math.max(3, n.length / len * width - 2)
                            ctx.globalAlpha = n.probability >= 1 ? 1 : n.probability >= 0.5 ? 0.55 : 0.3
                            ctx.fillStyle = n.velocity >= 100 ? c.noteHi : c.note
                            ctx.fillRect(x, roll.laneHeight * row + 2, w, 11)
                        }
                        ctx.globalAlpha = 1
                    }

                    Connections {
                        target: roll
                        function onNotesChanged() { notesCanvas.requestPaint() }
                        function onFitLowChanged() { notesCanvas.requestPaint() }
                        function onFitHighChanged() { notesCanvas.requestPaint() }
                        function onClipLengthChanged() { notesCanvas.requestPaint() }
                    }
                }

                MouseArea {
                    id: rollMouse
                    objectName: "rollMouse"
                    anchors.fill: parent
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    hoverEnabled: true
                    cursorShape: roll.dragMode === 2 ? Qt.SizeHorCursor : Qt.PointingHandCursor

                    readonly property int edgePx: 8
                    property bool pressWasRight: false

                    onEntered: app.helpText = roll.gridHelp
                    onExited: app.helpText = ""

                    onPressed: (mouse) => {
                        if (roll.clipLength <= 0)
                            return
                        const raw = roll.rawBeatAt(mouse.x, width)
                        const hit = roll.noteAt(raw, roll.pitchAt(mouse.y))
                        if (mouse.button === Qt.RightButton) {
                            pressWasRight = true
                            if (!hit)
                                return
                            if (mouse.modifiers & Qt.ShiftModifier) {
                                const p = hit.probability >= 1 ? 0.5 : hit.probability >= 0.5 ? 0.25 : 1
                                roll.writeNote(hit.id, hit.pitch, hit.velocity, hit.start, hit.length, p)
                            } else {
                                const v = hit.velocity <= 75 ? 100 : hit.velocity <= 100 ? 127 : 60
                                roll.writeNote(hit.id, hit.pitch, v, hit.start, hit.length, hit.probability)
                            }
                            return
                        }
                        if (!hit)
                            return
                        const endPx = (hit.start + hit.length) / Math.max(roll.clipLength, 0.001) * width
                        roll.startDrag(hit, mouse.x >= endPx - edgePx ? 2 : 1, raw)
                    }

                    onPositionChanged: (mouse) => {
                        if (!pressed || roll.dragMode === 0)
                            return
                        const snap = 1 / roll.resolution
                        const raw = roll.rawBeatAt(mouse.x, width)
                        if (roll.dragMode === 1) {
                            const pitch = roll.dragPitchAt(mouse.y)
                            let start = Math.round((raw - roll.dragGrabOffset) / snap) * snap
                            start = Math.max(0, Math.min(start, Math.max(0, roll.clipLength - roll.dragLength)))
                            if (start !== roll.dragStart || pitch !== roll.dragPitch) {
                                roll.dragStart = start
                                roll.dragPitch = pitch
                                roll.dragMoved = true
                                roll.writeNote(roll.dragNoteId, pitch, roll.dragVelocity, start, roll.dragLength,
                                               roll.dragProbability)
                            }
                        } else {
                            let length = Math.round(raw / snap) * snap - roll.dragStart
                            length = Math.max(snap, Math.min(length, Math.max(snap, roll.clipLength - roll.dragStart)))
                            if (length !== roll.dragLength) {
                                roll.dragLength = length
                                roll.dragMoved = true
                                roll.writeNote(roll.dragNoteId, roll.dragPitch, roll.dragVelocity, roll.dragStart,
                                               length, roll.dragProbability)
                            }
                        }
                    }

                    onReleased: (mouse) => {
                        if (pressWasRight) {
                            pressWasRight = false
                            return
                        }
                        if (roll.clipLength <= 0)
                            return
                        const mode = roll.dragMode
                        const id = roll.dragNoteId
                        const moved = roll.dragMoved
                        roll.endDrag()
                        const pitch = roll.pitchAt(mouse.y)
                        if (pitch < 0 || pitch > 127)
                            return
                        if (mode === 0) {
                            app.noteStep(qsTr("added note %1").arg(pitch))
                            const start = roll.beatAt(mouse.x, width)
                            const length = Math.min(roll.noteLength, Math.max(0, roll.clipLength - start))
                            project.addNote(roll.trackId, roll.clipId, pitch, 100, start, length)
                            roll.audition(pitch)
                        } else if (!moved) {
                            app.noteStep(qsTr("removed note %1").arg(pitch))
                            project.removeNote(roll.trackId, roll.clipId, id)
                        }
                    }
                }

                Column {
                    objectName: "emptyState"
                    anchors.centerIn: parent
                    spacing: theme.spacing
                    visible: roll.clipId === "" || roll.clipLength <= 0

                    BodyText {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: qsTr("No clip selected")
                        font.pixelSize: TextSize.heading
                        font.weight: Font.DemiBold
                    }
                    BodyText {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: qsTr("Click a clip in the timeline above to see and edit its notes here.")
                        muted: true
                        font.pixelSize: TextSize.subheading
                    }
                }
            }
        }
    }
}
