import QtQuick
import Vireon.App

// The round control for continuous parameters. It never changes `value`
// itself: it asks with `moved` and reports the end of a gesture with
// `committed`, so a host writes the model once per gesture.
Item {
    id: knob

    property real value: 0
    property real from: 0
    property real to: 1
    property real defaultValue: 0
    property bool bipolar: false
    property int size: 42
    property string help: ""
    property string name: ""
    property var format: function (v) { return Math.round(v * 100) + " %" }
    // Device cards keep the value under the knob at rest as well.
    property bool valueShown: false

    readonly property bool active: mouse.pressed || mouse.containsMouse || activeFocus
    readonly property real fraction: to > from ? Math.max(0, Math.min(1, (value - from) / (to - from))) : 0
    readonly property real step: (to - from) * 0.02

    signal moved(real newValue)
    signal committed(real finalValue)

    function clamp(v) {
        if (!(to > from))
            return from
        return Math.max(from, Math.min(to, v))
    }

    function apply(v, finished) {
        const c = clamp(v)
        if (c !== value)
            moved(c)
        if (finished)
            committed(c)
    }

    implicitWidth: size + 8
    implicitHeight: size + 16
    activeFocusOnTab: true

    Accessible.role: Accessible.Slider
    Accessible.name: name !== "" ? name : help
    Accessible.description: help
    Accessible.onIncreaseAction: apply(value + step, true)
    Accessible.onDecreaseAction: apply(value - step, true)

    // The value a key press asks for; undefined for a key the knob leaves alone.
    function keyValue(key) {
        switch (key) {
        case Qt.Key_Up: case Qt.Key_Right: case Qt.Key_Plus: return value + step
        case Qt.Key_Down: case Qt.Key_Left: case Qt.Key_Minus: return value - step
        case Qt.Key_PageUp: return value + 5 * step
        case Qt.Key_PageDown: return value - 5 * step
        case Qt.Key_Home: return from
        case Qt.Key_End: return to
        case Qt.Key_Backspace: case Qt.Key_Delete: return defaultValue
        }
        return undefined
    }

    // The knob's keys win over window shortcuts while it has the keyboard.
    Keys.onShortcutOverride: (event) => { event.accepted = keyValue(event.key) !== undefined }
    Keys.onPressed: (event) => {
        const v = keyValue(event.key)
        if (v === undefined) {
            event.accepted = false
            return
        }
        apply(v, true)
        event.accepted = true
    }

    KnobDial {
        id: dial
        objectName: "dial"
        width: knob.size
        height: knob.size
        anchors.horizontalCenter: parent.horizontalCenter
        Accessible.ignored: true
        fraction: knob.fraction
        bipolar: knob.bipolar
        ringColor: theme.colors.border
        arcColor: theme.colors.accent
        faceColor: theme.colors.surfaceRaised
        pointerColor: knob.activeFocus ? theme.colors.accent2 : theme.colors.text
    }

    Text {
        objectName: "valueText"
        anchors.top: dial.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        text: knob.format(knob.value)
        textFormat: Text.PlainText
        font.family: theme.fontFamily
        font.pixelSize: TextSize.small
        color: theme.colors.accent2
        visible: knob.active || knob.valueShown
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton
        // A vertical turn inside a list must not scroll the list.
        preventStealing: true
        cursorShape: pressed ? Qt.SizeVerCursor : Qt.PointingHandCursor

        property real pressY: 0
        property real pressValue: 0

        onEntered: app.helpText = knob.help
        onExited: app.helpText = ""
        onPressed: (m) => {
            knob.forceActiveFocus()
            pressY = m.y
            pressValue = knob.value
        }
        onPositionChanged: (m) => {
            if (!pressed)
                return
            const perPixel = (knob.to - knob.from) / ((m.modifiers & Qt.ShiftModifier) ? 800 : 160)
            knob.apply(pressValue + (pressY - m.y) * perPixel, false)
        }
        onReleased: knob.committed(knob.value)
        onDoubleClicked: knob.apply(knob.defaultValue, true)
        onWheel: (w) => {
            knob.forceActiveFocus()
            const s = w.angleDelta.y > 0 ? 1 : -1
            const factor = (w.modifiers & Qt.ShiftModifier) ? 0.005 : 0.02
            knob.apply(knob.value + s * (knob.to - knob.from) * factor, true)
            w.accepted = true
        }
    }
}
