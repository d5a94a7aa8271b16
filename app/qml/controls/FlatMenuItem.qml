import QtQuick
import QtQuick.Controls

// One line of a FlatMenu: label, the shortcut as a label on the right, a dot
// when checked, an arrow for a sub-menu, and a help sentence.
MenuItem {
    id: item

    // The action the item offers, by its id in the action registry: the item
    // shows the text, help and keys its menu (`actionMenu`) words it with.
    property string actionId: ""
    readonly property var actionEntry: actionId !== "" && menu !== null
                                       ? shortcuts.actionEntry(actionId, menu.actionMenu) : ({})
    text: actionEntry.text ?? ""
    property string keys: actionEntry.keys ?? ""
    property string help: actionEntry.help ?? ""
    // What the item needs to show its label, keys and arrow whole.
    readonly property real neededWidth: leftPadding + rightPadding + implicitContentWidth
                                        + (subMenu !== null ? 16 : 0)

    implicitWidth: Math.max(260, neededWidth)
    implicitHeight: 28
    leftPadding: 28
    rightPadding: 14
    hoverEnabled: true

    Accessible.name: text
    Accessible.description: help

    onHighlightedChanged: app.helpText = highlighted ? help : ""

    indicator: Rectangle {
        objectName: "indicator"
        x: 9
        y: (item.height - height) / 2
        width: 12
        height: 12
        color: "transparent"
        visible: item.checkable

        Rectangle {
            objectName: "checkDot"
            anchors.centerIn: parent
            width: 8
            height: 8
            radius: 4
            color: theme.colors.accent2
            visible: item.checked
        }
    }

    arrow: Text {
        objectName: "arrow"
        x: item.width - width - 10
        y: (item.height - height) / 2
        text: "›"
        textFormat: Text.PlainText
        color: theme.colors.textMuted
        font.family: theme.fontFamily
        font.pixelSize: TextSize.headline
        visible: item.subMenu !== null
    }

    contentItem: Item {
        implicitWidth: label.implicitWidth + (item.keys !== "" ? 36 + shortcut.implicitWidth : 0)
        implicitHeight: 24

        Text {
            id: label
            objectName: "label"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            // Ends a gap short of the shortcut text; a label too long for the menu elides.
            width: Math.min(implicitWidth, parent.width
                            - (shortcut.visible ? shortcut.implicitWidth + shortcut.anchors.rightMargin + 16 : 0))
            elide: Text.ElideRight
            text: item.text
            textFormat: Text.PlainText
            font.family: theme.fontFamily
            font.pixelSize: TextSize.subheading
            color: item.enabled ? theme.colors.text : theme.colors.textMuted
            opacity: item.enabled ? 1 : 0.55
        }

        Text {
            id: shortcut
            objectName: "keys"
            anchors.right: parent.right
            anchors.rightMargin: item.subMenu !== null ? 14 : 0
            anchors.verticalCenter: parent.verticalCenter
            text: item.keys
            textFormat: Text.PlainText
            font.family: theme.fontFamily
            font.pixelSize: TextSize.body
            color: item.highlighted && item.enabled ? theme.colors.text : theme.colors.textMuted
            visible: item.keys !== ""
        }
    }

    background: Item {
        implicitHeight: 28

        Rectangle {
            objectName: "highlight"
            anchors.fill: parent
            anchors.leftMargin: 3
            anchors.rightMargin: 3
            radius: 4
            // The menu itself is surfaceRaised: the highlight is a wash of the accent over it.
            color: item.highlighted && item.enabled
                   ? Qt.rgba(Qt.color(theme.colors.accent).r, Qt.color(theme.colors.accent).g,
                             Qt.color(theme.colors.accent).b, 0.28)
                   : "transparent"
        }
    }
}
