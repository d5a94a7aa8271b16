import QtQuick
import QtQuick.Layouts

// A card that saves something of a track as a file named after the track
// (asking before it replaces a file), lists the folder's files of that
// kind to load one onto the track, and opens the folder. The host names
// the thing, the file and the folder, and does the writing and loading.
CardFrame {
    id: card
    property string trackId: ""
    property string message: ""
    // Raised after the card's own writes: the folder has no change signal.
    property int filesRevision: 0
    // The path waiting for "Replace", "" while nothing waits.
    property string pendingPath: ""

    // The file a save writes, "" when there is none.
    property string targetPath: ""
    // The names of the folder's files of this kind.
    property var files: []

    property string title: ""
    property string countText: ""
    property string saveText: ""
    property string saveHelp: ""
    property string replaceHelp: ""
    property string keepHelp: ""
    property int replaceWidth: 64
    property int keepWidth: 50
    property string loadPrompt: ""
    property string emptyText: ""
    property string loadHelp: ""
    property string openHelp: ""

    // What each kind of shelf does itself: write the file at a path (true
    // when it did), load the named file onto the track (the card's message
    // after it), open the folder.
    function writeFile(path) {
        return false
    }
    function loadFile(name) {
        return ""
    }
    function openFolder() {
    }

    function fileNameOf(path) {
        return path.substring(path.lastIndexOf("/") + 1)
    }

    function save() {
        if (targetPath === "")
            return
        if (files.indexOf(fileNameOf(targetPath)) >= 0) {
            pendingPath = targetPath
            return
        }
        write(targetPath)
    }
    function write(path) {
        pendingPath = ""
        message = writeFile(path) ? qsTr("Saved to %1").arg(path) : qsTr("Nothing saved — see the status line.")
        filesRevision += 1
    }
    function load(name) {
        message = loadFile(name)
    }

    onTrackIdChanged: pendingPath = ""

    // A short panel cuts the card's foot off instead of drawing past it.
    clip: true
    implicitWidth: 210
    spacing: 0.75 * theme.spacing

    BodyText {
        text: card.title
        font.pixelSize: TextSize.subheading
        font.weight: Font.Medium
    }
    BodyText {
        objectName: "countText"
        Layout.fillWidth: true
        text: card.countText
        wrapMode: Text.Wrap
        muted: true
    }
    FlatButton {
        objectName: "saveButton"
        Layout.fillWidth: true
        implicitHeight: 30
        text: card.saveText
        help: card.saveHelp
        onClicked: card.save()
    }
    RowLayout {
        objectName: "confirmRow"
        Layout.fillWidth: true
        visible: card.pendingPath !== ""
        spacing: theme.spacing / 2
        BodyText {
            objectName: "confirmText"
            Layout.fillWidth: true
            text: qsTr("Replace “%1”?").arg(card.fileNameOf(card.pendingPath))
            wrapMode: Text.Wrap
            color: theme.colors.warning
        }
        FlatButton {
            objectName: "replaceButton"
            implicitWidth: card.replaceWidth
            implicitHeight: 26
            text: qsTr("Replace")
            help: card.replaceHelp
            onClicked: card.write(card.pendingPath)
        }
        FlatButton {
            objectName: "keepButton"
            implicitWidth: card.keepWidth
            implicitHeight: 26
            text: qsTr("Keep")
            help: card.keepHelp
            onClicked: card.pendingPath = ""
        }
    }
    BodyText {
        Layout.fillWidth: true
        text: card.files.length > 0 ? card.loadPrompt : card.emptyText
        wrapMode: Text.Wrap
        muted: true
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
            help: card.loadHelp
            onClicked: card.load(modelData)
        }
    }
    FlatButton {
        objectName: "openFolderButton"
        Layout.fillWidth: true
        implicitHeight: 30
        text: qsTr("Open folder")
        help: card.openHelp
        onClicked: {
            card.openFolder()
            card.filesRevision += 1
        }
    }
    BodyText {
        objectName: "messageText"
        Layout.fillWidth: true
        visible: card.message !== ""
        text: card.message
        wrapMode: Text.Wrap
        muted: true
    }
}
