import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Vireon.App

// The NODE view: the selected track's custom instrument as a graph of
// module cards on a pannable, zoomable canvas, wired OUT to IN, with its
// knobs in a popover, an audition row and the instrument's front panel.
// Everything it changes goes through `node`; the view keeps only what is on
// screen (highlight, armed wire, selected cable, pan, zoom).
Item {
    id: view
    objectName: "nodeView"

    // The host's selected track (a track id, "" for none).
    property string selectedTrack: ""
    property int selectedNodeId: -1
    property int wireFrom: -1
    property bool demoPopoverWanted: false
    property bool auditionOn: false
    property int knobTargetNode: -1
    property string pendingKey: ""
    property real panX: 0
    property real panY: 0
    property real zoom: 1.0
    property string selectedTrackName: ""
    property string trackId: ""
    // The drawn cable picked with the mouse: {from, to, slot} or null.
    property var selectedCable: null
    // The module whose name is being typed, -1 for none.
    property int renamingNodeId: -1
    // The status line: the controller's last message, re-read after every call.
    property string statusText: ""
    // A save that waits for a second press because its file exists ("zano", "graph" or "").
    property string confirmOverwrite: ""
    // Raised whenever a card comes or goes, so each cable finds its ends
    // again; a cable follows its own two cards' moves.
    property int cardsTick: 0
    // The module cards by module id.
    property var cardsById: ({})
    property int filesTick: 0

    readonly property int cardWidth: 150
    readonly property int cardHeight: 72
    readonly property real minZoom: 0.4
    readonly property real maxZoom: 2.5

    readonly property string zanoPath: { filesTick; return node.instrumentFilePath(".zano") }
    readonly property string graphPath: { filesTick; return node.instrumentFilePath(".virgraph") }
    readonly property bool hasFolder: zanoPath !== ""
    readonly property string noFolderReason: qsTr("There is no instruments folder to save in or load from.")

    function report() {
        statusText = node.lastMessage()
        filesTick++
    }

    function trackNameFor(id) {
        const rows = project.tracks || []
        for (let i = 0; i < rows.length; ++i)
            if (rows[i].id === id)
                return rows[i].name
        return id
    }

    function followTrack() {
        trackId = selectedTrack
        stopAudition()
        node.openTrack(trackId)
        selectedTrackName = trackNameFor(trackId)
        restoreView()
        report()
    }

    function stopAudition() {
        auditionOn = false
        node.audition(false)
    }

    // The modules by id, read once per change of the graph. A list read from
    // the controller's property is read from it again at every use, so the
    // rows are read where the controller gives them.
    property var nodesById: readNodes()

    function readNodes() {
        const byId = {}
        const rows = node.nodeRows
        for (let i = 0; i < rows.count; ++i) {
            const n = rows.get(i)
            byId[n.id] = n
        }
        return byId
    }

    // A track to edit is selected: the edits are offered only then.
    readonly property bool hasTrack: { project.revision; return trackId !== "" && project.trackModel.indexOf(trackId) >= 0 }

    function nodeRecord(id) {
        return nodesById[id] ?? null
    }

    // A module's knobs, read again at each change of the graph.
    function knobsOf(id) {
        void nodesById
        return node.knobList(String(id))
    }

    function openKnobPopoverFor(nodeId) {
        selectedNodeId = nodeId
        knobTargetNode = nodeId
        knobPopover.open()
    }

    function openDemoPopoverIfReady() {
        const rows = node.nodeRows
        if (!demoPopoverWanted || !visible || width <= 0 || rows.count === 0)
            return
        demoPopoverWanted = false
        openKnobPopoverFor(rows.get(rows.count >= 2 ? 1 : 0).id)
    }

    // ---- Zoom and the saved view ----
    function setZoom(newZoom, ax, ay) {
        const target = Math.max(minZoom, Math.min(maxZoom, newZoom))
        if (target === zoom)
            return
        const x = ax === undefined ? canvasArea.width / 2 : ax
        const y = ay === undefined ? canvasArea.height / 2 : ay
        const wx = (x - panX) / zoom
        const wy = (y - panY) / zoom
        zoom = target
        panX = x - wx * target
        panY = y - wy * target
        gridCanvas.requestPaint()
    }

    function zoomAt(mx, my, direction) {
        setZoom(zoom * (direction > 0 ? 1.2 : 1 / 1.2), mx, my)
    }

    function restoreView() {
        panX = node.viewX
        panY = node.viewY
        zoom = node.viewZoom
        gridCanvas.requestPaint()
    }

    // A new module lands where the canvas shows it: the canvas moves to it
    // when its card would be out of sight, and it is the one highlighted.
    function addModule(device) {
        const id = node.addNode(device)
        report()
        if (id < 0)
            return
        selectedNodeId = id
        showModule(id)
    }
    function showModule(id) {
        const rec = nodeRecord(id)
        if (rec === null)
            return
        const margin = 16
        const left = panX + rec.x * zoom
        const top = panY + rec.y * zoom
        const right = left + 150 * zoom
        const bottom = top + 72 * zoom
        let dx = 0
        let dy = 0
        if (right > canvasArea.width - margin)
            dx = canvasArea.width - margin - right
        if (left + dx < margin)
            dx = margin - left
        if (bottom > canvasArea.height - margin)
            dy = canvasArea.height - margin - bottom
        if (top + dy < margin)
            dy = margin - top
        if (dx === 0 && dy === 0)
            return
        // On screen only, as a wheel zoom: the next pan or zoom button stores it.
        panX += dx
        panY += dy
    }

    function commitView() {
        node.setView(panX, panY, zoom)
        report()
    }

    // ---- Cables ----
    function cardFor(id) {
        return cardsById[id] ?? null
    }

    function cardAdded(card) {
        cardsById[card.nodeId] = card
        cardsTick++
    }

    function cardRemoved(card) {
        if (cardsById[card.nodeId] === card)
            delete cardsById[card.nodeId]
        cardsTick++
    }

    function cableGeometry(cable) {
        return cableBetween(cardFor(cable.from), cardFor(cable.to))
    }

    // The cards' places as the graph holds them: what the cables run around.
    // Replaced only when a card comes, goes or moves, so an edit that leaves
    // every card in its place (a knob turned) routes no cable again.
    property var cardBoxes: []
    function readCardBoxes() {
        const boxes = []
        for (const id in nodesById) {
            const n = nodesById[id]
            boxes.push({ id: n.id, x: n.x, y: n.y, w: cardWidth, h: cardHeight })
        }
        const old = cardBoxes
        if (boxes.length === old.length
                && boxes.every((b, i) => b.id === old[i].id && b.x === old[i].x && b.y === old[i].y))
            return
        cardBoxes = boxes
    }
    onNodesByIdChanged: readCardBoxes()

    // The view's height that shows every card at the zoom, with the margin the
    // grid starts with above and below: the window gives the canvas this room
    // where it has it.
    readonly property real heightWanted: {
        if (cardBoxes.length === 0)
            return 0
        let top = Infinity, bottom = -Infinity
        for (const box of cardBoxes) {
            top = Math.min(top, box.y)
            bottom = Math.max(bottom, box.y + box.h)
        }
        const canvas = (bottom - Math.min(top, 40) + 80) * zoom
        return Math.round(height - canvasArea.height + canvas)
    }

    // A cable in world units, from card `a` to card `b`: from the source's
    // OUT socket (right edge) rightwards, around the other cards, into the
    // target's IN socket (left edge) from the left. The two ends are read
    // where the cards are now, so a cable follows a card being dragged.
    function cableBetween(a, b) {
        if (a === null || b === null)
            return null
        const source = { x: a.x, y: a.y, w: cardWidth, h: cardHeight }
        const target = a === b ? source : { x: b.x, y: b.y, w: cardWidth, h: cardHeight }
        const cards = a === b ? [source] : [source, target]
        for (const box of cardBoxes)
            if (box.id !== a.nodeId && box.id !== b.nodeId)
                cards.push(box)
        const sx = a.x + cardWidth, sy = a.y + cardHeight / 2
        const ex = b.x, ey = b.y + cardHeight / 2
        const r = CableRouter.route(sx, sy, ex, ey, cards, 0, a === b ? 0 : 1)
        return { sx: sx, sy: sy, ex: ex, ey: ey, points: r.points, flat: r.flat, path: r.path }
    }

    // The cable row under a world point (within `reach` world units), or
    // null: the router searches the cables as they are drawn.
    function cableAt(wx, wy, reach) {
        const drawn = []
        for (let i = 0; i < cableRepeater.count; ++i) {
            const shape = cableRepeater.itemAt(i)
            drawn.push(shape !== null && shape.geometry !== null ? shape.geometry.flat : [])
        }
        const at = CableRouter.cableAt(drawn, wx, wy, reach)
        return at < 0 ? null : node.cableRows.get(at)
    }

    function sameCable(a, b) {
        return a !== null && b !== null && a !== undefined && b !== undefined
               && a.from === b.from && a.to === b.to && a.slot === b.slot
    }

    // The row of the cable with the same ends and input, -1 for none.
    function cableIndex(cable) {
        const rows = node.cableRows
        for (let i = 0; i < rows.count; ++i)
            if (sameCable(rows.get(i), cable))
                return i
        return -1
    }

    function selectCable(cable) {
        selectedCable = cable
        if (cable !== null) {
            selectedNodeId = -1
            app.helpText = cableHelp(cable)
        }
    }

    function cableHelp(cable) {
        const a = nodeRecord(cable.from), b = nodeRecord(cable.to)
        return qsTr("Cable from “%1” into “%2”: press Delete to remove it (one undo step).")
                .arg(a ? a.label : "").arg(b ? b.label : "")
    }

    function removeSelectedCable() {
        const c = selectedCable
        selectedCable = null
        node.disconnectNodes(c.from, c.to, c.slot)
        report()
    }

    // ---- Wiring ----
    function armWire(id) {
        wireFrom = id
        selectedNodeId = id
        selectedCable = null
    }

    function connectInto(id) {
        if (wireFrom < 0) {
            statusText = qsTr("Click an output socket first")
            return
        }
        const from = wireFrom
        wireFrom = -1
        node.connectNodes(from, id, 0)
        report()
    }

    // ---- Actions of the cards and notes ----
    // Delegates are rebuilt by the change they cause, so they call these.
    function placeModule(id, x, y) {
        node.setNodePosition(id, x, y)
        report()
    }

    function removeModule(id) {
        node.removeNode(id)
        selectedNodeId = -1
        report()
    }

    function chooseOutput(id) {
        node.setOutput(id)
        report()
    }

    // An edit still open sends its text first, then the new place.
    function placeNote(id, x, y, editedText) {
        if (editedText !== null)
            node.setCommentText(id, editedText)
        node.moveComment(id, x, y)
        report()
    }

    function setNoteText(id, text) {
        node.setCommentText(id, text)
        report()
    }

    function setKnob(id, key, value) {
        node.setNodeParameter(id, key, value)
        report()
    }

    function removeNote(id) {
        node.removeComment(id)
        report()
    }

    function focusCanvas() {
        canvasArea.forceActiveFocus()
    }

    // ---- Renaming ----
    function startRename(id) {
        if (nodeRecord(id) === null)
            return
        selectedNodeId = id
        renamingNodeId = id
    }

    function finishRename(id, text) {
        if (renamingNodeId !== id)
            return
        renamingNodeId = -1
        const record = nodeRecord(id)
        const name = text.trim()
        if (record !== null && name !== "" && name !== record.label) {
            node.renameNode(id, name)
            report()
        }
        canvasArea.forceActiveFocus()
    }

    // ---- Files ----
    function saveFile(which) {
        if (!hasFolder) {
            statusText = noFolderReason
            return
        }
        const ext = which === "zano" ? ".zano" : ".virgraph"
        const path = which === "zano" ? zanoPath : graphPath
        if (confirmOverwrite !== which && node.instrumentFileExists(ext)) {
            confirmOverwrite = which
            statusText = qsTr("“%1” already exists. Press the button again to replace it.").arg(path)
            return
        }
        confirmOverwrite = ""
        if (which === "zano")
            node.saveAsZano(path)
        else
            node.saveGraph(path)
        report()
    }

    function loadFile(which) {
        confirmOverwrite = ""
        if (!hasFolder) {
            statusText = noFolderReason
            return
        }
        if (which === "zano")
            node.loadZano(zanoPath)
        else
            node.loadGraph(graphPath)
        report()
    }

    // The least width of the toolbar's instrument label, wrapped.
    readonly property int labelLeast: 150

    function addNoteAtCentre() {
        const place = notePlace((canvasArea.width / 2 - panX) / zoom - 90,
                                (canvasArea.height / 2 - panY) / zoom - 30)
        node.addComment(place.x, place.y)
        report()
    }

    // Where a new note lands: at (x, y) when that covers no module card and
    // no other note, else at the nearest free place within a canvas's size
    // of it; with none there, under the lowest card.
    function notePlace(x, y) {
        const w = 180, h = 60, gap = 12
        const boxes = cardBoxes.slice()
        const notes = node.commentRows
        for (let i = 0; i < notes.count; ++i) {
            const c = notes.get(i)
            boxes.push({ x: c.x, y: c.y, w: w, h: h })
        }
        const free = (px, py) => boxes.every(b => px + w + gap <= b.x || px >= b.x + b.w + gap
                                                   || py + h + gap <= b.y || py >= b.y + b.h + gap)
        if (free(x, y))
            return { x: x, y: y }
        const reachX = Math.max(200, canvasArea.width / 2)
        const reachY = Math.max(120, canvasArea.height / 2)
        let best = null
        let bestDistance = Infinity
        for (let dy = -reachY; dy <= reachY; dy += 20) {
            for (let dx = -reachX; dx <= reachX; dx += 20) {
                const d = Math.hypot(dx, dy)
                if (d < bestDistance && free(x + dx, y + dy)) {
                    best = { x: x + dx, y: y + dy }
                    bestDistance = d
                }
            }
        }
        if (best !== null)
            return best
        let lowest = y
        for (const b of boxes)
            lowest = Math.max(lowest, b.y + b.h + gap)
        return { x: x, y: lowest }
    }

    property bool completed: false

    Component.onCompleted: {
        readCardBoxes()
        completed = true
        followTrack()
        openDemoPopoverIfReady()
    }
    Component.onDestruction: node.audition(false)
    onSelectedTrackChanged: if (completed) followTrack()
    onDemoPopoverWantedChanged: openDemoPopoverIfReady()
    onWidthChanged: openDemoPopoverIfReady()
    onVisibleChanged: {
        if (!visible) {
            stopAudition()
            return
        }
        node.refresh()
        gridCanvas.requestPaint()
        restoreView()
        report()
        openDemoPopoverIfReady()
    }
    onZoomChanged: gridCanvas.requestPaint()

    Connections {
        target: node
        function onGraphChanged() {
            view.nodesById = view.readNodes()
            if (view.selectedCable !== null && view.cableIndex(view.selectedCable) < 0)
                view.selectedCable = null
            view.report()
            view.openDemoPopoverIfReady()
        }
        function onTrackChanged() { view.report() }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // ---- Toolbar ----
        // Scrolls sideways where the view is narrower than its buttons.
        Flickable {
            id: toolbarStrip
            objectName: "toolbarStrip"
            Layout.fillWidth: true
            Layout.margins: theme.spacing
            implicitHeight: toolbar.implicitHeight
            contentWidth: toolbar.width
            contentHeight: height
            clip: true
            interactive: contentWidth > width + 0.5
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds

            RowLayout {
                id: toolbar
                objectName: "toolbar"
                width: Math.max(toolbarStrip.width,
                                implicitWidth - Math.max(0, instrumentLabel.implicitWidth - view.labelLeast)
                                - Math.max(0, toolbarTrackName.implicitWidth - 120))
                height: toolbarStrip.height
                spacing: theme.spacing

                BodyText {
                    id: toolbarTrackName
                    objectName: "trackName"
                    text: view.selectedTrackName
                    font.pixelSize: TextSize.subheading
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                    // Whole when short: the instrument label beside it gives way first.
                    Layout.minimumWidth: Math.min(implicitWidth, 120)
                    Layout.preferredWidth: implicitWidth
                }
                BodyText {
                    id: instrumentLabel
                    objectName: "instrumentLabel"
                    text: !view.hasTrack ? qsTr("No track selected: click a track in the timeline to build its instrument here")
                          : node.instrumentName !== ""
                          ? qsTr("Custom instrument: %1").arg(node.instrumentName)
                          : qsTr("No custom instrument on this track yet")
                    muted: true
                    // Gives way on a narrow window, on more lines, so that
                    // the buttons (the zoom's "100%" last) keep their room.
                    wrapMode: Text.WordWrap
                    Layout.fillWidth: true
                    Layout.minimumWidth: Math.min(implicitWidth, view.labelLeast)
                    Layout.preferredWidth: implicitWidth
                    Layout.maximumWidth: implicitWidth
                }
                Item { Layout.fillWidth: true }
                FlatButton {
                    objectName: "newInstrument"
                    enabled: view.hasTrack
                    iconName: "new"
                    iconOnly: true
                    Accessible.name: qsTr("New instrument")
                    help: qsTr("Start a fresh, empty custom instrument on this track.")
                    onClicked: { node.newInstrument(qsTr("My Instrument")); view.report() }
                }
                FlatButton {
                    objectName: "addModule"
                    enabled: view.hasTrack
                    text: qsTr("Add module")
                    help: qsTr("Add an oscillator, filter, amplitude or other module to the graph.")
                    onClicked: paletteMenu.popup()
                }
                FlatButton {
                    objectName: "autoPanel"
                    enabled: view.hasTrack
                    text: qsTr("Auto panel")
                    help: qsTr("Make a front panel for this custom instrument from its modules' knobs (one undo step).")
                    onClicked: { node.autoBuildUi(); view.report() }
                }
                FlatButton {
                    objectName: "audition"
                    enabled: view.hasTrack
                    iconName: view.auditionOn ? "stop" : "play"
                    iconOnly: true
                    selected: view.auditionOn
                    Accessible.name: view.auditionOn ? qsTr("Stop listening") : qsTr("Listen")
                    help: qsTr("Listen to the current graph (needs a keyboard module and an output module).")
                    onClicked: {
                        view.auditionOn = !view.auditionOn
                        node.audition(view.auditionOn)
                        view.report()
                    }
                }
                FlatButton {
                    objectName: "saveZano"
                    iconName: "save"
                    iconOnly: true
                    enabled: view.hasTrack && view.hasFolder
                    Accessible.name: qsTr("Save ZANO file")
                    help: view.hasFolder ? qsTr("Save this custom instrument as a .zano file (%1).").arg(view.zanoPath)
                                         : view.noFolderReason
                    onClicked: view.saveFile("zano")
                }
                FlatButton {
                    objectName: "loadZano"
                    iconName: "folder"
                    iconOnly: true
                    enabled: view.hasTrack && view.hasFolder
                    Accessible.name: qsTr("Load ZANO file")
                    help: view.hasFolder ? qsTr("Load a .zano file into this track (%1).").arg(view.zanoPath)
                                         : view.noFolderReason
                    onClicked: view.loadFile("zano")
                }
                FlatButton {
                    objectName: "saveGraph"
                    iconName: "save"
                    iconOnly: true
                    enabled: view.hasTrack && view.hasFolder
                    Accessible.name: qsTr("Save graph document")
                    help: view.hasFolder ? qsTr("Save the in-progress .virgraph document (graph + canvas picture) so you can reopen it to keep building (%1).").arg(view.graphPath)
                                         : view.noFolderReason
                    onClicked: view.saveFile("graph")
                }
                FlatButton {
                    objectName: "openGraph"
                    iconName: "folder"
                    iconOnly: true
                    enabled: view.hasTrack && view.hasFolder
                    Accessible.name: qsTr("Open graph document")
                    help: view.hasFolder ? qsTr("Open a .virgraph document (or a plain .virpatch) into this track as its custom instrument (%1).").arg(view.graphPath)
                                         : view.noFolderReason
                    onClicked: view.loadFile("graph")
                }
                FlatButton {
                    objectName: "addNote"
                    enabled: view.hasTrack
                    text: qsTr("Add note")
                    help: qsTr("Put an annotation bubble on the canvas (a sticky note) that is saved with this custom instrument. Click one to move it, double-click to type, or remove it with its ×.")
                    onClicked: view.addNoteAtCentre()
                }
                FlatButton {
                    objectName: "zoomOut"
                    text: "\u2212"
                    implicitWidth: 32
                    implicitHeight: 28
                    Accessible.name: qsTr("Zoom out")
                    help: qsTr("Zoom out of the graph canvas (or Ctrl+scroll).")
                    onClicked: { view.setZoom(view.zoom / 1.2); view.commitView() }
                }
                FlatButton {
                    objectName: "zoomIn"
                    text: "+"
                    implicitWidth: 32
                    implicitHeight: 28
                    Accessible.name: qsTr("Zoom in")
                    help: qsTr("Zoom in to the graph canvas (or Ctrl+scroll).")
                    onClicked: { view.setZoom(view.zoom * 1.2); view.commitView() }
                }
                FlatButton {
                    objectName: "zoomReset"
                    text: qsTr("100%")
                    implicitWidth: 52
                    implicitHeight: 28
                    help: qsTr("Reset the canvas zoom to 100%.")
                    onClicked: { view.setZoom(1.0); view.commitView() }
                }
            }

            ScrollBar.horizontal: ScrollBar {
                objectName: "toolbarScrollBar"
                policy: toolbarStrip.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                height: 4
                padding: 0
                background: null
                contentItem: Rectangle {
                    implicitHeight: 4
                    radius: 2
                    color: theme.colors.border
                }
            }
        }

        // ---- Canvas and front panel ----
        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 0

            Item {
                id: canvasArea
                objectName: "canvasArea"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                activeFocusOnTab: true

                Accessible.role: Accessible.Pane
                Accessible.name: qsTr("Graph canvas")
                Accessible.description: qsTr("The arrows move between modules, Shift+arrows move one, Enter opens its knobs or connects a wire, W starts a wire, F2 renames, C picks the next cable, Delete removes the module or the picked cable.")

                // The arrows, Enter, W, C, F2, Escape and Delete on the canvas.
                NodeCanvasKeys {
                    id: canvasKeys
                    nodeView: view
                }
                Keys.onPressed: event => canvasKeys.press(event)
                onActiveFocusChanged: app.helpText = activeFocus ? canvasKeys.focusHelp() : ""

                Canvas {
                    id: gridCanvas
                    objectName: "gridCanvas"
                    anchors.fill: parent
                    onPaint: {
                        const ctx = getContext("2d")
                        ctx.reset()
                        ctx.fillStyle = theme.colors.surface
                        ctx.fillRect(0, 0, width, height)
                        ctx.strokeStyle = theme.colors.gridSub
                        ctx.lineWidth = 1
                        const step = 24 * view.zoom
                        for (let x = 0.5; x < width; x += step) {
                            ctx.beginPath()
                            ctx.moveTo(x, 0)
                            ctx.lineTo(x, height)
                            ctx.stroke()
                        }
                        for (let y = 0.5; y < height; y += step) {
                            ctx.beginPath()
                            ctx.moveTo(0, y)
                            ctx.lineTo(width, y)
                            ctx.stroke()
                        }
                    }
                    Connections {
                        target: theme
                        ignoreUnknownSignals: true
                        function onThemeChanged() { gridCanvas.requestPaint() }
                    }
                }

                MouseArea {
                    id: panArea
                    objectName: "panArea"
                    anchors.fill: parent
                    hoverEnabled: true
                    acceptedButtons: Qt.LeftButton
                    property real startPanX: 0
                    property real startPanY: 0
                    property real pressX: 0
                    property real pressY: 0
                    property bool moved: false
                    property bool panning: false

                    onEntered: app.helpText = qsTr("The graph canvas: drag empty space to move it, Ctrl+scroll to zoom in and out, or use the − / + / 100% buttons. Click a cable to pick it, Delete removes it.")
                    onExited: app.helpText = ""
                    onPressed: mouse => {
                        const cable = view.cableAt((mouse.x - view.panX) / view.zoom,
                                                   (mouse.y - view.panY) / view.zoom, 6 / view.zoom)
                        if (cable !== null) {
                            panning = false
                            // Focus first: the canvas taking it says its own help.
                            canvasArea.forceActiveFocus()
                            view.selectCable(cable)
                            return
                        }
                        view.selectedCable = null
                        panning = true
                        moved = false
                        startPanX = view.panX
                        startPanY = view.panY
                        pressX = mouse.x
                        pressY = mouse.y
                    }
                    onPositionChanged: mouse => {
                        if (!panning || !pressed)
                            return
                        if (mouse.x === pressX && mouse.y === pressY)
                            return
                        moved = true
                        view.panX = startPanX + (mouse.x - pressX)
                        view.panY = startPanY + (mouse.y - pressY)
                    }
                    onReleased: {
                        if (panning && moved)
                            view.commitView()
                        panning = false
                    }
                    onWheel: wheel => {
                        if (!(wheel.modifiers & Qt.ControlModifier)) {
                            wheel.accepted = false
                            return
                        }
                        view.zoomAt(wheel.x, wheel.y, wheel.angleDelta.y > 0 ? 1 : -1)
                        wheel.accepted = true
                    }
                }

                Item {
                    id: content
                    objectName: "content"
                    x: view.panX
                    y: view.panY
                    z: 2
                    scale: view.zoom
                    transformOrigin: Item.TopLeft

                    // Cables under the cards.
                    Repeater {
                        id: cableRepeater
                        objectName: "cables"
                        // Kept through edits where the controller gives rows.
                        model: node.cableRows
                        delegate: Shape {
                            id: cableShape
                            required property var modelData
                            required property int index
                            readonly property Item fromCard: { view.cardsTick; return view.cardFor(modelData.from) }
                            readonly property Item toCard: { view.cardsTick; return view.cardFor(modelData.to) }
                            readonly property var geometry: view.cableBetween(fromCard, toCard)
                            readonly property bool picked: view.sameCable(view.selectedCable, modelData)
                            objectName: "cable" + index
                            z: -1
                            visible: geometry !== null
                            Accessible.role: Accessible.Button
                            Accessible.name: {
                                const a = view.nodeRecord(modelData.from), b = view.nodeRecord(modelData.to)
                                return qsTr("Cable from %1 into %2").arg(a ? a.label : "").arg(b ? b.label : "")
                            }
                            Accessible.description: qsTr("Pick it, then press Delete to remove it.")
                            Accessible.onPressAction: view.selectCable(modelData)

                            ShapePath {
                                strokeColor: cableShape.picked ? theme.colors.accent : theme.colors.accent2
                                strokeWidth: cableShape.picked ? 4 : 2
                                fillColor: "transparent"
                                capStyle: ShapePath.RoundCap
                                PathSvg { path: cableShape.geometry ? cableShape.geometry.path : "" }
                            }
                        }
                    }

                    Repeater {
                        id: cardRepeater
                        objectName: "cards"
                        model: node.nodeRows
                        onItemAdded: (index, item) => view.cardAdded(item)
                        onItemRemoved: (index, item) => view.cardRemoved(item)
                        delegate: NodeCard {
                            nodeView: view
                            canvas: content
                        }
                    }

                    Repeater {
                        id: noteRepeater
                        objectName: "notes"
                        model: node.commentRows
                        delegate: NodeNote { canvas: content; nodeView: view }
                    }
                }

                // ---- Knob popover ----
                Popup {
                    id: knobPopover
                    objectName: "knobPopover"
                    parent: canvasArea
                    modal: true
                    focus: true
                    z: 4
                    // Centred across the view, and held inside the canvas:
                    // below its foot the list's last rows were cut.
                    width: Math.min(view.width - 40, 360)
                    height: Math.max(0, Math.min(view.height - 40, canvasArea.height - 8, 280))
                    x: (view.width - width) / 2
                    y: Math.max(4, Math.min((view.height - height) / 2, canvasArea.height - height - 4))
                    padding: 10
                    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

                    background: Rectangle {
                        color: theme.colors.surfaceRaised
                        radius: theme.radius
                        border.width: 1
                        border.color: theme.colors.border
                    }

                    contentItem: ColumnLayout {
                        spacing: 6
                        BodyText {
                            objectName: "knobPopoverTitle"
                            Layout.fillWidth: true
                            text: {
                                const record = view.nodeRecord(view.knobTargetNode)
                                return qsTr("Knobs of %1").arg(record ? record.label : "")
                            }
                            font.weight: Font.DemiBold
                        }
                        ListView {
                            id: knobRows
                            objectName: "knobRows"
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            clip: true
                            boundsBehavior: Flickable.StopAtBounds
                            model: knobPopover.visible ? view.knobsOf(view.knobTargetNode) : []
                            delegate: RowLayout {
                                id: knobRow
                                required property var modelData
                                required property int index
                                property real shown: modelData.value
                                objectName: "knobRow" + index
                                width: knobRows.width
                                spacing: 6
                                BodyText {
                                    Layout.fillWidth: true
                                    text: knobRow.modelData.name
                                    muted: true
                                    font.pixelSize: TextSize.label
                                    elide: Text.ElideRight
                                }
                                Knob {
                                    valueShown: true
                                    objectName: "knob"
                                    Layout.preferredWidth: 34
                                    from: knobRow.modelData.min
                                    to: knobRow.modelData.max
                                    value: knobRow.shown
                                    help: knobRow.modelData.help
                                    format: (v) => ValueText.knobText(knobRow.modelData, v)
                                    onMoved: v => knobRow.shown = v
                                    // A press that turned nothing sends nothing.
                                    onCommitted: v => {
                                        if (v !== knobRow.modelData.value)
                                            view.setKnob(view.knobTargetNode, knobRow.modelData.key, v)
                                    }
                                }
                                FlatButton {
                                    objectName: "addToPanel"
                                    text: "+"
                                    implicitWidth: 24
                                    implicitHeight: 24
                                    Accessible.name: qsTr("Put %1 on the front panel").arg(knobRow.modelData.name)
                                    help: qsTr("Put this knob on the instrument's front panel — choose the kind of control (undoable).")
                                    onClicked: {
                                        view.pendingKey = knobRow.modelData.key
                                        kindMenu.popup()
                                    }
                                }
                            }
                        }
                    }
                }

                FlatMenu {
                    id: kindMenu
                    objectName: "kindMenu"
                    preferredWidth: 200
                    z: 5
                    function choose(kind) {
                        node.addUiWidget(view.knobTargetNode, view.pendingKey, kind)
                        view.report()
                    }
                    FlatMenuItem { objectName: "kindKnob"; text: qsTr("Knob"); help: qsTr("A round knob, good for a continuous control."); onTriggered: kindMenu.choose("knob") }
                    FlatMenuItem { objectName: "kindToggle"; text: qsTr("Toggle"); help: qsTr("An on/off switch (for a 0/1 knob)."); onTriggered: kindMenu.choose("toggle") }
                    FlatMenuItem { objectName: "kindSlider"; text: qsTr("Slider"); help: qsTr("A horizontal slider."); onTriggered: kindMenu.choose("slider") }
                    FlatMenuItem { objectName: "kindFader"; text: qsTr("Fader"); help: qsTr("A vertical fader."); onTriggered: kindMenu.choose("fader") }
                    FlatMenuItem { objectName: "kindChoice"; text: qsTr("Choice"); help: qsTr("A stepped menu of the knob's values."); onTriggered: kindMenu.choose("segmented") }
                }

            }

                // The bar under the canvas: the status line, and the audition
                // strip in its own room, where it covers no card or cable.
                RowLayout {
                    objectName: "canvasFoot"
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    Layout.bottomMargin: 6
                    spacing: theme.spacing

                // ---- Status line ----
                // Beside the audition keys, under the canvas: it comes and
                // goes without moving the canvas.
                BodyText {
                    objectName: "statusLine"
                    Layout.fillWidth: true
                    Layout.leftMargin: theme.spacing
                    Layout.alignment: Qt.AlignVCenter
                    text: view.statusText
                    color: theme.colors.warning
                    wrapMode: Text.WordWrap
                }

                // ---- Audition strip ----
                Column {
                    objectName: "auditionStrip"
                    Layout.alignment: Qt.AlignVCenter
                    Layout.rightMargin: theme.spacing
                    spacing: 2

                    Row {
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 2
                        Repeater {
                            model: [["C", 60], ["D", 62], ["E", 64], ["F", 65], ["G", 67], ["A", 69], ["B", 71]]
                            delegate: Rectangle {
                                id: auditionKey
                                required property var modelData
                                objectName: "auditionKey" + modelData[0]
                                width: 26
                                height: 26
                                radius: 4
                                color: keyMouse.pressed ? Qt.lighter(theme.colors.track1, 1.3) : theme.colors.track1
                                Accessible.role: Accessible.Button
                                Accessible.name: qsTr("Play %1").arg(modelData[0])
                                Accessible.onPressAction: {
                                    node.auditionKey(modelData[1], true)
                                    node.auditionKey(modelData[1], false)
                                }
                                BodyText {
                                    anchors.centerIn: parent
                                    text: auditionKey.modelData[0]
                                    // Black or white, whichever reads on the key's colour in this theme.
                                    color: {
                                        const c = Qt.color(auditionKey.color)
                                        const lin = (v) => v <= 0.04045 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4)
                                        const l = 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b)
                                        return l > 0.18 ? "#000000" : "#FFFFFF"
                                    }
                                    font.pixelSize: TextSize.label
                                }
                                MouseArea {
                                    id: keyMouse
                                    anchors.fill: parent
                                    onPressed: { node.auditionKey(auditionKey.modelData[1], true); view.report() }
                                    onReleased: node.auditionKey(auditionKey.modelData[1], false)
                                    onCanceled: node.auditionKey(auditionKey.modelData[1], false)
                                }
                            }
                        }
                    }
                    BodyText {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: qsTr("Audition keys (white row = C major) — press Play above, then keys here")
                        muted: true
                        font.pixelSize: TextSize.small
                    }
                }
                }
            }

            ZanoPanel {
                id: frontPanel
                objectName: "frontPanel"
                visible: hasWidgets
                Layout.preferredWidth: 300
                Layout.maximumWidth: 360
                Layout.fillHeight: true
            }
        }
    }

    // ---- Module palette ----
    // The controller's rows of the devices offered, each in its category's menu.
    FlatMenu {
        id: paletteMenu
        objectName: "paletteMenu"
        preferredWidth: 200
        FlatMenuSeparator {}
        FlatMenu {
            id: modulesMenu
            objectName: "modulesMenu"
            title: qsTr("Modules")
            preferredWidth: 250
        }
        FlatMenu {
            id: effectsMenu
            objectName: "effectsMenu"
            title: qsTr("Effects")
            preferredWidth: 250
        }
        Instantiator {
            model: node.paletteRows
            delegate: FlatMenuItem {
                required property var modelData
                objectName: "palette:" + modelData.id
                text: modelData.name
                help: modelData.help
                onTriggered: view.addModule(modelData.id)
            }
            onObjectAdded: (index, object) => paletteMenu.menuOf(object).addItem(object)
            onObjectRemoved: (index, object) => paletteMenu.menuOf(object).removeItem(object)
        }
        function menuOf(item) {
            return item.modelData.category === "Effect" ? effectsMenu : modulesMenu
        }
    }
}
