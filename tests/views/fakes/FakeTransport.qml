import QtQml

// `transport`: the playhead, loop, tempo and the bar texts, with the real
// controller's roundings.
FakeBase {
    property bool playing: false
    property real positionBeats: 0
    property real startBeat: 0
    property real tempo: 120
    property bool loopEnabled: false
    property real loopStart: 0
    property real loopEnd: 16
    property bool metronome: false
    readonly property int ticksPerQuarterNote: 960
    readonly property real minLoopLength: 0.25

    signal beatsChanged()

    // The 40 ms position report of a playing transport.
    function reportPosition(beats) {
        positionBeats = beats
        beatsChanged()
    }

    // "bar.beat.sixteenth", counted from 1, four beats to the bar.
    function textForBeats(beats) {
        const sixteenths = Math.floor(Math.max(0, beats) * 4 + 1e-6)
        const bar = Math.floor(sixteenths / 16) + 1
        const beat = Math.floor((sixteenths % 16) / 4) + 1
        return bar + "." + beat + "." + (sixteenths % 4 + 1)
    }
    // One to three whole numbers split by points: bar >= 1, beat and
    // sixteenth 1 to 4; -1 for anything else.
    function beatsFromBarBeat(text) {
        const parts = String(text).trim().split(".")
        if (parts.length > 3 || parts.some(p => !/^[0-9]+$/.test(p)))
            return -1
        const n = parts.map(p => parseInt(p, 10))
        const beat = n.length > 1 ? n[1] : 1
        const sixteenth = n.length > 2 ? n[2] : 1
        if (n[0] < 1 || beat < 1 || beat > 4 || sixteenth < 1 || sixteenth > 4)
            return -1
        return (n[0] - 1) * 4 + (beat - 1) + (sixteenth - 1) * 0.25
    }
    function setStartBeat(beat) {
        note("setStartBeat", [beat])
        startBeat = Math.max(0, beat)
    }
    // Always turns looping on; an empty range becomes a quarter beat.
    function setLoopRange(start, end) {
        note("setLoopRange", [start, end])
        loopEnabled = true
        loopStart = Math.max(0, start)
        loopEnd = Math.max(loopStart + minLoopLength, end)
    }
    function setLoopEnabled(on) {
        note("setLoopEnabled", [on])
        loopEnabled = on
    }
    function setMetronome(on) {
        note("setMetronome", [on])
        metronome = on
    }
    function play() { note("play", []); playing = true }
    function stop() { note("stop", []); playing = false }
    // ---- the transport bar ----
    property int beat: 0
    readonly property string positionText: textForBeats(positionBeats)
    // Rounded to a tenth and held to 20..300; nothing when unchanged.
    function setTempo(bpm) {
        note("setTempo", [bpm])
        const t = Math.max(20, Math.min(300, Math.round(bpm * 10) / 10))
        if (t !== tempo)
            tempo = t
    }
    function commitTempo() { note("commitTempo", []) }
    function nudgeTempo(delta) {
        note("nudgeTempo", [delta])
        setTempo(tempo + delta)
        commitTempo()
    }
    function tap() { note("tap", []) }
    function togglePlay() { note("togglePlay", []); playing = !playing }
    function pause() { note("pause", []); playing = false }
}
