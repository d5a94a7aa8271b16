import QtQuick
import QtQuick.Layouts

// Project bundles (.virz): pack the song with every sound it plays, list the
// bundles in the exports folder, see what one holds, and open one. A click
// only selects a bundle; opening takes the "Open" button, and with unsaved
// changes a separate "Discard changes and open" confirmation.
TitledCard {
    id: card

    property string message: ""
    property var inspected: ({})
    property string selected: ""
    property int bundleRevision: 0
    // True while "Discard changes and open" waits for its confirmation.
    property bool confirmingDiscard: false
    property double confirmShownAt: 0
    // Milliseconds now for the guard; -1 reads the wall clock (tests set it).
    property double clockMs: -1

    readonly property int bundleConfirmGuardMs: 500
    readonly property var bundles: {
        project.revision
        bundleRevision
        return project.bundleFiles() || []
    }

    function bundleNowMs() {
        return clockMs >= 0 ? clockMs : Date.now()
    }
    function pack() {
        message = project.packProject("") ? qsTr("Packed — see the status line for where.")
                                          : qsTr("Nothing packed — see the status line.")
        bundleRevision += 1
    }
    function pick(fileName, rightButton) {
        selected = fileName
        confirmingDiscard = false
        if (rightButton) {
            inspected = project.inspectBundle(fileName)
            message = qsTr("%1 — %2").arg(fileName).arg(inspected.message || "")
        }
    }
    function openSelected() {
        if (selected === "")
            return
        if (project.dirty) {
            confirmingDiscard = true
            confirmShownAt = bundleNowMs()
            message = qsTr("There are unsaved changes. Opening %1 discards them.").arg(selected)
            return
        }
        finishOpen(project.openBundle(selected))
    }
    function confirmDiscard() {
        // A double click on "Open" never confirms.
        if (!confirmingDiscard || bundleNowMs() - confirmShownAt < bundleConfirmGuardMs)
            return
        confirmingDiscard = false
        // The controller asks for the same action twice before it drops
        // unsaved changes; the user has just confirmed that.
        let opened = project.openBundle(selected)
        if (!opened && project.dirty)
            opened = project.openBundle(selected)
        finishOpen(opened)
    }
    function finishOpen(opened) {
        message = opened ? qsTr("Opened %1").arg(selected) : qsTr("Nothing opened — see the status line.")
    }

    implicitWidth: 420
    title: qsTr("Packaged project (.virz)")
    about: qsTr("One file holding the project and every sound it plays, compressed — to move it to another machine, send it to someone, or keep it. A .virz is a normal ZIP, so any archiver can open it too.")

    Row {
        spacing: theme.spacing
        FlatButton {
            objectName: "packButton"
            implicitHeight: 30
            text: qsTr("Pack this project")
            help: qsTr("Write the whole song — the project and every sound it uses — into one compressed .virz file in the exports folder. Unlike a plain save, there is no size limit on the sounds it carries.")
            onClicked: card.pack()
        }
        FlatButton {
            objectName: "openFolderButton"
            implicitHeight: 30
            text: qsTr("Open folder")
            help: qsTr("Open the exports folder, where the .virz bundles live.")
            onClicked: project.openExportsFolder()
        }
        FlatButton {
            objectName: "openBundleButton"
            implicitHeight: 30
            text: qsTr("Open")
            enabled: card.selected !== "" && card.bundles.indexOf(card.selected) >= 0
            help: qsTr("Open the selected bundle: its sounds go into the samples folder and its project replaces the one open now.")
            onClicked: card.openSelected()
        }
    }
    Row {
        objectName: "discardRow"
        visible: card.confirmingDiscard
        spacing: theme.spacing
        FlatButton {
            objectName: "discardButton"
            implicitHeight: 30
            text: qsTr("Discard changes and open")
            help: qsTr("Throw away the unsaved changes of the song open now and open the bundle.")
            onClicked: card.confirmDiscard()
        }
        FlatButton {
            objectName: "keepButton"
            implicitHeight: 30
            text: qsTr("Keep my changes")
            help: qsTr("Do not open the bundle.")
            onClicked: {
                card.confirmingDiscard = false
                card.message = ""
            }
        }
    }
    BodyText {
        objectName: "noBundlesText"
        visible: card.bundles.length === 0
        text: qsTr("No packaged projects yet.")
        muted: true
    }
    ListView {
        id: list
        objectName: "bundleList"
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(card.bundles.length, 5) * 26
        visible: card.bundles.length > 0
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: card.bundles
        delegate: Rectangle {
            id: bundleRow
            required property var modelData
            required property int index
            objectName: "bundle-" + index
            width: list.width
            height: 26
            radius: theme.radius / 2
            color: modelData === card.selected ? theme.colors.selection : "transparent"
            activeFocusOnTab: true
            Accessible.role: Accessible.ListItem
            Accessible.name: modelData
            Keys.onReturnPressed: card.pick(modelData, false)
            Keys.onSpacePressed: card.pick(modelData, true)
            BodyText {
                x: 6
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 12
                text: bundleRow.modelData
                elide: Text.ElideRight
            }
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                onClicked: (mouse) => card.pick(bundleRow.modelData, mouse.button === Qt.RightButton)
            }
        }
    }
    BodyText {
        objectName: "hintText"
        Layout.fillWidth: true
        // How to use the list while it shows, where the bundles will appear while it is empty.
        text: card.selected !== "" || card.bundles.length > 0
              ? qsTr("Click a bundle to choose it, then Open; right-click to see what is inside.")
              : qsTr("Bundles appear here once you pack one.")
        wrapMode: Text.WordWrap
        font.pixelSize: TextSize.label
        muted: true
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
