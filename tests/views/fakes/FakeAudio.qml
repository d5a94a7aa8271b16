import QtQml
// `audio`: the sound engine's state, devices and readouts.
FakeBase {
    property bool running: true
    property string deviceName: "Silent"
    property real cpuLoad: 0
    property bool problem: false
    property bool engineRunning: false
    property string status: "Stopped"
    property real cpuPercent: 0
    property string driverName: "ALSA"
    property var devices: []
    property var inputDevices: []
    property string selectedDeviceId: ""
    property string inputDeviceId: ""
    property bool testToneOn: false
    property bool monitorOn: false
    property bool inputRecording: false
    property real latencyMs: 0
    property int dropouts: 0
    property string actualFormat: ""
    property bool pitchListening: false
    // What a start of pitch listening answers.
    property bool pitchListenWorks: true

    function refreshDevices() { note("refreshDevices", []) }
    // The selection moves only when a test says the controller took it.
    function selectDevice(id) { note("selectDevice", [id]) }
    function selectInputDevice(id) { note("selectInputDevice", [id]) }
    function setTestTone(on) { note("setTestTone", [on]) }
    function setMonitor(on) { note("setMonitor", [on]) }
    function startPitchListen() {
        note("startPitchListen", [])
        pitchListening = pitchListenWorks
        return pitchListenWorks
    }
    function stopPitchListen() {
        note("stopPitchListen", [])
        const was = pitchListening
        pitchListening = false
        return was
    }
    function takePitchSamples() { return [] }
}
