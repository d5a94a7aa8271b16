import QtQuick

// The SAMPLES tab: the .wav files of the samples folder. A click only moves
// the cursor; a double-click, Return or Enter asks for the sound on a track,
// and a drag takes it to a track, a sampler or a pad.
BrowserList {
    id: list

    required property var panel
    readonly property bool folderEmpty: files.length === 0

    function buildRows() {
        const words = query
        return files.filter(name => String(name).toLowerCase().indexOf(words) >= 0)
    }

    function shownName(fileName) {
        return String(fileName).replace(/\.wav$/i, "")
    }


    onVisibleChanged: if (visible && stale) refresh()
    Component.onCompleted: refresh()

    // Each new listing of the folder.
    readonly property var files: project.sampleFiles
    onFilesChanged: refresh()

    emptyText: ""
    blankRecord: ""
    rowHelp: function (row) {
        return qsTr("Enter (or double-click) adds “%1” at the playhead, or drag it onto an audio track to put it there.").arg(row)
    }
    activateRow: function (row, index) { currentIndex = index }
    commitRow: function (row) { panel.loadSample(row) }

    delegate: BrowserRow {
        id: row
        required property int index
        list: ListView.view
        record: ListView.view ? ListView.view.recordAt(index) : ""
        rowIndex: index
        height: 28
        pressMovesCursor: false
        dragKeys: ["vireon/sample"]
        dragLabel: label

        Accessible.role: Accessible.ListItem
        Accessible.name: record

        Row {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            spacing: 8
            CategoryIcon {
                anchors.verticalCenter: parent.verticalCenter
                category: "sampler"
                size: 16
                width: 16
                height: 16
                color: theme.colors.textMuted
                Accessible.ignored: true
            }
            BodyText {
                objectName: "rowLabel"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - x
                elide: Text.ElideRight
                text: list.shownName(record)
                font.pixelSize: TextSize.subheading
            }
        }

        // What follows the mouse while the sound is dragged.
        DragLabel {
            id: label
            objectName: "sampleProxy"
            readonly property string fileName: row.record
            visible: row.dragging
            category: "sampler"
            text: row.record
        }
    }

    Column {
        objectName: "emptyState"
        visible: list.rows.length === 0
        anchors.centerIn: parent
        width: list.width - 20
        spacing: theme.spacing

        BodyText {
            objectName: "samplesEmptyText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: list.folderEmpty
                  ? qsTr("No sound files yet. Copy .wav files into the samples folder and they show up here.")
                  : qsTr("Nothing matches.")
            muted: true
        }
        FlatButton {
            objectName: "showSamplesFolderButton"
            visible: list.folderEmpty
            anchors.horizontalCenter: parent.horizontalCenter
            implicitHeight: 28
            text: qsTr("Show samples folder")
            help: qsTr("Open the samples folder in the file manager: copy .wav files into it, then they appear in this list.")
            onClicked: project.openSamplesFolder()
        }
        FlatButton {
            objectName: "refreshSamplesButton"
            visible: list.folderEmpty
            anchors.horizontalCenter: parent.horizontalCenter
            implicitHeight: 28
            text: qsTr("Refresh")
            help: qsTr("Look at the samples folder again.")
            onClicked: project.refreshSamples()
        }
    }
}
