import QtQuick

// The tempo and time-signature chart under the ruler: two lanes where a
// click adds a change, markers are dragged, wheeled and right-clicked away,
// and the tempo is drawn as a stepped line.
Item {
    id: chart

    required property Item view
    readonly property real laneH: view.laneH

    Rectangle {
        width: chart.view.headerWidth
        height: parent.height
        color: theme.colors.surface

        BodyText {
            x: 10
            y: 2
            text: qsTr("Tempo")
            muted: true
            font.pixelSize: TextSize.note
            Accessible.ignored: true
        }
        BodyText {
            x: 10
            y: chart.laneH + 2
            text: qsTr("Time")
            muted: true
            font.pixelSize: TextSize.note
            Accessible.ignored: true
        }
    }

    Item {
        id: lanes
        objectName: "chartLanes"
        x: chart.view.headerWidth
        width: chart.view.lanesWidth
        height: parent.height

        Rectangle {
            width: parent.width
            height: chart.laneH
            color: theme.colors.surfaceRaised
        }
        Rectangle {
            y: chart.laneH
            width: parent.width
            height: chart.laneH
            color: theme.colors.surface
        }

        Canvas {
            id: tempoLine
            objectName: "tempoLine"
            width: parent.width
            height: chart.laneH
            Accessible.ignored: true

            // Drawn while shown, and again when the tempo changes: other
            // edits leave the line alone.
            property bool stale: true
            function redraw() {
                stale = true
                if (visible)
                    requestPaint()
            }
            onVisibleChanged: if (visible && stale) requestPaint()
            onWidthChanged: redraw()
            Connections {
                target: chart.view
                function onPpbChanged() { tempoLine.redraw() }
                function onViewStartChanged() { tempoLine.redraw() }
                function onTempoChangesChanged() { tempoLine.redraw() }
            }
            Connections {
                target: theme
                function onThemeChanged() { tempoLine.redraw() }
            }

            // The tempo over time as a stepped line: each change holds its
            // level until the next one.
            onPaint: {
                stale = false
                const ctx = getContext("2d")
                ctx.reset()
                const changes = chart.view.tempoChanges
                const h = height
                const yOf = (bpm) => h - 3 - (Math.min(300, Math.max(20, bpm)) - 20) / 280 * (h - 6)
                ctx.strokeStyle = theme.colors.accent2
                ctx.lineWidth = 1.5
                if (changes.length > 0) {
                    ctx.beginPath()
                    ctx.moveTo(chart.view.markerX(changes[0].tick), yOf(changes[0].bpm))
                    for (let i = 1; i < changes.length; ++i) {
                        const x = chart.view.markerX(changes[i].tick)
                        ctx.lineTo(x, yOf(changes[i - 1].bpm))
                        ctx.lineTo(x, yOf(changes[i].bpm))
                    }
                    ctx.lineTo(width, yOf(changes[changes.length - 1].bpm))
                    ctx.stroke()
                }
                ctx.strokeStyle = theme.colors.border
                ctx.beginPath()
                ctx.moveTo(0, h - 0.5)
                ctx.lineTo(width, h - 0.5)
                ctx.stroke()
            }
        }

        MouseArea {
            objectName: "tempoLaneMouse"
            width: parent.width
            height: chart.laneH
            hoverEnabled: true
            cursorShape: Qt.CrossCursor
            onClicked: (m) => project.setTempoMarker(Math.round(chart.view.markerBeatAt(m.x) * chart.view.tpqn), 120.0)
        }
        MouseArea {
            objectName: "metreLaneMouse"
            y: chart.laneH
            width: parent.width
            height: chart.laneH
            hoverEnabled: true
            cursorShape: Qt.CrossCursor
            onClicked: (m) => project.setTimeSignatureMarker(Math.round(chart.view.markerBeatAt(m.x) * chart.view.tpqn), 4, 4)
        }

        Repeater {
            model: chart.view.tempoChanges
            delegate: Item {
                id: tempoMarker
                required property var modelData
                readonly property real evtTick: modelData.tick
                readonly property real evtBpm: modelData.bpm
                objectName: "chartTempoMarker" + evtTick
                x: chart.view.markerX(evtTick) - 8
                y: 1
                width: 16
                height: 15

                Rectangle {
                    x: 7
                    width: 2
                    height: 15
                    radius: 1
                    color: theme.colors.accent2
                    Accessible.ignored: true
                }
                BodyText {
                    y: 2
                    width: 16
                    height: 10
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: Math.round(tempoMarker.evtBpm)
                    font.pixelSize: TextSize.tiny
                    Accessible.ignored: true
                }
                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.NoButton
                    hoverEnabled: true
                    cursorShape: Qt.SizeAllCursor
                    onEntered: app.helpText = qsTr("A tempo change. Drag sideways to move where it happens, roll the wheel to change its speed, or right-click to delete it (the first bar's starting tempo cannot be deleted).")
                    onExited: app.helpText = ""
                    onWheel: (w) => chart.view.wheelTempo(modelData, w.angleDelta.y > 0)
                }
            }
        }

        Repeater {
            model: chart.view.metreChanges
            delegate: Item {
                id: metreMarker
                required property var modelData
                readonly property real tsTick: modelData.tick
                objectName: "chartMetreMarker" + tsTick
                x: chart.view.markerX(tsTick) - 15
                y: chart.laneH + 1
                width: 30
                height: 15

                BodyText {
                    anchors.centerIn: parent
                    text: metreMarker.modelData.numerator + "/" + metreMarker.modelData.denominator
                    font.pixelSize: TextSize.caption
                    Accessible.ignored: true
                }
                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.NoButton
                    hoverEnabled: true
                    cursorShape: Qt.SizeAllCursor
                    onEntered: app.helpText = qsTr("A time-signature change. Drag sideways to move where the metre changes, roll the wheel to cycle the beat unit, or right-click to delete it (the first bar's 4/4 cannot be deleted).")
                    onExited: app.helpText = ""
                    onWheel: (w) => chart.view.wheelMetre(modelData, w.angleDelta.y > 0)
                }
            }
        }

        MarkerDragArea {
            objectName: "chartMarkerDrag"
            anchors.fill: parent
            view: chart.view
            chart: true
            tempoTop: 1
            tempoBottom: 16
            metreTop: chart.laneH + 1
            metreBottom: chart.laneH + 16
        }
    }
}
