import QtQuick
import QtQuick.Layouts

// A tool of a track folded to its header by default: the header (an arrow,
// the tool's name and what it does) opens and closes the body below on a
// click, Enter or Space. What the tool declares goes into the body.
Panel {
    id: card

    property bool expanded: false
    property string title: ""
    property string subtitle: ""
    // The header's accessible name; %1 becomes "open" or "closed".
    property string headerName: ""
    // The help line over the header; %1 becomes "open" or "close".
    property string headerHelp: ""
    default property alias content: body.data
    readonly property real bodyWidth: body.width
    readonly property real wantedHeight: theme.spacing * 2 + header.implicitHeight
                                         + (expanded ? theme.spacing + body.height : 0)

    clip: true

    RowLayout {
        id: header
        objectName: "header"
        x: theme.spacing
        y: theme.spacing
        width: card.width - theme.spacing * 2
        spacing: theme.spacing
        Accessible.role: Accessible.Button
        Accessible.name: card.headerName.arg(card.expanded ? qsTr("open") : qsTr("closed"))
        Accessible.onPressAction: card.expanded = !card.expanded
        activeFocusOnTab: true
        Keys.onReturnPressed: card.expanded = !card.expanded
        Keys.onSpacePressed: card.expanded = !card.expanded

        CategoryIcon {
            Layout.alignment: Qt.AlignVCenter
            category: card.expanded ? "down" : "right"
            size: 16
            color: theme.colors.textMuted
            Accessible.ignored: true
        }
        BodyText {
            text: card.title
            font.pixelSize: TextSize.title
            font.weight: Font.DemiBold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        BodyText {
            Layout.fillWidth: true
            text: card.subtitle
            // Whole, over two lines where the card is narrow.
            wrapMode: Text.WordWrap
            font.pixelSize: TextSize.subheading
            muted: true
            Accessible.ignored: true
        }
    }
    MouseArea {
        objectName: "headerArea"
        x: header.x
        y: header.y
        width: header.width
        height: header.height
        cursorShape: Qt.PointingHandCursor
        hoverEnabled: true
        onClicked: card.expanded = !card.expanded
        onEntered: app.helpText = card.headerHelp.arg(card.expanded ? qsTr("close") : qsTr("open"))
    }

    ColumnLayout {
        id: body
        objectName: "body"
        x: theme.spacing
        y: header.y + header.height + theme.spacing
        width: card.width - theme.spacing * 2
        visible: card.expanded
        spacing: theme.spacing
    }
}
