import QtQuick

// Takes presses on the tempo and time-signature markers of one strip pair
// (ruler or chart) and drives their drags. It outlives the marker delegates,
// which are rebuilt after every edit, so a drag goes on across rebuilds.
// Presses away from a marker pass through to what lies below.
MouseArea {
    id: area

    required property Item view
    property bool chart: false
    property real tempoTop: 0
    property real tempoBottom: 0
    property real metreTop: 0
    property real metreBottom: 0

    // The marker being dragged: "tempo", "metre" or "" when none.
    property string kind: ""
    property real tick: -1
    property var change: null

    acceptedButtons: chart ? (Qt.LeftButton | Qt.RightButton) : Qt.LeftButton

    onPressed: (m) => {
        let found = null
        let which = ""
        if (m.y >= tempoTop && m.y < tempoBottom) {
            found = view.tempoMarkerNear(m.x)
            which = "tempo"
        } else if (m.y >= metreTop && m.y < metreBottom) {
            found = view.metreMarkerNear(m.x)
            which = "metre"
        }
        if (found === null) {
            m.accepted = false
            return
        }
        if (m.button === Qt.RightButton) {
            if (which === "tempo")
                project.removeTempoMarker(found.tick)
            else
                project.removeTimeSignatureMarker(found.tick)
            return
        }
        kind = which
        tick = found.tick
        change = found
    }
    onPositionChanged: (m) => {
        if (kind === "" || !(m.buttons & Qt.LeftButton))
            return
        tick = view.moveChange(kind, change, tick, m.x)
    }
    onReleased: kind = ""
    onCanceled: kind = ""
}
