import QtQml

// `instrument`: the live instrument: patches, keys and pads, knobs and
// MIDI learn, with the controller's octave limits and held-key ids
// (semitones for computer keys, 1000 + note for pads).
FakeBase {
    id: fake

    property var patchNames: ["Init", "Modular Bass", "Warm Pad", "Drum Rack", "Sampler", "Odd One"]
    property var patchCategories: ({ "Modular Bass": "bass", "Warm Pad": "pad", "Drum Rack": "drums",
                                     "Sampler": "sampler", "Odd One": "weird" })
    property string patchName: "Init"
    property string patchCategory: "synth"
    property var padLabels: ({})
    // Name -> file of the user's own patches.
    property var userPatches: ({})

    property int octave: 4
    property var pressedKeys: []
    property var activeNotes: []
    property bool chords: true
    property bool effects: false
    property real level: 0.7
    property real brightness: 0.5
    property real resonance: 0.5
    property real attack: 0.5
    property real release: 0.5
    property real expression: 0.5
    property string learning: ""
    property var controllerMap: ({})
    property string message: ""
    property bool problem: false

    signal patchChanged()
    signal patchListChanged()
    signal pressedChanged()

    // ---- test helpers ----
    // Plays `name` as the live patch of `category` (labels for a kit).
    function setPatch(name, category, labels) {
        patchName = name
        patchCategory = category
        padLabels = labels || ({})
        patchChanged()
    }
    function setHeld(keys, notes) {
        pressedKeys = keys
        activeNotes = notes === undefined ? activeNotes : notes
        pressedChanged()
    }
    function restore() {
        setPatch("Init", "synth", {})
        octave = 4
        pressedKeys = []
        activeNotes = []
        level = 0.7
        brightness = 0.5
        learning = ""
        controllerMap = ({})
        message = ""
        problem = false
        userPatches = ({})
        reset()
    }

    // ---- the controller ----
    function selectPatch(name) {
        note("selectPatch", [name])
        setPatch(name, patchCategories[name] || "synth", {})
    }
    function userPatchFile(name) { return userPatches[name] || "" }
    function shiftOctave(direction) {
        note("shiftOctave", [direction])
        octave = Math.max(1, Math.min(7, octave + direction))
    }
    function holdKey(id, noteNumber) {
        if (pressedKeys.indexOf(id) >= 0)
            return
        pressedKeys = pressedKeys.concat([id]).sort((a, b) => a - b)
        activeNotes = activeNotes.concat([noteNumber])
        pressedChanged()
    }
    function letGo(id, noteNumber) {
        if (pressedKeys.indexOf(id) < 0)
            return
        pressedKeys = pressedKeys.filter(k => k !== id)
        const at = activeNotes.indexOf(noteNumber)
        if (at >= 0)
            activeNotes = activeNotes.slice(0, at).concat(activeNotes.slice(at + 1))
        pressedChanged()
    }
    property var keyNotes: ({})
    function keyDown(semitone) {
        note("keyDown", [semitone])
        const n = 12 * (octave + 1) + semitone
        keyNotes[semitone] = n
        holdKey(semitone, n)
    }
    function keyUp(semitone) {
        note("keyUp", [semitone])
        letGo(semitone, keyNotes[semitone])
    }
    function padDown(n) { note("padDown", [n]); holdKey(1000 + n, n) }
    function padUp(n) { note("padUp", [n]); letGo(1000 + n, n) }
    function commitLevel() { note("commitLevel", []) }
    function learnControl(key) {
        note("learnControl", [key])
        learning = learning === key ? "" : key
    }
    function cancelLearn() {
        note("cancelLearn", [])
        learning = ""
    }
    function clearControl(key) {
        note("clearControl", [key])
        const copy = Object.assign({}, controllerMap)
        delete copy[key]
        controllerMap = copy
    }

    // ---- live-play modes, as the controller keeps them ----
    property string chordQuality: ""
    property int chordInversion: 0
    property bool scaleLock: false
    property bool hold: false
    property bool strum: false
    property int strumStepMs: 25
    property bool humanizeLive: false
    function releaseAll() {
        note("releaseAll", [])
        pressedKeys = []
        activeNotes = []
        pressedChanged()
    }
    function setChordQuality(q) { note("setChordQuality", [q]); chordQuality = q }
    function setChordInversion(n) { note("setChordInversion", [n]); chordInversion = n }
    function setScaleLock(on, root, scaleId) { note("setScaleLock", [on, root, scaleId]); scaleLock = on }
    function setHold(on) { note("setHold", [on]); hold = on }
    function setStrum(on) { note("setStrum", [on]); strum = on }
    // The controller holds the step within 6..60 ms.
    function setStrumStepMs(ms) { note("setStrumStepMs", [ms]); strumStepMs = Math.max(6, Math.min(60, ms)) }
    function setHumanizeLive(on) { note("setHumanizeLive", [on]); humanizeLive = on }

    // ---- the user's patch files ----
    property var userPatchNames: []
    property string patchesDirectory: "/tmp/vireon-test/patches"
    property string patchFilesMessage: ""
    property bool patchFilesProblem: false
    function refreshPatches() { note("refreshPatches", []) }
    function openPatchesFolder() { note("openPatchesFolder", []) }
    function saveCurrentPatchAs(name) {
        note("saveCurrentPatchAs", [name])
        if (!/^[A-Za-z0-9 _-]{1,40}$/.test(String(name).trim())) {
            patchFilesMessage = "Use 1 to 40 letters, digits, spaces, - or _ for the name."
            patchFilesProblem = true
            return false
        }
        userPatchNames = userPatchNames.concat([String(name).trim()])
        return true
    }
    function removeUserPatch(name) {
        note("removeUserPatch", [name])
        userPatchNames = userPatchNames.filter(n => n !== name)
        return true
    }
}
