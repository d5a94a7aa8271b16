import QtQuick
import QtQuick.Controls

// One module of the node view's graph: name, device id, IN socket on the
// left edge, OUT socket on the right (signal flows left to right), the output star and, while selected,
// the output line, a remove button and (double-click or F2) a name field.
// Lives in the view's world container, so its position is in world units.
Item {
    id: card

    required property var modelData
    required property int index
    property Item nodeView
    property Item canvas

    readonly property int nodeId: modelData.id
    readonly property bool selected: nodeView.selectedNodeId === nodeId
    readonly property bool isOutput: node.outputNodeId === nodeId
    readonly property bool armed: nodeView.wireFrom === nodeId
    readonly property bool renaming: nodeView.renamingNodeId === nodeId
    property real startX: 0
    property real startY: 0

    objectName: "card" + nodeId
    x: modelData.x
    y: modelData.y
    z: index
    width: nodeView.cardWidth
    height: nodeView.cardHeight

    Accessible.role: Accessible.Button
    Accessible.name: qsTr("%1 module (%2)%3").arg(modelData.label).arg(modelData.deviceName)
                     .arg(isOutput ? qsTr(", the instrument's output") : "")
    Accessible.description: qsTr("The arrows move between modules, Shift+arrows move this one, Enter opens its knobs, Delete removes it, W starts a wire from it; F2 or a double-click renames it, a right-click opens its knobs. Drag it with the mouse to place it.")

    Rectangle {
        objectName: "body"
        anchors.fill: parent
        radius: theme.radius
        color: theme.colors.surfaceRaised
        border.width: card.selected ? 2 : 1
        border.color: card.selected ? theme.colors.accent : theme.colors.border
    }
    // The selection ring's tint; the card stays opaque over the cables.
    Rectangle {
        objectName: "selectionFill"
        anchors.fill: parent
        radius: theme.radius
        visible: card.selected
        color: theme.colors.accent
        // Light enough that the card's muted lines keep 4.5:1 on it.
        opacity: 0.10
    }

    MouseArea {
        id: dragArea
        objectName: "dragArea"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        property real pressWX: 0
        property real pressWY: 0
        property bool dragging: false

        onPressed: mouse => {
            const p = mapToItem(card.canvas, mouse.x, mouse.y)
            pressWX = p.x
            pressWY = p.y
            dragging = false
            card.startX = card.x
            card.startY = card.y
            card.nodeView.selectedNodeId = card.nodeId
            card.nodeView.selectedCable = null
            // The canvas's keys (Delete, the arrows, W) now act on this module.
            card.nodeView.focusCanvas()
        }
        onPositionChanged: mouse => {
            if (!(pressedButtons & Qt.LeftButton))
                return
            const p = mapToItem(card.canvas, mouse.x, mouse.y)
            const dx = p.x - pressWX
            const dy = p.y - pressWY
            if (!dragging && Math.abs(dx) <= 4 && Math.abs(dy) <= 4)
                return
            dragging = true
            card.x = card.startX + dx
            card.y = card.startY + dy
        }
        onReleased: mouse => {
            if (mouse.button === Qt.RightButton) {
                card.nodeView.openKnobPopoverFor(card.nodeId)
                return
            }
            dragging = false
            if (Math.abs(card.x - card.startX) + Math.abs(card.y - card.startY) > 4) {
                card.nodeView.placeModule(card.nodeId, card.x, card.y)
            } else {
                card.x = Qt.binding(() => card.modelData.x)
                card.y = Qt.binding(() => card.modelData.y)
            }
        }
        onDoubleClicked: mouse => {
            if (mouse.button === Qt.LeftButton)
                card.nodeView.startRename(card.nodeId)
        }
    }

    Column {
        x: 6
        y: 6
        width: parent.width - 12
        spacing: 2

        BodyText {
            objectName: "nameLine"
            width: parent.width - 14
            visible: !card.renaming
            text: card.modelData.label
            font.pixelSize: TextSize.label
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }
        TextField {
            id: nameField
            objectName: "nameField"
            visible: card.renaming
            width: parent.width - 14
            height: visible ? 20 : 0
            padding: 2
            font.family: theme.fontFamily
            font.pixelSize: TextSize.label
            color: theme.colors.text
            selectByMouse: true
            Accessible.name: qsTr("Name of %1").arg(card.modelData.label)
            Accessible.description: qsTr("Type the module's name; Enter keeps it, Escape gives up.")
            background: Rectangle {
                color: theme.colors.background
                border.width: 1
                border.color: theme.colors.accent
                radius: 3
            }
            onVisibleChanged: {
                if (visible) {
                    text = card.modelData.label
                    selectAll()
                    forceActiveFocus()
                }
            }
            onAccepted: card.nodeView.finishRename(card.nodeId, text)
            onActiveFocusChanged: if (!activeFocus && card.renaming) card.nodeView.finishRename(card.nodeId, text)
            Keys.onEscapePressed: event => {
                card.nodeView.renamingNodeId = -1
                event.accepted = true
            }
        }
        BodyText {
            objectName: "kindLine"
            width: parent.width
            // The kind of module in words, where the name does not say it already.
            readonly property string kind: card.modelData.deviceName
            visible: kind !== card.modelData.label
            text: kind
            muted: true
            font.pixelSize: TextSize.note
            elide: Text.ElideRight
        }
        BodyText {
            objectName: "outputLine"
            visible: card.selected
            width: parent.width
            text: qsTr("output: %1").arg(card.isOutput ? "yes" : "no")
            color: card.isOutput ? theme.colors.success : theme.colors.textMuted
            font.pixelSize: TextSize.note
            elide: Text.ElideRight
        }
    }

    // OUT socket, centred on the right edge.
    Rectangle {
        id: outSocket
        objectName: "outSocket"
        readonly property int diameter: card.armed ? 18 : 12
        width: diameter
        height: diameter
        radius: diameter / 2
        x: card.width - diameter / 2
        y: card.height / 2 - diameter / 2
        color: card.armed ? theme.colors.success : theme.colors.accent
        border.width: card.armed ? 2 : 0
        border.color: theme.colors.background
        Accessible.role: Accessible.Button
        Accessible.name: card.armed
                         ? qsTr("Output of %1 — a wire is waiting; choose where it goes").arg(card.modelData.label)
                         : qsTr("Output of %1 — start a connection from here").arg(card.modelData.label)
        Accessible.description: qsTr("Click this, then click another module's input socket, to wire the two together. From the keyboard: W, then the arrows, then Enter.")
        Accessible.onPressAction: card.nodeView.armWire(card.nodeId)
        MouseArea {
            anchors.fill: parent
            onClicked: card.nodeView.armWire(card.nodeId)
        }
    }

    // IN socket, centred on the left edge.
    Rectangle {
        objectName: "inSocket"
        width: 12
        height: 12
        radius: 6
        x: -6
        y: card.height / 2 - 6
        color: theme.colors.accent2
        Accessible.role: Accessible.Button
        Accessible.name: qsTr("Input of %1 — connect into here").arg(card.modelData.label)
        Accessible.description: qsTr("Click a module's output socket first, then this input socket, to wire the two together.")
        Accessible.onPressAction: card.nodeView.connectInto(card.nodeId)
        MouseArea {
            anchors.fill: parent
            onClicked: card.nodeView.connectInto(card.nodeId)
        }
    }

    Rectangle {
        objectName: "outputStar"
        width: 12
        height: 12
        radius: 3
        x: card.width - 4 - width
        y: 4
        color: card.isOutput ? theme.colors.success : theme.colors.border
        Accessible.role: Accessible.Button
        Accessible.name: card.isOutput ? qsTr("%1 is the instrument's output").arg(card.modelData.label)
                                       : qsTr("Make %1 the instrument's output").arg(card.modelData.label)
        Accessible.onPressAction: card.nodeView.chooseOutput(card.nodeId)
        MouseArea {
            anchors.fill: parent
            onClicked: card.nodeView.chooseOutput(card.nodeId)
        }
    }

    FlatButton {
        objectName: "removeButton"
        visible: card.selected
        iconName: "close"
        iconOnly: true
        implicitWidth: 20
        implicitHeight: 20
        width: 20
        height: 20
        x: card.width - 3 - width
        y: card.height - 3 - height
        Accessible.name: qsTr("Remove %1").arg(card.modelData.label)
        help: qsTr("Remove this module and its cables. One undo step — Ctrl+Z brings it back.")
        onClicked: card.nodeView.removeModule(card.nodeId)
    }
}
