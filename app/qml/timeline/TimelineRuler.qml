import QtQuick

// The timeline's ruler row: the left cell of buttons, the bar ruler with its
// clicks, drags and wheel, the loop band and the two loop markers.
Item {
    id: row

    required property Item view

    Rectangle {
        objectName: "rulerCell"
        width: row.view.headerWidth
        height: parent.height
        color: theme.colors.surface

        Row {
            x: 10
            width: parent.width - 18
            height: parent.height
            spacing: 6

            FlatButton {
                objectName: "addTrackButton"
                anchors.verticalCenter: parent.verticalCenter
                width: 80
                implicitHeight: 22
                text: qsTr("+ Track")
                help: qsTr("Adds an empty track at the end of the project (undoable): a MIDI track (notes and an instrument) or an audio track (sound files).")
                onClicked: row.view.openNewTrackMenu()
            }
            FlatButton {
                objectName: "splitButton"
                anchors.verticalCenter: parent.verticalCenter
                width: 56
                implicitHeight: 22
                text: qsTr("Split")
                enabled: row.view.selectedClip !== ""
                help: qsTr("Cuts the selected clip in two at the playhead (click the ruler to place it). Shortcut: Ctrl+E. One undo step.")
                onClicked: row.view.splitAtPlayhead()
            }
            Item {
                width: parent.width - 80 - 56 - 24 - 24 - 56 - 5 * 6
                height: 1
            }
            FlatButton {
                objectName: "zoomOutButton"
                anchors.verticalCenter: parent.verticalCenter
                width: 24
                implicitHeight: 22
                text: "−"
                help: qsTr("Zoom out: see more bars. The mouse wheel over the ruler does the same.")
                onClicked: row.view.zoomBy(1 / 1.3, row.view.lanesWidth / 2)
            }
            FlatButton {
                objectName: "zoomInButton"
                anchors.verticalCenter: parent.verticalCenter
                width: 24
                implicitHeight: 22
                text: "+"
                help: qsTr("Zoom in: see fewer bars in more detail. The mouse wheel over the ruler does the same.")
                onClicked: row.view.zoomBy(1.3, row.view.lanesWidth / 2)
            }
            FlatButton {
                objectName: "tempoButton"
                anchors.verticalCenter: parent.verticalCenter
                width: 56
                implicitHeight: 22
                text: qsTr("Tempo")
                selected: row.view.chartVisible
                help: qsTr("Show or hide the Tempo & Time-Signature chart: the strip below the ruler where you can add, move, change and remove tempo and metre changes anywhere in the song.")
                onClicked: row.view.chartVisible = !row.view.chartVisible
            }
        }
    }

    Item {
        id: rulerArea
        objectName: "ruler"
        x: row.view.headerWidth
        width: row.view.lanesWidth
        height: parent.height
        // Markers and the loop band scrolled left of the lanes stay off the buttons.
        clip: true

        function beatAt(x) {
            return Math.max(0, row.view.snap(row.view.viewStart + x / row.view.ppb))
        }

        Canvas {
            id: canvas
            objectName: "rulerCanvas"
            anchors.fill: parent
            Accessible.ignored: true

            onWidthChanged: requestPaint()
            Connections {
                target: row.view
                function onPpbChanged() { canvas.requestPaint() }
                function onViewStartChanged() { canvas.requestPaint() }
                function onTempoChangesChanged() { canvas.requestPaint() }
            }
            Connections {
                target: theme
                function onThemeChanged() { canvas.requestPaint() }
            }

            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                ctx.fillStyle = theme.colors.surfaceRaised
                ctx.fillRect(0, 0, width, height)
                const ppb = row.view.ppb
                const start = row.view.viewStart
                const first = Math.floor(start)
                const last = Math.ceil(start + row.view.visibleBeats)
                const barPx = ppb * 4
                const labelEvery = barPx >= 44 ? 1 : barPx >= 22 ? 2 : 4
                const markerXs = (row.view.tempoChanges || []).map(t => row.view.markerX(t.tick))
                ctx.font = '11px "' + theme.fontFamily + '", sans-serif'
                ctx.textBaseline = "middle"
                ctx.lineWidth = 1
                for (let b = first; b <= last; ++b) {
                    const bar = b % 4 === 0
                    if (!bar && ppb < 14)
                        continue
                    const x = Math.round((b - start) * ppb) + 0.5
                    ctx.beginPath()
                    if (bar) {
                        ctx.strokeStyle = theme.colors.textMuted
                        ctx.moveTo(x, 4)
                    } else {
                        ctx.strokeStyle = theme.colors.border
                        ctx.moveTo(x, height - 8)
                    }
                    ctx.lineTo(x, height)
                    ctx.stroke()
                    if (bar && (b / 4) % labelEvery === 0) {
                        ctx.fillStyle = theme.colors.text
                        // A tempo marker on the bar line: the number moves right of it.
                        const marked = markerXs.some(m => Math.abs(m - x) < 9)
                        ctx.fillText(String(b / 4 + 1), x + (marked ? 11 : 4), 11)
                    }
                }
                ctx.strokeStyle = theme.colors.border
                ctx.beginPath()
                ctx.moveTo(0, height - 0.5)
                ctx.lineTo(width, height - 0.5)
                ctx.stroke()
            }
        }

        MouseArea {
            id: rulerMouse
            objectName: "rulerMouse"
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton
            hoverEnabled: true

            property bool loopDrag: false
            property real anchorBeat: 0

            onEntered: app.helpText = qsTr("Click or drag the ruler to put the playhead there (Play starts from it). Shift + drag chooses the loop. Or drag the two loop markers on the band below to move its start and end. The mouse wheel zooms, Shift + wheel scrolls sideways.")
            onExited: app.helpText = ""
            onPressed: (m) => {
                loopDrag = (m.modifiers & Qt.ShiftModifier) !== 0
                anchorBeat = rulerArea.beatAt(m.x)
                if (!loopDrag)
                    transport.setStartBeat(anchorBeat)
            }
            onPositionChanged: (m) => {
                if (!pressed)
                    return
                const b = rulerArea.beatAt(m.x)
                if (loopDrag)
                    transport.setLoopRange(Math.min(anchorBeat, b), Math.max(anchorBeat, b))
                else
                    transport.setStartBeat(b)
            }
            onWheel: (w) => {
                if (w.modifiers & Qt.ShiftModifier)
                    row.view.scrollBy(w.angleDelta.y > 0 ? -4 : 4)
                else
                    row.view.zoomBy(w.angleDelta.y > 0 ? 1.15 : 1 / 1.15, w.x)
            }
        }

        Rectangle {
            objectName: "loopBand"
            x: (transport.loopStart - row.view.viewStart) * row.view.ppb
            width: Math.max(1, (transport.loopEnd - transport.loopStart) * row.view.ppb)
            y: 35
            height: 5
            color: transport.loopEnabled ? theme.colors.accent2 : theme.colors.textMuted
            opacity: transport.loopEnabled ? 0.9 : 0.35
            Accessible.ignored: true
        }

        Repeater {
            model: [
                { name: "loopStartMarker", start: true,
                  help: qsTr("The loop's start. Drag it left or right to move where the loop begins (the Loop button turns looping on/off).") },
                { name: "loopEndMarker", start: false,
                  help: qsTr("The loop's end. Drag it left or right to move where the loop stops (the Loop button turns looping on/off).") }
            ]
            delegate: MouseArea {
                required property var modelData
                objectName: modelData.name
                // Where its bound lies on the ruler; a handle at the ruler's very
                // start or end stays whole inside it, one scrolled away is hidden.
                readonly property real boundX: ((modelData.start ? transport.loopStart : transport.loopEnd)
                                                - row.view.viewStart) * row.view.ppb
                visible: boundX >= 0 && boundX <= rulerArea.width
                x: Math.max(0, Math.min(rulerArea.width - width, boundX - 4))
                y: row.height - 11
                width: 8
                height: 11
                hoverEnabled: true
                cursorShape: Qt.SizeHorCursor
                Accessible.role: Accessible.Indicator
                Accessible.name: modelData.start ? qsTr("Loop start") : qsTr("Loop end")
                Accessible.description: modelData.help

                onEntered: app.helpText = modelData.help
                onExited: app.helpText = ""
                onPositionChanged: (m) => {
                    if (!pressed)
                        return
                    const px = x + m.x
                    const snapped = row.view.snap(row.view.viewStart + px / row.view.ppb)
                    if (modelData.start) {
                        const beat = Math.max(0, snapped)
                        if (beat < transport.loopEnd - row.view.snapGrid)
                            transport.setLoopRange(beat, transport.loopEnd)
                    } else if (snapped > transport.loopStart + row.view.snapGrid) {
                        transport.setLoopRange(transport.loopStart, snapped)
                    }
                }
                onDoubleClicked: transport.setLoopEnabled(false)

                Rectangle {
                    anchors.fill: parent
                    radius: 2
                    color: theme.colors.accent
                    opacity: 0.9
                }
            }
        }
            Repeater {
            model: row.view.tempoChanges
            delegate: Item {
                id: tempoMarker
                required property var modelData
                readonly property real evtTick: modelData.tick
                readonly property real evtBpm: modelData.bpm
                objectName: "tempoMarker" + evtTick
                x: row.view.markerX(evtTick) - 8
                y: 1
                width: 16
                height: 14

                Rectangle {
                    x: 3
                    width: 6
                    height: 4
                    radius: 1
                    color: theme.colors.accent2
                    Accessible.ignored: true
                }
                Rectangle {
                    y: 4
                    width: 16
                    height: 9
                    radius: 1
                    color: theme.colors.surfaceRaised
                    border.width: 1
                    border.color: theme.colors.border

                    BodyText {
                        anchors.centerIn: parent
                        text: Math.round(tempoMarker.evtBpm)
                        font.pixelSize: TextSize.tiny
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.NoButton
                    hoverEnabled: true
                    cursorShape: Qt.SizeAllCursor
                    onEntered: app.helpText = qsTr("A tempo change. Drag sideways to move where the tempo changes, or use the mouse wheel to change its speed. The first marker at bar 1 is the song's starting tempo.")
                    onExited: app.helpText = ""
                    onWheel: (w) => row.view.wheelTempo(modelData, w.angleDelta.y > 0)
                }
            }
        }

        Repeater {
            model: row.view.metreChanges
            delegate: Item {
                id: metreMarker
                required property var modelData
                readonly property real tsTick: modelData.tick
                readonly property int tsNum: modelData.numerator
                readonly property int tsDen: modelData.denominator
                objectName: "metreMarker" + tsTick
                x: row.view.markerX(tsTick) - 15
                y: 26
                width: 30
                height: 14

                // Its own plate: the metre reads the same over the loop band.
                Rectangle {
                    anchors.centerIn: parent
                    width: metreText.implicitWidth + 6
                    height: 11
                    radius: 2
                    color: theme.colors.surfaceRaised
                    border.width: 1
                    border.color: theme.colors.border
                    Accessible.ignored: true
                }
                BodyText {
                    id: metreText
                    anchors.centerIn: parent
                    text: metreMarker.tsNum + "/" + metreMarker.tsDen
                    font.pixelSize: TextSize.caption
                    Accessible.ignored: true
                }
                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.NoButton
                    hoverEnabled: true
                    cursorShape: Qt.SizeAllCursor
                    onEntered: app.helpText = qsTr("A time-signature change. Drag sideways to move where the metre changes, or use the mouse wheel to cycle the beat unit (the 4 in 4/4).")
                    onExited: app.helpText = ""
                    onWheel: (w) => row.view.wheelMetre(modelData, w.angleDelta.y > 0)
                }
            }
        }

        MarkerDragArea {
            objectName: "rulerMarkerDrag"
            anchors.fill: parent
            view: row.view
            tempoTop: 1
            tempoBottom: 15
            metreTop: 26
            metreBottom: 40
        }
    }
}
