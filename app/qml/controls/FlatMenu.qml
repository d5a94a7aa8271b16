import QtQuick
import QtQuick.Controls

// A themed drop-down or context menu: a raised panel with a hairline edge.
Menu {
    id: menu

    // The registry's name of this menu, whose words its items that name an
    // action show ("menu_bar", "timeline_clip", ...).
    property string actionMenu: ""
    // The width the host asks for; the menu grows to its longest item, so
    // that no label and no key is cut.
    property real preferredWidth: 290
    readonly property real itemsWidth: {
        let widest = 0
        for (let i = 0; i < count; ++i) {
            const entry = itemAt(i)
            if (entry && entry.visible && entry.neededWidth !== undefined)
                widest = Math.max(widest, entry.neededWidth)
        }
        return widest
    }

    width: Math.max(preferredWidth, Math.ceil(itemsWidth) + leftPadding + rightPadding)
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
