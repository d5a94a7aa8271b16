import QtQml

// `project`: the document as plain state a test sets (`setTracks`), every
// call logged, the controller's roundings and refusals applied, and undo by
// snapshot of the state before each edit.
FakeBase {
    id: fake

    property int revision: 0
    property var tracks: []
    property string message: ""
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
    // The live meters a test sets: { track id: level } and the master's.
    property var liveTrackLevels: ({})
    property real liveMasterLevel: 0
    property int liveLevelReads: 0
    function liveLevels() {
        liveLevelReads += 1
        return { tracks: liveTrackLevels, master: liveMasterLevel }
    }
    function masterVolume() {
        return masterVolumeValue
    }
    function hundredths(v) {
        return Math.round(v * 100) / 100
    }
    function setMasterVolume(volume) {
        note("setMasterVolume", [volume])
        const v = Math.max(0, Math.min(1.5, hundredths(volume)))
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

    // ---- instrument cards (FM, rack) ----
    // Knob descriptions by device id, as `deviceKnobs` gives them.
    property var deviceKnobTable: ({})
    property var rackChoices: ["Acid Saw", "Warm Pad", "Glass Bell"]

    function deviceKnobs(deviceId) { return deviceKnobTable[deviceId] || [] }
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
}
