import QtQuick

// What follows the pointer while a browser row is dragged: the row's icon
// and name on a coloured tag.
Rectangle {
    id: tag

    property string category: ""
    property string text: ""
    // The colour of the icon and the name.
    property color ink: theme.colors.background

    width: 170
    height: 28
    radius: 6
    color: theme.colors.accent2
    opacity: 0.92

    Row {
        anchors.fill: parent
        anchors.leftMargin: 8
        spacing: 6
        CategoryIcon {
            anchors.verticalCenter: parent.verticalCenter
            category: tag.category
            size: 16
            width: 16
            height: 16
            color: tag.ink
        }
        BodyText {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 30
            elide: Text.ElideRight
            text: tag.text
            color: tag.ink
            font.pixelSize: TextSize.subheading
        }
    }
}
