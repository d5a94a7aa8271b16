import QtQuick

// Which track a picked instrument, preset, sample or effect goes on, what
// the detail panel shows then, recording, and the live instrument following
// the selected track. The window's functions of the same names forward here;
// `host` is the main window.
QtObject {
    id: rules

    required property var host

    function syncPlayToTrack() {
        const id = host.selectedTrackId()
        if (id === "")
            return
        // Read as text: the track's whole row at every edit made script garbage.
        if (project.trackModel.kindOf(id) !== Kinds.midiTrack)
            return
        const name = project.trackInstrument(id)
        if (name === "")
            return
        // A key of the settings: a custom instrument's are its whole graph.
        const key = name + "|" + project.trackInstrumentConfigKey(id)
        if (key === host.lastPlayKey)
            return
        host.lastPlayKey = key
        instrument.useTrackInstrument(name, project.trackInstrumentConfig(id), project.samplesDirectory)
    }

    function ensureGridClip(trackId) {
        if (project.trackModel.kindOf(trackId) === Kinds.audioTrack)
            return
        const clips = host.clipsOf(host.trackRecord(trackId))
        if (clips.length > 0) {
            const selected = host.selectedClipId()
            if (!clips.some(c => c.id === selected))
                host.selectClip(clips[0].id)
            host.showInstrumentView("grid")
            return
        }
        const clip = project.addEmptyClip(trackId, 0, 4)
        if (clip !== "") {
            host.selectClip(clip)
            host.showInstrumentView("grid")
        }
    }

    function toggleRecording() {
        if (project.recording) {
            project.stopRecording()
            return
        }
        let id = host.selectedTrackId()
        if (id === "") {
            id = project.addTrack()
            host.selectTrack(id)
        }
        if (project.trackModel.kindOf(id) !== Kinds.audioTrack && project.trackInstrument(id) === "")
            project.setTrackInstrument(id, instrument.patchName)
        project.startRecording(id)
    }

    // Rule A: the selected track, else a new MIDI track.
    function targetSelectedOrNew() {
        let id = host.selectedTrackId()
        if (id === "")
            id = project.addTrack()
        host.selectTrack(id)
        return id
    }

    // Rule B: the selected track, else the last track, else a new MIDI track.
    function targetSelectedOrLast() {
        let id = host.selectedTrackId()
        if (id === "") {
            const count = project.trackModel.count
            id = count > 0 ? project.trackModel.trackPart(count - 1).id : project.addTrack()
        }
        host.selectTrack(id)
        return id
    }

    // Rule C: the selected track, else the last audio track, else a new one.
    function targetSelectedOrAudio() {
        let id = host.selectedTrackId()
        if (id === "") {
            for (let i = project.trackModel.count - 1; i >= 0 && id === ""; --i) {
                const row = project.trackModel.trackPart(i)
                if (row.kind === Kinds.audioTrack)
                    id = row.id
            }
            if (id === "")
                id = project.addAudioTrack()
        }
        host.selectTrack(id)
        return id
    }

    // The user's own patch files go on a track as custom instruments, as
    // loading a patch file does; the track takes other instruments by name.
    function putInstrumentOnTrack(id, patchName) {
        const file = instrument.userPatchFile(patchName)
        if (file !== "")
            project.loadPatchFileIntoTrack(id, file)
        else
            project.setTrackInstrument(id, patchName)
    }

    // A picked instrument is played at once: the letter keys go to the play card.
    function focusPlayCard() {
        if (!host.detailView || !host.showDetail)
            return
        host.setDetailTab(0)
        host.detailView.focusPlay()
    }

    function loadInstrument(patchName) {
        const id = targetSelectedOrNew()
        putInstrumentOnTrack(id, patchName)
        instrument.selectPatch(patchName)
        ensureGridClip(id)
        focusPlayCard()
    }

    function loadInstrumentPreset(patchName, presetName) {
        const id = targetSelectedOrLast()
        project.setInstrumentPreset(id, patchName, presetName)
        instrument.selectPatch(patchName)
        ensureGridClip(id)
        focusPlayCard()
    }

    function loadBankPreset(bankSource, patchName, presetName) {
        const id = targetSelectedOrLast()
        if (project.trackInstrument(id) !== patchName)
            project.setTrackInstrument(id, patchName)
        if (!project.applyBankPreset(id, bankSource, presetName) && host.browserView)
            host.browserView.bankMessage = project.bankReason()
        instrument.selectPatch(patchName)
        ensureGridClip(id)
    }

    function loadContentPreset(key) {
        const id = targetSelectedOrLast()
        project.setContentPreset(id, key)
        ensureGridClip(id)
    }

    function loadContentKit(key) {
        const id = targetSelectedOrLast()
        project.loadContentKit(id, key)
        ensureGridClip(id)
    }

    function loadSample(fileName) {
        const id = targetSelectedOrAudio()
        project.dropSample(id, fileName, host.timelineView ? host.timelineView.playheadBeat : 0)
    }

    function loadEffect(deviceId, presetName) {
        const id = targetSelectedOrLast()
        project.addDevice(id, deviceId, presetName)
        host.openDetailOn("fx")
    }
}
