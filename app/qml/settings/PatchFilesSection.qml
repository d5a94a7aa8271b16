import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Patch files on the Instrument page: load a patch file onto the selected
// track, and manage your own patches (save the live one, play, remove in two
// steps, open and re-read the folder).
ColumnLayout {
    id: section

    property string trackId: ""
    property string patchPath: ""
    property string message: ""

    function loadFile() {
        if (trackId === "") {
            message = qsTr("Click a track in the timeline first, then load the patch onto it.")
            return
        }
        message = project.loadPatchFileIntoTrack(trackId, patchPath)
    }
    function saveAs() {
        if (instrument.saveCurrentPatchAs(nameInput.text))
            nameInput.text = ""
    }

    onVisibleChanged: if (visible) instrument.refreshPatches()

    spacing: theme.spacing * 1.5

    BodyText {
        text: qsTr("Your patches")
        font.pixelSize: TextSize.subheading
        font.weight: Font.Medium
    }
    BodyText {
        Layout.fillWidth: true
        text: qsTr("A patch is a saved modular instrument: which modules, how their knobs are set and how they are cabled. Save the one you are playing under a new name, open the file in a text editor to change it, press Refresh, and it appears next to the built-in patches on the PLAY card.")
        wrapMode: Text.WordWrap
        lineHeight: 1.25
        muted: true
    }
    BodyText {
        objectName: "loaderMessage"
        Layout.fillWidth: true
        visible: section.message !== ""
        text: section.message
        wrapMode: Text.WordWrap
        muted: true
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: theme.spacing
        FlatTextField {
            objectName: "pathField"
            Layout.fillWidth: true
            Layout.minimumWidth: 80
            implicitHeight: 30
            text: section.patchPath
            committedText: section.patchPath
            placeholderText: qsTr("Full path of a patch file (.virpatch or .zano)…")
            help: qsTr("Paste or type the full path of a patch file to load it onto the selected track — it plays it as a custom instrument. An instrument file saved as .zano works here too. The file is read and checked first: if it cannot play, nothing changes and the reason is shown.")
            onEdited: (finalText) => section.patchPath = finalText
        }
        FlatButton {
            objectName: "loadButton"
            implicitHeight: 30
            text: qsTr("Load file")
            help: qsTr("Load the file at that path onto the selected MIDI track (one undo step). Loading never moves or changes the file itself.")
            onClicked: section.loadFile()
        }
        Item { Layout.fillWidth: true }
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: theme.spacing
        TextField {
            id: nameInput
            objectName: "nameInput"
            Layout.fillWidth: true
            implicitHeight: 34
            maximumLength: 40
            placeholderText: qsTr("Name for the patch you are playing")
            placeholderTextColor: theme.colors.textMuted
            color: theme.colors.text
            font.family: theme.fontFamily
            font.pixelSize: TextSize.subheading
            selectByMouse: true
            hoverEnabled: true
            Accessible.name: qsTr("Patch name")
            onHoveredChanged: app.helpText = hovered ? qsTr("Type a name for a copy of the patch you are playing (letters, digits, spaces, - and _).") : ""
            onAccepted: section.saveAs()
            background: Rectangle {
                radius: theme.radius
                color: theme.colors.surfaceRaised
                border.width: 1
                border.color: nameInput.activeFocus ? theme.colors.accent : theme.colors.border
            }
        }
        FlatButton {
            objectName: "saveAsButton"
            primary: true
            text: qsTr("Save as")
            enabled: nameInput.text.trim() !== ""
            help: qsTr("Saves the patch you are playing under this name in your patches folder and selects it.")
            onClicked: section.saveAs()
        }
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: theme.spacing
        FlatButton {
            objectName: "openFolderButton"
            text: qsTr("Open folder")
            help: qsTr("Opens the folder that holds your patch files.")
            onClicked: instrument.openPatchesFolder()
        }
        FlatButton {
            objectName: "refreshButton"
            text: qsTr("Refresh")
            help: qsTr("Reads the patches folder again, for example after you edited a file.")
            onClicked: instrument.refreshPatches()
        }
        Item { Layout.fillWidth: true }
    }
    MonoText {
        objectName: "folderText"
        Layout.fillWidth: true
        text: instrument.patchesDirectory || ""
        elide: Text.ElideMiddle
        font.pixelSize: TextSize.label
        muted: true
        Accessible.name: qsTr("Patches folder") + " " + text
    }
    Repeater {
        model: instrument.userPatchNames || []
        delegate: RowLayout {
            id: patchRow
            required property var modelData
            objectName: "patch-" + modelData
            Layout.fillWidth: true
            spacing: theme.spacing
            BodyText {
                objectName: "patchName"
                Layout.fillWidth: true
                text: patchRow.modelData === instrument.patchName ? patchRow.modelData + "   ·   " + qsTr("playing") : patchRow.modelData
                elide: Text.ElideRight
                font.pixelSize: TextSize.title
            }
            FlatButton {
                objectName: "playButton"
                implicitHeight: 28
                text: qsTr("Play")
                help: qsTr("Switch the PLAY card to this patch.")
                onClicked: instrument.selectPatch(modelData)
            }
            RemoveButton {
                objectName: "removePatch"
                help: qsTr("Deletes this patch file from your patches folder.")
                onConfirmed: instrument.removeUserPatch(modelData)
            }
        }
    }
    BodyText {
        Layout.fillWidth: true
        visible: (instrument.userPatchNames || []).length === 0
        text: qsTr("You have no patches of your own yet.")
        muted: true
    }
    BodyText {
        objectName: "patchFilesMessage"
        Layout.fillWidth: true
        visible: (instrument.patchFilesMessage || "") !== ""
        text: instrument.patchFilesMessage || ""
        wrapMode: Text.WordWrap
        font.pixelSize: TextSize.title
        color: instrument.patchFilesProblem ? theme.colors.warning : theme.colors.textMuted
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: theme.colors.border; opacity: 0.6 }
}
