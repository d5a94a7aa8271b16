import QtQuick

// One track of the timeline: its header on the left and its lane of clips.
Item {
    id: rowItem

    required property Item view
    required property Item bodyItem
    // A row of the track model: its role `track`, re-read when that track
    // changes, and `clipRows`, its clips as rows.
    required property var model
    required property int index
    readonly property var modelData: model.track
    readonly property var clipRows: model.clipRows
    readonly property bool muted: modelData.muted === true

    readonly property string trackId: modelData.id
    readonly property color trackCol: view.trackColor(index)
    readonly property bool selected: view.selectedTrack === trackId
    // The selected clip's id on this row, "" elsewhere: a click on a clip
    // tells the clips of the rows whose selection changed, not every clip.
    readonly property string selectedClip: selected ? view.selectedClip : ""
    readonly property Item trackNameField: header.nameField
    // Rebuilt only when a curve comes or goes; each curve is re-read by
    // position on every project change, so a corner drag keeps its lane.
    readonly property int autoLaneCount: {
        project.revision
        return project.automationLaneCount(trackId)
    }

    objectName: "row" + index
    width: ListView.view ? ListView.view.width : 0
    height: view.rowHeight
    // Nothing of a row draws outside it; clipped, a pointer elsewhere skips
    // the row's items when the window looks for what lies under it.
    clip: true

    Item {
        id: lane
        objectName: "lane"
        x: rowItem.view.headerWidth
        width: rowItem.view.lanesWidth
        height: parent.height
        clip: true

        Rectangle {
            anchors.fill: parent
            visible: rowItem.selected
            color: Qt.rgba(Qt.color(theme.colors.accent).r, Qt.color(theme.colors.accent).g,
                           Qt.color(theme.colors.accent).b, 0.07)
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: theme.colors.border
        }

        MouseArea {
            objectName: "laneEmpty"
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            hoverEnabled: true
            Accessible.role: Accessible.Button
            Accessible.name: qsTr("%1, empty part of the track").arg(rowItem.modelData.name)
            Accessible.onPressAction: rowItem.view.selectedTrack = rowItem.trackId
            onEntered: app.helpText = qsTr("Click the empty part of a track to select it. Right-click for the track's menu (rename, mute, solo, duplicate, delete).")
            onExited: app.helpText = ""
            onClicked: (m) => {
                rowItem.view.selectedTrack = rowItem.trackId
                if (m.button === Qt.RightButton)
                    rowItem.view.showTrackMenu(rowItem.trackId, rowItem.index,
                                               rowItem.modelData.muted === true, rowItem.modelData.solo === true)
            }
        }

        // By clip: an edit of the track keeps its clip items, an edit of a
        // clip tells that clip's item, and a clip added or removed adds or
        // removes one item.
        Repeater {
            objectName: "clipItems"
            model: rowItem.clipRows
            delegate: TimelineClip {
                view: rowItem.view
                bodyItem: rowItem.bodyItem
                row: rowItem
            }
        }

        Repeater {
            objectName: "automationLanes"
            model: rowItem.autoLaneCount
            delegate: AutomationLane {
                id: autoLane
                required property int index
                readonly property var laneData: {
                    project.revision
                    return project.automationLaneAt(rowItem.trackId, index)
                }
                objectName: "automationLane" + index
                trackId: rowItem.trackId
                lane: laneData
                ppb: rowItem.view.ppb
                viewStart: rowItem.view.viewStart
                laneHeight: 24
                width: rowItem.view.lanesWidth
                y: rowItem.height - 24 - 1

                function usable() {
                    return laneData !== undefined && laneData !== null && laneData.key !== undefined && laneData.key !== ""
                }
                onPointMoved: (fromBeat, toBeat, value) => {
                    if (usable())
                        project.moveAutomationPoint(rowItem.trackId, laneData.deviceId || "", laneData.key,
                                                    fromBeat, toBeat, value, laneData.target)
                }
                onPointAdded: (beat, value) => {
                    if (usable())
                        project.setAutomationPoint(rowItem.trackId, laneData.deviceId || "", laneData.key,
                                                   beat, value, laneData.target)
                }
                onPointRemoved: (beat) => {
                    if (usable())
                        project.removeAutomationPoint(rowItem.trackId, laneData.deviceId || "", laneData.key,
                                                      beat, laneData.target)
                }
            }
        }
    }

    // Drops from the browser. A drag that does not come from the program
    // (or lacks the property its key promises) is refused.
    Repeater {
        model: [
            { name: "rowDrop", key: "vireon/instrument", property: "patchName", colour: "accent", level: 10 },
            { name: "fxDrop", key: "vireon/effect", property: "deviceId", colour: "accent2", level: 11 },
            { name: "sampleDrop", key: "vireon/sample", property: "fileName", colour: "accent2", level: 12 }
        ]
        delegate: DropArea {
            id: drop
            required property var modelData
            objectName: modelData.name
            anchors.fill: parent
            z: modelData.level
            keys: [modelData.key]

            function carries(source) {
                return source !== null && source !== undefined && source[modelData.property] !== undefined
            }

            onEntered: (drag) => { drag.accepted = carries(drag.source) }
            onDropped: (event) => {
                const source = event.source
                if (!carries(source)) {
                    event.accepted = false
                    return
                }
                // The calls rebuild the rows, this one included: work from locals.
                const view = rowItem.view
                const trackId = rowItem.trackId
                const kind = modelData.name
                const live = instrument
                const beat = Math.max(0, view.snap(view.viewStart + (event.x - view.headerWidth) / view.ppb))
                event.accepted = true
                if (kind === "rowDrop") {
                    project.setTrackInstrument(trackId, source.patchName)
                    live.selectPatch(source.patchName)
                    view.selectedTrack = trackId
                } else if (kind === "fxDrop") {
                    project.addDevice(trackId, source.deviceId, source.presetName || "")
                    view.selectedTrack = trackId
                    view.effectsAdded()
                } else {
                    project.dropSample(trackId, source.fileName, beat)
                    view.selectedTrack = trackId
                }
            }

            Rectangle {
                anchors.fill: parent
                visible: drop.containsDrag
                radius: 4
                readonly property color base: theme.colors[drop.modelData.colour]
                color: Qt.rgba(base.r, base.g, base.b, 0.18)
                border.width: 2
                border.color: base
            }
        }
    }

    TimelineHeader {
        id: header
        view: rowItem.view
        row: rowItem
        width: rowItem.view.headerWidth
        height: parent.height
    }
}
