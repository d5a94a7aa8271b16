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
    // ---- the log ----
    property string logFilePath: "/tmp/vireon-test/logs/vireon.log"
    property string logTail: "(the log file does not exist yet)"
    signal logChanged()
    // Adds an error record and its breadcrumb lines, as the real one does.
    function writeTestError() {
        note("writeTestError", [])
        logTail = logTail + "\n2026-01-01T00:00:00.000Z ERROR app test error written on purpose"
                  + "\n    action: Help > write test error" + "\n    recent steps (oldest first):"
        logChanged()
    }
    function openLogFolder() { note("openLogFolder", []) }
}
