import QtQuick
import QtQuick.Controls

// A split handle: a grip on a strip wide enough to find and drag.
Rectangle {
    id: handleStrip
    objectName: "splitHandle"
    implicitWidth: 6
    implicitHeight: 6
    color: theme.colors.background
    Rectangle {
        anchors.centerIn: parent
        readonly property bool across: handleStrip.width > handleStrip.height
        width: across ? 36 : 2
        height: across ? 2 : 36
        radius: 1
        color: handleStrip.SplitHandle.pressed ? theme.colors.accent
               : handleStrip.SplitHandle.hovered ? theme.colors.accent2 : theme.colors.textMuted
    }
}
