import QtQml

// `session`: the clip launcher.
FakeBase {
    property var sessionTracks: []
    signal sessionChanged()

    function stopAll() { note("stopAll", []) }
}
