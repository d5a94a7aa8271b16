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
    function beatsFromBarBeat(text) {
        const parts = String(text).split(".").map(p => parseInt(p, 10))
        if (parts.some(p => isNaN(p) || p < 1))
            return -1
        return (parts[0] - 1) * 4 + ((parts[1] || 1) - 1) + ((parts[2] || 1) - 1) / 4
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
        loopEnd = Math.max(loopStart + 0.25, end)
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
}
