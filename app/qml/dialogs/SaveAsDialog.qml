import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Saves a copy of the project under a new name.
DialogCard {
    id: saveAsDialog
    objectName: "saveAsDialog"
    parent: Overlay.overlay
    z: 200
    cardWidth: 420
    title: qsTr("Save the project as…")
    body: qsTr("A copy is saved under the new name, and you keep working on that copy. An existing project with the same name is never overwritten — Vireon picks a numbered name instead.")
    onBackdropClicked: visible = false
    onEscapePressed: visible = false

    function openWithName() {
        saveAsField.text = project.name
        open()
        saveAsField.forceActiveFocus()
        saveAsField.selectAll()
    }

    function commit() {
        if (project.saveAs(saveAsField.text))
            visible = false
    }

    ThemedTextField {
        id: saveAsField
        objectName: "saveAsField"
        Layout.fillWidth: true
        placeholderText: qsTr("Project name")
        help: qsTr("The new name for this copy of the project. An existing project with the same name is never overwritten — Vireon picks a numbered name instead.")
        onAccepted: saveAsDialog.commit()
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: theme.spacing
        Item { Layout.fillWidth: true }
        FlatButton {
            text: qsTr("Cancel")
            help: qsTr("Keep the current name and go back.")
            onClicked: saveAsDialog.visible = false
        }
        FlatButton {
            objectName: "saveAsCommit"
            text: qsTr("Save As")
            primary: true
            help: qsTr("Save a copy under the new name and keep working on it.")
            onClicked: saveAsDialog.commit()
        }
    }
}
