import QtQuick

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

    readonly property var keyTable: ({
        [Qt.Key_Up]: (v) => v + step, [Qt.Key_Right]: (v) => v + step, [Qt.Key_Plus]: (v) => v + step,
        [Qt.Key_Down]: (v) => v - step, [Qt.Key_Left]: (v) => v - step, [Qt.Key_Minus]: (v) => v - step,
        [Qt.Key_PageUp]: (v) => v + 5 * step, [Qt.Key_PageDown]: (v) => v - 5 * step,
        [Qt.Key_Home]: () => from, [Qt.Key_End]: () => to,
        [Qt.Key_Backspace]: () => defaultValue, [Qt.Key_Delete]: () => defaultValue
    })

    // The knob's keys win over window shortcuts while it has the keyboard.
    Keys.onShortcutOverride: (event) => { event.accepted = keyTable[event.key] !== undefined }
    Keys.onPressed: (event) => {
        const rule = keyTable[event.key]
        if (rule === undefined) {
            event.accepted = false
            return
        }
        apply(rule(value), true)
        event.accepted = true
    }

    onFractionChanged: dial.requestPaint()
    onSizeChanged: dial.requestPaint()
    onBipolarChanged: dial.requestPaint()
    onActiveFocusChanged: dial.requestPaint()

    Connections {
        target: theme
        function onThemeChanged() { dial.requestPaint() }
    }

    Canvas {
        id: dial
        objectName: "dial"
        width: knob.size
        height: knob.size
        anchors.horizontalCenter: parent.horizontalCenter
        antialiasing: true
        Accessible.ignored: true

        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const c = knob.size / 2
            const r = c * 0.761905
            const ringWidth = Math.max(1.5, knob.size * 0.095238)
            const start = 0.75 * Math.PI
            const sweep = 1.5 * Math.PI
            const angle = start + sweep * knob.fraction
            ctx.lineCap = "round"

            ctx.strokeStyle = theme.colors.border
            ctx.lineWidth = ringWidth
            ctx.beginPath()
            ctx.arc(c, c, r, start, start + sweep, false)
            ctx.stroke()

            const origin = knob.bipolar ? start + 0.75 * Math.PI : start
            if (Math.abs(angle - origin) > 0.001) {
                ctx.strokeStyle = theme.colors.accent
                ctx.beginPath()
                ctx.arc(c, c, r, Math.min(angle, origin), Math.max(angle, origin), false)
                ctx.stroke()
            }

            ctx.fillStyle = theme.colors.surfaceRaised
            ctx.beginPath()
            ctx.arc(c, c, r * 0.625, 0, 2 * Math.PI, false)
            ctx.fill()

            ctx.strokeStyle = knob.activeFocus ? theme.colors.accent2 : theme.colors.text
            ctx.lineWidth = Math.max(1.2, knob.size * 0.059524)
            ctx.beginPath()
            ctx.moveTo(c + Math.cos(angle) * r * 0.0625, c + Math.sin(angle) * r * 0.0625)
            ctx.lineTo(c + Math.cos(angle) * r * 0.625, c + Math.sin(angle) * r * 0.625)
            ctx.stroke()
        }
    }

    Text {
        objectName: "valueText"
        anchors.top: dial.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        text: knob.format(knob.value)
        textFormat: Text.PlainText
        font.family: theme.fontFamily
        font.pixelSize: 10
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
