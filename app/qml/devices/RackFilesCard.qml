import QtQuick
import QtQuick.Layouts

// Saves a track's effect chain as "<track name>.virrack" in the exports
// folder (asking before it replaces a file) and adds a saved chain, picked
// from the folder's rack files, to the end of the track's chain.
Rectangle {
    id: card
    objectName: "rackFilesCard"

    property string trackId: ""
    property string message: ""
    // Raised after the card's own writes: the folder has no change signal.
    property int filesRevision: 0
    // The path waiting for "Replace", "" while nothing waits.
    property string pendingPath: ""

    readonly property var chain: {
        project.revision
        const at = project.trackIndex(trackId)
        return at >= 0 ? (project.trackAt(at).deviceList || []) : []
    }
    readonly property string rackPath: {
        project.revision
        return trackId === "" ? "" : project.rackFileTarget(trackId)
    }
    readonly property var files: {
        filesRevision
        project.revision
        return project.rackFiles() || []
    }

    function fileNameOf(path) {
        return path.substring(path.lastIndexOf("/") + 1)
    }

    function save() {
        if (rackPath === "")
            return
        if (files.indexOf(fileNameOf(rackPath)) >= 0) {
            pendingPath = rackPath
            return
        }
        write(rackPath)
    }
    function write(path) {
        pendingPath = ""
        message = project.saveRackToFile(trackId, path) ? qsTr("Saved to %1").arg(path)
                                                        : qsTr("Nothing saved — see the status line.")
        filesRevision += 1
    }
    function load(name) {
        const added = project.loadRackFromFile(trackId, project.exportsDirectory + "/" + name)
        message = added >= 0 ? qsTr("Added %1 effect(s)").arg(added) : qsTr("Nothing added — see the status line.")
    }

    onTrackIdChanged: pendingPath = ""

    // A short panel cuts the card's foot off instead of drawing past it.
    clip: true
    implicitWidth: 260
    radius: theme.radius
    color: theme.colors.surfaceRaised
    border.width: 1
    border.color: theme.colors.border

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: theme.spacing
        spacing: 0.75 * theme.spacing

        Text {
            text: qsTr("Effect chain file")
            textFormat: Text.PlainText
            color: theme.colors.text
            font.family: theme.fontFamily
            font.pixelSize: theme.baseFontSize
            font.weight: Font.Medium
        }
        Text {
            objectName: "countText"
            Layout.fillWidth: true
            text: qsTr("%1 effect(s) on this track.").arg(card.chain.length)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: theme.colors.textMuted
            font.family: theme.fontFamily
            font.pixelSize: 12
        }
        FlatButton {
            objectName: "saveButton"
            Layout.fillWidth: true
            implicitHeight: 30
            text: qsTr("Save chain")
            help: qsTr("Save this track's effects, in the order they play, as a .virrack file named after the track in the exports folder. The order is part of the sound, so it is kept exactly. A track with no effects on it has nothing to save and says so.")
            onClicked: card.save()
        }
        RowLayout {
            objectName: "confirmRow"
            Layout.fillWidth: true
            visible: card.pendingPath !== ""
            spacing: theme.spacing / 2
            Text {
                objectName: "confirmText"
                Layout.fillWidth: true
                text: qsTr("Replace “%1”?").arg(card.fileNameOf(card.pendingPath))
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: theme.colors.warning
                font.family: theme.fontFamily
                font.pixelSize: 12
            }
            FlatButton {
                objectName: "replaceButton"
                implicitWidth: 70
                implicitHeight: 26
                text: qsTr("Replace")
                help: qsTr("Write this track's chain over the file of the same name.")
                onClicked: card.write(card.pendingPath)
            }
            FlatButton {
                objectName: "keepButton"
                implicitWidth: 60
                implicitHeight: 26
                text: qsTr("Keep")
                help: qsTr("Leave the file as it is and save nothing.")
                onClicked: card.pendingPath = ""
            }
        }
        Text {
            Layout.fillWidth: true
            text: card.files.length > 0 ? qsTr("Add a saved chain to this track:")
                                        : qsTr("No .virrack files in the exports folder yet.")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: theme.colors.textMuted
            font.family: theme.fontFamily
            font.pixelSize: 12
        }
        Repeater {
            model: card.files
            FlatButton {
                required property var modelData
                required property int index
                objectName: "loadButton" + index
                Layout.fillWidth: true
                implicitHeight: 30
                textAlign: Text.AlignLeft
                text: modelData
                help: qsTr("Add the effects in this .virrack file to the end of this track's chain, in the order they were saved. One undo step removes the whole rack. An effect this version does not know is skipped and named, never added as a card that cannot make a sound.")
                onClicked: card.load(modelData)
            }
        }
        FlatButton {
            objectName: "openFolderButton"
            Layout.fillWidth: true
            implicitHeight: 30
            text: qsTr("Open folder")
            help: qsTr("Open the exports folder, where the .virrack files live — so you can rename them, copy them to another machine, or edit them in a text editor.")
            onClicked: {
                project.openExportsFolder()
                card.filesRevision += 1
            }
        }
        Text {
            objectName: "messageText"
            Layout.fillWidth: true
            visible: card.message !== ""
            text: card.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: theme.colors.textMuted
            font.family: theme.fontFamily
            font.pixelSize: 12
        }
    }
}
