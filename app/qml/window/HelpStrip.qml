import QtQuick
import QtQuick.Layouts

// The help strip along the bottom of the window: what the pointer is on, and
// how long the start took.
Rectangle {
    id: strip

    // Space at the left and right ends.
    property real pad: 0

    objectName: "helpStrip"
    visible: settings.showHelpStrip
    height: visible ? 40 : 0
    color: "transparent"

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 1
        color: theme.colors.border
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: strip.pad
        anchors.rightMargin: strip.pad
        spacing: theme.spacing * 1.5

        BodyText {
            text: qsTr("HELP")
            font.pixelSize: TextSize.label
            font.weight: Font.DemiBold
            font.letterSpacing: 1.4
            color: theme.colors.accent2
        }
        BodyText {
            objectName: "helpText"
            Layout.fillWidth: true
            text: app.helpText !== "" ? app.helpText : qsTr("Point at anything to see what it does.")
            elide: Text.ElideRight
            font.pixelSize: TextSize.title
            muted: true
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        BodyText {
            objectName: "startupTime"
            visible: app.startupMs >= 0
            text: qsTr("Started in %1 ms").arg(app.startupMs)
            muted: true
        }
    }
}
