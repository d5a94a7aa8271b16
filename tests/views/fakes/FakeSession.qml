import QtQml

// `session`: the clip launcher.
FakeBase {
    property var sessionTracks: []
    property int playingCount: 0
    signal sessionChanged()

    function stopAll() { note("stopAll", []) }
}
