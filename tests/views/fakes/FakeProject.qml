import QtQml

// `project`: the document as plain state a test sets (`setTracks`), every
// call logged, the controller's roundings and refusals applied, and undo by
// snapshot of the state before each edit.
FakeBase {
    id: fake

    property int revision: 0
    property var tracks: []
    // The rows as the program's model (roles "track", "clipRows" and
    // "instrumentConfig"), following `tracks`: the runner sets it.
    property QtObject trackModel: null
    // The FX panel's effect cards, the program's own model: the runner sets it.
    property QtObject effectCards: null
    // The step grid's cells, the program's own model reading these clips: the runner sets it.
    property QtObject stepGrid: null
    property string message: ""
    property bool autoSaveFailed: false
    property bool recording: false
    property real tempo: 120
    property bool clipboard: false
    property var clipboardClip: null
    property string exportsDirectory: "/tmp/exports"
    property real editorViewStart: 0
    property var history: []
    readonly property bool canUndo: history.length > 0
    property string undoText: ""
    property bool canRedo: false
    property string redoText: ""
    property var projectFiles: []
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
                               muted: false, solo: false, volume: 1, pan: 0, groupId: "", sends: ({}),
                               deviceList: [], clipList: [] }, fields)
    }
    function makeClip(fields) {
        return Object.assign({ id: "c" + (nextId++), name: "Clip", start: 0, length: 4, audio: false,
                               notes: [], peaks: [], audioSeconds: 0, offsetSeconds: 0, warp: false }, fields)
    }
    function setTracks(list) {
        tempoChanges = [{ tick: 0, bpm: 120 }]
        metreChanges = [{ tick: 0, numerator: 4, denominator: 4 }]
        automation = ({})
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
        const snapshot = JSON.parse(history[history.length - 1])
        // A master-chain edit keeps the chain beside the tracks.
        if (Array.isArray(snapshot)) {
            tracks = snapshot
        } else {
            tracks = snapshot.tracks
            masterChainState = snapshot.master
        }
        history = history.slice(0, history.length - 1)
        changed()
    }
    function trackIndex(id) {
        return tracks.findIndex(t => t.id === id)
    }
    function trackAt(row) {
        return row >= 0 && row < tracks.length ? tracks[row] : ({})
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
        setTrackField(id, "volume", Math.max(0, Math.min(maxVolume, Math.round(volume * 100) / 100)))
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

    // ---- files ----

    function newProject() { note("newProject", []) }
    function save() { note("save", []); return true }
    function refreshProjects() { note("refreshProjects", []) }
    function openProject(fileName) { note("openProject", [fileName]) }
    function defaultExportVariantId() { return "wav" }
    function exportIds(ids) { note("exportIds", [ids]) }
    function exportMidi() { note("exportMidi", []) }
    function openExportsFolder() { note("openExportsFolder", []) }
    function openProjectsFolder() { note("openProjectsFolder", []) }
    function redo() { note("redo", []) }

    // ---- notes ----
    // A clip's notes are its `noteList`: { id, pitch, velocity, start, length,
    // probability }, with the controller's refusals and default probability 1.

    function noteRecords(trackId, clipId) {
        const c = clipOf(trackId, clipId)
        return c ? (c.noteList || []) : []
    }
    function clipNotes(trackId, clipId) {
        const out = []
        for (const n of noteRecords(trackId, clipId))
            out.push(String(n.id), String(n.pitch), String(n.velocity), String(n.start), String(n.length))
        return out
    }
    function clipNoteValues(trackId, clipId) {
        const out = []
        for (const n of noteRecords(trackId, clipId))
            out.push(n.pitch, n.velocity, n.start, n.length, n.probability !== undefined ? n.probability : 1)
        return out
    }
    function clipNoteIds(trackId, clipId) {
        return noteRecords(trackId, clipId).map(n => String(n.id))
    }
    function noteProbability(trackId, clipId, noteId) {
        const n = noteRecords(trackId, clipId).find(r => r.id === noteId)
        return n && n.probability !== undefined ? n.probability : 1
    }
    function addNote(trackId, clipId, pitch, velocity, start, length) {
        note("addNote", [trackId, clipId, pitch, velocity, start, length])
        if (pitch < 0 || pitch > 127 || !(length > 0))
            return ""
        const id = "n" + (nextId++)
        const ok = clipEdit(trackId, clipId, (copy, track, i) => {
            const c = track.clipList[i]
            c.noteList = (c.noteList || []).concat([{ id: id, pitch: pitch, velocity: Math.max(1, Math.min(127, velocity)),
                                                      start: Math.max(0, start), length: length, probability: 1 }])
        })
        return ok ? id : ""
    }
    function removeNote(trackId, clipId, noteId) {
        note("removeNote", [trackId, clipId, noteId])
        clipEdit(trackId, clipId, (copy, track, i) => {
            const c = track.clipList[i]
            const list = c.noteList || []
            if (!list.some(n => n.id === noteId))
                return false
            c.noteList = list.filter(n => n.id !== noteId)
        })
    }
    // Without the last argument the note's probability becomes 1.
    function editNote(trackId, clipId, noteId, pitch, velocity, start, length, probability) {
        const args = [trackId, clipId, noteId, pitch, velocity, start, length]
        if (probability !== undefined)
            args.push(probability)
        note("editNote", args)
        if (pitch < 0 || pitch > 127 || !(length > 0))
            return
        clipEdit(trackId, clipId, (copy, track, i) => {
            const n = (track.clipList[i].noteList || []).find(r => r.id === noteId)
            if (!n)
                return false
            Object.assign(n, { pitch: pitch, velocity: Math.max(1, Math.min(127, velocity)), start: Math.max(0, start),
                               length: length, probability: probability === undefined ? 1 : Math.max(0, Math.min(1, probability)) })
        })
    }
    function quantizeClip(trackId, clipId, grid) {
        note("quantizeClip", grid === undefined ? [trackId, clipId] : [trackId, clipId, grid])
        const g = grid === undefined ? 0.25 : grid
        const c = clipOf(trackId, clipId)
        if (!c || !(g > 0))
            return 0
        let moved = 0
        clipEdit(trackId, clipId, (copy, track, i) => {
            const clip = track.clipList[i]
            for (const n of clip.noteList || []) {
                const q = Math.max(0, Math.min(Math.round(n.start / g) * g, Math.max(0, clip.length - n.length)))
                if (Math.abs(q - n.start) > 1e-9) {
                    n.start = q
                    ++moved
                }
            }
            return moved > 0
        })
        return moved
    }
    function addEmptyClip(trackId, start, length) {
        note("addEmptyClip", [trackId, start, length])
        const at = trackIndex(trackId)
        if (at < 0)
            return ""
        const c = makeClip({ start: Math.max(0, start), length: length, noteList: [] })
        edit(copy => { copy[at].clipList.push(c) })
        return c.id
    }
    function setClipSwing(trackId, clipId, swing) {
        note("setClipSwing", [trackId, clipId, swing])
        const s = Math.max(0, Math.min(1, swing))
        clipEdit(trackId, clipId, (copy, track, i) => {
            if (track.clipList[i].swing === s)
                return false
            track.clipList[i].swing = s
        })
    }

    // ---- tempo and time-signature changes ----

    property var tempoChanges: [{ tick: 0, bpm: 120 }]
    property var metreChanges: [{ tick: 0, numerator: 4, denominator: 4 }]

    function tempoTrack() {
        return tempoChanges
    }
    function timeSignatureTrack() {
        return metreChanges
    }
    function putChange(list, change) {
        const next = list.filter(c => c.tick !== change.tick).concat([change])
        next.sort((a, b) => a.tick - b.tick)
        return next
    }
    function setTempoMarker(tick, bpm) {
        note("setTempoMarker", [tick, bpm])
        const t = Math.max(0, Math.trunc(tick))
        const b = Math.max(20, Math.min(300, Math.round(bpm * 10) / 10))
        const old = tempoChanges.find(c => c.tick === t)
        if (old && old.bpm === b)
            return
        tempoChanges = putChange(tempoChanges, { tick: t, bpm: b })
        changed()
    }
    function setTimeSignatureMarker(tick, numerator, denominator) {
        note("setTimeSignatureMarker", [tick, numerator, denominator])
        const t = Math.max(0, Math.trunc(tick))
        const n = numerator >= 1 && numerator <= 16 ? numerator : 4
        const d = denominator >= 1 && denominator <= 16 ? denominator : 4
        const old = metreChanges.find(c => c.tick === t)
        if (old && old.numerator === n && old.denominator === d)
            return
        metreChanges = putChange(metreChanges, { tick: t, numerator: n, denominator: d })
        changed()
    }
    function removeTempoMarker(tick) {
        note("removeTempoMarker", [tick])
        if (tick === 0 || !tempoChanges.some(c => c.tick === tick))
            return
        tempoChanges = tempoChanges.filter(c => c.tick !== tick)
        changed()
    }
    function removeTimeSignatureMarker(tick) {
        note("removeTimeSignatureMarker", [tick])
        if (tick === 0 || !metreChanges.some(c => c.tick === tick))
            return
        metreChanges = metreChanges.filter(c => c.tick !== tick)
        changed()
    }

    // ---- automation ----

    // Lanes by track id, each { target, deviceId, key, name, deviceName,
    // min, max, points: [{ beat, value }] }; set by the tests.
    property var automation: ({})

    function setAutomation(map) {
        automation = map
        republish()
    }
    // An automation edit changes no track description: the tracks come
    // back equal in value, as the controller's list does.
    function republish() {
        tracks = JSON.parse(JSON.stringify(tracks))
        revision += 1
        projectChanged()
    }
    function lanesOf(trackId) {
        return (automation[trackId] || []).filter(l => l.points.length > 0)
    }
    function automationLaneCount(trackId) {
        return lanesOf(trackId).length
    }
    function automationLaneAt(trackId, index) {
        const lanes = lanesOf(trackId)
        return index >= 0 && index < lanes.length ? lanes[index] : ({})
    }
    function editLane(trackId, deviceId, key, target, change) {
        const next = JSON.parse(JSON.stringify(automation))
        const lane = (next[trackId] || []).find(l => l.deviceId === deviceId && l.key === key && l.target === target)
        if (!lane)
            return false
        change(lane)
        lane.points.sort((a, b) => a.beat - b.beat)
        automation = next
        republish()
        return true
    }
    function setAutomationPoint(trackId, deviceId, key, beat, value, target) {
        note("setAutomationPoint", [trackId, deviceId, key, beat, value, target])
        return editLane(trackId, deviceId, key, target, lane => {
            lane.points = lane.points.filter(p => p.beat !== beat).concat([{ beat: Math.max(0, beat), value: value }])
        })
    }
    function moveAutomationPoint(trackId, deviceId, key, fromBeat, toBeat, value, target) {
        note("moveAutomationPoint", [trackId, deviceId, key, fromBeat, toBeat, value, target])
        return editLane(trackId, deviceId, key, target, lane => {
            lane.points = lane.points.filter(p => p.beat !== fromBeat && p.beat !== toBeat)
                                     .concat([{ beat: Math.max(0, toBeat), value: value }])
        })
    }
    function removeAutomationPoint(trackId, deviceId, key, beat, target) {
        note("removeAutomationPoint", [trackId, deviceId, key, beat, target])
        editLane(trackId, deviceId, key, target, lane => { lane.points = lane.points.filter(p => p.beat !== beat) })
    }

    // ---- editor state ----

    function setEditorState(playhead, viewStart, sessionScroll, activeView) {
        note("setEditorState", [playhead, viewStart, sessionScroll, activeView])
        editorViewStart = Math.max(0, viewStart)
    }
    function timelineViewStart() {
        return editorViewStart
    }
    // ---- the mixer ----
    property real masterVolumeValue: 1.0
    readonly property real maxVolume: 1.5
    // The live meters a test sets: { track id: level } and the master's.
    property var liveTrackLevels: ({})
    property var liveTrackHolds: ({})
    property real liveMasterLevel: 0
    property real liveMasterHold: 0
    property int liveLevelReads: 0
    function liveLevels() {
        liveLevelReads += 1
        return { tracks: liveTrackLevels, holds: liveTrackHolds, master: liveMasterLevel,
                 masterHold: liveMasterHold }
    }
    function masterVolume() {
        return masterVolumeValue
    }
    function hundredths(v) {
        return Math.round(v * 100) / 100
    }
    function setMasterVolume(volume) {
        note("setMasterVolume", [volume])
        const v = Math.max(0, Math.min(maxVolume, hundredths(volume)))
        if (v !== masterVolumeValue) {
            masterVolumeValue = v
            changed()
        }
    }
    function setTrackPan(id, pan) {
        note("setTrackPan", [id, pan])
        setTrackField(id, "pan", Math.max(-1, Math.min(1, hundredths(pan))))
    }
    // Refuses a routing into a non-group and one that closes a loop.
    function setTrackGroup(id, groupId) {
        note("setTrackGroup", [id, groupId])
        if (groupId !== "") {
            const g = tracks[trackIndex(groupId)]
            if (!g || g.kind !== "group")
                return
            for (let at = groupId, hops = 0; at && hops <= tracks.length; ++hops) {
                if (at === id)
                    return
                const next = tracks[trackIndex(at)]
                at = next ? (next.groupId || "") : ""
            }
        }
        setTrackField(id, "groupId", groupId)
    }
    function sendEdit(id, rid, change) {
        const at = trackIndex(id)
        if (at < 0)
            return
        edit(copy => {
            const sends = Object.assign({}, copy[at].sends || {})
            if (change(sends) === false)
                return false
            copy[at].sends = sends
        })
    }
    // A send that does not exist yet keeps its pan or pre at level 0.
    function setTrackSend(id, rid, level) {
        note("setTrackSend", [id, rid, level])
        const l = Math.max(0, Math.min(1, hundredths(level)))
        sendEdit(id, rid, sends => {
            const old = sends[rid]
            if (l === (old ? old.level : 0))
                return false
            if (l === 0)
                delete sends[rid]
            else
                sends[rid] = Object.assign({ pre: false, pan: 0 }, old || {}, { level: l })
        })
    }
    function setTrackSendPan(id, rid, pan) {
        note("setTrackSendPan", [id, rid, pan])
        const p = Math.max(-1, Math.min(1, pan))
        sendEdit(id, rid, sends => {
            const old = sends[rid]
            if (old && old.pan === p)
                return false
            sends[rid] = Object.assign({ level: 0, pre: false }, old || {}, { pan: p })
        })
    }
    function setTrackSendPre(id, rid, pre) {
        note("setTrackSendPre", [id, rid, pre])
        sendEdit(id, rid, sends => {
            const old = sends[rid]
            if (old && old.pre === pre)
                return false
            sends[rid] = Object.assign({ level: 0, pan: 0 }, old || {}, { pre: pre })
        })
    }
    // ---- automation recording ----
    // Parameter lists a test sets: by track id, and by "track/device" ids.
    property var trackParams: ({})
    property var instrumentParams: ({})
    property var deviceParams: ({})
    property string automationMode: "touch"
    property bool automationRecording: false
    property var armed: []
    readonly property int automationArmedCount: armed.length
    signal automationArmedChanged()
    onAutomationModeChanged: automationArmedChanged()
    function trackParameters(id) {
        return trackIndex(id) < 0 ? [] : (trackParams[id] || [
            { key: "track_volume", name: "Volume", unit: "", min: 0, max: 4, kind: "continuous", automated: false },
            { key: "track_pan", name: "Pan", unit: "", min: -1, max: 1, kind: "continuous", automated: false }])
    }
    function instrumentParameters(id) { return instrumentParams[id] || [] }
    function deviceParameters(id, deviceId) { return deviceParams[id + "/" + deviceId] || [] }
    function armKey(trackId, deviceId, key, target) {
        return [trackId, deviceId, key, target].join("|")
    }
    function automationArmed(trackId, deviceId, key, target) {
        return armed.indexOf(armKey(trackId, deviceId, key, target)) >= 0
    }
    // Knobs named "Broken" cannot be resolved and are never armed.
    function setAutomationArmed(trackId, deviceId, key, on, target) {
        note("setAutomationArmed", [trackId, deviceId, key, on, target])
        const k = armKey(trackId, deviceId, key, target)
        if (!on) {
            if (armed.indexOf(k) >= 0) {
                armed = armed.filter(a => a !== k)
                automationArmedChanged()
            }
            return true
        }
        if (key === "broken")
            return false
        if (armed.indexOf(k) < 0) {
            armed = armed.concat([k])
            automationArmedChanged()
        }
        return true
    }
    function clearAutomationArmed() {
        note("clearAutomationArmed", [])
        if (armed.length > 0) {
            armed = []
            automationArmedChanged()
        }
    }
    function clearAutomation(trackId, deviceId, key, target) {
        note("clearAutomation", [trackId, deviceId, key, target])
    }

    // ---- instruments, browser sources ----

    property string name: "Untitled"
    property bool dirty: false
    property bool problem: false
    // Plain data a test sets; the calls below hand out copies and log reads.
    property var catalogue: []
    property var banks: ({})
    property var effects: []
    property var sampleFiles: []
    property var library: []
    // Reasons a test sets to make the bank calls fail ("" succeeds).
    property string bankSaveRefusal: ""
    property string bankRemoveRefusal: ""
    property string importMessage: "No preset-bank files in the presets folder yet. Put a .virpresetbank file there, then import again."

    function loadPatchFileIntoTrack(trackId, path) {
        note("loadPatchFileIntoTrack", [trackId, path])
        return ""
    }
    function instrumentCatalogue() { note("instrumentCatalogue", []); return catalogue }
    function presetBanks() { note("presetBanks", []); return banks }
    function effectCatalogue() { note("effectCatalogue", []); return effects }
    function contentLibrary() { note("contentLibrary", []); return library }
    function refreshSamples() { note("refreshSamples", []) }
    function openSamplesFolder() { note("openSamplesFolder", []) }
    function openPresetsFolder() { note("openPresetsFolder", []) }
    function renameProject(text) {
        note("renameProject", [text])
        const trimmed = text.trim()
        if (trimmed !== "" && trimmed !== name)
            name = trimmed
    }
    function saveInstrumentPresetBank(trackId, bankName) {
        note("saveInstrumentPresetBank", [trackId, bankName])
        lastBankReason = bankSaveRefusal
        return bankSaveRefusal === ""
    }
    function removePresetBank(source) {
        note("removePresetBank", [source])
        lastBankReason = bankRemoveRefusal
        return bankRemoveRefusal === ""
    }
    property string lastBankReason: ""
    function bankReason() { return lastBankReason }
    function importPresetBank() {
        note("importPresetBank", [])
        return importMessage
    }

    // ---- export variants and setups ----
    signal exportSetupsChanged()
    property var variantCatalog: ["wav-pcm16-48k|WAV 16-bit 48 kHz", "wav-pcm24-48k|WAV 24-bit 48 kHz",
                                  "flac-pcm16-44.1k|FLAC 16-bit 44.1 kHz", "ogg-medium-48k|OGG medium 48 kHz"]
    property var setupList: []
    // What a save answers ("" succeeds).
    property string setupSaveRefusal: ""
    function exportVariantCatalog() { return variantCatalog }
    function exportSetupCatalog() { return setupList }
    function saveExportSetup(name) {
        note("saveExportSetup", [name])
        if (setupSaveRefusal !== "")
            return setupSaveRefusal
        setupList = setupList.filter(s => s.name !== name.trim()).concat([{ name: name.trim(), values: 3 }])
        exportSetupsChanged()
        return ""
    }
    function applyExportSetup(name) {
        note("applyExportSetup", [name])
        exportSetupsChanged()
        return ""
    }
    function removeExportSetup(name) {
        note("removeExportSetup", [name])
        const before = setupList.length
        setupList = setupList.filter(s => s.name !== name)
        if (setupList.length !== before)
            exportSetupsChanged()
        return setupList.length !== before
    }

    // ---- installed ZANO instruments ----
    property var zanoRows: []
    // Reasons by URL or file a test sets ("" or missing installs).
    property var zanoRefusals: ({})
    function instrumentsFolder() { return "/tmp/vireon-test/instruments" }
    function openInstrumentsFolder() { note("openInstrumentsFolder", []) }
    function installedZano() { return zanoRows }
    function installZanoUrl(url) {
        note("installZanoUrl", [url])
        return zanoRefusals[String(url)] || ""
    }
    function uninstallZanoFile(file) {
        note("uninstallZanoFile", [file])
        const refusal = zanoRefusals[file] || ""
        if (refusal === "")
            zanoRows = zanoRows.filter(r => r.file !== file)
        return refusal
    }

    // ---- bundles and versions ----
    property var bundleList: []
    property bool packWorks: true
    property var versionList: []
    property bool versionsWork: true
    // Like the controller: with unsaved changes the first open is refused
    // and the same open again goes ahead (no clock in the fake).
    property string bundleArmed: ""
    function bundleFiles() { return bundleList }
    function packProject(fileName) {
        note("packProject", [fileName])
        if (packWorks)
            bundleList = ["Song.virz"].concat(bundleList.filter(b => b !== "Song.virz"))
        return packWorks
    }
    function inspectBundle(fileName) {
        note("inspectBundle", [fileName])
        return { ok: true, name: "Song", count: 3, samples: ["a.wav", "b.wav", "c.wav"], message: "3 sound(s) inside." }
    }
    function openBundle(fileName) {
        note("openBundle", [fileName])
        if (dirty && bundleArmed !== fileName) {
            bundleArmed = fileName
            return false
        }
        bundleArmed = ""
        dirty = false
        return true
    }
    function projectVersions() { return versionList }
    function saveVersion() {
        note("saveVersion", [])
        if (!versionsWork)
            return false
        versionList = [{ stamp: "2026-12-14 11-0" + versionList.length + "-00", size: "2.0 KB" }].concat(versionList)
        return true
    }
    function restoreVersion(stamp) {
        note("restoreVersion", [stamp])
        if (!versionList.some(v => v.stamp === stamp))
            return false
        versionList = [{ stamp: "2026-12-14 12-00-00", size: "2.1 KB" }].concat(versionList)
        return true
    }
    function openVersionsFolder() { note("openVersionsFolder", []) }

    // ---- instrument cards (FM, rack) ----
    // Knob descriptions by device id, as `deviceKnobs` gives them.
    property var deviceKnobTable: ({})
    property var rackChoices: ["Acid Saw", "Warm Pad", "Glass Bell"]

    // The sampler module's knob table (units, ranges, defaults, kinds): the
    // program's own rows from the engine's table, set by the test runner.
    property var samplerKnobTable: []

    function deviceKnobs(deviceId) {
        return knobTables[deviceId] || deviceKnobTable[deviceId]
               || (deviceId === "vireon.mod.sampler" ? samplerKnobTable : [])
    }
    function automationLanes(trackId) { return lanesOf(trackId) }
    function setInstrumentParameter(id, key, value) { note("setInstrumentParameter", [id, key, value]) }
    function rackLayerChoices() { return rackChoices }
    function addRackLayer(id, name) { note("addRackLayer", [id, name]) }
    function removeRackLayer(id, index) { note("removeRackLayer", [id, index]) }
    function moveRackLayer(id, from, to) { note("moveRackLayer", [id, from, to]) }
    function setRackLayerGain(id, index, gain) { note("setRackLayerGain", [id, index, gain]) }
    function setRackLayerInstrument(id, index, name) { note("setRackLayerInstrument", [id, index, name]) }
    function setRackLevel(id, level) { note("setRackLevel", [id, level]) }
    function saveRackAsZano(id, name) {
        note("saveRackAsZano", [id, name])
        return name.trim() !== ""
    }

    // ---- effect chains (the FX view) ----

    // Knob rows by effect type id, as deviceKnobs gives them; set by tests.
    property var knobTables: ({})
    // Key menus by device instance id: [{ name, id }, ...] after "No key".
    property var keyMenus: ({})

    function sidechainKeyChoices(trackId, deviceId) {
        return ["No key (listen to itself)"].concat((keyMenus[deviceId] || []).map(c => c.name))
    }
    function sidechainKeyChoiceIds(trackId, deviceId) {
        return [""].concat((keyMenus[deviceId] || []).map(c => c.id))
    }
    // The key track of a device on any track's chain or the master chain.
    function sidechainSource(deviceId) {
        for (const t of tracks) {
            if ((t.deviceList || []).some(d => d.id === deviceId))
                return { id: String((t.sidechainKeyIds || {})[deviceId] || ""),
                         name: String((t.sidechainKeys || {})[deviceId] || "") }
        }
        const entry = masterChainState.find(e => e.id === deviceId)
        return entry ? { id: String(entry.sidechainSourceId || ""), name: String(entry.sidechainSource || "") }
                     : { id: "", name: "" }
    }
    // Runs `change` on the device of the copied track; refuses a missing one.
    function deviceEdit(trackId, deviceId, change) {
        return edit(copy => {
            const t = copy.find(x => x.id === trackId)
            const list = t ? (t.deviceList || []) : []
            const i = list.findIndex(d => d.id === deviceId)
            if (i < 0)
                return false
            return change(t, list, i)
        })
    }
    function setDeviceEnabled(trackId, deviceId, on) {
        note("setDeviceEnabled", [trackId, deviceId, on])
        deviceEdit(trackId, deviceId, (t, list, i) => { list[i].enabled = on })
    }
    function moveDevice(trackId, deviceId, index) {
        note("moveDevice", [trackId, deviceId, index])
        deviceEdit(trackId, deviceId, (t, list, i) => {
            const to = Math.max(0, Math.min(list.length - 1, index))
            if (to === i)
                return false
            const moved = list.splice(i, 1)[0]
            list.splice(to, 0, moved)
        })
    }
    function removeDevice(trackId, deviceId) {
        note("removeDevice", [trackId, deviceId])
        deviceEdit(trackId, deviceId, (t, list, i) => { list.splice(i, 1) })
    }
    function setDeviceParameter(trackId, deviceId, key, value) {
        note("setDeviceParameter", [trackId, deviceId, key, value])
        deviceEdit(trackId, deviceId, (t, list, i) => {
            const k = (knobTables[list[i].deviceId] || []).find(r => r.key === key)
            if (!k)
                return false
            const v = Math.max(k.min, Math.min(k.max, value))
            if ((list[i].values || {})[key] === v)
                return false
            list[i].values = Object.assign({}, list[i].values || {}, { [key]: v })
        })
    }
    function setDeviceSidechain(trackId, deviceId, sourceId) {
        note("setDeviceSidechain", [trackId, deviceId, sourceId])
        deviceEdit(trackId, deviceId, (t, list, i) => {
            const keys = Object.assign({}, t.sidechainKeys || {})
            const ids = Object.assign({}, t.sidechainKeyIds || {})
            if (sourceId === "") {
                delete keys[deviceId]
                delete ids[deviceId]
            } else {
                const s = tracks.find(x => x.id === sourceId)
                if (!s || s.id === trackId)
                    return false
                keys[deviceId] = s.name === "" ? "(unnamed track)" : s.name
                ids[deviceId] = s.id
            }
            t.sidechainKeys = keys
            t.sidechainKeyIds = ids
        })
    }

    // ---- master chain ----

    // [{ id, device_id, name, enabled, parameters, sidechainSource,
    // sidechainSourceId }]; knob rows by instance id; set by tests.
    property var masterChainState: []
    property var masterKnobs: ({})
    property var masterKeyMenus: ({})
    property var templateList: []
    signal masterChainChanged()

    function masterChain() { note("masterChain", []); return JSON.parse(JSON.stringify(masterChainState)) }
    function masteringTemplates() { return templateList }
    function masterDeviceKnobs(deviceId) { return masterKnobs[deviceId] || [] }
    function masterSidechainKeyChoices(deviceId) {
        return ["No key (listen to itself)"].concat((masterKeyMenus[deviceId] || []).map(c => c.name))
    }
    function masterSidechainKeyChoiceIds(deviceId) {
        return [""].concat((masterKeyMenus[deviceId] || []).map(c => c.id))
    }
    // One undo step holding the chain; only projectChanged follows an undo.
    function masterEdit(change) {
        const copy = JSON.parse(JSON.stringify(masterChainState))
        if (change(copy) === false)
            return false
        history = history.concat([JSON.stringify({ tracks: tracks, master: masterChainState })])
        masterChainState = copy
        changed()
        masterChainChanged()
        return true
    }
    function addMasterDevice(deviceId, presetName) {
        note("addMasterDevice", [deviceId, presetName])
        const id = "m" + (nextId++)
        masterEdit(c => { c.push({ id: id, device_id: deviceId, name: deviceId, enabled: true, parameters: {}, sidechainSource: "" }) })
        return id
    }
    function applyMasteringTemplate(templateId) {
        note("applyMasteringTemplate", [templateId])
        const t = templateList.find(x => x.id === templateId)
        if (!t)
            return false
        masterEdit(c => {
            c.length = 0
            for (const step of t.steps)
                c.push({ id: "m" + (nextId++), device_id: step.device_id, name: step.name, enabled: true,
                         parameters: {}, sidechainSource: "" })
        })
        return true
    }
    function setMasterDeviceEnabled(deviceId, on) {
        note("setMasterDeviceEnabled", [deviceId, on])
        masterEdit(c => { const d = c.find(x => x.id === deviceId); if (!d || d.enabled === on) return false; d.enabled = on })
    }
    function moveMasterDevice(deviceId, index) {
        note("moveMasterDevice", [deviceId, index])
        masterEdit(c => {
            const i = c.findIndex(x => x.id === deviceId)
            const to = Math.max(0, Math.min(c.length - 1, index))
            if (i < 0 || i === to)
                return false
            c.splice(to, 0, c.splice(i, 1)[0])
        })
    }
    function removeMasterDevice(deviceId) {
        note("removeMasterDevice", [deviceId])
        masterEdit(c => { const i = c.findIndex(x => x.id === deviceId); if (i < 0) return false; c.splice(i, 1) })
    }
    function setMasterDeviceParameter(deviceId, key, value) {
        note("setMasterDeviceParameter", [deviceId, key, value])
        masterEdit(c => { const d = c.find(x => x.id === deviceId); if (!d) return false; d.parameters[key] = value })
    }
    function setMasterDeviceSidechain(deviceId, sourceId) {
        note("setMasterDeviceSidechain", [deviceId, sourceId])
        masterEdit(c => {
            const d = c.find(x => x.id === deviceId)
            if (!d)
                return false
            const s = tracks.find(x => x.id === sourceId)
            d.sidechainSource = s ? (s.name === "" ? "(unnamed track)" : s.name) : ""
            d.sidechainSourceId = s ? s.id : ""
        })
    }

    // ---- analysis and reference ----

    property var bandsState: []
    property var loudnessState: ({ peak_db: -120, true_peak_db: -120, rms_db: -120, lufs: -120, clipped: false })
    property var stereoState: ({ correlation: 1, width_db: 0, peak_db: -120, mono: false })
    property var referenceState: ({ loaded: false, active: false, lufs: -120, mix_lufs: -120, gain_db: 0,
                                    level_matched: false, resampled: false, notes: "" })
    property var referenceFileList: []
    signal spectrumBandsChanged()
    signal loudnessChanged()
    signal stereoChanged()
    signal referenceChanged()

    function spectrumBands() { return bandsState }
    function loudness() { return loudnessState }
    function stereo() { return stereoState }
    // Publishes new readings the way the controller does after a measurement.
    function setReadings(bands, loud, st) {
        bandsState = bands
        loudnessState = loud
        stereoState = st
        spectrumBandsChanged()
        loudnessChanged()
        stereoChanged()
    }
    function referenceInfo() { return referenceState }
    function referenceFiles() { return referenceFileList }
    function openReferencesFolder() { note("openReferencesFolder", []) }
    function setAbSource(source) {
        note("setAbSource", [source])
        if (!referenceState.loaded)
            return
        referenceState = Object.assign({}, referenceState, { active: source === "reference" })
        referenceChanged()
    }
    function clearReference() {
        note("clearReference", [])
        referenceState = { loaded: false, active: false, lufs: -120, mix_lufs: -120, gain_db: 0,
                           level_matched: false, resampled: false, notes: "" }
        referenceChanged()
    }
    // A test sets `referenceLoads[name]` to the info a load gives; others fail.
    property var referenceLoads: ({})
    function loadReference(name) {
        note("loadReference", [name])
        const loaded = referenceLoads[name]
        if (loaded === undefined)
            return "That file could not be read."
        referenceState = loaded
        referenceChanged()
        return "Loaded."
    }

    // ---- drum rack and sampler ----

    property string samplesDirectory: "/tmp/samples"
    // File names the fake refuses, as the controller refuses unreadable sounds.
    property var unreadableSamples: []

    // Runs `change` on the copied instrument configuration of the track.
    function configEdit(trackId, change) {
        return edit(copy => {
            const t = copy.find(x => x.id === trackId)
            if (!t)
                return false
            const before = JSON.stringify(t.instrumentConfig || {})
            t.instrumentConfig = JSON.parse(before)
            if (change(t, t.instrumentConfig) === false || JSON.stringify(t.instrumentConfig) === before)
                return false
        })
    }
    function setSamplerSample(trackId, fileName) {
        note("setSamplerSample", [trackId, fileName])
        if (unreadableSamples.indexOf(fileName) >= 0)
            return
        configEdit(trackId, (t, c) => {
            if (t.instrument !== "Sampler")
                return false
            c.sample = fileName
        })
    }
    readonly property var samplerRanges: ({ gain: [0, 2], root_note: [0, 127], tune_cents: [-100, 100],
                                            attack_ms: [0, 2000], release_ms: [1, 5000], start: [0, 180],
                                            end: [0, 180], choke: [0, 16], loop: [0, 1] })
    function setSamplerParameter(trackId, key, value) {
        note("setSamplerParameter", [trackId, key, value])
        const range = samplerRanges[key]
        if (!range || key === "choke")
            return
        configEdit(trackId, (t, c) => {
            if (t.instrument !== "Sampler")
                return false
            const v = Math.max(range[0], Math.min(range[1], value))
            c[key] = key === "loop" ? v >= 0.5 : key === "root_note" ? Math.round(v) : v
        })
    }
    function sliceToDrumRack(trackId, count, useTransients) {
        note("sliceToDrumRack", [trackId, count, useTransients])
    }
    function setPad(trackId, noteNumber, fileName) {
        note("setPad", [trackId, noteNumber, fileName])
        if (unreadableSamples.indexOf(fileName) >= 0 || noteNumber < 36 || noteNumber > 51)
            return
        configEdit(trackId, (t, c) => {
            if (t.instrument !== "Drum Rack")
                return false
            if (!Array.isArray(c.pads))
                c.pads = []
            const pad = c.pads.find(p => p.note === noteNumber)
            if (pad)
                pad.sample = fileName
            else
                c.pads.push({ note: noteNumber, sample: fileName, gain: 1, tune_cents: 0, release_ms: 80 })
        })
    }
    function clearPad(trackId, noteNumber) {
        note("clearPad", [trackId, noteNumber])
        configEdit(trackId, (t, c) => {
            if (t.instrument !== "Drum Rack" || !Array.isArray(c.pads))
                return false
            c.pads = c.pads.filter(p => p.note !== noteNumber)
        })
    }
    function setPadParameter(trackId, noteNumber, key, value) {
        note("setPadParameter", [trackId, noteNumber, key, value])
        const range = samplerRanges[key]
        if (!range || key === "loop" || key === "root_note" || key === "attack_ms")
            return
        configEdit(trackId, (t, c) => {
            const pad = t.instrument === "Drum Rack" && Array.isArray(c.pads) ? c.pads.find(p => p.note === noteNumber) : null
            if (!pad)
                return false
            const v = Math.max(range[0], Math.min(range[1], value))
            pad[key] = key === "choke" ? Math.round(v) : v
        })
    }

    // ---- note effects ----

    property var noteEffectTable: [
        { id: "vireon.note.arp", name: "Arpeggiator", description: "Plays a held chord as a pattern.",
          parameters: [{ key: "rate", label: "Rate", help: "Steps per beat.", "default": 4, min: 1, max: 16 },
                       { key: "mode", label: "Mode", help: "Up, down, up-down, random.", "default": 0, min: 0, max: 3 },
                       { key: "octaves", label: "Octaves", help: "How many octaves.", "default": 1, min: 1, max: 4 },
                       { key: "gate", label: "Gate", help: "Note length.", "default": 0.5, min: 0.05, max: 1 }] },
        { id: "vireon.note.chord", name: "Chord", description: "Adds harmony.",
          parameters: [{ key: "interval1", label: "Interval 1", help: "", "default": 4, min: -24, max: 24 },
                       { key: "interval2", label: "Interval 2", help: "", "default": 7, min: -24, max: 24 }] },
        { id: "vireon.note.scale", name: "Scale", description: "Keeps every note in key.",
          parameters: [{ key: "root", label: "Root", help: "", "default": 0, min: 0, max: 11 }] },
    ]
    function noteEffectCatalogue() {
        return noteEffectTable.map(e => ({ id: e.id, name: e.name, description: e.description }))
    }
    function noteEffectParameters(typeId) {
        const e = noteEffectTable.find(x => x.id === typeId)
        return e ? e.parameters : []
    }
    function noteEffects(trackId) {
        const t = tracks.find(x => x.id === trackId)
        if (!t)
            return []
        return JSON.parse(JSON.stringify(t.noteEffects || [])).map(e => {
            const values = {}
            for (const p of noteEffectParameters(e.note_effect_id))
                values[p.key] = (e.parameters || {})[p.key] !== undefined ? e.parameters[p.key] : p["default"]
            e.parameters = values
            return e
        })
    }
    // Runs `change` on the copied note-effect list of the track.
    function noteEdit(trackId, change) {
        return edit(copy => {
            const t = copy.find(x => x.id === trackId)
            if (!t)
                return false
            t.noteEffects = t.noteEffects || []
            return change(t.noteEffects)
        })
    }
    function addNoteEffect(trackId, typeId) {
        note("addNoteEffect", [trackId, typeId])
        const e = noteEffectTable.find(x => x.id === typeId)
        if (!e)
            return ""
        const id = "n" + (nextId++)
        return noteEdit(trackId, list => {
            list.push({ id: id, note_effect_id: typeId, name: e.name, enabled: true, parameters: {} })
        }) ? id : ""
    }
    function removeNoteEffect(trackId, effectId) {
        note("removeNoteEffect", [trackId, effectId])
        noteEdit(trackId, list => {
            const i = list.findIndex(x => x.id === effectId)
            if (i < 0)
                return false
            list.splice(i, 1)
        })
    }
    function moveNoteEffect(trackId, effectId, index) {
        note("moveNoteEffect", [trackId, effectId, index])
        noteEdit(trackId, list => {
            const i = list.findIndex(x => x.id === effectId)
            const to = Math.max(0, Math.min(list.length - 1, index))
            if (i < 0 || i === to)
                return false
            list.splice(to, 0, list.splice(i, 1)[0])
        })
    }
    function setNoteEffectEnabled(trackId, effectId, on) {
        note("setNoteEffectEnabled", [trackId, effectId, on])
        noteEdit(trackId, list => {
            const e = list.find(x => x.id === effectId)
            if (!e || e.enabled === on)
                return false
            e.enabled = on
        })
    }
    function setNoteEffectParameter(trackId, effectId, key, value) {
        note("setNoteEffectParameter", [trackId, effectId, key, value])
        noteEdit(trackId, list => {
            const e = list.find(x => x.id === effectId)
            const p = e ? noteEffectParameters(e.note_effect_id).find(x => x.key === key) : null
            if (!p)
                return false
            e.parameters = e.parameters || {}
            e.parameters[key] = Math.max(p.min, Math.min(p.max, value))
        })
    }

    // ---- chain and kit files ----

    // File names in the exports and samples folders; the save results a test sets.
    property var rackFileList: []
    property var kitFileList: []
    property bool saveSucceeds: true
    property int loadResult: 2

    function safeFileBase(name) {
        const base = name.trim().replace(/[^A-Za-z0-9 _-]/g, "_")
        return (base === "" ? "Untitled" : base).substring(0, 60)
    }
    function rackFileTarget(trackId) {
        const t = tracks.find(x => x.id === trackId)
        return t ? exportsDirectory + "/" + safeFileBase(t.name) + ".virrack" : ""
    }
    function kitFileTarget(trackId) {
        const t = tracks.find(x => x.id === trackId)
        return t ? samplesDirectory + "/" + safeFileBase(t.name) + ".virkit" : ""
    }
    function rackFiles() { return rackFileList }
    function kitFiles() { return kitFileList }
    function fileAdded(list, path) {
        const name = path.substring(path.lastIndexOf("/") + 1)
        return list.indexOf(name) >= 0 ? list : list.concat([name]).sort()
    }
    function saveRackToFile(trackId, path) {
        note("saveRackToFile", [trackId, path])
        if (saveSucceeds)
            rackFileList = fileAdded(rackFileList, path)
        return saveSucceeds
    }
    function loadRackFromFile(trackId, path) {
        note("loadRackFromFile", [trackId, path])
        return loadResult
    }
    function saveKitToFile(trackId, path, kitName) {
        note("saveKitToFile", [trackId, path, kitName])
        if (saveSucceeds)
            kitFileList = fileAdded(kitFileList, path)
        return saveSucceeds
    }
    function loadKitFromFile(trackId, path) {
        note("loadKitFromFile", [trackId, path])
        return loadResult
    }
}
