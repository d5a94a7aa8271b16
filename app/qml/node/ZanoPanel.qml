import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The front panel of a custom instrument: one row per control of the panel
// (knob, toggle, slider, fader or stepped choice), each turning its
// module's knob through `node`, placed freely, reordered or removed.
Item {
    id: panel
    objectName: "zanoPanel"

    // The host's list of the widgets; the panel draws and counts the rows below.
    property var widgets: []
    // The controller's rows of the same widgets, each with its knob's value,
    // kept through edits: an edit tells only the rows it changed. (A list read
    // from a controller's property is read from it again at every use.)
    readonly property var rowModel: node.uiWidgetRows
    readonly property int count: rowModel.count
    readonly property bool hasWidgets: count > 0

    // Rows without a saved place stack in one column that fits the panel.
    readonly property int rowPitch: 58

    // Raised when a row comes, goes or changes.
    property int rowsTick: 0
    Connections {
        target: panel.rowModel
        function onRowsInserted() { panel.rowsTick++ }
        function onRowsRemoved() { panel.rowsTick++ }
        function onDataChanged() { panel.rowsTick++ }
        function onModelReset() { panel.rowsTick++ }
    }

    // How many controls carry each label, counted again when the rows change.
    readonly property var labelUses: {
        void rowsTick
        const uses = ({})
        for (let i = 0; i < rowModel.count; ++i) {
            const label = rowModel.get(i).label
            uses[label] = (uses[label] || 0) + 1
        }
        return uses
    }
    function sharesLabel(label) {
        return (labelUses[label] || 0) > 1
    }

    function currentValue(nodeId, key) {
        return node.nodeKnobValue(nodeId, key)
    }

    function gridX(index) { return 6 }
    function gridY(index) { return index * rowPitch + 6 }

    function steppedOptions(nodeId, key, min, max) {
        const lo = Math.ceil(min)
        const hi = Math.floor(max)
        const steps = Math.max(1, hi - lo)
        if (steps > 16) {
            const v = String(currentValue(nodeId, key))
            return [{ value: v, label: v }]
        }
        const list = []
        for (let n = lo; n <= hi; ++n)
            list.push({ value: String(n), label: String(n) })
        return list
    }

    Rectangle {
        anchors.fill: parent
        color: theme.colors.surface
        border.width: 1
        border.color: theme.colors.border
        radius: theme.radius

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 1
            spacing: 0

            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 30
                color: theme.colors.surfaceRaised
                radius: theme.radius
                BodyText {
                    objectName: "panelHeader"
                    anchors.left: parent.left
                    anchors.leftMargin: theme.spacing
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("FRONT PANEL")
                    muted: true
                    font.pixelSize: TextSize.label
                    font.weight: Font.DemiBold
                    font.letterSpacing: 1.4
                }
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                color: theme.colors.border
            }
            // Scrolls when the rows reach past its edge: by the wheel or the
            // bar, never by a drag, which belongs to the controls and grippers.
            Flickable {
                id: area
                objectName: "placementArea"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                interactive: false
                boundsBehavior: Flickable.StopAtBounds
                contentWidth: width
                contentHeight: {
                    let bottom = 0
                    for (let i = 0; i < rows.count; ++i) {
                        const r = rows.itemAt(i)
                        if (r)
                            bottom = Math.max(bottom, r.y + r.height + 6)
                    }
                    return Math.max(height, bottom)
                }
                ScrollBar.vertical: ScrollBar { objectName: "panelScroll"; policy: ScrollBar.AsNeeded }

                WheelHandler {
                    objectName: "panelWheel"
                    acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
                    onWheel: (event) => {
                        const most = Math.max(0, area.contentHeight - area.height)
                        area.contentY = Math.max(0, Math.min(most, area.contentY - event.angleDelta.y / 2))
                    }
                }

                Repeater {
                    id: rows
                    objectName: "rows"
                    model: panel.rowModel
                    delegate: Item {
                        id: row
                        required property var modelData
                        required property int index
                        readonly property real current: modelData.value
                        property real startX: 0
                        property real startY: 0

                        function place() {
                            x = modelData.x >= 0 ? modelData.x : panel.gridX(index)
                            y = modelData.y >= 0 ? modelData.y : panel.gridY(index)
                        }

                        objectName: "row" + index
                        width: Math.min(300, area.width - 12)
                        height: 52
                        z: index
                        Component.onCompleted: place()
                        // A kept row takes its place and value again after an
                        // edit or an undo (a turned control holds its own value).
                        onModelDataChanged: place()
                        onIndexChanged: place()
                        onCurrentChanged: {
                            knobControl.value = current
                            toggleControl.checked = current >= 0.5
                            sliderControl.value = current
                            faderControl.value = current
                        }

                        RowLayout {
                            anchors.fill: parent
                            anchors.margins: 2
                            spacing: 4

                            Rectangle {
                                id: gripper
                                objectName: "gripper"
                                Layout.preferredWidth: 14
                                Layout.preferredHeight: 46
                                radius: 3
                                color: theme.colors.surfaceRaised
                                border.width: 1
                                border.color: theme.colors.border
                                Accessible.role: Accessible.Button
                                Accessible.name: qsTr("Place %1 freely on the panel").arg(row.modelData.label)
                                Accessible.description: qsTr("Drag with the mouse to position this control anywhere on the front panel (undoable and saved). Without a mouse, use the Move control up/down buttons.")
                                BodyText {
                                    anchors.centerIn: parent
                                    text: "⋮⋮"
                                    muted: true
                                    font.pixelSize: TextSize.tiny
                                }
                                MouseArea {
                                    objectName: "gripArea"
                                    anchors.fill: parent
                                    property real pressX: 0
                                    property real pressY: 0
                                    property bool dragging: false
                                    onPressed: mouse => {
                                        const p = mapToItem(area, mouse.x, mouse.y)
                                        pressX = p.x
                                        pressY = p.y
                                        dragging = false
                                        row.startX = row.x
                                        row.startY = row.y
                                    }
                                    onPositionChanged: mouse => {
                                        const p = mapToItem(area, mouse.x, mouse.y)
                                        const dx = p.x - pressX, dy = p.y - pressY
                                        if (!dragging && Math.abs(dx) <= 4 && Math.abs(dy) <= 4)
                                            return
                                        dragging = true
                                        row.x = row.startX + dx
                                        row.y = row.startY + dy
                                    }
                                    onReleased: {
                                        dragging = false
                                        if (Math.abs(row.x - row.startX) + Math.abs(row.y - row.startY) > 4)
                                            node.setUiWidgetPosition(row.index, Math.max(0, row.x), Math.max(0, row.y))
                                    }
                                }
                            }
                            BodyText {
                                objectName: "label"
                                Layout.fillWidth: true
                                // Names its module where another control has the same name.
                                text: panel.sharesLabel(row.modelData.label)
                                      ? qsTr("%1 · %2").arg(row.modelData.label).arg(row.modelData.module)
                                      : row.modelData.label
                                font.pixelSize: TextSize.label
                                elide: Text.ElideRight
                            }
                            Knob {
                                id: knobControl
                                valueShown: true
                                objectName: "control"
                                visible: row.modelData.kind === "knob"
                                Layout.preferredWidth: 40
                                from: row.modelData.min
                                to: row.modelData.max
                                defaultValue: row.modelData.def
                                value: row.current
                                size: 32
                                format: (v) => ValueText.knobText({ unit: row.modelData.unit, kind: row.modelData.knobKind,
                                                                    min: row.modelData.min, max: row.modelData.max,
                                                                    names: row.modelData.names }, v)
                                help: qsTr("%1 — turn to change this control of the instrument (undoable and saved with it).").arg(row.modelData.label)
                                onMoved: v => value = v
                                onCommitted: v => node.setNodeParameter(row.modelData.nodeId, row.modelData.knobKey, v)
                            }
                            Toggle {
                                id: toggleControl
                                objectName: "control"
                                visible: row.modelData.kind === "toggle"
                                checked: row.current >= 0.5
                                name: row.modelData.label
                                help: qsTr("%1 — switch this control on or off (undoable and saved with the instrument).").arg(row.modelData.label)
                                onToggled: on => node.setNodeParameter(row.modelData.nodeId, row.modelData.knobKey, on ? 1.0 : 0.0)
                            }
                            FlatSlider {
                                id: sliderControl
                                objectName: "control"
                                visible: row.modelData.kind === "slider"
                                Layout.preferredWidth: 90
                                from: row.modelData.min
                                to: row.modelData.max
                                value: row.current
                                help: qsTr("%1 — drag to change this control of the instrument (undoable and saved with it).").arg(row.modelData.label)
                                onCommitted: v => node.setNodeParameter(row.modelData.nodeId, row.modelData.knobKey, v)
                            }
                            Fader {
                                id: faderControl
                                objectName: "control"
                                visible: row.modelData.kind === "fader"
                                Layout.preferredWidth: 30
                                Layout.preferredHeight: 44
                                from: row.modelData.min
                                to: row.modelData.max
                                value: row.current
                                help: qsTr("%1 — drag up or down to change this control of the instrument (undoable and saved with it).").arg(row.modelData.label)
                                onCommitted: v => node.setNodeParameter(row.modelData.nodeId, row.modelData.knobKey, v)
                            }
                            Segmented {
                                objectName: "control"
                                visible: row.modelData.kind === "segmented"
                                spacing: 2
                                buttonWidth: 26
                                Layout.maximumWidth: 140
                                Layout.preferredWidth: Math.min(140, options.length * 28)
                                options: visible ? panel.steppedOptions(row.modelData.nodeId, row.modelData.knobKey,
                                                                        row.modelData.min, row.modelData.max) : []
                                current: String(row.current)
                                help: qsTr("%1 — pick one of this control's settings (undoable and saved with the instrument).").arg(row.modelData.label)
                                onPicked: v => node.setNodeParameter(row.modelData.nodeId, row.modelData.knobKey, Number(v))
                            }
                            FlatButton {
                                objectName: "moveUp"
                                iconName: "up"
                                iconOnly: true
                                text: qsTr("Move control up")
                                implicitWidth: 22
                                implicitHeight: 22
                                enabled: row.index > 0
                                help: qsTr("Move this control higher on the front panel (undoable).")
                                onClicked: node.moveUiWidget(row.index, row.index - 1)
                            }
                            FlatButton {
                                objectName: "moveDown"
                                iconName: "down"
                                iconOnly: true
                                text: qsTr("Move control down")
                                implicitWidth: 22
                                implicitHeight: 22
                                enabled: row.index < panel.count - 1
                                help: qsTr("Move this control lower on the front panel (undoable).")
                                onClicked: node.moveUiWidget(row.index, row.index + 1)
                            }
                            FlatButton {
                                objectName: "removeControl"
                                iconName: "close"
                                iconOnly: true
                                implicitWidth: 24
                                implicitHeight: 24
                                Accessible.name: qsTr("Remove %1 from the front panel").arg(row.modelData.label)
                                help: qsTr("Remove this control from the front panel (undoable).")
                                onClicked: node.removeUiWidget(row.index)
                            }
                        }
                    }
                }
            }
        }
    }
}
