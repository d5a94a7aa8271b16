import QtQuick

// One track of the timeline: its header on the left and its lane of clips.
Item {
    id: rowItem

    required property Item view
    required property Item bodyItem
    required property var modelData
    required property int index

    readonly property string trackId: modelData.id
    readonly property color trackCol: view.trackColor(index)
    readonly property bool selected: view.selectedTrack === trackId
    readonly property Item trackNameField: header.nameField
    property int autoLaneCount: 0

    objectName: "row" + index
    width: ListView.view ? ListView.view.width : 0
    height: view.rowHeight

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

        Repeater {
            model: rowItem.modelData.clipList || []
            delegate: TimelineClip {
                view: rowItem.view
                bodyItem: rowItem.bodyItem
                row: rowItem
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
