import QtQml
// `session`: the clip launcher. A test lays out the grid with `setGrid`:
// one array per track of cells { state, info: { id, name, notes, audio } }
// (a missing cell is "empty"); launches and stops are only logged. The runner
// gives it the program's grid model (`gridModel`), which reads the fake at
// every `sessionChanged`.
FakeBase {
    property QtObject gridModel: null
    property var sessionTracks: []
    property int playingCount: 0
    property int sceneCount: 1
    property var grid: []
    signal sessionChanged()

    function setGrid(tracks, columns) {
        sessionTracks = tracks
        grid = columns
        let scenes = 1
        for (const column of columns)
            scenes = Math.max(scenes, column.length)
        sceneCount = scenes
        sessionChanged()
    }
    // When set, what `sessionTrack` answers instead of `sessionTracks`.
    property var entries: null
    function sessionTrack(t) {
        const list = entries !== null ? entries : sessionTracks
        return t >= 0 && t < list.length ? list[t] : ({})
    }
    function reset() {
        calls = []
        entries = null
        shownCells = [0, 0, 0, 0]
    }
    function cell(t, s) {
        return t >= 0 && t < grid.length && s >= 0 && s < grid[t].length ? grid[t][s] : null
    }
    // Changes one cell's state and announces it, as a boundary does.
    function setState(t, s, state) {
        const next = JSON.parse(JSON.stringify(grid))
        next[t][s].state = state
        grid = next
        sessionChanged()
    }
    function sessionState(t, s) {
        const c = cell(t, s)
        return c ? c.state : "empty"
    }
    function clipInfo(t, s) {
        const c = cell(t, s)
        return c ? Object.assign({ occupied: true }, c.info) : { occupied: false }
    }
    function launchSlot(t, s) { note("launchSlot", [t, s]) }
    function launchScene(s) { note("launchScene", [s]) }
    function stopSlot(t, s) { note("stopSlot", [t, s]) }
    function stopAll() { note("stopAll", []) }
    function setLaunchQuantise(q) { note("setLaunchQuantise", [q]) }
    function refresh() { note("refresh", []) }
    // The cells the view last said it shows: [track, scene, tracks, scenes].
    property var shownCells: [0, 0, 0, 0]
    function showCells(t, s, tracks, scenes) { shownCells = [t, s, tracks, scenes] }
}
