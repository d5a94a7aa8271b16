import QtQuick

// One clip on a track lane: name, preview, selection, move and resize drags
// (one controller call at the release), its menu and the rename editor.
Item {
    id: clipBox

    required property Item view
    required property Item bodyItem
    required property Item row
    required property var model
    required property int index
    // A row of the track's clip rows (role `clip`); a clip just removed reads
    // as an empty clip until its item goes.
    readonly property var modelData: model.clip !== undefined ? model.clip : emptyClip
    readonly property var emptyClip: ({ id: "", name: "", start: 0, length: 0 })

    readonly property string clipId: modelData.id || ""
    readonly property bool selected: row.selected && row.selectedClip === clipId
    property bool beingDragged: false
    readonly property bool ownDrag: beingDragged && view.dragActive && !clipMouse.crossing
    readonly property real shownStart: ownDrag ? view.dragStartBeat : modelData.start
    readonly property real shownLength: ownDrag ? view.dragLengthBeats : modelData.length
    readonly property color trackCol: row.trackCol

    objectName: "clip_" + clipId
    x: (shownStart - view.viewStart) * view.ppb + 1
    y: 5
    width: Math.max(4, shownLength * view.ppb - 2)
    height: view.rowHeight - 11
    visible: x + width > 0 && x < view.lanesWidth
    opacity: row.muted || (beingDragged && clipMouse.crossing) ? 0.4 : 1

    Accessible.role: Accessible.Button
    Accessible.name: qsTr("%1, %2 clip, %3, from %4")
        .arg(modelData.name)
        .arg(modelData.audio === true ? qsTr("audio") : qsTr("MIDI"))
        .arg(qsTr("%1 beats").arg(modelData.length))
        .arg(qsTr("%1 to %2").arg(transport.textForBeats(modelData.start))
                             .arg(transport.textForBeats(modelData.start + modelData.length)))
    Accessible.description: clipHelp
    Accessible.onPressAction: view.selectClip(row.trackId, clipId)

    readonly property string clipHelp: qsTr("Click to select this clip and open its notes below. Drag to move it (onto another track too), drag its right edge to make it longer or shorter. Delete removes it, Ctrl+D copies it. Everything can be undone.")

    Rectangle {
        objectName: "keyboardRing"
        anchors.fill: parent
        anchors.margins: -2
        radius: 6
        color: "transparent"
        border.width: clipBox.selected && clipBox.view.rows.activeFocus ? 2 : 0
        border.color: theme.colors.accent2
    }

    Rectangle {
        id: face
        objectName: "face"
        anchors.fill: parent
        radius: 4
        clip: true
        color: clipBox.selected
               ? Qt.rgba(Qt.color(theme.colors.selection).r, Qt.color(theme.colors.selection).g, Qt.color(theme.colors.selection).b, 0.25)
               : Qt.rgba(clipBox.trackCol.r, clipBox.trackCol.g, clipBox.trackCol.b, 0.30)
        border.width: clipBox.selected ? 2 : 1
        border.color: clipBox.selected ? theme.colors.selection : clipBox.trackCol

        Canvas {
            id: preview
            objectName: "preview"
            y: 14
            width: parent.width
            height: parent.height - 16
            Accessible.ignored: true

            onWidthChanged: requestPaint()
            onHeightChanged: requestPaint()
            // The row is read again at each edit of its track: only a clip
            // whose own data changed draws again.
            readonly property string drawn: JSON.stringify(clipBox.modelData)
            onDrawnChanged: requestPaint()
            Connections {
                target: theme
                function onThemeChanged() { preview.requestPaint() }
            }

            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                const clip = clipBox.modelData
                const w = width
                const h = height
                ctx.fillStyle = clipBox.trackCol
                if (clip.audio === true) {
                    const peaks = clip.peaks || []
                    const total = clip.audioSeconds || 0
                    if (peaks.length === 0 || total <= 0)
                        return
                    const n = peaks.length
                    const clipSeconds = clipBox.shownLength * 60 / project.tempo
                    const from = (clip.offsetSeconds || 0) / total * n
                    const to = Math.min(n, ((clip.offsetSeconds || 0) + clipSeconds) / total * n)
                    const mid = h / 2
                    for (let x = 0; x < w; ++x) {
                        const bin = Math.floor(from + (to - from) * x / Math.max(1, w))
                        if (bin < 0 || bin >= n || bin >= to)
                            break
                        const bar = Math.max(1, Math.min(1, peaks[bin]) * (h - 2))
                        ctx.fillRect(x, mid - bar / 2, 1, bar)
                    }
                    if (clip.warp === true) {
                        ctx.fillStyle = Qt.rgba(Qt.color(theme.colors.background).r, Qt.color(theme.colors.background).g,
                                                Qt.color(theme.colors.background).b, 0.45)
                        ctx.fillRect(w - 40, 1, 40, 11)
                        ctx.fillStyle = theme.colors.text
                        ctx.font = "8px sans-serif"
                        ctx.fillText("WARP", w - 39, 9)
                    }
                    return
                }
                // A row of the row model gives a key of the notes; the clip reads
                // them as numbers, five per note (pitch, velocity, start, length,
                // probability), which makes no script value per note. A plain
                // list row gives [pitch, start, length] marks.
                let values = []
                if (clip.notes !== undefined) {
                    for (let i = 0; i < clip.notes.length; ++i) {
                        const m = clip.notes[i]
                        values.push(m[0], 0, m[1], m[2], 1)
                    }
                } else if (clip.notesKey !== undefined) {
                    values = project.clipNoteValues(clipBox.row.trackId, clipBox.clipId)
                }
                const count = Math.floor(values.length / 5)
                if (count === 0)
                    return
                // Indexed loops: an iterator over the list makes script values per note.
                let lo = 127
                let hi = 0
                for (let i = 0; i < count; ++i) {
                    const pitch = values[i * 5]
                    lo = Math.min(lo, pitch)
                    hi = Math.max(hi, pitch)
                }
                const span = Math.max(hi - lo, 11) + 1
                const len = Math.max(clipBox.shownLength, 0.001)
                const nh = Math.max(2, Math.min(4, h / span))
                for (let i = 0; i < count; ++i) {
                    const v = i * 5
                    const x = values[v + 2] / len * w
                    const nw = Math.max(1.5, values[v + 3] / len * w)
                    const y = (1 - (values[v] - lo + 0.5) / span) * (h - nh)
                    ctx.fillRect(x, y, nw, nh)
                }
            }
        }

        BodyText {
            objectName: "clipName"
            x: 6
            y: 2
            width: parent.width - 8
            text: clipBox.modelData.name
            font.pixelSize: TextSize.small
            elide: Text.ElideRight
        }
    }

    MouseArea {
        id: clipMouse
        objectName: "clipMouse"
        anchors.fill: parent
        hoverEnabled: true
        preventStealing: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        cursorShape: pressed ? (resizing ? Qt.SizeHorCursor : clipBox.view.dragRefused ? Qt.ForbiddenCursor : Qt.ClosedHandCursor)
                             : (onEdge ? Qt.SizeHorCursor : Qt.OpenHandCursor)

        property bool onEdge: false
        property bool crossing: false
        property bool resizing: false
        property real pressBodyX: 0
        property real origStart: 0
        property real origLength: 0

        function endDrag() {
            clipBox.view.dragRefused = false
            clipBox.view.dragActive = false
            clipBox.beingDragged = false
            crossing = false
        }

        onEntered: app.helpText = clipBox.clipHelp
        onExited: app.helpText = ""
        onPositionChanged: (m) => {
            if (!pressed) {
                onEdge = m.x > width - 8
                return
            }
            const view = clipBox.view
            const pt = mapToItem(clipBox.bodyItem, m.x, m.y)
            const centre = mapToItem(clipBox.bodyItem, 0, height / 2).y
            if (!view.dragActive || !clipBox.beingDragged) {
                if (Math.abs(pt.x - pressBodyX) < 4 && Math.abs(pt.y - centre) <= 22)
                    return
                view.dragActive = true
                clipBox.beingDragged = true
                view.dragName = clipBox.modelData.name
                view.dragColor = clipBox.trackCol
            }
            const dx = (pt.x - pressBodyX) / view.ppb
            if (resizing) {
                view.dragStartBeat = origStart
                view.dragLengthBeats = Math.max(view.snapGrid, view.snap(origLength + dx))
                view.dragRow = clipBox.row.index
                crossing = false
            } else {
                view.dragStartBeat = Math.max(0, view.snap(origStart + dx))
                view.dragLengthBeats = origLength
                view.dragRow = view.rowAt(pt.y)
                crossing = view.dragRow !== clipBox.row.index
                const target = project.trackModel.trackPart(view.dragRow)
                view.dragRefused = crossing && target.id !== undefined
                                   && !view.clipFits(clipBox.modelData.audio === true, target.kind)
            }
        }
        onPressed: (m) => {
            const view = clipBox.view
            view.forceActiveFocus()
            view.selectClip(clipBox.row.trackId, clipBox.clipId)
            resizing = m.x > width - 8
            pressBodyX = mapToItem(clipBox.bodyItem, m.x, m.y).x
            origStart = clipBox.modelData.start
            origLength = clipBox.modelData.length
            view.dragStartBeat = origStart
            view.dragLengthBeats = origLength
        }
        // The project calls rebuild the rows, this clip included: work from
        // locals after them.
        onReleased: (m) => {
            const view = clipBox.view
            const wasDragging = view.dragActive && clipBox.beingDragged
            const trackId = clipBox.row.trackId
            const clipId = clipBox.clipId
            const start = view.dragStartBeat
            const length = view.dragLengthBeats
            const row = project.trackModel.trackPart(view.dragRow)
            const target = row.id !== undefined ? row.id : trackId
            const wasResizing = resizing
            const refused = view.dragRefused
            const isAudio = clipBox.modelData.audio === true
            const isWarp = clipBox.modelData.warp === true
            endDrag()
            if (wasDragging && !refused) {
                if (wasResizing) {
                    project.resizeClip(trackId, clipId, length)
                } else {
                    project.moveClip(trackId, clipId, target, start)
                    if (target !== trackId)
                        view.selectClip(target, clipId)
                }
            }
            if (m.button === Qt.RightButton)
                view.showClipMenu(trackId, clipId, isAudio, isWarp)
        }
        onCanceled: endDrag()
        onDoubleClicked: clipBox.view.selectClip(clipBox.row.trackId, clipBox.clipId)
    }

    // The name field is made only while this clip is renamed: a song shows
    // hundreds of clips.
    Loader {
        z: 8
        anchors.fill: parent
        anchors.margins: 1
        active: clipBox.view.renamingClip === clipBox.clipId
        sourceComponent: FlatTextField {
            id: renameField
            objectName: "renameField"
            text: clipBox.modelData.name
            placeholderText: qsTr("Clip name")
            help: qsTr("The clip's name. Enter or clicking away keeps it, Escape puts the old one back.")
            font.pixelSize: TextSize.label
            Component.onCompleted: Qt.callLater(() => { renameField.forceActiveFocus(); renameField.selectAll() })
            onEdited: (finalText) => clipBox.view.finishRename(clipBox.clipId, finalText)
            onActiveFocusChanged: if (!activeFocus && visible) clipBox.view.finishRename(clipBox.clipId, text)
        }
    }
}
