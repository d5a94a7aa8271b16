import QtQuick
import QtQuick.Layouts

// The frame of a raised card: the theme's radius, raised colour and hairline
// edge around a column of content, inset from the top and the sides by
// `inset`. What a card declares goes into the column; `fill` stretches the
// column to the card's foot, `contentHeight` is what the column asks for.
Rectangle {
    id: frame

    property real inset: theme.spacing
    property bool fill: false
    property alias spacing: column.spacing
    readonly property real contentHeight: column.implicitHeight
    default property alias content: column.data

    radius: theme.radius
    color: theme.colors.surfaceRaised
    border.width: 1
    border.color: theme.colors.border

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: frame.fill ? parent.bottom : undefined
        anchors.margins: frame.inset
    }
}
