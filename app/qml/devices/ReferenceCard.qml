import QtQuick
import QtQuick.Layouts

// Reference A/B: somebody else's finished song, level-matched to the mix,
// against which the mix is heard from the same point in the song.
CardFrame {
    id: card
    objectName: "referenceCard"

    property var info: ({ loaded: false, active: false, lufs: -120, mix_lufs: -120, gain_db: 0,
                          level_matched: false, resampled: false, notes: "" })
    property var files: []

    readonly property bool loaded: info.loaded === true
    readonly property bool matched: info.level_matched === true
    readonly property string notes: info.notes !== undefined ? String(info.notes) : ""

    function refresh() {
        info = project.referenceInfo() || ({})
        files = project.referenceFiles() || []
    }

    Component.onCompleted: refresh()
    Connections {
        target: project
        function onReferenceChanged() { card.refresh() }
    }

    // A short panel cuts the card's foot off instead of drawing past it.
    clip: true
    implicitWidth: 300
    spacing: theme.spacing / 2

    RowLayout {
        Layout.fillWidth: true
        spacing: theme.spacing / 2
        BodyText {
            text: qsTr("Reference A/B")
            font.pixelSize: TextSize.subheading
            font.weight: Font.Medium
        }
        Item { Layout.fillWidth: true }
        FlatButton {
            objectName: "folderButton"
            text: qsTr("Folder")
            implicitHeight: 28
            help: qsTr("Open the references folder: copy a finished song (.wav) into it and it appears in the list.")
            onClicked: project.openReferencesFolder()
        }
    }

    RowLayout {
        objectName: "switchLine"
        Layout.fillWidth: true
        visible: card.loaded
        spacing: theme.spacing / 2
        Segmented {
            objectName: "abSwitch"
            Layout.fillWidth: true
            options: [{ value: "mix", label: qsTr("Your mix") }, { value: "reference", label: qsTr("Reference") }]
            current: card.info.active === true ? "reference" : "mix"
            help: qsTr("Hear your mix or the reference recording, from the same point in the song.")
            onPicked: (value) => project.setAbSource(value)
        }
        FlatButton {
            objectName: "clearButton"
            text: qsTr("Clear")
            implicitHeight: 32
            help: qsTr("Stop comparing and go back to the mix.")
            onClicked: project.clearReference()
        }
    }

    BodyText {
        objectName: "matchLine"
        Layout.fillWidth: true
        visible: card.loaded
        text: card.matched
              ? qsTr("Matched to your mix's loudness (%1 dB). Your mix: %2 LUFS, the reference: %3 LUFS.")
                    .arg(Number(card.info.gain_db).toFixed(1))
                    .arg(Number(card.info.mix_lufs).toFixed(1))
                    .arg(Number(card.info.lufs).toFixed(1))
              : qsTr("Playing at its own level: %1").arg(card.notes)
        wrapMode: Text.WordWrap
        color: card.matched ? theme.colors.text : theme.colors.warning
        font.pixelSize: TextSize.body
    }
    BodyText {
        objectName: "notesLine"
        Layout.fillWidth: true
        visible: card.loaded && card.notes !== "" && card.matched
        text: card.notes
        wrapMode: Text.WordWrap
        muted: true
        font.pixelSize: TextSize.body
    }

    Repeater {
        model: card.files
        FlatButton {
            required property var modelData
            required property int index
            objectName: "fileButton" + index
            Layout.fillWidth: true
            implicitHeight: 28
            textAlign: Text.AlignLeft
            text: modelData
            help: qsTr("Load this recording as the reference and switch to it.")
            onClicked: project.loadReference(modelData)
        }
    }

    BodyText {
        objectName: "emptyFolderNote"
        Layout.fillWidth: true
        visible: card.files.length === 0
        text: qsTr("No reference recordings yet. Open the folder and copy a finished song (.wav) into it.")
        wrapMode: Text.WordWrap
        muted: true
        font.pixelSize: TextSize.body
    }
    BodyText {
        Layout.fillWidth: true
        text: qsTr("A louder recording always sounds better, so the comparison is only useful at the same loudness — that is what the match above does.")
        wrapMode: Text.WordWrap
        muted: true
        font.pixelSize: TextSize.body
    }
}
