import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The main window: menu bar, top bar, transport bar, browser, one of four
// centre views over the detail panel, the help strip, and the overlays and
// dialogs above them. It reaches native code only through the context
// properties that the program publishes; a view whose controller is missing
// leaves an empty place. Its parts live beside it: the top bar and help strip,
// the dialogs, what the actions do (WindowActions), the track rules
// (TrackRules), the demo scenes (DemoScenes), the key routes (KeyRouter)
// and the detail strip's heights (DetailSizing).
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
    readonly property var sessionView: sessionSlot.item
    readonly property var nodeView: nodeSlot.item
    readonly property var viewOrder: ["timeline", "session", "mixer", "node"]
    readonly property var viewLabels: ({
        "timeline": qsTr("Timeline"),
        "session": qsTr("Session"),
        "mixer": qsTr("Mixer"),
        "node": qsTr("Node")
    })
    readonly property int pad: theme.spacing * 3

    // Actions the window runs, and those a view runs against its own selection.
    readonly property var implementedActions: actions.implementedActions
    readonly property var viewOwnedActions: actions.viewOwnedActions
    readonly property bool typing: activeFocusItem !== null
                                   && activeFocusItem.cursorPosition !== undefined
    readonly property bool dialogOpen: quitDialog.visible || saveAsDialog.visible
                                       || reportBugDialog.visible || recoveryDialog.visible

    // How high the detail strip opens in each centre view.
    DetailSizing {
        id: sizing
        splitHeight: centre.height
        timeline: timelineSlot.item
        mixer: mixerSlot.item
        nodeView: nodeSlot.item
        detail: detailSlot.item
    }

    property bool allowClose: false
    property string nodeDemoTrack: ""
    property string lastPlayKey: ""

    // The selection lives in the Timeline; these hold it while there is none.
    property string spareSelectedTrack: ""
    property string spareSelectedClip: ""

    // Report a Bug dialog state.
    property alias reportBugStatus: reportBugDialog.status
    property alias reportBugStatusOk: reportBugDialog.statusOk
    property alias reportBugFiles: reportBugDialog.files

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
        const at = project.trackModel.indexOf(id)
        return at >= 0 ? project.trackModel.get(at) : null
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

    // ---- Actions (WindowActions) ----
    WindowActions { id: actions; host: window }
    function runAction(actionId) { return actions.runAction(actionId) }
    function runPaletteAction(actionId) { actions.runPaletteAction(actionId) }
    function runMidiAction(actionId) { actions.runMidiAction(actionId) }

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

    function openSaveAs() { saveAsDialog.openWithName() }
    function commitSaveAs() { saveAsDialog.commit() }
    function openReportBug() { reportBugDialog.openEmpty() }
    function addReportFile() { reportBugDialog.addFile() }
    function sendBugReport() { reportBugDialog.send() }

    // ---- Track rules (TrackRules) ----
    TrackRules { id: rules; host: window }
    function syncPlayToTrack() { rules.syncPlayToTrack() }
    function ensureGridClip(trackId) { rules.ensureGridClip(trackId) }
    function toggleRecording() { rules.toggleRecording() }
    function loadInstrument(patchName) { rules.loadInstrument(patchName) }
    function loadInstrumentPreset(patchName, presetName) { rules.loadInstrumentPreset(patchName, presetName) }
    function loadBankPreset(bankSource, patchName, presetName) { rules.loadBankPreset(bankSource, patchName, presetName) }
    function loadContentPreset(key) { rules.loadContentPreset(key) }
    function loadContentKit(key) { rules.loadContentKit(key) }
    function loadSample(fileName) { rules.loadSample(fileName) }
    function loadEffect(deviceId, presetName) { rules.loadEffect(deviceId, presetName) }

    function storeEditorState() {
        project.setEditorState(transport.startBeat,
                               timelineSlot.item ? timelineSlot.item.viewStart : 0,
                               sessionSlot.item ? sessionSlot.item.sessionScrollY
                                                : project.sessionViewScroll(),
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

    // ---- Demo scenes (DemoScenes), called by name ----
    DemoScenes { id: demo; host: window }
    function showDevicesDemo() { demo.showDevicesDemo() }
    function showFxOpenDemo() { demo.showFxOpenDemo() }
    function showMasteringDemo() { demo.showMasteringDemo() }
    function showStepDemo() { demo.showStepDemo() }
    function showSynthGridDemo() { demo.showSynthGridDemo() }
    function showDrumGridDemo() { demo.showDrumGridDemo() }
    function showFmDemo() { demo.showFmDemo() }
    function showSoundMenuDemo() { demo.showSoundMenuDemo() }
    function showRackDemo() { demo.showRackDemo() }
    function showRackCardDemo() { demo.showRackCardDemo() }
    function showNoteEffectsDemo() { demo.showNoteEffectsDemo() }
    function showSamplesDemo() { demo.showSamplesDemo() }
    function showSessionDemo() { demo.showSessionDemo() }
    function showMixerDemo() { demo.showMixerDemo() }
    function showNodeDemo() { demo.showNodeDemo() }
    function showNodePopoverDemo() { demo.showNodePopoverDemo() }
    function showAutomationDemo() { demo.showAutomationDemo() }
    function showAutomationRecordDemo() { demo.showAutomationRecordDemo() }
    function showClipMenuDemo() { demo.showClipMenuDemo() }
    function showTrackMenuDemo() { demo.showTrackMenuDemo() }
    function showBankDemo() { demo.showBankDemo() }
    function showPaletteDemo() { demo.showPaletteDemo() }
    function showShortcutsDemo() { demo.showShortcutsDemo() }
    function startAuditionDemo() { demo.startAuditionDemo() }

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
        function onProjectChanged() {
            window.syncPlayToTrack()
            // An edit may have taken the focused item away.
            window.reclaimFocus()
        }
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

    Shortcut {
        sequence: "Ctrl+,"
        context: Qt.WindowShortcut
        enabled: !window.dialogOpen
        onActivated: window.openSettings("")
    }

    // Keys that no item took, and the keyboard's way home (KeyRouter).
    KeyRouter {
        id: keyRoutes
        host: window
        home: keyHome
        timeline: timelineSlot.item
        detail: detailSlot.item
    }
    function reclaimFocus() { keyRoutes.reclaimFocus() }
    onActiveFocusItemChanged: {
        Qt.callLater(reclaimFocus)
        keyRoutes.focusMoved()
    }
    onDialogOpenChanged: if (!dialogOpen) reclaimFocus()
    onShowBrowserChanged: reclaimFocus()
    onShowDetailChanged: reclaimFocus()
    Connections {
        target: startScreen
        function onVisibleChanged() { if (!startScreen.visible) window.reclaimFocus() }
    }

    Component.onCompleted: {
        if (recoveryPending)
            recoveryDialog.open()
        shortcuts.setImplemented(implementedActions.concat(viewOwnedActions))
        shortcuts.setViewOwned(viewOwnedActions)
        actions.syncLiveShortcuts()
    }

    // ---- Layout ----
    menuBar: ViewSlot {
        id: menuSlot
        sourceComponent: MainMenu { host: window }
        // A title keeps the keyboard after a click closed its menu.
        Keys.onPressed: (event) => keyRoutes.pressed(event)
        Keys.onReleased: (event) => keyRoutes.released(event)
    }

    header: Column {
        width: window.width
        Keys.onPressed: (event) => keyRoutes.pressed(event)
        Keys.onReleased: (event) => keyRoutes.released(event)

        TopBar {
            host: window
            width: parent.width
        }

        ViewSlot {
            id: transportSlot
            width: parent.width
            height: 48
            sourceComponent: TransportBar { onRecordPressed: window.toggleRecording() }
        }
    }

    // Holds the keyboard while nothing else does, and hears every key that
    // nothing inside took: the selection keys go to the view in front, the
    // letters to the live instrument.
    Item {
        id: keyHome
        objectName: "keyHome"
        anchors.fill: parent
        focus: true
        Keys.onPressed: (event) => keyRoutes.pressed(event)
        Keys.onReleased: (event) => keyRoutes.released(event)

        SplitView {
            id: body
            anchors.fill: parent
            orientation: Qt.Horizontal
            handle: splitHandle

            ViewSlot {
                id: browserSlot
                sourceComponent: BrowserPanel {
                    onLoadInstrument: (patchName) => window.loadInstrument(patchName)
                    onLoadInstrumentPreset: (patchName, presetName) => window.loadInstrumentPreset(patchName, presetName)
                    onLoadBankPreset: (bankSource, patchName, presetName) => window.loadBankPreset(bankSource, patchName, presetName)
                    onSetContentPreset: (key) => window.loadContentPreset(key)
                    onLoadContentKit: (key) => window.loadContentKit(key)
                    onLoadSample: (fileName) => window.loadSample(fileName)
                    onLoadEffect: (deviceId, presetName) => window.loadEffect(deviceId, presetName)
                    onOpenContentDemo: (key) => project.openContentDemo(key)
                    onLoadContentSample: (key) => project.loadContentSample(key)
                }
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
                    sizing.keep(window.currentView(), detailSlot.height)
                    detailSlot.SplitView.preferredHeight = Qt.binding(() => sizing.heightFor(window.currentView()))
                }

                ViewSlot {
                    id: timelineSlot
                    sourceComponent: TimelineView {
                        onSelectedTrackChanged: {
                            window.lastPlayKey = ""
                            window.syncPlayToTrack()
                        }
                        onViewStartChanged: window.storeEditorState()
                        onEffectsAdded: {
                            window.showInstrumentView("fx")
                            window.setDetailTab(0)
                        }
                        onShowEffects: window.openDetailOn("fx")
                        onClipSelected: (clipId, trackId) => {
                            if (clipId !== "")
                                window.showInstrumentView(project.trackModel.kindOf(trackId) === Kinds.audioTrack ? "fx" : "grid")
                            window.setDetailTab(0)
                        }
                        onClipOpened: (clipId, trackId) => {
                            if (project.trackModel.kindOf(trackId) !== Kinds.audioTrack && window.showDetail && detailSlot.item)
                                detailSlot.item.focusSteps()
                        }
                    }
                    visible: !window.showSession && !window.showMixer && !window.showNode
                    SplitView.fillHeight: true
                    SplitView.minimumHeight: 170
                }
                ViewSlot {
                    id: sessionSlot
                    sourceComponent: SessionView {
                        onSessionScrollYChanged: window.storeEditorState()
                        onClipOpened: (trackId, clipId) => {
                            window.selectTrack(trackId)
                            window.selectClip(clipId)
                            window.showInstrumentView(project.trackModel.kindOf(trackId) === Kinds.audioTrack ? "fx" : "grid")
                            window.setDetailTab(0)
                            window.showDetail = true
                        }
                        onTrackAdded: (trackId) => {
                            window.selectTrack(trackId)
                            window.showDetail = true
                        }
                        onRecordIntoClip: (trackId, clipId) => {
                            window.selectTrack(trackId)
                            window.selectClip(clipId)
                            window.toggleRecording()
                        }
                    }
                    ready: session !== null
                    // Made when first shown, then kept; it starts at the scroll
                    // the project was saved with.
                    wanted: window.showSession || item !== null
                    onLoaded: item.scrollToY(project.sessionViewScroll())
                    visible: window.showSession && !window.showMixer && !window.showNode
                    SplitView.fillHeight: true
                    SplitView.minimumHeight: 170
                }
                ViewSlot {
                    id: mixerSlot
                    sourceComponent: MixerView {
                        // The strip's track becomes the selected one, whose chain the page edits.
                        onShowEffects: (trackIndex) => {
                            const row = project.trackModel.get(trackIndex)
                            if (row.id !== undefined)
                                window.selectTrack(String(row.id))
                            window.openDetailOn("fx")
                        }
                    }
                    wanted: window.showMixer
                    visible: window.showMixer
                    SplitView.fillHeight: true
                    SplitView.minimumHeight: 170
                }
                ViewSlot {
                    id: nodeSlot
                    sourceComponent: NodeView { selectedTrack: window.selectedTrackId() }
                    ready: node !== null
                    wanted: window.showNode
                    visible: window.showNode
                    SplitView.fillHeight: true
                    SplitView.minimumHeight: 170
                }
                ViewSlot {
                    id: detailSlot
                    objectName: "detailSlot"
                    sourceComponent: DetailPanel {
                        pianoTrackId: window.selectedTrackId()
                        deviceTrackId: window.selectedTrackId()
                        audioClipTrackId: window.selectedTrackId()
                        pianoClipId: window.selectedClipId()
                        audioClipId: window.selectedClipId()
                        onOpenMidiSettings: window.openSettings("midi")
                        onStepClipCreated: (clipId) => window.selectClip(clipId)
                    }
                    visible: window.showDetail
                    SplitView.preferredHeight: sizing.heightFor(window.currentView())
                    SplitView.minimumHeight: sizing.minimum
                    SplitView.maximumHeight: 520
                }
            }
        }

    }

    Component { id: splitHandle; SplitGrip {} }

    // Every text size follows the theme's base size.
    Binding { target: TextSize; property: "base"; value: theme.baseFontSize }

    // The browser follows the selection only while the timeline holds it.
    Binding {
        target: browserSlot.item
        when: browserSlot.item !== null && timelineSlot.item !== null
        property: "selectedTrack"
        value: window.selectedTrackId()
    }

    footer: HelpStrip {
        pad: window.pad
        Keys.onPressed: (event) => keyRoutes.pressed(event)
        Keys.onReleased: (event) => keyRoutes.released(event)
    }

    // ---- Overlays, bottom to top ----
    // Built at its first opening and kept.
    ViewSlot {
        id: settingsSlot
        wanted: false
        sourceComponent: SettingsPanel { onVisibleChanged: if (!visible) window.reclaimFocus() }
        parent: Overlay.overlay
        anchors.fill: parent
        z: 100
    }

    ViewSlot {
        id: paletteSlot
        sourceComponent: CommandPalette {
            onChosen: (actionId) => window.runPaletteAction(actionId)
            onVisibleChanged: if (!visible) window.reclaimFocus()
        }
        parent: Overlay.overlay
        anchors.fill: parent
        z: 150
    }

    StartScreen {
        id: startScreen
        held: recoveryDialog.visible
    }
    QuitDialog {
        id: quitDialog
        host: window
    }
    SaveAsDialog { id: saveAsDialog }
    ReportBugDialog { id: reportBugDialog }
    RecoveryDialog { id: recoveryDialog }
}
