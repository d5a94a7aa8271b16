import QtQuick
import QtQuick.Controls

// The thin line between groups of menu items.
MenuSeparator {
    padding: 0
    topPadding: 4
    bottomPadding: 4

    contentItem: Rectangle {
        implicitWidth: 200
        implicitHeight: 1
        color: theme.colors.border
    }
}
