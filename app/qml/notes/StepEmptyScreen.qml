import QtQuick
import QtQuick.Layouts
import Vireon.App

// What the step grid shows while there is nothing to program: no track, or
// a track without a clip shown, with a button that starts a new clip there.
ColumnLayout {
    id: emptyScreen
    objectName: "emptyScreen"

    // The StepSequencer this screen belongs to.
    required property Item view
    // The track shown, null for none.
    readonly property var track: view.track

    spacing: theme.spacing

    BodyText {
        objectName: "emptyTitle"
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: emptyScreen.track ? qsTr("No clip selected on “%1”").arg(emptyScreen.track.name)
                                : qsTr("No track selected")
        elide: Text.ElideRight
        font.pixelSize: TextSize.heading
        font.weight: Font.DemiBold
    }
    BodyText {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        text: emptyScreen.track ? qsTr("Click one of its clips in the timeline, or start a new one-bar clip here.")
                                : qsTr("Click a track in the timeline, then come back here to program a pattern.")
        muted: true
        font.pixelSize: TextSize.subheading
    }
    FlatButton {
        objectName: "newClipButton"
        Layout.alignment: Qt.AlignHCenter
        visible: emptyScreen.track !== null
        primary: true
        implicitHeight: 30
        text: qsTr("New 1-bar clip")
        help: qsTr("Adds an empty one-bar clip to this track (after its last clip) and opens it here. One undo step.")
        onClicked: emptyScreen.view.newClip()
    }
}
