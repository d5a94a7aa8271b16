import QtQuick

// The node canvas by the keyboard: the arrows move between modules (Shift
// moves the highlighted one), Enter opens its knobs or connects the armed
// wire, W arms a wire, C picks the cables in turn, F2 renames, Escape gives
// up a wire or a picked cable, Delete removes the picked cable or module.
// `nodeView` is the node view, whose selection and wire these change.
QtObject {
    id: keys

    required property Item nodeView

    function nodeIndex(id) {
        const rows = node.nodeRows
        for (let i = 0; i < rows.count; ++i)
            if (rows.get(i).id === id)
                return i
        return -1
    }

    function cycleNode(step) {
        const n = node.nodeRows.count
        if (n === 0) {
            nodeView.selectedNodeId = -1
            return
        }
        const at = nodeIndex(nodeView.selectedNodeId)
        const next = at < 0 ? 0 : (at + step + n) % n
        nodeView.selectedNodeId = node.nodeRows.get(next).id
        nodeView.selectedCable = null
        app.helpText = nodeView.wireFrom >= 0 ? wiringHelp() : nodeHelp(next)
    }

    function nudgeNode(dx, dy) {
        const r = nodeView.nodeRecord(nodeView.selectedNodeId)
        if (r === null)
            return
        node.setNodePosition(r.id, Math.max(0, r.x + dx), Math.max(0, r.y + dy))
        nodeView.report()
    }

    function nodeHelp(index) {
        const rows = node.nodeRows
        if (index >= 0 && index < rows.count)
            return qsTr("Module “%1”. The arrows move between modules, Shift+arrows move this one on the canvas, Enter opens its knobs, Delete removes it, W starts a wire, F2 or a double-click renames it.").arg(rows.get(index).label)
        return qsTr("The graph canvas: press Add module to put a module here.")
    }

    function wiringHelp() {
        const r = nodeView.nodeRecord(nodeView.wireFrom)
        return qsTr("Wiring from “%1”: the arrows choose the module to connect into, Enter connects them, Escape gives up. Wires only run one way — a connection that would loop back is refused.").arg(r ? r.label : "")
    }

    // What the help strip says while the canvas has the keyboard.
    function focusHelp() {
        return nodeView.wireFrom >= 0 ? wiringHelp() : nodeHelp(nodeIndex(nodeView.selectedNodeId))
    }

    // C picks the cables in turn, so Delete can remove one without a mouse.
    function cycleCable() {
        const rows = node.cableRows
        if (rows.count === 0) {
            nodeView.selectedCable = null
            return
        }
        nodeView.selectCable(rows.get((nodeView.cableIndex(nodeView.selectedCable) + 1) % rows.count))
    }

    function startWire() {
        if (nodeView.selectedNodeId < 0)
            return
        nodeView.wireFrom = nodeView.selectedNodeId
        app.helpText = wiringHelp()
    }

    function enterPressed() {
        if (nodeView.selectedNodeId < 0)
            return
        if (nodeView.wireFrom >= 0) {
            const from = nodeView.wireFrom
            nodeView.wireFrom = -1
            node.connectNodes(from, nodeView.selectedNodeId, 0)
            nodeView.report()
            app.helpText = nodeHelp(nodeIndex(nodeView.selectedNodeId))
            return
        }
        nodeView.openKnobPopoverFor(nodeView.selectedNodeId)
    }

    function deletePressed() {
        if (nodeView.selectedCable !== null) {
            nodeView.removeSelectedCable()
        } else if (nodeIndex(nodeView.selectedNodeId) >= 0) {
            node.removeNode(nodeView.selectedNodeId)
            nodeView.selectedNodeId = -1
            nodeView.report()
        }
    }

    function escapePressed() {
        if (nodeView.wireFrom >= 0) {
            nodeView.wireFrom = -1
            app.helpText = nodeHelp(nodeIndex(nodeView.selectedNodeId))
        }
        nodeView.selectedCable = null
    }

    // Accepts the keys it acts on; a letter with Ctrl or Alt is left to the window.
    function press(event) {
        const shift = (event.modifiers & Qt.ShiftModifier) !== 0
        const plain = (event.modifiers & (Qt.ControlModifier | Qt.AltModifier)) === 0
        switch (event.key) {
        case Qt.Key_Left:
        case Qt.Key_Up:
            if (shift)
                nudgeNode(event.key === Qt.Key_Left ? -8 : 0, event.key === Qt.Key_Up ? -8 : 0)
            else
                cycleNode(-1)
            break
        case Qt.Key_Right:
        case Qt.Key_Down:
            if (shift)
                nudgeNode(event.key === Qt.Key_Right ? 8 : 0, event.key === Qt.Key_Down ? 8 : 0)
            else
                cycleNode(1)
            break
        case Qt.Key_Return:
        case Qt.Key_Enter:
            enterPressed()
            break
        case Qt.Key_Delete:
            deletePressed()
            break
        case Qt.Key_Escape:
            escapePressed()
            break
        case Qt.Key_F2:
            if (!plain)
                return
            nodeView.startRename(nodeView.selectedNodeId)
            break
        case Qt.Key_W:
            if (!plain)
                return
            startWire()
            break
        case Qt.Key_C:
            if (!plain)
                return
            cycleCable()
            break
        default:
            return
        }
        event.accepted = true
    }
}
