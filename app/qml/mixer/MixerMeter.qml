import QtQuick

// A level meter of the mixer: a well that fills from the bottom with the
// level (linear amplitude, 1.0 = full scale), coloured by `meterColor`, a
// line at the recent peak (`hold`), a clip marker near the top on track
// meters, and the level in dBFS below.
Item {
    id: meter

    property real level: 0
    property real hold: 0
    property bool clipMarker: true
    property string help: ""

    // A level as shown: finite and held to 0 ... 1, else silence.
    function shownLevel(l) {
        return isFinite(l) ? Math.max(0, Math.min(1, l)) : 0
    }
    function levelText(l) {
        if (l <= 0.0001)
            return "−∞"
        return (Math.round(20 * Math.log10(Math.max(l, 0.000001)) * 10) / 10).toFixed(1)
    }
    function fillColor(l) {
        if (l <= 0.0001)
            return "transparent"
        if (l >= 0.85)
            return theme.colors.error
        if (l >= 0.70)
            return theme.colors.warning
        return theme.colors.slotPlaying
    }

    readonly property real shown: shownLevel(level)
    readonly property real shownHold: Math.max(shown, shownLevel(hold))

    // WCAG relative luminance of a colour.
    function luminance(c) {
        const lin = (v) => v <= 0.04045 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4)
        const q = Qt.color(c)
        return 0.2126 * lin(q.r) + 0.7152 * lin(q.g) + 0.0722 * lin(q.b)
    }
    // The theme's text or background colour, whichever reads better on `fill`.
    function inkOn(fill) {
        const f = luminance(fill)
        const ratio = (c) => {
            const l = luminance(c)
            return (Math.max(l, f) + 0.05) / (Math.min(l, f) + 0.05)
        }
        return ratio(theme.colors.text) >= ratio(theme.colors.background) ? theme.colors.text
                                                                          : theme.colors.background
    }

    // A fixed name: renaming at every tick would flood assistive tools; the
    // level number below is readable text.
    Accessible.role: Accessible.Indicator
    Accessible.name: qsTr("Level meter")

    Rectangle {
        id: well
        objectName: "well"
        anchors.fill: parent
        radius: 3
        color: theme.colors.surface
        border.width: 1
        border.color: theme.colors.border

        Rectangle {
            id: fillUnder
            objectName: "fill"
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            radius: 3
            height: Math.round(meter.height * meter.shown)
            color: meter.fillColor(meter.shown)
        }
        // The peak mark: where the level last stood highest.
        Rectangle {
            objectName: "holdMark"
            visible: meter.shownHold > 0.0001
            anchors { left: parent.left; right: parent.right }
            anchors.margins: 1
            height: 2
            y: Math.min(parent.height - height, Math.max(0, Math.round(parent.height * (1 - meter.shownHold))))
            color: meter.fillColor(meter.shownHold)
        }
        Rectangle {
            objectName: "clipMarker"
            visible: meter.clipMarker
            x: 0
            y: 2
            width: parent.width
            height: 2
            color: meter.shown >= 0.85 ? theme.colors.error : theme.colors.border
        }
    }

    BodyText {
        objectName: "levelText"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 3
        text: meter.levelText(meter.shown)
        font.pixelSize: TextSize.small
        // On the bright fill the number takes the colour that reads on it.
        color: fillUnder.height > 3 + height / 2 ? meter.inkOn(fillUnder.color) : theme.colors.textMuted
    }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.NoButton
        onEntered: if (meter.help !== "") app.helpText = meter.help
    }
}
