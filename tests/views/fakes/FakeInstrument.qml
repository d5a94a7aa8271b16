import QtQml

// `instrument`: the instrument screen's controller.
FakeBase {
    property var categories: []
    property var patches: []

    function selectPatch(name) { note("selectPatch", [name]) }
    function patchNames() { return patches }
}
