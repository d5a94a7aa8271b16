import QtQml
// `audio`: the sound engine's state.
FakeBase {
    property bool running: true
    property string deviceName: "Silent"
    property real cpuLoad: 0
    property bool problem: false
    property bool engineRunning: false
    property string status: "Stopped"
    property real cpuPercent: 0
}
