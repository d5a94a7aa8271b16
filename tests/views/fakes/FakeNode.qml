import QtQml

// The custom-instrument graph of one track, as the node view sees it. Edits
// keep the real controller's answers that views read back (module ids, the
// refusals of a cable, the output cleared with its module) and announce
// `graphChanged`; `undo()` restores the state before the last edit.
FakeBase {
    id: fake

    property string trackId: ""
    property string instrumentName: ""
    property var nodes: []
    property var connections: []
    property int outputNodeId: -1
    property var uiWidgets: []
    // The program's row models (set by the runner): the modules, cables and
    // notes follow the lists above, the front panel `uiWidgetRowList()`, at
    // every change of the graph or its knobs.
    property QtObject nodeRows: null
    property QtObject cableRows: null
    property QtObject commentRows: null
    property QtObject uiWidgetRows: null
    // The devices of the add menus, the controller's own rows (set by the runner).
    property QtObject paletteRows: null
    property var comments: []
    property real viewX: 0
    property real viewY: 0
    property real viewZoom: 1.0
    // The last result sentence (`lastMessage()`).
    property string message: ""
    // The instruments folder; empty = none.
    property string folder: "/data/instruments"
    // File paths that exist there.
    property var files: []
    // Knob lists by module id: { "1": [ {key, name, unit, min, max, def, kind, help, value} ] }.
    property var knobs: ({})
    property var history: []
    property int nextCommentId: 0

    signal graphChanged()
    // Asks the runner's row models to follow the lists: as the controller's
    // rows, they are current before `graphChanged` is told.
    signal rowsDue()
    function tellGraph() {
        rowsDue()
        graphChanged()
    }
    signal trackChanged()

    function snapshot() {
        history = history.concat([JSON.stringify({
            nodes: nodes, connections: connections, outputNodeId: outputNodeId,
            uiWidgets: uiWidgets, comments: comments })])
    }
    function undo() {
        if (history.length === 0)
            return
        const s = JSON.parse(history[history.length - 1])
        history = history.slice(0, history.length - 1)
        nodes = s.nodes
        connections = s.connections
        outputNodeId = s.outputNodeId
        uiWidgets = s.uiWidgets
        comments = s.comments
        tellGraph()
    }
    function commit(text) {
        message = text || ""
        tellGraph()
    }
    function find(id) {
        return nodes.find(n => n.id === id)
    }
    // Test helper: modules {id, device, label, x, y} without a log entry.
    function setGraph(list, cables, output) {
        nodes = list.map(n => Object.assign({ parameters: {}, device: "vireon.mod.vco",
                                               x: 60, y: 40 }, n))
        nodes.forEach(n => { if (n.label === undefined) n.label = n.device })
        connections = cables || []
        outputNodeId = output === undefined ? -1 : output
        tellGraph()
    }

    function lastMessage() { return message }
    function openTrack(id) {
        note("openTrack", [id])
        if (id === trackId)
            return
        trackId = id
        trackChanged()
        tellGraph()
    }
    function refresh() { note("refresh", []); tellGraph() }
    function setView(x, y, zoom) {
        note("setView", [x, y, zoom])
        viewX = x
        viewY = y
        viewZoom = Math.max(0.4, Math.min(2.5, zoom))
        commit("Moved the canvas")
    }
    function newInstrument(name) {
        note("newInstrument", [name])
        snapshot()
        instrumentName = name === "" ? "My Instrument" : name
        nodes = []
        connections = []
        outputNodeId = -1
        commit("")
        trackChanged()
    }
    function addNode(device) {
        note("addNode", [device])
        if (device.indexOf("vireon.") !== 0) {
            message = "Unknown module \"" + device + "\"."
            return -1
        }
        snapshot()
        let id = 0
        nodes.forEach(n => { id = Math.max(id, n.id + 1) })
        nodes = nodes.concat([{ id: id, device: device, label: device, x: 60,
                                y: 40 + 20 * (nodes.length + 1), parameters: {} }])
        commit("")
        return id
    }
    function removeNode(id) {
        note("removeNode", [id])
        if (!find(id))
            return
        snapshot()
        nodes = nodes.filter(n => n.id !== id)
        connections = connections.filter(c => c.from !== id && c.to !== id)
        if (outputNodeId === id)
            outputNodeId = -1
        commit("")
    }
    function setOutput(id) {
        note("setOutput", [id])
        snapshot()
        outputNodeId = find(id) ? id : -1
        commit("")
    }
    function renameNode(id, label) {
        note("renameNode", [id, label])
        if (!find(id))
            return
        snapshot()
        nodes = nodes.map(n => n.id === id ? Object.assign({}, n, { label: label === "" ? n.device : label }) : n)
        commit("")
    }
    function setNodePosition(id, x, y) {
        note("setNodePosition", [id, x, y])
        if (!find(id))
            return
        snapshot()
        nodes = nodes.map(n => n.id === id ? Object.assign({}, n, { x: x, y: y }) : n)
        commit("Moved a node")
    }
    // Refusals as the builder words them: a missing module, a second wire
    // into one input, a module wired into itself or a cable back along one.
    function connectNodes(from, to, slot) {
        note("connectNodes", [from, to, slot])
        if (!find(from) || !find(to)) {
            message = "Cannot wire: module missing."
            return false
        }
        if (connections.some(c => c.to === to && c.slot === slot)) {
            message = "two wires are plugged into the same input"
            return false
        }
        if (from === to || connections.some(c => c.from === to && c.to === from)) {
            message = "the connections form a loop (a box feeds itself)"
            return false
        }
        snapshot()
        connections = connections.concat([{ from: from, to: to, slot: slot }])
        commit("")
        return true
    }
    function disconnectNodes(from, to, slot) {
        note("disconnectNodes", [from, to, slot])
        const kept = connections.filter(c => !(c.from === from && c.to === to && c.slot === slot))
        if (kept.length === connections.length)
            return true
        snapshot()
        connections = kept
        commit("")
        return true
    }
    // Not logged: views read it inside bindings.
    function knobList(id) {
        return knobs[String(id)] || []
    }
    function nodeKnobValue(id, key) {
        const k = (knobs[String(id)] || []).find(k => k.key === key)
        return k ? k.value : 0
    }
    function setNodeParameter(id, key, value) {
        note("setNodeParameter", [id, key, value])
        const list = knobs[String(id)] || []
        const k = list.find(k => k.key === key)
        if (!k)
            return
        snapshot()
        k.value = Math.max(k.min, Math.min(k.max, value))
        knobs = Object.assign({}, knobs)
        commit("")
    }
    function addComment(x, y) {
        note("addComment", [x, y])
        snapshot()
        const id = nextCommentId++
        comments = comments.concat([{ id: id, x: x, y: y, text: "" }])
        commit("Added a note")
        return id
    }
    function setCommentText(id, text) {
        note("setCommentText", [id, text])
        if (!comments.some(c => c.id === id))
            return
        snapshot()
        comments = comments.map(c => c.id === id ? Object.assign({}, c, { text: text }) : c)
        commit("Edited a note")
    }
    function moveComment(id, x, y) {
        note("moveComment", [id, x, y])
        if (!comments.some(c => c.id === id))
            return
        snapshot()
        comments = comments.map(c => c.id === id ? Object.assign({}, c, { x: x, y: y }) : c)
        commit("Moved a note")
    }
    function removeComment(id) {
        note("removeComment", [id])
        if (!comments.some(c => c.id === id))
            return
        snapshot()
        comments = comments.filter(c => c.id !== id)
        commit("Removed a note")
    }
    // The front panel's rows as the controller gives them: each control known
    // by the knob it turns, with that knob's value. Not logged.
    function uiWidgetRowList() {
        return uiWidgets.map(w => Object.assign({}, w, { id: w.nodeId + ":" + w.knobKey,
                                                         value: nodeKnobValue(w.nodeId, w.knobKey) }))
    }
    function addUiWidget(id, key, kind) {
        note("addUiWidget", [id, key, kind])
        if (uiWidgets.some(w => w.nodeId === id && w.knobKey === key)) {
            message = "That knob is already on the front panel."
            return false
        }
        const k = (knobs[String(id)] || []).find(k => k.key === key)
        if (!k)
            return false
        snapshot()
        uiWidgets = uiWidgets.concat([{ kind: kind || "knob", label: k.name, nodeId: id,
                                        knobKey: key, min: k.min, max: k.max, def: k.def,
                                        value: k.value, x: -1, y: -1 }])
        commit("")
        return true
    }
    function removeUiWidget(index) { note("removeUiWidget", [index]) }
    function moveUiWidget(from, to) { note("moveUiWidget", [from, to]) }
    function setUiWidgetPosition(index, x, y) { note("setUiWidgetPosition", [index, x, y]) }
    function autoBuildUi() { note("autoBuildUi", []); return 0 }
    function audition(on) { note("audition", [on]) }
    function auditionKey(n, down) { note("auditionKey", [n, down]); return true }
    function instrumentFilePath(ext) {
        if (folder === "")
            return ""
        const base = (instrumentName === "" ? (ext === ".virgraph" ? "my-graph" : "my-instrument")
                                            : instrumentName).replace(/[^A-Za-z0-9 _-]/g, "_")
        return folder + "/" + base + ext
    }
    function instrumentFileExists(ext) {
        return files.indexOf(instrumentFilePath(ext)) >= 0
    }
    function saveAsZano(path) {
        note("saveAsZano", [path])
        files = files.concat([path])
        message = "Saved " + path + "."
        return true
    }
    function saveGraph(path) {
        note("saveGraph", [path])
        files = files.concat([path])
        message = "Saved graph to " + path + "."
        return true
    }
    function loadZano(path) {
        note("loadZano", [path])
        message = "Loaded " + path + "."
        return true
    }
    function loadGraph(path) {
        note("loadGraph", [path])
        message = "Loaded " + path + "."
        return true
    }

    function reset() {
        calls = []
        trackId = ""
        instrumentName = ""
        nodes = []
        connections = []
        outputNodeId = -1
        uiWidgets = []
        comments = []
        viewX = 0
        viewY = 0
        viewZoom = 1.0
        message = ""
        folder = "/data/instruments"
        files = []
        knobs = ({})
        history = []
        nextCommentId = 0
    }
}
