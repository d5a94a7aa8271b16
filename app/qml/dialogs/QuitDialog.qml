import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Asked before closing a project with unsaved changes.
DialogCard {
    id: quitDialog

    required property var host

    objectName: "quitDialog"
    parent: Overlay.overlay
    z: 200
    cardWidth: 420
    title: qsTr("Unsaved changes")
    body: qsTr("This project has changes you have not saved. Save them before closing, or discard them?")
    function close() {
        visible = false
        quitDialog.host.allowClose = false
    }
    onBackdropClicked: close()
    onEscapePressed: close()

    Item { Layout.fillHeight: true; Layout.preferredHeight: theme.spacing }
    RowLayout {
        Layout.fillWidth: true
        spacing: theme.spacing
        FlatButton {
            objectName: "dontSave"
            text: qsTr("Don't save")
            help: qsTr("Close Vireon without saving the changes (they are lost).")
            onClicked: quitDialog.host.quitNow()
        }
        Item { Layout.fillWidth: true }
        FlatButton {
            objectName: "cancel"
            text: qsTr("Cancel")
            help: qsTr("Keep Vireon open and go back to your work.")
            onClicked: quitDialog.close()
        }
        FlatButton {
            objectName: "save"
            text: qsTr("Save")
            primary: true
            help: qsTr("Save the project, then close Vireon.")
            onClicked: if (project.save()) quitDialog.host.quitNow()
        }
    }
}
