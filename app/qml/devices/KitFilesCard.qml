import QtQuick
import QtQuick.Layouts

// Saves a Drum Rack's pads as "<track name>.virkit" in the samples folder
// (asking before it replaces a file) and loads a kit, picked from the
// folder's kit files, onto the track.
Rectangle {
    id: card
    objectName: "kitFilesCard"

    property string trackId: ""
    property string message: ""
    // Raised after the card's own writes: the folder has no change signal.
    property int filesRevision: 0
    // The path waiting for "Replace", "" while nothing waits.
    property string pendingPath: ""

    readonly property var pads: {
        project.revision
        const at = project.trackIndex(trackId)
        if (at < 0)
            return []
        const config = project.trackAt(at).instrumentConfig || ({})
        // Only pads with a sound count, as the rack shows them.
        return Array.isArray(config.pads)
               ? config.pads.filter(p => p && p.sample !== undefined && String(p.sample) !== "")
               : []
    }
    readonly property string kitPath: {
        project.revision
        return trackId === "" ? "" : project.kitFileTarget(trackId)
    }
    readonly property var files: {
        filesRevision
        project.revision
        return project.kitFiles() || []
    }

    function fileNameOf(path) {
        return path.substring(path.lastIndexOf("/") + 1)
    }

    function save() {
        if (kitPath === "")
            return
        if (files.indexOf(fileNameOf(kitPath)) >= 0) {
            pendingPath = kitPath
            return
        }
        write(kitPath)
    }
    function write(path) {
        pendingPath = ""
        message = project.saveKitToFile(trackId, path, "") ? qsTr("Saved to %1").arg(path)
                                                           : qsTr("Nothing saved — see the status line.")
        filesRevision += 1
    }
    function load(name) {
        const loaded = project.loadKitFromFile(trackId, project.samplesDirectory + "/" + name)
        message = loaded >= 0 ? qsTr("Loaded %1 pad(s)").arg(loaded) : qsTr("Nothing loaded — see the status line.")
    }

    onTrackIdChanged: pendingPath = ""

    // A short panel cuts the card's foot off instead of drawing past it.
    clip: true
    implicitWidth: 210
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
            text: qsTr("Kit file")
            textFormat: Text.PlainText
            color: theme.colors.text
            font.family: theme.fontFamily
            font.pixelSize: theme.baseFontSize
            font.weight: Font.Medium
        }
        Text {
            objectName: "countText"
            Layout.fillWidth: true
            text: qsTr("%1 pad(s) with a sound on this rack.").arg(card.pads.length)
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
            text: qsTr("Save kit")
            help: qsTr("Save this Drum Rack's pads — their sounds, tuning, release, trim and choke groups — as a .virkit file named after the track in the samples folder. Keep it, copy it to another machine, share it, or open it in a text editor. A rack with no pads on it has nothing to save and says so.")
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
                implicitWidth: 64
                implicitHeight: 26
                text: qsTr("Replace")
                help: qsTr("Write this rack's pads over the kit of the same name.")
                onClicked: card.write(card.pendingPath)
            }
            FlatButton {
                objectName: "keepButton"
                implicitWidth: 50
                implicitHeight: 26
                text: qsTr("Keep")
                help: qsTr("Leave the kit as it is and save nothing.")
                onClicked: card.pendingPath = ""
            }
        }
        Text {
            Layout.fillWidth: true
            text: card.files.length > 0 ? qsTr("Load a saved kit onto this track:")
                                        : qsTr("No .virkit files in the samples folder yet.")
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
                help: qsTr("Put the pads of this kit onto this track as a Drum Rack, in one undo step. A pad whose sound is not beside the kit is skipped and named, never added as a pad that cannot play.")
                onClicked: card.load(modelData)
            }
        }
        FlatButton {
            objectName: "openFolderButton"
            Layout.fillWidth: true
            implicitHeight: 30
            text: qsTr("Open folder")
            help: qsTr("Open the samples folder, where the .virkit files and the sounds they name live — so you can rename a kit, copy it somewhere else, or edit it in a text editor.")
            onClicked: {
                project.openSamplesFolder()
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
