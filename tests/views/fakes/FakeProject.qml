import QtQml

// `project`: the document, as plain state the tests set, with undo by
// snapshot.
FakeBase {
    property int revision: 0
    property var tracks: []
    property string message: ""
    property var history: []

    signal projectChanged()

    // Records the state before an edit, so that `undo()` can restore it.
    function snapshot() {
        history = history.concat([JSON.stringify({ tracks: tracks })])
    }
    function changed() {
        revision += 1
        projectChanged()
    }
    function undo() {
        note("undo", [])
        if (history.length === 0)
            return
        const last = JSON.parse(history[history.length - 1])
        history = history.slice(0, history.length - 1)
        tracks = last.tracks
        changed()
    }
    function setTracks(list) {
        tracks = list
        history = []
        changed()
    }
}
