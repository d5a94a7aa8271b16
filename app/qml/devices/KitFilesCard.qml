import QtQuick

// Saves a Drum Rack's pads as "<track name>.virkit" in the samples folder
// (asking before it replaces a file) and loads a kit, picked from the
// folder's kit files, onto the track.
FileShelfCard {
    id: card
    objectName: "kitFilesCard"

    readonly property var pads: {
        project.revision
        const at = project.trackModel.indexOf(trackId)
        if (at < 0)
            return []
        const config = project.trackModel.get(at).instrumentConfig || ({})
        // Counted as the rack shows them: the pads of its sixteen notes
        // (36 to 51) that have a sound, each note once.
        const seen = ({})
        return Array.isArray(config.pads)
               ? config.pads.filter(p => {
                     const note = Number(p ? p.note : NaN)
                     if (!p || p.sample === undefined || String(p.sample) === "" || seen[note]
                             || !(note >= 36 && note <= 51))
                         return false
                     seen[note] = true
                     return true
                 })
               : []
    }
    readonly property string kitPath: {
        project.revision
        return trackId === "" ? "" : project.kitFileTarget(trackId)
    }

    targetPath: kitPath
    files: {
        filesRevision
        project.revision
        return project.kitFiles() || []
    }
    function writeFile(path) {
        return project.saveKitToFile(trackId, path, "")
    }
    function loadFile(name) {
        const loaded = project.loadKitFromFile(trackId, project.samplesDirectory + "/" + name)
        return loaded >= 0 ? qsTr("Loaded %1 pad(s)").arg(loaded) : qsTr("Nothing loaded — see the status line.")
    }
    function openFolder() {
        project.openSamplesFolder()
    }

    implicitWidth: 210
    title: qsTr("Kit file")
    countText: qsTr("%1 pad(s) with a sound on this rack.").arg(pads.length)
    saveText: qsTr("Save kit")
    saveHelp: qsTr("Save this Drum Rack's pads — their sounds, tuning, release, trim and choke groups — as a .virkit file named after the track in the samples folder. Keep it, copy it to another machine, share it, or open it in a text editor. A rack with no pads on it has nothing to save and says so.")
    replaceHelp: qsTr("Write this rack's pads over the kit of the same name.")
    keepHelp: qsTr("Leave the kit as it is and save nothing.")
    loadPrompt: qsTr("Load a saved kit onto this track:")
    emptyText: qsTr("No .virkit files in the samples folder yet.")
    loadHelp: qsTr("Put the pads of this kit onto this track as a Drum Rack, in one undo step. A pad whose sound is not beside the kit is skipped and named, never added as a pad that cannot play.")
    openHelp: qsTr("Open the samples folder, where the .virkit files and the sounds they name live — so you can rename a kit, copy it somewhere else, or edit it in a text editor.")
}
