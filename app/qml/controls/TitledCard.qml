import QtQuick
import QtQuick.Layouts

// A raised card as tall as what it holds: a title and a sentence about the
// card over the content it declares.
Rectangle {
    id: card

    property string title: ""
    property string about: ""
    default property alias content: column.data

    implicitHeight: column.implicitHeight + theme.spacing * 2
    radius: theme.radius
    color: theme.colors.surfaceRaised
    border.width: 1
    border.color: theme.colors.border

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: theme.spacing
        spacing: theme.spacing * 0.75

        BodyText {
            text: card.title
            font.pixelSize: theme.baseFontSize
            font.weight: Font.Medium
        }
        BodyText {
            Layout.fillWidth: true
            text: card.about
            wrapMode: Text.WordWrap
            muted: true
        }
    }
}
