import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Over everything, and modal: nothing below can be edited before the
// user decides, so "Recover" never replaces work done meanwhile.
DialogCard {
    id: recoveryDialog
    objectName: "recoveryDialog"
    parent: Overlay.overlay
    z: 210
    cardWidth: 440
    title: qsTr("Recover unsaved work?")
    body: qsTr("Vireon was closed unexpectedly, and it auto-saved a copy of what you were working on. Recover it? Your saved project files are not changed either way.")
    onEscapePressed: {
        project.setRecoveryQuestionOpen(false)
        visible = false
    }

    Item { Layout.fillHeight: true; Layout.preferredHeight: theme.spacing }
    RowLayout {
        Layout.fillWidth: true
        spacing: theme.spacing
        FlatButton {
            objectName: "discard"
            text: qsTr("Discard")
            help: qsTr("Forget the recovered copy and start with your saved project.")
            onClicked: {
                project.discardRecovery()
                recoveryDialog.visible = false
            }
        }
        Item { Layout.fillWidth: true }
        FlatButton {
            objectName: "recover"
            text: qsTr("Recover")
            primary: true
            help: qsTr("Load the auto-saved work. It stays unsaved until you choose Save.")
            onClicked: {
                project.restoreRecovery()
                recoveryDialog.visible = false
            }
        }
    }
}
