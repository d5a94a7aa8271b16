import QtQuick

// One automation curve over a strip of a track row: corners joined by
// straight lines, edited with the mouse. It only emits signals; the host
// turns them into controller calls.
Item {
    id: strip

    required property string trackId
    required property var lane
    required property real ppb
    required property real viewStart
    property real laneHeight: 26
    property real dragBeat: -1
    property int hoverIndex: -1
    readonly property int hitRadius: 9

    readonly property var points: lane && lane.points ? lane.points : []
    readonly property real lo: lane && lane.min !== undefined ? lane.min : 0
    readonly property real hi: lane && lane.max !== undefined ? lane.max : 1

    signal pointMoved(real fromBeat, real toBeat, real value)
    signal pointAdded(real beat, real value)
    signal pointRemoved(real beat)

    height: laneHeight

    Accessible.role: Accessible.Chart
    Accessible.name: qsTr("%1 on %2 moves over time: %3 corners")
        .arg(lane && lane.name ? lane.name : "").arg(lane && lane.deviceName ? lane.deviceName : "")
        .arg(points.length)

    function xOf(beat) {
        return (beat - viewStart) * ppb
    }
    function yOf(value) {
        const h = laneHeight
        if (hi <= lo)
            return h / 2
        return h - (value - lo) / (hi - lo) * Math.max(1, h - 7) - 3.5
    }
    function beatAt(x) {
        return Math.max(0, viewStart + x / ppb)
    }
    function valueAt(y) {
        const v = lo + (1 - (y - 3.5) / Math.max(1, laneHeight - 7)) * (hi - lo)
        return Math.max(lo, Math.min(hi, v))
    }
    function nearest(x, y) {
        let best = -1
        let bestDistance = hitRadius
        for (let i = 0; i < points.length; ++i) {
            const d = Math.hypot(xOf(points[i].beat) - x, yOf(points[i].value) - y)
            if (d <= bestDistance) {
                best = i
                bestDistance = d
            }
        }
        return best
    }
    // The dragged corner stays strictly between its neighbours, so it never
    // lands on (and replaces) another corner.
    function clampBetweenNeighbours(fromBeat, toBeat) {
        const at = points.findIndex(p => p.beat === fromBeat)
        if (at < 0)
            return toBeat
        const gap = 0.001
        let beat = toBeat
        if (at > 0)
            beat = Math.max(beat, points[at - 1].beat + gap)
        if (at < points.length - 1)
            beat = Math.min(beat, points[at + 1].beat - gap)
        return Math.round(beat * 1000) / 1000
    }

    onLaneChanged: curve.requestPaint()
    onPpbChanged: curve.requestPaint()
    onViewStartChanged: curve.requestPaint()
    onWidthChanged: curve.requestPaint()
    onHoverIndexChanged: curve.requestPaint()
    onDragBeatChanged: curve.requestPaint()

    Connections {
        target: theme
        function onThemeChanged() { curve.requestPaint() }
    }

    Canvas {
        id: curve
        objectName: "curve"
        anchors.fill: parent
        antialiasing: true
        Accessible.ignored: true

        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const pts = strip.points
            if (pts.length === 0)
                return
            ctx.strokeStyle = theme.colors.accent
            ctx.lineWidth = 2
            ctx.lineJoin = "round"
            ctx.beginPath()
            if (pts.length === 1) {
                ctx.moveTo(0, strip.yOf(pts[0].value))
                ctx.lineTo(width, strip.yOf(pts[0].value))
            } else {
                ctx.moveTo(strip.xOf(pts[0].beat), strip.yOf(pts[0].value))
                for (let i = 1; i < pts.length; ++i)
                    ctx.lineTo(strip.xOf(pts[i].beat), strip.yOf(pts[i].value))
                ctx.lineTo(width, strip.yOf(pts[pts.length - 1].value))
            }
            ctx.stroke()
            ctx.lineWidth = 1.5
            ctx.strokeStyle = theme.colors.background
            for (let i = 0; i < pts.length; ++i) {
                const x = strip.xOf(pts[i].beat)
                if (x < -8 || x > width + 8)
                    continue
                const hot = pts[i].beat === strip.dragBeat || i === strip.hoverIndex
                ctx.fillStyle = hot ? theme.colors.selection : theme.colors.accent
                ctx.beginPath()
                ctx.arc(x, strip.yOf(pts[i].value), hot ? 5.5 : 4, 0, 2 * Math.PI, false)
                ctx.fill()
                ctx.stroke()
            }
        }
    }

    MouseArea {
        objectName: "laneMouse"
        anchors.fill: parent
        hoverEnabled: true
        preventStealing: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton

        onEntered: app.helpText = qsTr("Drag a corner to move it in time and value. Click an empty spot to add a corner. Right-click a corner to remove it.")
        onExited: {
            strip.hoverIndex = -1
            app.helpText = ""
        }
        onPositionChanged: (m) => {
            strip.hoverIndex = strip.nearest(m.x, m.y)
            if (strip.dragBeat < 0)
                return
            const to = strip.clampBetweenNeighbours(strip.dragBeat, strip.beatAt(m.x))
            const from = strip.dragBeat
            strip.pointMoved(from, to, strip.valueAt(m.y))
            strip.dragBeat = to
        }
        onPressed: (m) => {
            const hit = strip.nearest(m.x, m.y)
            if (m.button === Qt.RightButton) {
                if (hit >= 0)
                    strip.pointRemoved(strip.points[hit].beat)
                return
            }
            if (hit >= 0) {
                strip.dragBeat = strip.points[hit].beat
                return
            }
            const beat = strip.beatAt(m.x)
            strip.pointAdded(beat, strip.valueAt(m.y))
            strip.dragBeat = beat
        }
        onReleased: strip.dragBeat = -1
        onCanceled: strip.dragBeat = -1
    }
}
