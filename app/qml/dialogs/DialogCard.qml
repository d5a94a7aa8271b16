import QtQuick
import QtQuick.Layouts

// A dialog of the main window: a dimming backdrop over the whole window and
// a centred card. The backdrop swallows every click and key so nothing below
// can be edited while the dialog is open; `backdropClicked` reports a click
// outside the card and `escapePressed` Escape on the card.
Item {
    id: overlay

    property string title: ""
    property string body: ""
    property int cardWidth: 420
    property int cardHeight: 0 // 0: as tall as the content
    property real backdropOpacity: 0.55
    property real contentSpacing: theme.spacing
    default property alias content: column.data
    readonly property alias card: card

    signal backdropClicked()
    signal escapePressed()

    function open() {
        visible = true
        card.forceActiveFocus()
    }

    anchors.fill: parent
    visible: false

    Rectangle {
        objectName: "backdrop"
        anchors.fill: parent
        color: theme.colors.background
        opacity: overlay.backdropOpacity
    }

    MouseArea {
        objectName: "backdropArea"
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onClicked: overlay.backdropClicked()
        onWheel: (wheel) => wheel.accepted = true
    }

    Rectangle {
        id: card
        objectName: "card"
        anchors.centerIn: parent
        width: overlay.cardWidth
        height: overlay.cardHeight > 0 ? overlay.cardHeight
                                       : column.implicitHeight + theme.spacing * 4
        color: theme.colors.surfaceRaised
        border.width: 1
        border.color: theme.colors.border
        radius: theme.radius * 1.4
        focus: true
        Accessible.role: Accessible.Dialog
        Accessible.name: overlay.title

        Keys.onEscapePressed: overlay.escapePressed()
        // Keys that reach the card stop here, so window shortcuts do not
        // act on the project behind the dialog.
        Keys.onShortcutOverride: (event) => event.accepted = event.key === Qt.Key_Escape

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
        }

        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: theme.spacing * 2
            spacing: overlay.contentSpacing

            BodyText {
                objectName: "title"
                text: overlay.title
                visible: text !== ""
                font.pixelSize: TextSize.headline
                font.weight: Font.DemiBold
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
            }
            BodyText {
                objectName: "body"
                text: overlay.body
                visible: text !== ""
                font.pixelSize: TextSize.title
                muted: true
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
            }
        }
    }
}
