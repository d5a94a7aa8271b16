import QtQuick
import QtQuick.Controls

// One row of a browser list: hover tint and help, the cursor on press, click
// and double-click actions, and, when `dragKeys` is set, a drag of
// `dragLabel` that starts after 6 px in any direction. The label is the drag
// source; drop targets read its properties.
Item {
    id: row

    property var list: null
    property var record: ({})
    property int rowIndex: -1
    property bool pressMovesCursor: true
    property bool marked: false
    property bool tintWhenCurrent: false
    property var dragKeys: []
    property Item dragLabel: null
    default property alias content: body.data

    readonly property bool hovered: mouse.containsMouse
    readonly property bool dragging: mouse.dragging

    width: list.width - 8
    height: 30

    Rectangle {
        objectName: "rowBackground"
        anchors.fill: parent
        radius: 4
        color: row.marked ? theme.colors.surfaceRaised
               : row.hovered || (row.tintWhenCurrent && row.list.currentIndex === row.rowIndex)
                 ? Qt.darker(theme.colors.surfaceRaised, 1.15) : "transparent"
        border.width: row.marked ? 1 : 0
        border.color: theme.colors.accent
    }

    // Above the mouse area, so buttons in a row take their own clicks.
    Item {
        id: body
        z: 1
        anchors.fill: parent
    }

    MouseArea {
        id: mouse
        objectName: "rowMouse"
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton
        // A row that drags keeps its press whichever way the pointer first
        // moves; the list then scrolls by the wheel and its scroll bar.
        preventStealing: row.dragKeys.length > 0

        property bool dragging: false
        // This press turned into a drag: its release is not a click.
        property bool dragged: false
        property point pressPoint: Qt.point(0, 0)

        function endDrag(drop) {
            if (!dragging)
                return
            const label = row.dragLabel
            if (drop)
                label.Drag.drop()
            label.Drag.active = false
            dragging = false
            label.parent = row
            label.x = 0
            label.y = 0
        }

        onEntered: app.helpText = row.list.rowHelp(row.record)
        onExited: if (app.helpText === row.list.rowHelp(row.record)) app.helpText = ""
        onPressed: (m) => {
            pressPoint = Qt.point(m.x, m.y)
            dragged = false
            if (row.pressMovesCursor)
                row.list.currentIndex = row.rowIndex
        }
        onPositionChanged: (m) => {
            if (!pressed || row.dragKeys.length === 0 || row.dragLabel === null)
                return
            const label = row.dragLabel
            if (!dragging) {
                if (Math.hypot(m.x - pressPoint.x, m.y - pressPoint.y) < 6)
                    return
                const overlay = Overlay.overlay || row.Window.contentItem
                label.parent = overlay
                label.Drag.keys = row.dragKeys
                label.Drag.supportedActions = Qt.CopyAction
                label.Drag.hotSpot = Qt.point(14, 14)
                dragging = true
                dragged = true
            }
            // The label's hot spot sits under the pointer: the drop lands there.
            const at = row.mapToItem(label.parent, m.x - label.Drag.hotSpot.x,
                                     m.y - label.Drag.hotSpot.y)
            label.x = at.x
            label.y = at.y
            label.Drag.active = true
        }
        onReleased: {
            if (dragging)
                endDrag(true)
        }
        onCanceled: endDrag(false)
        onClicked: {
            if (!dragged)
                row.list.activateRow(row.record, row.rowIndex)
        }
        onDoubleClicked: row.list.commitRow(row.record)
    }
}
