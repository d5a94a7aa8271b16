import QtQml

// `node`: the node editor's controller; the FX view opens custom
// instruments through it and shows their front-panel widgets.
FakeBase {
    property var uiWidgets: []

    function openTrack(trackId) { note("openTrack", [trackId]) }
}
