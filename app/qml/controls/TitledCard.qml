import QtQuick
import QtQuick.Layouts

// A raised card as tall as what it holds: a title and a sentence about the
// card over the content it declares.
CardFrame {
    id: card

    property string title: ""
    property string about: ""

    implicitHeight: contentHeight + inset * 2
    fill: true
    spacing: theme.spacing * 0.75

    BodyText {
        text: card.title
        font.pixelSize: TextSize.subheading
        font.weight: Font.Medium
    }
    BodyText {
        Layout.fillWidth: true
        text: card.about
        wrapMode: Text.WordWrap
        muted: true
    }
}
