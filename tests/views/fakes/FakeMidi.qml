import QtQml

// `midi`: MIDI input and mapping.
FakeBase {
    property bool learning: false
    property var devices: []
    property bool connected: false
    property bool mapMode: false
    property string learningAction: ""
    property var ccMap: ({})
    readonly property int bendCC: 128

    function armTarget(target) {
        note("armTarget", [target])
        learningAction = target
    }
    function clearTarget(target) {
        note("clearTarget", [target])
        const copy = Object.assign({}, ccMap)
        delete copy[target]
        ccMap = copy
    }
}
