import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Knob recording: the pass mode, every automatable knob of the focused track
// in groups (track faders, instrument, each effect) with its arm switch, and
// the status of the armed knobs. Everything shown is the controller's.
Panel {
    id: panel

    property string trackId: ""
    readonly property var modes: [
        { value: "write", label: qsTr("Write") },
        { value: "touch", label: qsTr("Touch") },
        { value: "latch", label: qsTr("Latch") },
    ]
    readonly property string trackName: {
        project.revision
        const at = project.trackModel.indexOf(trackId)
        if (at < 0)
            return ""
        // The track's part of its row, without its clips.
        return project.trackModel.trackPart(at).name
    }
    // Set again only when what it shows changed, so an edit elsewhere keeps
    // the rows; hidden, the panel reads the track once shown again.
    property var groups: []
    property string groupsKey: ""
    property bool groupsStale: true
    // Re-read on every change of the armed knobs.
    property int armedRevision: 0
    readonly property string statusText: {
        project.revision
        armedRevision
        const n = project.automationArmedCount
        if (project.automationRecording)
            return qsTr("Recording %1 knob(s) now — move them while the song plays.").arg(n)
        if (n === 0)
            return qsTr("Nothing armed. Arm a knob below, then press Play and move it.")
        return qsTr("%1 knob(s) armed. Press Play, then move them to record.").arg(n)
    }

    function rowsFor(params, target, deviceId) {
        return (params || []).map(p => Object.assign({}, p, { target: target, deviceId: deviceId || "" }))
    }
    function targetArg(row) {
        return row.target === "" ? row.key : row.target
    }
    function isArmed(row) {
        return project.automationArmed(trackId, row.deviceId, row.key, targetArg(row))
    }
    function buildGroups(id) {
        if (id === "")
            return []
        const list = [{ title: qsTr("TRACK"), target: "", rows: rowsFor(project.trackParameters(id), "") }]
        const instrumentRows = rowsFor(project.instrumentParameters(id), "instrument")
        if (instrumentRows.length > 0)
            list.push({ title: qsTr("INSTRUMENT"), target: "instrument", rows: instrumentRows })
        const at = project.trackModel.indexOf(id)
        const track = at < 0 ? null : project.trackModel.trackPart(at)
        for (const device of (track ? track.deviceList || [] : [])) {
            const rows = rowsFor(project.deviceParameters(id, device.id), "device", device.id)
            if (rows.length > 0)
                list.push({ title: String(device.name ? device.name : device.deviceId).toUpperCase(),
                            target: "device", rows: rows })
        }
        return list
    }

    function refreshGroups() {
        if (!visible && groupsKey !== "") {
            groupsStale = true
            return
        }
        groupsStale = false
        const next = buildGroups(trackId)
        const key = JSON.stringify(next)
        if (key !== groupsKey) {
            groupsKey = key
            groups = next
        }
    }
    onTrackIdChanged: refreshGroups()
    onVisibleChanged: if (visible && groupsStale) refreshGroups()
    Component.onCompleted: refreshGroups()

    Connections {
        target: project
        function onAutomationArmedChanged() { panel.armedRevision += 1 }
        function onProjectChanged() { panel.refreshGroups() }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: theme.spacing * 1.5
        spacing: theme.spacing

        RowLayout {
            Layout.fillWidth: true
            spacing: theme.spacing
            BodyText {
                text: qsTr("MODE")
                font.pixelSize: TextSize.small
                font.weight: Font.DemiBold
                font.letterSpacing: 1.4
                muted: true
            }
            Segmented {
                objectName: "modePicker"
                Layout.preferredWidth: 3 * 92 + 2 * spacing
                options: panel.modes
                current: { panel.armedRevision; return project.automationMode }
                help: qsTr("What a recorded pass does to a knob's existing curve: Write replaces it for the whole pass, Touch writes only while you turn the knob, Latch keeps writing after you let go until the pass ends.")
                onPicked: (value) => { project.automationMode = value }
            }
            Item { Layout.fillWidth: true }
            FlatButton {
                objectName: "disarmAll"
                text: qsTr("Disarm all")
                enabled: { panel.armedRevision; return project.automationArmedCount > 0 }
                help: qsTr("Stop watching every knob, so nothing is written on the next pass. Curves already recorded are kept.")
                onClicked: project.clearAutomationArmed()
            }
        }

        BodyText {
            objectName: "status"
            Layout.fillWidth: true
            text: panel.statusText
            color: project.automationRecording ? theme.colors.accent2 : theme.colors.textMuted
            wrapMode: Text.WordWrap
        }

        BodyText {
            objectName: "hint"
            Layout.fillWidth: true
            visible: panel.groups.length === 0
            text: qsTr("Select a track in the Timeline to arm its knobs.")
            muted: true
            wrapMode: Text.WordWrap
        }

        ListView {
            id: groupList
            objectName: "groupList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: theme.spacing
            boundsBehavior: Flickable.StopAtBounds
            model: panel.groups
            Accessible.role: Accessible.List
            Accessible.name: qsTr("Automatable knobs on %1").arg(panel.trackName)
            // The rows end short of the scroll bar while the knobs scroll.
            readonly property real rowWidth: width - (contentHeight > height ? 4 + theme.spacing : 0)
            ScrollBar.vertical: ScrollBar {
                objectName: "groupScrollBar"
                policy: groupList.contentHeight > groupList.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
                width: 4
                padding: 0
                // A long list on a short strip keeps a handle a hand can take.
                minimumSize: Math.min(1, 24 / Math.max(1, height))
                contentItem: Rectangle { implicitWidth: 4; radius: 2; color: theme.colors.border }
                background: Item {}
            }
            delegate: Column {
                id: group
                required property var modelData
                required property int index
                objectName: "group" + index
                width: groupList.rowWidth
                spacing: 2
                BodyText {
                    objectName: "groupTitle"
                    text: group.modelData.title
                    font.pixelSize: TextSize.note
                    font.weight: Font.DemiBold
                    font.letterSpacing: 1.2
                    muted: true
                }
                Repeater {
                    model: group.modelData.rows
                    delegate: RowLayout {
                        id: row
                        required property var modelData
                        required property int index
                        objectName: "row_" + modelData.key
                        width: group.width
                        spacing: theme.spacing
                        Accessible.role: Accessible.ListItem
                        Accessible.name: qsTr("%1, %2 of %3").arg(modelData.name).arg(group.modelData.title).arg(panel.trackName)
                        BodyText {
                            Layout.preferredWidth: 150
                            text: row.modelData.name
                            elide: Text.ElideRight
                        }
                        BodyText {
                            objectName: "hasCurve"
                            visible: row.modelData.automated === true
                            text: qsTr("has a curve")
                            font.pixelSize: TextSize.small
                            color: theme.colors.accent2
                        }
                        Item { Layout.fillWidth: true }
                        FlatButton {
                            objectName: "clearCurve"
                            visible: row.modelData.automated === true
                            implicitHeight: 28
                            text: qsTr("Clear curve")
                            help: qsTr("Throw away this knob's curve (the knob stops moving on its own). One undo step.")
                            onClicked: project.clearAutomation(panel.trackId, row.modelData.deviceId, row.modelData.key,
                                                               panel.targetArg(row.modelData))
                        }
                        Toggle {
                            objectName: "armSwitch"
                            checked: { panel.armedRevision; project.revision; return panel.isArmed(row.modelData) }
                            name: qsTr("Arm %1").arg(row.modelData.name)
                            help: qsTr("Watch this knob while the song plays and write down what you do to it. Disarmed knobs are not recorded.")
                            onToggled: (value) => project.setAutomationArmed(panel.trackId, row.modelData.deviceId,
                                                                             row.modelData.key, value,
                                                                             panel.targetArg(row.modelData))
                        }
                    }
                }
            }
        }
    }
}
