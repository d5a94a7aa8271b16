import QtQml

// `project`: the document as plain state a test sets (`setTracks`), every
// call logged, the controller's roundings and refusals applied, and undo by
// snapshot of the state before each edit.
FakeBase {
    id: fake

    property int revision: 0
    property var tracks: []
    property string message: ""
    property real tempo: 120
    property bool clipboard: false
    property var clipboardClip: null
    property string exportsDirectory: "/tmp/exports"
    property real editorViewStart: 0
    property var history: []
    property int nextId: 1

    readonly property real lengthBeats: {
        let end = 0
        for (const t of tracks)
            for (const c of t.clipList || [])
                end = Math.max(end, c.start + c.length)
        return end
    }

    signal projectChanged()
    signal editorStateRestored()

    // ---- test helpers ----

    // A track map with the fields the views read; `fields` overrides them.
    function makeTrack(fields) {
        return Object.assign({ id: "t" + (nextId++), name: "Track", kind: "midi", instrument: "",
                               muted: false, solo: false, volume: 1, deviceList: [], clipList: [] }, fields)
    }
    function makeClip(fields) {
        return Object.assign({ id: "c" + (nextId++), name: "Clip", start: 0, length: 4, audio: false,
                               notes: [], peaks: [], audioSeconds: 0, offsetSeconds: 0, warp: false }, fields)
    }
    function setTracks(list) {
        tracks = list
        history = []
        changed()
    }
    function changed() {
        revision += 1
        projectChanged()
    }
    function undo() {
        note("undo", [])
        if (history.length === 0)
            return
        tracks = JSON.parse(history[history.length - 1])
        history = history.slice(0, history.length - 1)
        changed()
    }
    function trackIndex(id) {
        return tracks.findIndex(t => t.id === id)
    }
    function clipOf(trackId, clipId) {
        const t = tracks[trackIndex(trackId)]
        return t ? (t.clipList || []).find(c => c.id === clipId) || null : null
    }
    // Runs `change` on a deep copy of the tracks and publishes it as one edit;
    // `change` returns false to refuse (nothing recorded).
    function edit(change) {
        const copy = JSON.parse(JSON.stringify(tracks))
        if (change(copy) === false)
            return false
        history = history.concat([JSON.stringify(tracks)])
        tracks = copy
        changed()
        return true
    }
    function round3(v) {
        return Math.round(v * 1000) / 1000
    }

    // ---- tracks ----

    function addTrack() {
        note("addTrack", [])
        const t = makeTrack({ name: "Track " + (tracks.length + 1) })
        edit(copy => { copy.push(t) })
        return t.id
    }
    function addAudioTrack() {
        note("addAudioTrack", [])
        const t = makeTrack({ name: "Audio " + (tracks.length + 1), kind: "audio" })
        edit(copy => { copy.push(t) })
        return t.id
    }
    function duplicateTrack(id) {
        note("duplicateTrack", [id])
        const at = trackIndex(id)
        if (at < 0)
            return ""
        const t = Object.assign(JSON.parse(JSON.stringify(tracks[at])), { id: "t" + (nextId++) })
        edit(copy => { copy.splice(at + 1, 0, t) })
        return t.id
    }
    function removeTrack(id) {
        note("removeTrack", [id])
        const at = trackIndex(id)
        if (at >= 0)
            edit(copy => { copy.splice(at, 1) })
    }
    function setTrackField(id, field, value) {
        const at = trackIndex(id)
        if (at < 0 || tracks[at][field] === value)
            return
        edit(copy => { copy[at][field] = value })
    }
    function renameTrack(id, name) {
        note("renameTrack", [id, name])
        const trimmed = String(name).trim()
        if (trimmed !== "")
            setTrackField(id, "name", trimmed)
    }
    function setTrackMuted(id, muted) { note("setTrackMuted", [id, muted]); setTrackField(id, "muted", muted) }
    function setTrackSolo(id, solo) { note("setTrackSolo", [id, solo]); setTrackField(id, "solo", solo) }
    function setTrackVolume(id, volume) {
        note("setTrackVolume", [id, volume])
        setTrackField(id, "volume", Math.max(0, Math.min(1.5, Math.round(volume * 100) / 100)))
    }
    function setTrackInstrument(id, patchName) {
        note("setTrackInstrument", [id, patchName])
        const at = trackIndex(id)
        if (at >= 0 && tracks[at].kind !== "audio")
            setTrackField(id, "instrument", patchName)
    }
    function trackKind(id) {
        const at = trackIndex(id)
        return at < 0 ? "" : tracks[at].kind
    }
    function addPattern(id) { note("addPattern", [id]) }

    // ---- clips ----

    function clipEdit(trackId, clipId, change) {
        const at = trackIndex(trackId)
        if (at < 0 || clipOf(trackId, clipId) === null)
            return false
        return edit(copy => change(copy, copy[at], copy[at].clipList.findIndex(c => c.id === clipId)))
    }
    function moveClip(trackId, clipId, target, start) {
        note("moveClip", [trackId, clipId, target, start])
        const to = trackIndex(target)
        if (to < 0)
            return
        const s = Math.max(0, round3(start))
        clipEdit(trackId, clipId, (copy, track, i) => {
            if (target === trackId && track.clipList[i].start === s)
                return false
            const clip = track.clipList.splice(i, 1)[0]
            clip.start = s
            copy[to].clipList.push(clip)
        })
    }
    function resizeClip(trackId, clipId, length) {
        note("resizeClip", [trackId, clipId, length])
        const l = Math.max(0.25, round3(length))
        clipEdit(trackId, clipId, (copy, track, i) => {
            if (track.clipList[i].length === l)
                return false
            track.clipList[i].length = l
        })
    }
    function setClipName(trackId, clipId, name) {
        note("setClipName", [trackId, clipId, name])
        const trimmed = String(name).trim()
        clipEdit(trackId, clipId, (copy, track, i) => {
            if (trimmed === "" || track.clipList[i].name === trimmed)
                return false
            track.clipList[i].name = trimmed
        })
    }
    function setClipWarp(trackId, clipId, warp) {
        note("setClipWarp", [trackId, clipId, warp])
        clipEdit(trackId, clipId, (copy, track, i) => {
            if (!track.clipList[i].audio || track.clipList[i].warp === warp)
                return false
            track.clipList[i].warp = warp
        })
    }
    function removeClip(trackId, clipId) {
        note("removeClip", [trackId, clipId])
        clipEdit(trackId, clipId, (copy, track, i) => { track.clipList.splice(i, 1) })
    }
    function duplicateClip(trackId, clipId) {
        note("duplicateClip", [trackId, clipId])
        const c = clipOf(trackId, clipId)
        if (c === null)
            return ""
        const id = "c" + (nextId++)
        clipEdit(trackId, clipId, (copy, track, i) => {
            track.clipList.push(Object.assign({}, c, { id: id, start: c.start + c.length }))
        })
        return id
    }
    function copyClip(trackId, clipId) {
        note("copyClip", [trackId, clipId])
        const c = clipOf(trackId, clipId)
        if (c !== null) {
            clipboardClip = c
            clipboard = true
        }
    }
    function cutClip(trackId, clipId) {
        note("cutClip", [trackId, clipId])
        const c = clipOf(trackId, clipId)
        if (c === null)
            return
        clipboardClip = c
        clipboard = true
        clipEdit(trackId, clipId, (copy, track, i) => { track.clipList.splice(i, 1) })
    }
    function pasteClip(trackId, beat) {
        note("pasteClip", [trackId, beat])
        const at = trackIndex(trackId)
        if (at < 0 || !clipboard)
            return ""
        const id = "c" + (nextId++)
        edit(copy => { copy[at].clipList.push(Object.assign({}, clipboardClip, { id: id, start: Math.max(0, round3(beat)) })) })
        return id
    }
    function splitClip(trackId, clipId, beat) {
        note("splitClip", [trackId, clipId, beat])
        const c = clipOf(trackId, clipId)
        if (c === null)
            return ""
        const cut = round3(beat - c.start)
        if (cut < 0.25 || c.length - cut < 0.25)
            return ""
        const right = "c" + (nextId++)
        // Made of two steps, each announced, as the controller does.
        clipEdit(trackId, clipId, (copy, track, i) => { track.clipList.splice(i, 1) })
        const at = trackIndex(trackId)
        edit(copy => {
            copy[at].clipList.push(Object.assign({}, c, { id: "c" + (nextId++), length: cut }))
            copy[at].clipList.push(Object.assign({}, c, { id: right, start: c.start + cut, length: c.length - cut }))
        })
        return right
    }
    function saveClipToFile(trackId, clipId, path) { note("saveClipToFile", [trackId, clipId, path]); return true }
    function pasteClipFromFile(trackId, path, beat) { note("pasteClipFromFile", [trackId, path, beat]); return "" }
    function dropSample(trackId, fileName, beat) { note("dropSample", [trackId, fileName, beat]); return true }
    function addDevice(trackId, deviceId, presetName) { note("addDevice", [trackId, deviceId, presetName]); return "d" + (nextId++) }

    // ---- editor state ----

    function setEditorState(playhead, viewStart, sessionScroll, activeView) {
        note("setEditorState", [playhead, viewStart, sessionScroll, activeView])
        editorViewStart = Math.max(0, viewStart)
    }
    function timelineViewStart() {
        return editorViewStart
    }
}
