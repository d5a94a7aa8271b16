import QtQml

// `cantora`: voice to notes and the chord helpers. Tests set `takeNotes`
// (what a Listen gathers) and the answers; chord names follow the real
// controller's "<note> <quality>" form for C-E-G in C major.
FakeBase {
    property bool listening: false
    property int livePitch: -1
    property bool record: false
    property var notes: []
    // What the microphone "hears" between Listen and Stop.
    property var takeNotes: []
    property bool micWorks: true
    property var commitAnswer: ({ ok: true, message: "wrote 3 notes" })
    property var chordAnswer: ({ ok: true, message: "" })
    property var keyAnswer: ({ ok: true, name: "C major", inScale: 7, total: 8, message: "" })

    function startListening() {
        note("startListening", [])
        notes = []
        livePitch = -1
        listening = micWorks
        return micWorks
    }
    function stopListening() {
        note("stopListening", [])
        const was = listening
        listening = false
        livePitch = -1
        if (was && record)
            notes = takeNotes
        return notes.length > 0
    }
    function commitToClip(track, clip, scaleId, scaleRoot) {
        note("commitToClip", [track, clip, scaleId, scaleRoot])
        return commitAnswer
    }
    function chordFromPitches(pitches) {
        note("chordFromPitches", [pitches])
        const classes = pitches.map(p => p % 12).sort((a, b) => a - b)
        if (classes.join() === "0,4,7")
            return { root: 0, quality: "major", name: "C major" }
        if (classes.join() === "0,4,9")
            return { root: 9, quality: "minor", name: "A minor" }
        return { root: classes[0], quality: "major", name: "? major" }
    }
    function nextChords(keyRoot, scaleId, chordRoot, chordQuality) {
        note("nextChords", [keyRoot, scaleId, chordRoot, chordQuality])
        if (scaleId === "")
            return []
        return [
            { root: 7, quality: "major", name: "G major", degree: "V", "function": "dominant",
              explanation: "G major pulls back home to C." },
            { root: 5, quality: "major", name: "F major", degree: "IV", "function": "subdominant",
              explanation: "F major moves away from home." },
            { root: 9, quality: "minor", name: "A minor", degree: "vi", "function": "tonic",
              explanation: "" }
        ]
    }
    function explainChord(chordRoot, chordQuality, keyRoot, scaleId) {
        note("explainChord", [chordRoot, chordQuality, keyRoot, scaleId])
        if (scaleId === "")
            return { ok: false, explanation: "" }
        return { ok: true, explanation: "C major is the home chord of C major." }
    }
    function addChordToClip(track, clip, root, quality, startBeats, lengthBeats, octaveBase, voicing, inversion, humanize) {
        note("addChordToClip", [track, clip, root, quality, startBeats, lengthBeats, octaveBase, voicing, inversion, humanize])
        return chordAnswer
    }
    function keyOfClip(track, clip) {
        note("keyOfClip", [track, clip])
        return keyAnswer
    }
}
