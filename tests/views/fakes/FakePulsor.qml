import QtQml

// `pulsor`: the groove tool's lists and answers. Tests set the lists and the
// next answers; every call is logged with its eight arguments.
FakeBase {
    property var clips: []
    property var tracks: []
    property var templateList: [{ id: "dance", label: "Dance" }, { id: "swing", label: "Swing" },
                                { id: "ballad", label: "Ballad" }, { id: "trap", label: "Trap" }]
    property var generateAnswer: ({ ok: true, message: "grooved Beat into a 1-bar clip" })
    property var auditionAnswer: ({ ok: true, message: "", events: [] })

    // Moves with each new list a test sets.
    property int revision: 0
    onClipsChanged: revision += 1
    onTracksChanged: revision += 1

    function sourceClips() {
        note("sourceClips", [])
        return clips
    }
    function listsRevision() { return revision }
    function midiTracks() { return tracks }
    function templates() { return templateList }
    function generate(source, target, generator, templateId, bars, seed, scaleId, scaleRoot) {
        note("generate", [source, target, generator, templateId, bars, seed, scaleId, scaleRoot])
        return generateAnswer
    }
    function audition(source, target, generator, templateId, bars, seed, scaleId, scaleRoot) {
        note("audition", [source, target, generator, templateId, bars, seed, scaleId, scaleRoot])
        return auditionAnswer
    }
}
