import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The main window: menu bar, top bar, transport bar, browser, one of four
// centre views over the detail panel, the help strip, and the overlays and
// dialogs above them. It reaches native code only through the context
// properties that the program publishes; a view whose file or controller is
// missing leaves an empty place.
ApplicationWindow {
    id: window

    // ---- Window state ----
    property bool showBrowser: true
    property bool showDetail: true
    property bool showSession: false
    property bool showMixer: false
    property bool showNode: false
    readonly property var timelineView: timelineSlot.item
    readonly property var detailView: detailSlot.item
    readonly property var browserView: browserSlot.item
    readonly property var viewOrder: ["timeline", "session", "mixer", "node"]
    readonly property var viewLabels: ({
        "timeline": qsTr("Timeline"),
        "session": qsTr("Session"),
        "mixer": qsTr("Mixer"),
        "node": qsTr("Node")
    })
    readonly property int pad: theme.spacing * 3

    // Actions the window runs, and those a view runs against its own selection.
    readonly property var implementedActions: [
        "transport.play_stop", "transport.loop_toggle", "project.new", "project.save",
        "project.save_as", "edit.undo", "edit.redo", "view.next",
        "view.switch_clip_launcher_timeline", "view.toggle_browser", "view.toggle_mixer",
        "view.toggle_node", "view.toggle_detail", "view.zoom_in", "view.zoom_out",
        "app.settings", "app.command_palette", "app.quit", "tracks.new_midi", "tracks.new_audio",
        "transport.back_to_start"
    ]
    readonly property var viewOwnedActions: [
        "edit.split_at_cursor", "edit.duplicate", "edit.delete", "edit.cut", "edit.copy",
        "edit.paste"
    ]
    readonly property bool typing: activeFocusItem !== null
                                   && activeFocusItem.cursorPosition !== undefined
    readonly property bool dialogOpen: quitDialog.visible || saveAsDialog.visible
                                       || reportBugDialog.visible || recoveryDialog.visible

    // The MIDI map menu's actions: label, MIDI action id, help sentence.
    readonly property var midiMenuActions: [
        [QT_TR_NOOP("Play / Stop"), "transport.play_stop", QT_TR_NOOP("Bind a control to start and stop the song clock (Space).")],
        [QT_TR_NOOP("Record"), "transport.record", QT_TR_NOOP("Bind a control to the Record button.")],
        [QT_TR_NOOP("Metronome"), "transport.metronome", QT_TR_NOOP("Bind a control to the metronome click on/off.")],
        [QT_TR_NOOP("Loop"), "transport.loop", QT_TR_NOOP("Bind a control to the loop on/off.")],
        [QT_TR_NOOP("Undo"), "project.undo", QT_TR_NOOP("Bind a control to Undo.")],
        [QT_TR_NOOP("Redo"), "project.redo", QT_TR_NOOP("Bind a control to Redo.")],
        [QT_TR_NOOP("Save"), "project.save", QT_TR_NOOP("Bind a control to Save the project.")],
        [QT_TR_NOOP("Next view"), "view.next", QT_TR_NOOP("Bind a control to cycle Timeline → Session → Mixer.")],
        [QT_TR_NOOP("Timeline view"), "view.timeline", QT_TR_NOOP("Bind a control to show the Timeline.")],
        [QT_TR_NOOP("Session view"), "view.session", QT_TR_NOOP("Bind a control to show the Session grid.")],
        [QT_TR_NOOP("Mixer view"), "view.mixer", QT_TR_NOOP("Bind a control to show the Mixer.")],
        [QT_TR_NOOP("Add track"), "track.add", QT_TR_NOOP("Bind a control to add a MIDI track.")]
    ]

    // The detail strip's height per centre view, once the person has dragged
    // it there; until then a share of the room that suits the view: the mixer
    // keeps the height for its faders (the strip takes what its instrument
    // card needs), the others give the step grid and the effect cards room.
    property var detailHeights: ({})
    function detailHeightFor(view) {
        if (detailHeights[view] !== undefined)
            return detailHeights[view]
        const room = centre.height
        if (view === "mixer")
            return 260
        // A short window gives the strip a larger share, so the step grid
        // keeps all its rows; the timeline above still shows two tracks.
        const share = view === "node" ? 0.5 : room < 600 ? 0.62 : 0.56
        return Math.max(260, Math.min(520, Math.round(room * share)))
    }

    property bool allowClose: false
    property string nodeDemoTrack: ""
    property string lastPlayKey: ""

    // The selection lives in the Timeline; these hold it while there is none.
    property string spareSelectedTrack: ""
    property string spareSelectedClip: ""

    // Report a Bug dialog state.
    property string reportBugStatus: ""
    property bool reportBugStatusOk: false
    property var reportBugFiles: []

    width: 1320
    height: 860
    minimumWidth: 940
    minimumHeight: 640
    visible: true
    title: project.name + (project.dirty ? " *" : "") + "  -  " + qsTr("Vireon Sound System")
           + "  " + app.versionString
    color: theme.colors.background
    Behavior on color {
        enabled: !settings.reduceMotion
        ColorAnimation { duration: 160 }
    }

    // ---- Views ----
    function currentView() {
        if (showNode)
            return "node"
        if (showMixer)
            return "mixer"
        if (showSession)
            return "session"
        return "timeline"
    }

    function setView(name) {
        showSession = name === "session"
        showMixer = name === "mixer"
        showNode = name === "node"
        syncShortcutContext()
        reclaimFocus()
    }

    function syncShortcutContext() {
        const view = currentView()
        shortcuts.setActiveContext(view === "node" ? "timeline" : view)
    }

    function cycleView() {
        const at = viewOrder.indexOf(currentView())
        setView(viewOrder[(at + 1) % viewOrder.length])
    }

    function activeViewCode() {
        const code = viewOrder.indexOf(currentView())
        return code < 0 ? 0 : code
    }

    function setViewFromCode(code) {
        setView(code >= 0 && code < viewOrder.length ? viewOrder[code] : "timeline")
    }

    function pickTheme(id) {
        app.noteStep("switched theme to " + id)
        if (theme.isUserTheme(id)) {
            settings.setValue("appearance.custom_theme", id)
        } else {
            settings.setValue("appearance.theme", id)
            settings.setValue("appearance.custom_theme", "")
        }
    }

    // ---- Selection ----
    function selectedTrackId() {
        return timelineSlot.item ? timelineSlot.item.selectedTrack : spareSelectedTrack
    }

    function selectedClipId() {
        return timelineSlot.item ? timelineSlot.item.selectedClip : spareSelectedClip
    }

    function selectTrack(id) {
        if (timelineSlot.item)
            timelineSlot.item.selectedTrack = id
        else
            spareSelectedTrack = id
    }

    function selectClip(id) {
        if (timelineSlot.item)
            timelineSlot.item.selectedClip = id
        else
            spareSelectedClip = id
    }

    function trackRecord(id) {
        const at = project.trackIndex(id)
        return at >= 0 ? project.trackAt(at) : null
    }

    function clipsOf(track) {
        return track && track.clipList ? track.clipList : []
    }

    function showInstrumentView(view) {
        if (detailSlot.item)
            detailSlot.item.showInstrumentView(view)
    }

    function setDetailTab(tab) {
        if (detailSlot.item)
            detailSlot.item.tab = tab
    }

    function openDetailOn(view) {
        showDetail = true
        showInstrumentView(view)
        setDetailTab(0)
    }

    // ---- Actions ----
    function runAction(actionId) {
        switch (actionId) {
        case "transport.play_stop": transport.togglePlay(); break
        case "transport.loop_toggle": transport.setLoopEnabled(!transport.loopEnabled); break
        case "transport.back_to_start":
            transport.stop()
            transport.setStartBeat(0)
            break
        case "project.new": project.newProject(); break
        case "project.save": project.save(); break
        case "project.save_as": openSaveAs(); break
        case "edit.undo": project.undo(); break
        case "edit.redo": project.redo(); break
        case "view.next": cycleView(); break
        case "view.switch_clip_launcher_timeline":
            setView(currentView() === "session" ? "timeline" : "session"); break
        case "view.toggle_browser": showBrowser = !showBrowser; break
        case "view.toggle_mixer": setView(currentView() === "mixer" ? "timeline" : "mixer"); break
        case "view.toggle_node": setView(currentView() === "node" ? "timeline" : "node"); break
        case "view.toggle_detail": showDetail = !showDetail; break
        case "view.zoom_in":
            if (timelineSlot.item)
                timelineSlot.item.zoomBy(1.3, timelineSlot.item.lanesWidth / 2)
            break
        case "view.zoom_out":
            if (timelineSlot.item)
                timelineSlot.item.zoomBy(1 / 1.3, timelineSlot.item.lanesWidth / 2)
            break
        case "app.settings": openSettings(""); break
        case "app.command_palette": openCommandPalette(); break
        case "app.quit": requestQuit(); break
        case "tracks.new_midi": selectTrack(project.addTrack()); break
        case "tracks.new_audio": selectTrack(project.addAudioTrack()); break
        default: return false
        }
        return true
    }

    function runPaletteAction(actionId) {
        if (!runAction(actionId))
            app.helpText = qsTr("\"%1\" is not available yet.").arg(actionId)
    }

    function runMidiAction(actionId) {
        switch (actionId) {
        case "transport.play_stop": transport.togglePlay(); break
        case "transport.record": toggleRecording(); break
        case "transport.metronome": transport.setMetronome(!transport.metronome); break
        case "transport.loop": transport.setLoopEnabled(!transport.loopEnabled); break
        case "project.undo": project.undo(); break
        case "project.redo": project.redo(); break
        case "project.save": project.save(); break
        case "view.next": cycleView(); break
        case "view.timeline": setView("timeline"); break
        case "view.session": setView("session"); break
        case "view.mixer": setView("mixer"); break
        case "track.add": selectTrack(project.addTrack()); break
        default: break
        }
    }

    function ccLabel(actionId) {
        return midi ? midi.ccForTarget("action:" + actionId) : ""
    }

    // ---- Overlays and the quit flow ----
    function openSettings(page) {
        settingsSlot.wanted = true
        if (!settingsSlot.item)
            return
        settingsSlot.item.selectedTrack = selectedTrackId()
        settingsSlot.item.openPage(page)
    }

    function openCommandPalette() {
        if (paletteSlot.item)
            paletteSlot.item.open()
    }

    function requestQuit() {
        allowClose = false
        if (project.dirty && !app.scriptedQuit) {
            quitDialog.open()
            return
        }
        quitNow()
    }

    function quitNow() {
        allowClose = true
        Qt.quit()
    }

    function openSaveAs() {
        saveAsField.text = project.name
        saveAsDialog.open()
        saveAsField.forceActiveFocus()
        saveAsField.selectAll()
    }

    function commitSaveAs() {
        if (project.saveAs(saveAsField.text))
            saveAsDialog.visible = false
    }

    function openReportBug() {
        reportBugDialog.open()
        reportTitleField.forceActiveFocus()
    }

    function addReportFile() {
        const path = reportPathField.text.trim()
        if (path === "")
            return
        if (reportBugFiles.indexOf(path) < 0)
            reportBugFiles = reportBugFiles.concat([path])
        reportPathField.text = ""
    }

    function sendBugReport() {
        if (!bugReport.configured()) {
            reportBugStatus = qsTr("This build has no bug endpoint configured.")
            reportBugStatusOk = false
            return
        }
        const files = reportBugFiles.slice()
        reportBugStatus = qsTr("Sending…")
        reportBugStatusOk = true
        bugReport.sendReport(reportTitleField.text.trim(), reportDescription.text.trim(), files)
    }

    // ---- Track workflow ----
    function syncPlayToTrack() {
        const id = selectedTrackId()
        if (id === "")
            return
        const track = trackRecord(id)
        if (!track || track.kind !== "midi" || !track.instrument)
            return
        const config = JSON.stringify(track.instrumentConfig || {})
        const key = track.instrument + "|" + config
        if (key === lastPlayKey)
            return
        lastPlayKey = key
        instrument.useTrackInstrument(track.instrument, config, project.samplesDirectory)
    }

    function ensureGridClip(trackId) {
        if (project.trackKind(trackId) === "audio")
            return
        const clips = clipsOf(trackRecord(trackId))
        if (clips.length > 0) {
            const selected = selectedClipId()
            if (!clips.some(c => c.id === selected))
                selectClip(clips[0].id)
            showInstrumentView("grid")
            return
        }
        const clip = project.addEmptyClip(trackId, 0, 4)
        if (clip !== "") {
            selectClip(clip)
            showInstrumentView("grid")
        }
    }

    function toggleRecording() {
        if (project.recording) {
            project.stopRecording()
            return
        }
        let id = selectedTrackId()
        if (id === "") {
            id = project.addTrack()
            selectTrack(id)
        }
        if (project.trackKind(id) !== "audio" && project.trackInstrument(id) === "")
            project.setTrackInstrument(id, instrument.patchName)
        project.startRecording(id)
    }

    // Rule A: the selected track, else a new MIDI track.
    function targetSelectedOrNew() {
        let id = selectedTrackId()
        if (id === "")
            id = project.addTrack()
        selectTrack(id)
        return id
    }

    // Rule B: the selected track, else the last track, else a new MIDI track.
    function targetSelectedOrLast() {
        let id = selectedTrackId()
        if (id === "") {
            const rows = project.tracks
            id = rows.length > 0 ? rows[rows.length - 1].id : project.addTrack()
        }
        selectTrack(id)
        return id
    }

    // Rule C: the selected track, else the last audio track, else a new one.
    function targetSelectedOrAudio() {
        let id = selectedTrackId()
        if (id === "") {
            const rows = project.tracks
            for (let i = rows.length - 1; i >= 0 && id === ""; --i) {
                if (rows[i].kind === "audio")
                    id = rows[i].id
            }
            if (id === "")
                id = project.addAudioTrack()
        }
        selectTrack(id)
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
        if (!detailSlot.item || !showDetail)
            return
        setDetailTab(0)
        detailSlot.item.focusPlay()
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
        if (!project.applyBankPreset(id, bankSource, presetName) && browserSlot.item)
            browserSlot.item.bankMessage = project.bankReason()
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
        project.dropSample(id, fileName, timelineSlot.item ? timelineSlot.item.playheadBeat : 0)
    }

    function loadEffect(deviceId, presetName) {
        const id = targetSelectedOrLast()
        project.addDevice(id, deviceId, presetName)
        openDetailOn("fx")
    }

    function storeEditorState() {
        project.setEditorState(transport.startBeat,
                               timelineSlot.item ? timelineSlot.item.viewStart : 0,
                               sessionSlot.item ? sessionSlot.item.sessionScrollY : 0,
                               activeViewCode())
    }

    function restoreEditorState() {
        if (timelineSlot.item)
            timelineSlot.item.viewStart = project.timelineViewStart()
        if (sessionSlot.item)
            sessionSlot.item.scrollToY(project.sessionViewScroll())
        setViewFromCode(project.activeView())
    }

    onShowSessionChanged: storeEditorState()
    onShowMixerChanged: storeEditorState()
    onShowNodeChanged: storeEditorState()
    onSpareSelectedTrackChanged: {
        lastPlayKey = ""
        syncPlayToTrack()
    }

    // ---- Demo hooks ----
    function selectFirstClipOf(track) {
        const clips = clipsOf(track)
        selectTrack(track.id)
        if (clips.length > 0)
            selectClip(clips[0].id)
    }

    function openInstrumentTab(view) {
        showInstrumentView(view)
        showDetail = true
        setDetailTab(0)
    }

    function showDevicesDemo() {
        const rows = project.tracks
        if (rows.length > 2)
            selectTrack(rows[2].id)
        openInstrumentTab("fx")
    }

    function showFxOpenDemo() {
        showDevicesDemo()
        if (detailSlot.item)
            detailSlot.item.fxCardsOpen = true
    }

    function showMasteringDemo() {
        showDevicesDemo()
        const templates = project.masteringTemplates()
        if (templates.length > 0)
            project.applyMasteringTemplate(templates[0].id)
        if (detailSlot.item)
            detailSlot.item.demoMastering = true
    }

    function showStepDemo() {
        const rows = project.tracks
        if (rows.length > 0 && clipsOf(rows[0]).length > 0)
            selectFirstClipOf(rows[0])
        openInstrumentTab("grid")
    }

    function showSynthGridDemo() {
        const categories = instrument.patchCategories
        const rows = project.tracks
        for (let i = 0; i < rows.length; ++i) {
            const t = rows[i]
            if (project.trackKind(t.id) === "midi" && categories[t.instrument] !== "drums"
                    && clipsOf(t).length > 0) {
                selectFirstClipOf(t)
                break
            }
        }
        openInstrumentTab("grid")
    }

    function showDrumGridDemo() {
        const rows = project.tracks
        for (let i = 0; i < rows.length; ++i) {
            if (rows[i].instrument === "Drum Rack" && clipsOf(rows[i]).length > 0) {
                selectFirstClipOf(rows[i])
                break
            }
        }
        openInstrumentTab("grid")
    }

    function selectEveryMatch(test) {
        const rows = project.tracks
        for (let i = 0; i < rows.length; ++i) {
            if (test(rows[i]))
                selectTrack(rows[i].id)
        }
    }

    function showFmDemo() {
        selectEveryMatch(t => (t.instrument || "").startsWith("FM"))
        openInstrumentTab("fx")
    }

    function showSoundMenuDemo() {
        showFmDemo()
        if (detailSlot.item)
            detailSlot.item.soundMenuOpen = true
    }

    function showRackDemo() {
        selectEveryMatch(t => t.instrument === "Drum Rack")
        openInstrumentTab("fx")
        if (browserSlot.item)
            browserSlot.item.tab = 2
    }

    function showRackCardDemo() {
        selectEveryMatch(t => t.instrument === "Instrument Rack")
        openInstrumentTab("fx")
    }

    function showNoteEffectsDemo() {
        selectEveryMatch(t => t.name === "Arp Lead")
        openInstrumentTab("fx")
    }

    function showSamplesDemo() {
        if (browserSlot.item)
            browserSlot.item.tab = 2
    }

    function showSessionDemo() {
        showSession = true
    }

    function showMixerDemo() {
        showMixer = true
    }

    function showNodeDemo() {
        let id = nodeDemoTrack
        if (id === "" && project.tracks.length > 0)
            id = project.tracks[0].id
        if (id !== "")
            selectTrack(id)
        setView("node")
    }

    function showNodePopoverDemo() {
        showNodeDemo()
        if (nodeSlot.item)
            nodeSlot.item.demoPopoverWanted = true
    }

    function showAutomationDemo() {
        showSession = false
        const rows = project.tracks
        for (let i = 0; i < rows.length; ++i) {
            if (project.automationLanes(rows[i].id).length > 0) {
                selectTrack(rows[i].id)
                break
            }
        }
    }

    function showAutomationRecordDemo() {
        showSession = false
        const rows = project.tracks
        let found = false
        for (let i = 0; i < rows.length && !found; ++i) {
            const devices = rows[i].deviceList || []
            for (let d = 0; d < devices.length && !found; ++d) {
                const keys = Object.keys(devices[d].values || {})
                for (let k = 0; k < keys.length && !found; ++k) {
                    if (project.automationArmed(rows[i].id, devices[d].id, keys[k])) {
                        selectTrack(rows[i].id)
                        found = true
                    }
                }
            }
        }
        showDetail = true
        setDetailTab(2)
    }

    function showClipMenuDemo() {
        showSession = true
        Qt.callLater(() => {
            if (sessionSlot.item)
                sessionSlot.item.openCellMenu(0, 0)
        })
    }

    function showTrackMenuDemo() {
        if (!showSession) {
            if (timelineSlot.item)
                timelineSlot.item.showRowMenuFor(0)
            return
        }
        Qt.callLater(() => {
            if (!session || !sessionSlot.item)
                return
            const tracks = session.sessionTracks
            if (tracks && tracks.length > 0) {
                const t = tracks[0]
                sessionSlot.item.showHeaderMenu(t.name, t.id, t.muted === true, t.solo === true)
            }
        })
    }

    function showBankDemo() {
        const rows = project.tracks
        if (rows.length > 0) {
            const id = rows[rows.length - 1].id
            selectTrack(id)
            if (browserSlot.item)
                browserSlot.item.selectedTrack = id
        }
        showBrowser = true
        if (browserSlot.item)
            browserSlot.item.openBankSave()
    }

    function showPaletteDemo() {
        openCommandPalette()
    }

    function showShortcutsDemo() {
        openSettings("shortcuts")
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
        collectItems(window.contentItem ? window.contentItem : window, "soundSelector-fm", found)
        if (found.length > 0 && !found[0].auditioning)
            found[0].startAudition()
    }

    function openMenu(n) {
        const bar = menuSlot.item
        if (!bar)
            return
        const menu = bar.menuAt(n)
        const item = bar.itemAt(n)
        if (menu && item)
            menu.popup(item, 0, bar.height)
    }

    // ---- Connections ----
    onActiveChanged: if (!active) instrument.releaseAll()

    onClosing: (close) => {
        if (project.dirty && !allowClose && !app.scriptedQuit) {
            close.accepted = false
            quitDialog.open()
        }
    }

    Connections {
        target: instrument
        function onNoteOn(pitch, velocity) { project.recordNote(pitch, velocity) }
        function onNoteOff(pitch) { project.recordNoteOff(pitch) }
        function onPitchBend(value) { project.recordPitchBend(value) }
    }

    Connections {
        target: project
        function onProjectChanged() { window.syncPlayToTrack() }
        function onEditorStateRestored() { window.restoreEditorState() }
        function onFileChanged() {
            if (project.filePath !== "")
                startScreen.dismissed = true
        }
    }

    Connections {
        target: midi
        ignoreUnknownSignals: true
        function onActionTriggered(actionId) { window.runMidiAction(actionId) }
    }

    Connections {
        target: bugReport
        function onFinished(ok, message) {
            window.reportBugStatus = ok ? qsTr("Sent — thank you!")
                                        : qsTr("Could not send: %1").arg(message)
            window.reportBugStatusOk = ok
            if (ok) {
                reportTitleField.text = ""
                reportDescription.text = ""
                window.reportBugFiles = []
            }
        }
    }

    // Live shortcuts, one per binding of an action the window runs. They are
    // kept by hand: an Instantiator over a changing array leaves its old
    // objects alive, so every key would exist twice and fire none.
    property var bindingRows: {
        shortcuts.revision
        return shortcuts.bindings()
    }
    property var liveShortcuts: []

    onBindingRowsChanged: syncLiveShortcuts()

    function syncLiveShortcuts() {
        const rows = bindingRows
        const kept = liveShortcuts.slice(0, rows.length)
        for (let i = rows.length; i < liveShortcuts.length; ++i) {
            // Off the shortcut map now; the object itself goes later.
            liveShortcuts[i].sequence = ""
            liveShortcuts[i].destroy()
        }
        for (let i = 0; i < rows.length; ++i) {
            if (i >= kept.length)
                kept.push(liveShortcutComponent.createObject(window))
            const row = rows[i]
            kept[i].actionId = row.actionId
            // "Ctrl+," is the fixed settings key below; a second Shortcut on it
            // would make both ambiguous. The transport bar is always on
            // screen, so its keys hold in every view.
            kept[i].rowEnabled = row.enabled || row.context === "transport"
            kept[i].sequence = row.actionId === "app.settings" && row.shortcut === "Ctrl+,"
                               ? "" : row.shortcut
        }
        liveShortcuts = kept
    }

    Component {
        id: liveShortcutComponent

        Shortcut {
            property string actionId: ""
            property bool rowEnabled: false
            enabled: rowEnabled && !window.typing && !window.dialogOpen
            context: Qt.WindowShortcut
            onActivated: window.runAction(actionId)
        }
    }

    Shortcut {
        sequence: "Ctrl+,"
        context: Qt.WindowShortcut
        enabled: !window.dialogOpen
        onActivated: window.openSettings("")
    }

    // An overlay that closes while one of its fields holds the keyboard hands
    // it back to the window: a hidden field would keep every key, and with
    // `typing` true no shortcut would run.
    function reclaimFocus() {
        const item = activeFocusItem
        if (item !== null && !item.visible)
            contentItem.forceActiveFocus()
    }
    onDialogOpenChanged: if (!dialogOpen) reclaimFocus()
    onShowBrowserChanged: reclaimFocus()
    onShowDetailChanged: reclaimFocus()
    Connections {
        target: paletteSlot.item
        ignoreUnknownSignals: true
        function onVisibleChanged() { if (!paletteSlot.item.visible) window.reclaimFocus() }
    }
    Connections {
        target: settingsSlot.item
        ignoreUnknownSignals: true
        function onVisibleChanged() { if (!settingsSlot.item.visible) window.reclaimFocus() }
    }
    Connections {
        target: startScreen
        function onVisibleChanged() { if (!startScreen.visible) window.reclaimFocus() }
    }

    Component.onCompleted: {
        if (recoveryPending)
            recoveryDialog.open()
        shortcuts.setImplemented(implementedActions.concat(viewOwnedActions))
        shortcuts.setViewOwned(viewOwnedActions)
        syncLiveShortcuts()
    }

    // ---- Layout ----
    menuBar: ViewSlot {
        id: menuSlot
        view: "MainMenu"
        initialProperties: ({ "host": window })
    }

    header: Column {
        width: window.width

        Rectangle {
            id: topBar
            width: parent.width
            height: 46
            color: "transparent"

            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 1
                color: theme.colors.border
            }

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: window.pad
                anchors.rightMargin: window.pad
                spacing: theme.spacing * 1.5

                Image {
                    source: "qrc:/icons/vireon-64.png"
                    sourceSize.width: 28
                    sourceSize.height: 28
                    Layout.preferredWidth: 28
                    Layout.preferredHeight: 28
                    smooth: true
                    Accessible.ignored: true
                }
                Text {
                    text: qsTr("Vireon")
                    font.family: theme.fontFamily
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                    color: theme.colors.text
                }
                Text {
                    text: qsTr("Sound System")
                    font.family: theme.fontFamily
                    font.pixelSize: 17
                    font.weight: Font.Light
                    color: theme.colors.textMuted
                }
                Rectangle {
                    objectName: "versionPill"
                    Layout.leftMargin: theme.spacing
                    Layout.preferredHeight: 22
                    Layout.preferredWidth: versionText.implicitWidth + 20
                    radius: height / 2
                    color: "transparent"
                    border.width: 1
                    border.color: theme.colors.border
                    Accessible.role: Accessible.StaticText
                    Accessible.name: qsTr("Version") + " " + app.versionString

                    Text {
                        id: versionText
                        anchors.centerIn: parent
                        text: app.channel.toUpperCase() + "  ·  " + app.versionString
                        textFormat: Text.PlainText
                        font.family: theme.fontFamily
                        font.pixelSize: 12
                        font.letterSpacing: 0.6
                        color: theme.colors.textMuted
                    }
                }
                Item { Layout.fillWidth: true }

                FlatButton {
                    id: midiMapButton
                    objectName: "midiMapButton"
                    visible: midi !== null
                    Layout.preferredWidth: 104
                    Layout.preferredHeight: 28
                    readonly property bool learning: midi !== null && midi.learningAction !== ""
                    readonly property bool mapping: midi !== null && midi.mapMode
                    text: learning ? qsTr("Listening…") : mapping ? qsTr("Map mode") : qsTr("Map MIDI")
                    selected: mapping || learning
                    help: mapping || learning
                          ? qsTr("Map mode is on: click a control (an action in this menu, an effect knob, or an instrument knob) then move a knob/fader/button on your MIDI controller to bind it. Turn it off again to play.")
                          : qsTr("Map a MIDI controller to a control: turn Map mode on, then click the control you want (an action here, or an effect/instrument knob elsewhere) and move a knob, fader or button on your MIDI keyboard.")
                    onClicked: {
                        if (!midi.mapMode)
                            midi.setMapMode(true)
                        midiMenu.popup()
                    }

                    FlatMenu {
                        id: midiMenu
                        objectName: "midiMenu"
                        width: 300
                        // Escape backs out of mapping altogether: map mode off,
                        // nothing left waiting for a controller.
                        closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnPressOutsideParent
                        Shortcut {
                            sequence: StandardKey.Cancel
                            enabled: midiMenu.opened
                            context: Qt.ApplicationShortcut
                            onActivated: {
                                if (midi.learningAction !== "")
                                    midi.cancelLearn()
                                midi.setMapMode(false)
                                midiMenu.close()
                            }
                        }
                        FlatMenuItem {
                            text: qsTr("Finish mapping (turn map mode off)")
                            help: qsTr("Leave Map mode; mapped controllers start working again.")
                            visible: midi !== null && midi.mapMode
                            height: visible ? implicitHeight : 0
                            onTriggered: midi.setMapMode(false)
                        }
                        Repeater {
                            model: window.midiMenuActions.slice(0, 4)
                            FlatMenuItem {
                                required property var modelData
                                text: qsTranslate("Main", modelData[0]) + window.ccLabel(modelData[1])
                                help: qsTranslate("Main", modelData[2])
                                onTriggered: midi.armTarget("action:" + modelData[1])
                            }
                        }
                        FlatMenuSeparator {}
                        Repeater {
                            model: window.midiMenuActions.slice(4, 7)
                            FlatMenuItem {
                                required property var modelData
                                text: qsTranslate("Main", modelData[0]) + window.ccLabel(modelData[1])
                                help: qsTranslate("Main", modelData[2])
                                onTriggered: midi.armTarget("action:" + modelData[1])
                            }
                        }
                        FlatMenuSeparator {}
                        Repeater {
                            model: window.midiMenuActions.slice(7, 11)
                            FlatMenuItem {
                                required property var modelData
                                text: qsTranslate("Main", modelData[0]) + window.ccLabel(modelData[1])
                                help: qsTranslate("Main", modelData[2])
                                onTriggered: midi.armTarget("action:" + modelData[1])
                            }
                        }
                        FlatMenuSeparator {}
                        Repeater {
                            model: window.midiMenuActions.slice(11)
                            FlatMenuItem {
                                required property var modelData
                                text: qsTranslate("Main", modelData[0]) + window.ccLabel(modelData[1])
                                help: qsTranslate("Main", modelData[2])
                                onTriggered: midi.armTarget("action:" + modelData[1])
                            }
                        }
                        FlatMenuItem {
                            text: qsTr("Cancel mapping")
                            help: qsTr("Stop waiting for a controller.")
                            enabled: midi !== null && midi.learningAction !== ""
                            onTriggered: midi.cancelLearn()
                        }
                    }
                }

                // View switcher
                Item {
                    id: viewSwitcher
                    objectName: "viewSwitcher"
                    Layout.preferredHeight: 28
                    Layout.preferredWidth: switcherRow.implicitWidth + 18
                    Accessible.role: Accessible.Button
                    Accessible.name: qsTr("View") + " " + window.viewLabels[window.currentView()]
                                     + qsTr(", click or double-click to switch")

                    Row {
                        id: switcherRow
                        anchors.centerIn: parent
                        spacing: 6
                        Text {
                            text: "▸"
                            font.pixelSize: 12
                            anchors.verticalCenter: parent.verticalCenter
                            color: switcherArea.containsMouse ? theme.colors.accent2 : theme.colors.textMuted
                        }
                        Text {
                            id: viewLabel
                            objectName: "viewLabel"
                            text: window.viewLabels[window.currentView()]
                            font.family: theme.fontFamily
                            font.pixelSize: theme.baseFontSize
                            font.weight: Font.DemiBold
                            anchors.verticalCenter: parent.verticalCenter
                            color: switcherArea.containsMouse ? theme.colors.accent2 : theme.colors.text
                            Behavior on color {
                                enabled: !settings.reduceMotion
                                ColorAnimation { duration: 120 }
                            }
                        }
                    }
                    MouseArea {
                        id: switcherArea
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        readonly property string help: qsTr("The middle area: %1 is showing. Click or double-click (or press Tab) to switch to the next view — Timeline, Session, Mixer, then Node.").arg(viewLabel.text)
                        onEntered: app.helpText = help
                        onExited: app.helpText = ""
                        // The sentence follows the view while the pointer stays.
                        onHelpChanged: if (containsMouse) app.helpText = help
                        onClicked: window.cycleView()
                        onDoubleClicked: window.cycleView()
                    }
                }

                Text {
                    objectName: "exportProgress"
                    visible: project.exporting
                    text: qsTr("Exporting %1/%2…").arg(project.exportDone).arg(project.exportTotal)
                    font.family: theme.fontFamily
                    font.pixelSize: 12
                    color: theme.colors.accent2
                }

                // Export split button
                Rectangle {
                    id: exportButton
                    objectName: "exportButton"
                    readonly property bool pointed: exportBody.containsMouse || exportCaret.containsMouse
                    Layout.preferredHeight: 28
                    Layout.preferredWidth: exportBodyLabel.implicitWidth + 24 + 26
                    radius: theme.radius
                    border.width: 1
                    border.color: pointed ? theme.colors.accent : theme.colors.border
                    color: pointed ? theme.colors.surfaceRaised : "transparent"
                    Behavior on color {
                        enabled: !settings.reduceMotion
                        ColorAnimation { duration: 120 }
                    }
                    Accessible.role: Accessible.Button
                    Accessible.name: qsTr("Export") + qsTr(", click the caret for choices")

                    Text {
                        id: exportBodyLabel
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("Export")
                        font.family: theme.fontFamily
                        font.pixelSize: theme.baseFontSize
                        font.weight: Font.Medium
                        color: theme.colors.text
                    }
                    MouseArea {
                        id: exportBody
                        width: exportBodyLabel.implicitWidth + 24
                        height: parent.height
                        hoverEnabled: true
                        onEntered: app.helpText = project.exporting
                                   ? qsTr("Exporting in the background (see the message strip). Click to start a Default export again.")
                                   : qsTr("Quick export: write the whole project to the default format in the exports folder. The ▾ at the right offers Default / Bulk / Custom.")
                        onExited: if (exportCaret.containsMouse) app.helpText = ""
                        onClicked: project.exportIds(project.defaultExportVariantId())
                    }
                    MouseArea {
                        id: exportCaret
                        anchors.right: parent.right
                        width: 26
                        height: parent.height
                        hoverEnabled: true
                        onEntered: app.helpText = qsTr("Quick export choices: Default (one file in the default format), Bulk (every export variant you ticked in Settings > Export), Custom (a set you configure).")
                        onExited: if (exportBody.containsMouse) app.helpText = ""
                        // Under the caret, moved left as far as the window's edge needs.
                        onClicked: exportMenu.popup(exportCaret,
                                                    Math.min(0, window.width - 4 - exportMenu.width
                                                                - exportCaret.mapToItem(null, 0, 0).x),
                                                    exportButton.height + 2)
                        Text {
                            anchors.centerIn: parent
                            text: "▾"
                            font.pixelSize: 11
                            color: exportCaret.containsMouse ? theme.colors.accent2 : theme.colors.textMuted
                        }
                    }
                    FlatMenu {
                        id: exportMenu
                        FlatMenuItem {
                            text: qsTr("Default")
                            help: qsTr("Quick export: one file in the default format set in Settings > Export.")
                            onTriggered: project.exportIds(project.defaultExportVariantId())
                        }
                        FlatMenuItem {
                            text: qsTr("Bulk")
                            help: qsTr("Quick export: one file for every variant you ticked in Settings > Export, queued one after another.")
                            onTriggered: project.exportIds(settings.value("export.enabled_variants"))
                        }
                        FlatMenuItem {
                            text: qsTr("Custom…")
                            help: qsTr("Your own export set. Open Settings > Export to tick which variants it writes, then choose Custom here.")
                            onTriggered: window.openSettings("export")
                        }
                    }
                }
            }
        }

        ViewSlot {
            id: transportSlot
            view: "TransportBar"
            width: parent.width
            height: 48
        }
    }

    Connections {
        target: transportSlot.item
        ignoreUnknownSignals: true
        function onRecordPressed() { window.toggleRecording() }
    }

    SplitView {
        id: body
        anchors.fill: parent
        orientation: Qt.Horizontal
        handle: splitHandle

        ViewSlot {
            id: browserSlot
            view: "BrowserPanel"
            visible: window.showBrowser
            // 290, not 250: the four browser tabs need that much to stand
            // apart without scrolling. A narrow window gives the instrument
            // screen the room instead (the tabs then scroll).
            SplitView.preferredWidth: window.width < 1100 ? 200 : 290
            SplitView.minimumWidth: 200
            SplitView.maximumWidth: 420
        }

        SplitView {
            id: centre
            orientation: Qt.Vertical
            SplitView.fillWidth: true
            handle: splitHandle
            // A height the person drags stays with the view it was dragged in.
            onResizingChanged: {
                if (resizing || !detailSlot.visible)
                    return
                const heights = Object.assign({}, window.detailHeights)
                heights[window.currentView()] = detailSlot.height
                window.detailHeights = heights
                detailSlot.SplitView.preferredHeight = Qt.binding(() => window.detailHeightFor(window.currentView()))
            }

            ViewSlot {
                id: timelineSlot
                view: "TimelineView"
                visible: !window.showSession && !window.showMixer && !window.showNode
                SplitView.fillHeight: true
                SplitView.minimumHeight: 170
            }
            ViewSlot {
                id: sessionSlot
                view: "SessionView"
                ready: session !== null
                visible: window.showSession && !window.showMixer && !window.showNode
                SplitView.fillHeight: true
                SplitView.minimumHeight: 170
            }
            ViewSlot {
                id: mixerSlot
                view: "MixerView"
                wanted: window.showMixer
                visible: window.showMixer
                SplitView.fillHeight: true
                SplitView.minimumHeight: 170
            }
            ViewSlot {
                id: nodeSlot
                view: "NodeView"
                ready: node !== null
                wanted: window.showNode
                visible: window.showNode
                SplitView.fillHeight: true
                SplitView.minimumHeight: 170
            }
            ViewSlot {
                id: detailSlot
                view: "DetailPanel"
                visible: window.showDetail
                SplitView.preferredHeight: window.detailHeightFor(window.currentView())
                // 250, not 200: the instrument card's knob row needs that much.
                SplitView.minimumHeight: 250
                SplitView.maximumHeight: 520
            }
        }
    }

    // The split handles: a grip on a strip wide enough to find and drag.
    Component {
        id: splitHandle
        Rectangle {
            id: handleStrip
            implicitWidth: 6
            implicitHeight: 6
            color: theme.colors.background
            Rectangle {
                anchors.centerIn: parent
                readonly property bool across: handleStrip.width > handleStrip.height
                width: across ? 36 : 2
                height: across ? 2 : 36
                radius: 1
                color: handleStrip.SplitHandle.pressed ? theme.colors.accent
                       : handleStrip.SplitHandle.hovered ? theme.colors.accent2 : theme.colors.textMuted
            }
        }
    }

    Binding {
        target: nodeSlot.item
        when: nodeSlot.item !== null
        property: "selectedTrack"
        value: window.selectedTrackId()
    }

    Binding {
        target: browserSlot.item
        when: browserSlot.item !== null && timelineSlot.item !== null
        property: "selectedTrack"
        value: window.selectedTrackId()
    }

    Connections {
        target: browserSlot.item
        ignoreUnknownSignals: true
        function onLoadInstrument(patchName) { window.loadInstrument(patchName) }
        function onLoadInstrumentPreset(patchName, presetName) { window.loadInstrumentPreset(patchName, presetName) }
        function onLoadBankPreset(bankSource, patchName, presetName) { window.loadBankPreset(bankSource, patchName, presetName) }
        function onSetContentPreset(key) { window.loadContentPreset(key) }
        function onLoadContentKit(key) { window.loadContentKit(key) }
        function onLoadSample(fileName) { window.loadSample(fileName) }
        function onLoadEffect(deviceId, presetName) { window.loadEffect(deviceId, presetName) }
        function onOpenContentDemo(key) { project.openContentDemo(key) }
        function onLoadContentSample(key) { project.loadContentSample(key) }
    }

    Connections {
        target: timelineSlot.item
        ignoreUnknownSignals: true
        function onSelectedTrackChanged() {
            window.lastPlayKey = ""
            window.syncPlayToTrack()
        }
        function onViewStartChanged() { window.storeEditorState() }
        function onEffectsAdded() {
            window.showInstrumentView("fx")
            window.setDetailTab(0)
        }
        function onShowEffects() { window.openDetailOn("fx") }
        function onClipSelected(clipId, trackId) {
            if (clipId !== "")
                window.showInstrumentView(project.trackKind(trackId) === "audio" ? "fx" : "grid")
            window.setDetailTab(0)
        }
    }

    Connections {
        target: sessionSlot.item
        ignoreUnknownSignals: true
        function onSessionScrollYChanged() { window.storeEditorState() }
        function onClipOpened(trackId, clipId) {
            window.selectTrack(trackId)
            window.selectClip(clipId)
            window.showInstrumentView(project.trackKind(trackId) === "audio" ? "fx" : "grid")
            window.setDetailTab(0)
            window.showDetail = true
        }
        function onTrackAdded(trackId) {
            window.selectTrack(trackId)
            window.showDetail = true
        }
        function onRecordIntoClip(trackId, clipId) {
            window.selectTrack(trackId)
            window.selectClip(clipId)
            window.toggleRecording()
        }
    }

    Connections {
        target: mixerSlot.item
        ignoreUnknownSignals: true
        function onShowEffects(trackIndex) { window.openDetailOn("fx") }
    }

    Connections {
        target: detailSlot.item
        ignoreUnknownSignals: true
        function onOpenMidiSettings() { window.openSettings("midi") }
        function onStepClipCreated(clipId) { window.selectClip(clipId) }
    }

    Binding {
        target: detailSlot.item
        when: detailSlot.item !== null
        property: "pianoTrackId"
        value: window.selectedTrackId()
    }
    Binding {
        target: detailSlot.item
        when: detailSlot.item !== null
        property: "deviceTrackId"
        value: window.selectedTrackId()
    }
    Binding {
        target: detailSlot.item
        when: detailSlot.item !== null
        property: "audioClipTrackId"
        value: window.selectedTrackId()
    }
    Binding {
        target: detailSlot.item
        when: detailSlot.item !== null
        property: "pianoClipId"
        value: window.selectedClipId()
    }
    Binding {
        target: detailSlot.item
        when: detailSlot.item !== null
        property: "audioClipId"
        value: window.selectedClipId()
    }

    footer: Rectangle {
        objectName: "helpStrip"
        visible: settings.showHelpStrip
        height: visible ? 40 : 0
        color: "transparent"

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: 1
            color: theme.colors.border
        }

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: window.pad
            anchors.rightMargin: window.pad
            spacing: theme.spacing * 1.5

            Text {
                text: qsTr("HELP")
                font.family: theme.fontFamily
                font.pixelSize: 11
                font.weight: Font.DemiBold
                font.letterSpacing: 1.4
                color: theme.colors.accent2
            }
            Text {
                objectName: "helpText"
                Layout.fillWidth: true
                text: app.helpText !== "" ? app.helpText : qsTr("Point at anything to see what it does.")
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: theme.fontFamily
                font.pixelSize: 13
                color: theme.colors.textMuted
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                objectName: "startupTime"
                visible: app.startupMs >= 0
                text: qsTr("Started in %1 ms").arg(app.startupMs)
                font.family: theme.fontFamily
                font.pixelSize: 12
                color: theme.colors.textMuted
            }
        }
    }

    // ---- Overlays, bottom to top ----
    // Built at its first opening and kept.
    ViewSlot {
        id: settingsSlot
        view: "SettingsPanel"
        wanted: false
        parent: Overlay.overlay
        anchors.fill: parent
        z: 100
    }

    ViewSlot {
        id: paletteSlot
        view: "CommandPalette"
        parent: Overlay.overlay
        anchors.fill: parent
        z: 150
    }

    Connections {
        target: paletteSlot.item
        ignoreUnknownSignals: true
        function onChosen(actionId) { window.runPaletteAction(actionId) }
    }

    DialogCard {
        id: startScreen
        objectName: "startScreen"
        property bool dismissed: false
        parent: Overlay.overlay
        z: 190
        cardWidth: 440
        cardHeight: 210
        backdropOpacity: 0.6
        visible: !dismissed && !app.demoMode && project.filePath === "" && app.startupMs >= 0
                 && !recoveryDialog.visible
        onVisibleChanged: if (visible) card.forceActiveFocus()
        onEscapePressed: dismissed = true
        contentSpacing: theme.spacing * 0.8

        Text {
            text: qsTr("Welcome to Vireon")
            font.family: theme.fontFamily
            font.pixelSize: 18
            font.weight: Font.DemiBold
            color: theme.colors.text
        }
        Text {
            Layout.fillWidth: true
            text: qsTr("A cross-platform DAW for making music with built-in instruments, effects and a visual instrument designer.")
            wrapMode: Text.WordWrap
            font.family: theme.fontFamily
            font.pixelSize: 12
            color: theme.colors.textMuted
        }
        Item { Layout.preferredHeight: 2 }
        RowLayout {
            spacing: theme.spacing
            FlatButton {
                objectName: "startNew"
                text: qsTr("Start a new project")
                primary: true
                help: qsTr("Begin with a blank project and add tracks, instruments and clips.")
                onClicked: {
                    project.newProject()
                    startScreen.dismissed = true
                }
            }
            FlatButton {
                text: qsTr("Open my projects folder")
                help: qsTr("Open the folder that holds your saved projects — double-click one to open it, or drag a .virproj onto the window.")
                onClicked: {
                    project.openProjectsFolder()
                    startScreen.dismissed = true
                }
            }
        }
        Text {
            Layout.fillWidth: true
            text: qsTr("Saved projects live in: %1").arg(project.projectsDirectory)
            textFormat: Text.PlainText
            wrapMode: Text.WrapAnywhere
            font.family: theme.fontFamily
            font.pixelSize: 10
            color: theme.colors.textMuted
        }
    }

    DialogCard {
        id: quitDialog
        objectName: "quitDialog"
        parent: Overlay.overlay
        z: 200
        cardWidth: 420
        title: qsTr("Unsaved changes")
        body: qsTr("This project has changes you have not saved. Save them before closing, or discard them?")
        function close() {
            visible = false
            window.allowClose = false
        }
        onBackdropClicked: close()
        onEscapePressed: close()

        Item { Layout.fillHeight: true; Layout.preferredHeight: theme.spacing }
        RowLayout {
            Layout.fillWidth: true
            spacing: theme.spacing
            FlatButton {
                objectName: "dontSave"
                text: qsTr("Don't save")
                help: qsTr("Close Vireon without saving the changes (they are lost).")
                onClicked: window.quitNow()
            }
            Item { Layout.fillWidth: true }
            FlatButton {
                objectName: "cancel"
                text: qsTr("Cancel")
                help: qsTr("Keep Vireon open and go back to your work.")
                onClicked: quitDialog.close()
            }
            FlatButton {
                objectName: "save"
                text: qsTr("Save")
                primary: true
                help: qsTr("Save the project, then close Vireon.")
                onClicked: if (project.save()) window.quitNow()
            }
        }
    }

    DialogCard {
        id: saveAsDialog
        objectName: "saveAsDialog"
        parent: Overlay.overlay
        z: 200
        cardWidth: 420
        title: qsTr("Save the project as…")
        body: qsTr("A copy is saved under the new name, and you keep working on that copy. An existing project with the same name is never overwritten — Vireon picks a numbered name instead.")
        onBackdropClicked: visible = false
        onEscapePressed: visible = false

        ThemedTextField {
            id: saveAsField
            objectName: "saveAsField"
            Layout.fillWidth: true
            placeholderText: qsTr("Project name")
            help: qsTr("The new name for this copy of the project. An existing project with the same name is never overwritten — Vireon picks a numbered name instead.")
            onAccepted: window.commitSaveAs()
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: theme.spacing
            Item { Layout.fillWidth: true }
            FlatButton {
                text: qsTr("Cancel")
                help: qsTr("Keep the current name and go back.")
                onClicked: saveAsDialog.visible = false
            }
            FlatButton {
                objectName: "saveAsCommit"
                text: qsTr("Save As")
                primary: true
                help: qsTr("Save a copy under the new name and keep working on it.")
                onClicked: window.commitSaveAs()
            }
        }
    }

    DialogCard {
        id: reportBugDialog
        objectName: "reportBugDialog"
        parent: Overlay.overlay
        z: 200
        cardWidth: 520
        title: qsTr("Report a Bug")
        body: qsTr("Tell us what went wrong. A short title and a description help most; you can attach a project, a screenshot or the log file (Help > Open log folder).")
        onBackdropClicked: visible = false
        onEscapePressed: visible = false

        ThemedTextField {
            id: reportTitleField
            objectName: "reportTitle"
            Layout.fillWidth: true
            placeholderText: qsTr("Title — one short sentence")
            help: qsTr("A one-line summary of the problem, e.g. “The loop goes silent after the second pass”.")
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 110
            color: theme.colors.surface
            border.width: 1
            border.color: reportDescription.activeFocus ? theme.colors.accent : theme.colors.border
            radius: theme.radius
            ScrollView {
                anchors.fill: parent
                anchors.margins: 6
                TextArea {
                    id: reportDescription
                    objectName: "reportDescription"
                    placeholderText: qsTr("What did you do, and what happened?")
                    placeholderTextColor: theme.colors.textMuted
                    textFormat: TextEdit.PlainText
                    font.family: theme.fontFamily
                    font.pixelSize: 13
                    color: theme.colors.text
                    wrapMode: TextEdit.Wrap
                    background: null
                    Accessible.name: qsTr("Description")
                }
            }
        }
        Text {
            text: qsTr("ATTACHMENTS")
            font.family: theme.fontFamily
            font.pixelSize: 8
            font.letterSpacing: 0.6
            color: theme.colors.textMuted
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: theme.spacing
            ThemedTextField {
                id: reportPathField
                objectName: "reportPath"
                Layout.fillWidth: true
                placeholderText: qsTr("Path to a file to attach (project, screenshot, log…)")
                help: qsTr("Type the full path of a file to attach, then press Add.")
                onAccepted: window.addReportFile()
            }
            FlatButton {
                objectName: "reportAdd"
                text: qsTr("Add")
                help: qsTr("Add the file at the path above to the report.")
                onClicked: window.addReportFile()
            }
        }
        ListView {
            objectName: "reportFiles"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(90, 24 * window.reportBugFiles.length)
            clip: true
            model: window.reportBugFiles
            delegate: RowLayout {
                required property string modelData
                required property int index
                width: ListView.view ? ListView.view.width : 0
                height: 24
                Text {
                    Layout.fillWidth: true
                    text: modelData
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    font.family: theme.fontFamily
                    font.pixelSize: 12
                    color: theme.colors.text
                }
                FlatButton {
                    text: qsTr("Remove")
                    implicitHeight: 20
                    help: qsTr("Take this file out of the report.")
                    onClicked: {
                        const files = window.reportBugFiles.slice()
                        files.splice(index, 1)
                        window.reportBugFiles = files
                    }
                }
            }
        }
        Text {
            objectName: "reportStatus"
            Layout.fillWidth: true
            visible: window.reportBugStatus !== ""
            text: window.reportBugStatus
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.family: theme.fontFamily
            font.pixelSize: 12
            color: window.reportBugStatusOk ? theme.colors.success : theme.colors.error
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: theme.spacing
            Item { Layout.fillWidth: true }
            FlatButton {
                text: qsTr("Cancel")
                help: qsTr("Close the dialog without sending anything.")
                onClicked: reportBugDialog.visible = false
            }
            FlatButton {
                objectName: "reportSend"
                text: qsTr("Send Report")
                primary: true
                enabled: bugReport.configured() && reportTitleField.text.trim() !== ""
                         && reportDescription.text.trim() !== ""
                help: qsTr("Send the report to the bug-tracker. Attached files are uploaded with it.")
                onClicked: window.sendBugReport()
            }
        }
    }

    // Over everything, and modal: nothing below can be edited before the
    // user decides, so "Recover" never replaces work done meanwhile.
    DialogCard {
        id: recoveryDialog
        objectName: "recoveryDialog"
        parent: Overlay.overlay
        z: 210
        cardWidth: 440
        title: qsTr("Recover unsaved work?")
        body: qsTr("Vireon was closed unexpectedly, and it auto-saved a copy of what you were working on. Recover it? Your saved project files are not changed either way.")
        onEscapePressed: {
            project.setRecoveryQuestionOpen(false)
            visible = false
        }

        Item { Layout.fillHeight: true; Layout.preferredHeight: theme.spacing }
        RowLayout {
            Layout.fillWidth: true
            spacing: theme.spacing
            FlatButton {
                objectName: "discard"
                text: qsTr("Discard")
                help: qsTr("Forget the recovered copy and start with your saved project.")
                onClicked: {
                    project.discardRecovery()
                    recoveryDialog.visible = false
                }
            }
            Item { Layout.fillWidth: true }
            FlatButton {
                objectName: "recover"
                text: qsTr("Recover")
                primary: true
                help: qsTr("Load the auto-saved work. It stays unsaved until you choose Save.")
                onClicked: {
                    project.restoreRecovery()
                    recoveryDialog.visible = false
                }
            }
        }
    }
}
