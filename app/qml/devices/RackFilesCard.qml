import QtQuick

// Saves a track's effect chain as "<track name>.virrack" in the exports
// folder (asking before it replaces a file) and adds a saved chain, picked
// from the folder's rack files, to the end of the track's chain.
FileShelfCard {
    id: card
    objectName: "rackFilesCard"

    // The track's chain, where its file goes and the saved files: read at
    // each edit while shown, once shown again after edits made while hidden
    // (a hidden card lists no folder and reads no track).
    property var chain: []
    property string rackPath: ""
    property bool stale: true
    function readShelf() {
        stale = !visible
        if (stale)
            return
        const at = project.trackModel.indexOf(trackId)
        // The track's own part: its clips are not read.
        const track = at < 0 ? null : project.trackModel.trackPart(at)
        chain = track !== null ? (track.deviceList || []) : []
        rackPath = trackId === "" ? "" : project.rackFileTarget(trackId)
        files = project.rackFiles() || []
    }
    Connections {
        target: project
        function onRevisionChanged() { card.readShelf() }
    }
    onTrackIdChanged: readShelf()
    onFilesRevisionChanged: readShelf()
    onVisibleChanged: if (visible && stale) readShelf()
    Component.onCompleted: readShelf()

    targetPath: rackPath
    function writeFile(path) {
        return project.saveRackToFile(trackId, path)
    }
    function loadFile(name) {
        const added = project.loadRackFromFile(trackId, project.exportsDirectory + "/" + name)
        return added >= 0 ? qsTr("Added %1 effect(s)").arg(added) : qsTr("Nothing added — see the status line.")
    }
    function openFolder() {
        project.openExportsFolder()
    }

    implicitWidth: 260
    title: qsTr("Effect chain file")
    countText: qsTr("%1 effect(s) on this track.").arg(chain.length)
    saveText: qsTr("Save chain")
    saveHelp: qsTr("Save this track's effects, in the order they play, as a .virrack file named after the track in the exports folder. The order is part of the sound, so it is kept exactly. A track with no effects on it has nothing to save and says so.")
    replaceHelp: qsTr("Write this track's chain over the file of the same name.")
    keepHelp: qsTr("Leave the file as it is and save nothing.")
    replaceWidth: 70
    keepWidth: 60
    loadPrompt: qsTr("Add a saved chain to this track:")
    emptyText: qsTr("No .virrack files in the exports folder yet.")
    loadHelp: qsTr("Add the effects in this .virrack file to the end of this track's chain, in the order they were saved. One undo step removes the whole rack. An effect this version does not know is skipped and named, never added as a card that cannot make a sound.")
    openHelp: qsTr("Open the exports folder, where the .virrack files live — so you can rename them, copy them to another machine, or edit them in a text editor.")
}
