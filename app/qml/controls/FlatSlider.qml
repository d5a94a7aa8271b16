import QtQuick
import QtQuick.Controls

// A horizontal slider that reports its value once per gesture (`committed`),
// at the release of the pointer or of an arrow key.
Slider {
    id: control

    property string help: ""

    signal committed(real finalValue)

    implicitWidth: 220
    implicitHeight: 26
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    wheelEnabled: false

    Accessible.name: help

    onPressedChanged: if (!pressed) committed(value)
    onMoved: if (!pressed) committed(value)
    onHoveredChanged: app.helpText = hovered ? help : ""

    background: Rectangle {
        objectName: "groove"
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        width: control.availableWidth
        height: 4
        radius: 2
        color: theme.colors.surfaceRaised
        border.width: 1
        border.color: theme.colors.border

        Rectangle {
            objectName: "fill"
            width: control.visualPosition * parent.width
            height: parent.height
            radius: 2
            color: theme.colors.accent
        }
    }

    handle: Rectangle {
        objectName: "handle"
        x: control.leftPadding + control.visualPosition * (control.availableWidth - width)
        y: control.topPadding + (control.availableHeight - height) / 2
        width: 18
        height: 18
        radius: 9
        color: control.pressed ? Qt.lighter(theme.colors.accent, 1.15) : theme.colors.accent
        border.width: control.visualFocus ? 2 : 0
        border.color: theme.colors.accent2
    }
}
