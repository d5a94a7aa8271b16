import QtQuick
import QtQuick.Layouts

// The saved versions of the open project, newest first: save a new one,
// open the folder, restore one (the controller keeps the state left first).
TitledCard {
    id: card

    property string message: ""
    property int revision: 0

    readonly property var versions: {
        project.revision
        revision
        return project.projectVersions() || []
    }

    function saveVersion() {
        message = project.saveVersion() ? qsTr("Saved — see the status line for the version.")
                                        : qsTr("Nothing saved — see the status line.")
        revision += 1
    }
    function restore(stamp) {
        message = project.restoreVersion(stamp) ? qsTr("Restored %1").arg(stamp)
                                                : qsTr("Nothing restored — see the status line.")
        revision += 1
    }

    implicitWidth: 380
    title: qsTr("Versions")
    about: qsTr("Save a version of the song as it is now, and put an older one back whenever you like. Kept beside the project; the oldest are removed once you reach the limit in Settings.")

    Row {
        spacing: theme.spacing
        FlatButton {
            objectName: "saveVersionButton"
            implicitHeight: 30
            text: qsTr("Save a version")
            help: qsTr("Keep a full copy of the song as it is right now, named with the date and time. Unlike the automatic backups, a version is made when you choose and stays until you reach the limit in Settings. An unsaved project is saved first.")
            onClicked: card.saveVersion()
        }
        FlatButton {
            objectName: "openFolderButton"
            implicitHeight: 30
            text: qsTr("Open folder")
            help: qsTr("Open the folder this project's versions live in, so you can copy one somewhere safe or keep it by hand.")
            onClicked: project.openVersionsFolder()
        }
    }
    BodyText {
        objectName: "noVersionsText"
        Layout.fillWidth: true
        visible: card.versions.length === 0
        text: qsTr("No versions yet. Save one to be able to come back to how the song sounds now.")
        wrapMode: Text.WordWrap
        muted: true
    }
    ListView {
        id: list
        objectName: "versionList"
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(card.versions.length, 6) * 30
        visible: card.versions.length > 0
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: card.versions
        delegate: Rectangle {
            id: versionRow
            required property var modelData
            required property int index
            objectName: "version-" + index
            width: list.width
            height: 30
            radius: theme.radius / 2
            // The latest version: a wash and an edge of the selection colour,
            // under which the row's texts keep their contrast.
            color: index === 0 ? Qt.rgba(Qt.color(theme.colors.selection).r, Qt.color(theme.colors.selection).g,
                                         Qt.color(theme.colors.selection).b, 0.22)
                               : "transparent"
            border.width: index === 0 ? 1 : 0
            border.color: theme.colors.selection
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 6
                anchors.rightMargin: 6
                spacing: theme.spacing
                BodyText {
                    objectName: "stampText"
                    Layout.fillWidth: true
                    text: versionRow.index === 0 ? versionRow.modelData.stamp + "  " + qsTr("(latest)")
                                                 : versionRow.modelData.stamp
                    elide: Text.ElideRight
                }
                BodyText {
                    objectName: "sizeText"
                    text: versionRow.modelData.size || ""
                    font.pixelSize: TextSize.label
                    color: versionRow.index === 0 ? theme.colors.text : theme.colors.textMuted
                }
                FlatButton {
                    objectName: "restoreButton"
                    implicitHeight: 22
                    text: qsTr("Restore")
                    help: qsTr("Put the song back exactly as it was when this version was saved. The state you are leaving is saved as a version first, so this is never a one-way door.")
                    onClicked: card.restore(versionRow.modelData.stamp)
                }
            }
        }
    }
    BodyText {
        objectName: "messageText"
        Layout.fillWidth: true
        visible: card.message !== ""
        text: card.message
        wrapMode: Text.WordWrap
        muted: true
    }
}
