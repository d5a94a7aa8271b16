import QtQuick
import QtQuick.Controls

// An upright volume slider, maximum at the top; reports its value once per
// gesture (`committed`), like FlatSlider.
Slider {
    id: control

    property string help: ""
    readonly property real normalised: to > from ? Math.max(0, Math.min(1, (value - from) / (to - from))) : 0

    signal committed(real finalValue)

    orientation: Qt.Vertical
    implicitWidth: 26
    implicitHeight: 220
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    wheelEnabled: false

    Accessible.name: help

    onPressedChanged: if (!pressed) committed(value)
    onMoved: if (!pressed) committed(value)
    onHoveredChanged: app.helpText = hovered ? help : ""

    background: Rectangle {
        objectName: "groove"
        x: control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding
        width: 4
        height: control.availableHeight
        radius: 2
        color: theme.colors.surfaceRaised
        border.width: 1
        border.color: theme.colors.border

        Rectangle {
            objectName: "fill"
            anchors.bottom: parent.bottom
            width: parent.width
            height: control.normalised * parent.height
            radius: 2
            color: theme.colors.accent
        }
    }

    handle: Rectangle {
        objectName: "handle"
        x: control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (1 - control.normalised) * (control.availableHeight - height)
        width: 18
        height: 18
        radius: 9
        color: control.hovered || control.pressed ? Qt.lighter(theme.colors.accent, 1.15)
                                                  : theme.colors.accent
        border.width: control.visualFocus ? 2 : 0
        border.color: theme.colors.accent2
    }
}
