import QtQuick
import QtQuick.Controls

// A themed drop-down or context menu: a raised panel with a hairline edge.
Menu {
    id: menu

    width: 290
    // Above the overlay sheets and dialogs a menu is opened from.
    z: 300
    topPadding: 4
    bottomPadding: 4
    modal: false
    // Kept inside the window, however near its edge the menu opens.
    margins: 4

    delegate: FlatMenuItem {}

    background: Rectangle {
        objectName: "menuBackground"
        implicitWidth: 290
        color: theme.colors.surfaceRaised
        border.width: 1
        border.color: theme.colors.border
        radius: 6
    }
}
