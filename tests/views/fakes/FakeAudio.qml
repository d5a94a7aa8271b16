import QtQml

// `audio`: the sound engine's state.
FakeBase {
    property bool running: true
    property string deviceName: "Silent"
    property real cpuLoad: 0
}
