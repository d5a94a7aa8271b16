import QtQuick

// The demo scenes: each opens one screen of the window, filled, for a
// picture. The window's functions of the same names forward here; `host` is
// the main window. Tracks are read one row at a time from the controller.
QtObject {
    id: scenes

    required property var host

    // The row of the first track that passes `test` (by place), else null.
    function firstTrack(test) {
        for (let i = 0; ; ++i) {
            const row = project.trackModel.get(i)
            if (row.id === undefined)
                return null
            if (test(row))
                return row
        }
    }

    function trackIdAt(place) {
        const row = project.trackModel.get(place)
        return row.id === undefined ? "" : row.id
    }

    function lastTrackId() {
        let id = ""
        firstTrack(row => { id = row.id; return false })
        return id
    }

    function selectFirstClipOf(track) {
        const clips = host.clipsOf(track)
        host.selectTrack(track.id)
        if (clips.length > 0)
            host.selectClip(clips[0].id)
    }

    function openInstrumentTab(view) {
        host.showInstrumentView(view)
        host.showDetail = true
        host.setDetailTab(0)
    }

    function showDevicesDemo() {
        const id = trackIdAt(2)
        if (id !== "")
            host.selectTrack(id)
        openInstrumentTab("fx")
    }

    function showFxOpenDemo() {
        showDevicesDemo()
        if (host.detailView)
            host.detailView.fxCardsOpen = true
    }

    function showMasteringDemo() {
        showDevicesDemo()
        const templates = project.masteringTemplates()
        if (templates.length > 0)
            project.applyMasteringTemplate(templates[0].id)
        if (host.detailView)
            host.detailView.demoMastering = true
    }

    function showStepDemo() {
        const first = project.trackModel.get(0)
        if (first.id !== undefined && host.clipsOf(first).length > 0)
            selectFirstClipOf(first)
        openInstrumentTab("grid")
    }

    function showSynthGridDemo() {
        const categories = instrument.patchCategories
        const track = firstTrack(t => project.trackModel.kindOf(t.id) === Kinds.midiTrack
                                      && categories[t.instrument] !== "drums"
                                      && host.clipsOf(t).length > 0)
        if (track !== null)
            selectFirstClipOf(track)
        openInstrumentTab("grid")
    }

    function showDrumGridDemo() {
        const track = firstTrack(t => t.instrument === Kinds.drumRack && host.clipsOf(t).length > 0)
        if (track !== null)
            selectFirstClipOf(track)
        openInstrumentTab("grid")
    }

    // Selects each matching track in turn: the last one stays selected.
    function selectEveryMatch(test) {
        firstTrack(t => {
            if (test(t))
                host.selectTrack(t.id)
            return false
        })
    }

    function showFmDemo() {
        selectEveryMatch(t => (t.instrument || "").startsWith("FM"))
        openInstrumentTab("fx")
    }

    function showSoundMenuDemo() {
        showFmDemo()
        if (host.detailView)
            host.detailView.soundMenuOpen = true
    }

    function showRackDemo() {
        selectEveryMatch(t => t.instrument === Kinds.drumRack)
        openInstrumentTab("fx")
        if (host.browserView)
            host.browserView.tab = 2
    }

    function showRackCardDemo() {
        selectEveryMatch(t => t.instrument === Kinds.instrumentRack)
        openInstrumentTab("fx")
    }

    function showNoteEffectsDemo() {
        selectEveryMatch(t => t.name === "Arp Lead")
        openInstrumentTab("fx")
    }

    function showSamplesDemo() {
        if (host.browserView)
            host.browserView.tab = 2
    }

    function showSessionDemo() {
        host.showSession = true
    }

    function showMixerDemo() {
        host.showMixer = true
    }

    function showNodeDemo() {
        let id = host.nodeDemoTrack
        if (id === "")
            id = trackIdAt(0)
        if (id !== "")
            host.selectTrack(id)
        host.setView("node")
    }

    function showNodePopoverDemo() {
        showNodeDemo()
        if (host.nodeView)
            host.nodeView.demoPopoverWanted = true
    }

    function showAutomationDemo() {
        host.showSession = false
        const track = firstTrack(t => project.automationLanes(t.id).length > 0)
        if (track !== null)
            host.selectTrack(track.id)
    }

    function showAutomationRecordDemo() {
        host.showSession = false
        const armed = t => (t.deviceList || []).some(
            device => Object.keys(device.values || {}).some(
                key => project.automationArmed(t.id, device.id, key)))
        const track = firstTrack(armed)
        if (track !== null)
            host.selectTrack(track.id)
        host.showDetail = true
        host.setDetailTab(2)
    }

    function showClipMenuDemo() {
        host.showSession = true
        Qt.callLater(() => {
            if (host.sessionView)
                host.sessionView.openCellMenu(0, 0)
        })
    }

    function showTrackMenuDemo() {
        if (!host.showSession) {
            if (host.timelineView)
                host.timelineView.showRowMenuFor(0)
            return
        }
        Qt.callLater(() => {
            if (!session || !host.sessionView)
                return
            const tracks = session.sessionTracks
            if (tracks && tracks.length > 0) {
                const t = tracks[0]
                host.sessionView.showHeaderMenu(t.name, t.id, t.muted === true, t.solo === true)
            }
        })
    }

    function showBankDemo() {
        const id = lastTrackId()
        if (id !== "") {
            host.selectTrack(id)
            if (host.browserView)
                host.browserView.selectedTrack = id
        }
        host.showBrowser = true
        if (host.browserView)
            host.browserView.openBankSave()
    }

    function showPaletteDemo() {
        host.openCommandPalette()
    }

    function showShortcutsDemo() {
        host.openSettings("shortcuts")
    }

    function collectItems(item, name, found) {
        if (!item)
            return
        if (item.objectName === name)
            found.push(item)
        const children = item.children || []
        for (let i = 0; i < children.length; ++i)
            collectItems(children[i], name, found)
    }

    function startAuditionDemo() {
        const found = []
        collectItems(host.contentItem ? host.contentItem : host, "soundSelector-fm", found)
        if (found.length > 0 && !found[0].auditioning)
            found[0].startAudition()
    }
}
