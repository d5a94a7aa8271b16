import QtQuick
import QtQuick.Controls

// The interface's tool tip: the help sentence on a raised panel in the
// theme's colours, wrapped at 360 px rather than spanning the window.
ToolTip {
    id: tip

    delay: 700
    // It stays while the pointer stays.
    timeout: -1
    padding: 8
    width: Math.min(360, implicitWidth)
    // Centred on its control by the width it has: a wrapped sentence is
    // narrower than its one-line implicit width.
    x: parent ? (parent.width - width) / 2 : 0
    // Above the overlay sheets, dialogs and menus its control may lie in.
    z: 400

    contentItem: Text {
        objectName: "tipText"
        text: tip.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: theme.fontFamily
        font.pixelSize: TextSize.subheading
        color: theme.colors.text
    }

    background: Rectangle {
        objectName: "tipBackground"
        color: theme.colors.surfaceRaised
        border.width: 1
        border.color: theme.colors.border
        radius: theme.radius
    }
}
