import QtQml

// `app`: the help strip and the trail of user steps.
FakeBase {
    property string helpText: ""
    property string versionString: "1.0.0"
    property string channel: "test"
    property bool demoMode: false
    property var steps: []

    function noteStep(text) {
        note("noteStep", [text])
        steps = steps.concat([text])
    }
    function debugLog(text) { note("debugLog", [text]) }
}
