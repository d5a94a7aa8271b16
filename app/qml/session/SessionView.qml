import QtQuick
import QtQuick.Controls

// The clip launcher: scenes down, tracks across, one clip per cell. Cells
// show the session controller's launch state and forward launches and stops;
// menus and keys edit clips and tracks through the project controller.
Panel {
    id: view

    readonly property int sceneHeaderWidth: 44
    readonly property int headerHeight: 44
    readonly property int cellHeight: 58
    readonly property int gap: theme.spacing
    readonly property int sceneHeadWidth: 96
    readonly property real cellWidth: 128
    // The controller's grid model: one row per scene, each a row of cells,
    // told per cell; the column heads read its `tracks`.
    readonly property var grid: session.gridModel
    readonly property int trackCount: grid.trackCount
    readonly property int sceneCount: grid.sceneCount
    readonly property real gridWidth: sceneHeaderWidth + 2 * gap + trackCount * (cellWidth + gap) + sceneHeadWidth
    readonly property real sessionScrollY: sessionFlick.contentY
    property int focusTrack: 0
    property int focusScene: 0

    property string quantiseValue: "0"
    readonly property var quantiseOptions: [
        { value: "0", label: qsTr("Off") },
        { value: "1", label: qsTr("1 bar") },
        { value: "2", label: qsTr("2 bars") },
        { value: "3", label: qsTr("4 bars") },
    ]

    property string contextTrack: ""
    property string contextClip: ""
    property int contextTrackIdx: -1
    property int contextSceneIdx: -1
    property string contextRowTrack: ""
    property bool contextRowMuted: false
    property bool contextRowSolo: false
    property string renamingTrack: ""
    property string renamingClip: ""

    signal clipOpened(string trackId, string clipId)
    signal recordIntoClip(string trackId, string clipId)
    signal trackAdded(string trackId)

    function stateOf(t, s) {
        return session.sessionState(t, s)
    }
    function infoOf(t, s) {
        return session.clipInfo(t, s)
    }
    function trackEntry(t) {
        return t >= 0 && t < trackCount ? grid.tracks.get(t) : null
    }
    function isEmpty(t, s) {
        return stateOf(t, s) === "empty"
    }
    function eyeColor(t, s) {
        return stateColor(stateOf(t, s))
    }
    function stateColor(state) {
        if (state === "playing")
            return theme.colors.slotPlaying
        if (state === "queued")
            return theme.colors.slotQueued
        return "transparent"
    }
    function toggleCell(t, s) {
        const state = stateOf(t, s)
        if (state === "playing" || state === "queued")
            session.stopSlot(t, s)
        else
            session.launchSlot(t, s)
    }
    function openCell(t, s) {
        const info = session.clipInfo(t, s)
        if (!info || !info.occupied)
            return
        const entry = trackEntry(t)
        if (entry)
            clipOpened(entry.id, info.id)
    }
    function slotHelp(t, s) {
        return helpFor(stateOf(t, s))
    }
    function helpFor(state) {
        switch (state) {
        case "empty": return qsTr("An empty Session slot — this track has no clip here.")
        case "playing": return qsTr("This clip is looping. Click the ▣ icon to stop it (or Del); right-click for the clip menu.")
        case "queued": return qsTr("This clip is waiting for the next quantised boundary to start.")
        default: return qsTr("This clip is ready. Click to launch it (it loops, quantised to the beat); right-click for the clip menu.")
        }
    }
    function slotStateWord(state) {
        return state === "playing" || state === "queued" || state === "empty" ? state : "ready"
    }
    function slotAccessibleName(t, s) {
        const entry = trackEntry(t)
        const info = infoOf(t, s)
        return accessibleNameFor(entry ? entry.name : undefined, t, s, stateOf(t, s),
                                 info && info.occupied ? String(info.name || "") : "")
    }
    // `clipName` is empty for an empty cell or a clip without a name.
    function accessibleNameFor(trackName, t, s, state, clipName) {
        const where = qsTr("%1, scene %2").arg(trackName !== undefined ? trackName : qsTr("track %1").arg(t + 1)).arg(s + 1)
        if (clipName === "")
            return qsTr("Empty slot — %1").arg(where)
        return qsTr("%1, %2 — %3").arg(clipName).arg(slotStateWord(state)).arg(where)
    }
    function launchScene(s) {
        focusScene = s
        if (sceneCount > 0)
            session.launchScene(s)
    }
    function scrollToY(y) {
        sessionFlick.contentY = Math.max(0, y)
    }

    // ---- menus and rename ----
    function openCellMenu(t, s) {
        const info = session.clipInfo(t, s)
        if (!info || !info.occupied)
            return
        const entry = trackEntry(t)
        contextTrackIdx = t
        contextSceneIdx = s
        contextTrack = entry ? entry.id : ""
        contextClip = info.id
        focusTrack = t
        focusScene = s
        cellMenu.popup()
    }
    function showHeaderMenu(name, trackId, muted, solo) {
        contextRowTrack = trackId
        contextRowMuted = muted
        contextRowSolo = solo
        app.helpText = name
        sessionTrackMenu.popup()
    }
    function beginRename(trackId, clipId) {
        if (trackId === "" || clipId === "")
            return
        renamingTrack = trackId
        renamingClip = clipId
    }
    function finishRename(clipId, name) {
        if (renamingClip !== clipId)
            return
        const track = renamingTrack
        renamingTrack = ""
        renamingClip = ""
        project.setClipName(track, clipId, name)
    }
    // Ends a rename that changed nothing, without an edit.
    function endRename(clipId) {
        if (renamingClip !== clipId)
            return
        renamingTrack = ""
        renamingClip = ""
    }
    function lastClipEnd(trackId) {
        const at = project.trackModel.indexOf(trackId)
        const track = at >= 0 ? project.trackModel.get(at) : null
        let end = 0
        for (const c of (track ? track.clipList || [] : []))
            end = Math.max(end, c.start + c.length)
        return end
    }
    function launchFocus() {
        if (!isEmpty(focusTrack, focusScene))
            session.launchSlot(focusTrack, focusScene)
    }
    function stopFocus() {
        if (!isEmpty(focusTrack, focusScene))
            session.stopSlot(focusTrack, focusScene)
    }
    function focusedTrackId() {
        const entry = trackEntry(focusTrack)
        return entry ? entry.id : ""
    }
    function focusedClipId() {
        if (isEmpty(focusTrack, focusScene))
            return ""
        const info = session.clipInfo(focusTrack, focusScene)
        return info && info.id ? info.id : ""
    }
    function exportPath() {
        return project.exportsDirectory + "/clip.virclip"
    }

    // ---- keys ----
    // What each key does at the cursor; Ctrl with C, X, V and D edits its clip.
    readonly property var moveKeys: ({
        [Qt.Key_Left]: () => { focusTrack = Math.max(0, focusTrack - 1) },
        [Qt.Key_Right]: () => { focusTrack = Math.max(0, Math.min(trackCount - 1, focusTrack + 1)) },
        [Qt.Key_Up]: () => { focusScene = Math.max(0, focusScene - 1) },
        [Qt.Key_Down]: () => { focusScene = Math.max(0, Math.min(sceneCount - 1, focusScene + 1)) },
        [Qt.Key_Delete]: () => stopFocus(),
    })
    readonly property var clipKeys: ({
        [Qt.Key_C]: (track, clip) => {
            if (track !== "" && clip !== "") {
                project.copyClip(track, clip)
                app.noteStep(qsTr("copied a clip"))
            }
        },
        [Qt.Key_X]: (track, clip) => { if (track !== "" && clip !== "") project.cutClip(track, clip) },
        [Qt.Key_V]: (track, clip) => { if (track !== "") project.pasteClip(track, lastClipEnd(track)) },
        [Qt.Key_D]: (track, clip) => { if (track !== "" && clip !== "") project.duplicateClip(track, clip) },
    })
    function isEnter(key) {
        return key === Qt.Key_Return || key === Qt.Key_Enter
    }
    function ownsKey(event) {
        if (!visible)
            return false
        return moveKeys[event.key] !== undefined || isEnter(event.key)
               || ((event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier))
                   === Qt.ControlModifier && clipKeys[event.key] !== undefined)
    }
    function handleKey(event) {
        event.accepted = ownsKey(event)
        if (!event.accepted)
            return
        if (isEnter(event.key)) {
            if (event.modifiers & Qt.ShiftModifier)
                launchScene(focusScene)
            else
                launchFocus()
        } else if (moveKeys[event.key] !== undefined) {
            moveKeys[event.key]()
        } else {
            clipKeys[event.key](focusedTrackId(), focusedClipId())
        }
    }

    onVisibleChanged: {
        if (visible)
            showGrid()
        Qt.callLater(reportShownCells)
    }
    onTrackCountChanged: Qt.callLater(reportShownCells)
    onSceneCountChanged: Qt.callLater(reportShownCells)
    // The cells in sight (none while hidden): the launcher renders those
    // ahead of a launch.
    function reportShownCells() {
        if (!visible) {
            session.showCells(0, 0, 0, 0)
            return
        }
        const pitch = cellWidth + gap
        const left = sessionFlick.contentX - sceneHeaderWidth - gap
        const top = sessionFlick.contentY - headerHeight
        const firstTrack = Math.max(0, Math.floor(left / pitch))
        const firstScene = Math.max(0, Math.floor(top / cellHeight))
        const lastTrack = Math.floor((left + sessionFlick.width) / pitch)
        const lastScene = Math.floor((top + sessionFlick.height) / cellHeight)
        session.showCells(firstTrack, firstScene, lastTrack - firstTrack + 1, lastScene - firstScene + 1)
    }
    // Once placed by the host: a view built hidden takes no focus.
    Component.onCompleted: {
        Qt.callLater(() => { if (view.visible) view.showGrid() })
        Qt.callLater(reportShownCells)
    }
    function showGrid() {
        session.refresh()
        sessionFlick.forceActiveFocus()
    }

    // ---- control strip ----
    Row {
        id: controlStrip
        objectName: "controlStrip"
        x: view.gap
        y: view.gap
        width: view.width - 2 * view.gap
        height: 36
        spacing: view.gap * 1.5

        BodyText {
            id: quantiseLabel
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Launch quantise")
            font.pixelSize: TextSize.subheading
            muted: true
        }
        Segmented {
            id: quantisePicker
            objectName: "quantisePicker"
            anchors.verticalCenter: parent.verticalCenter
            // The four options on one line.
            width: naturalWidth
            options: view.quantiseOptions
            current: view.quantiseValue
            help: qsTr("How precisely a clip launch waits for the beat: Off starts the moment you click, 1/2/4 bars waits for the next musical boundary.")
            onPicked: (value) => {
                view.quantiseValue = value
                session.setLaunchQuantise(parseInt(value, 10))
            }
        }
        Item {
            height: 1
            width: Math.max(0, controlStrip.width - quantiseLabel.width - quantisePicker.width
                               - counts.width - stopAll.width - 4 * controlStrip.spacing)
        }
        // Gives up its room first: a narrow view elides it, never "Stop all".
        BodyText {
            id: counts
            objectName: "counts"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, Math.min(implicitWidth, controlStrip.width - quantiseLabel.width - quantisePicker.width
                                                       - stopAll.width - 4 * controlStrip.spacing))
            elide: Text.ElideRight
            // Whole or, on a strip too narrow for it, not at all.
            opacity: truncated ? 0 : 1
            text: qsTr("%1 scenes · %2 tracks").arg(view.sceneCount).arg(view.trackCount)
            font.pixelSize: TextSize.subheading
            muted: true
        }
        FlatButton {
            id: stopAll
            objectName: "stopAll"
            anchors.verticalCenter: parent.verticalCenter
            implicitHeight: 32
            text: qsTr("Stop all")
            help: qsTr("Stop every clip that is playing or queued in the Session grid.")
            onClicked: session.stopAll()
        }
    }

    Rectangle {
        id: line
        x: view.gap
        y: controlStrip.y + controlStrip.height + view.gap
        width: view.width - 2 * view.gap
        height: 1
        color: theme.colors.border
    }

    // ---- grid ----
    Flickable {
        id: sessionFlick
        objectName: "sessionFlick"
        x: view.gap
        y: line.y + 1 + view.gap
        width: view.width - 2 * view.gap
        height: view.height - y - view.gap
        contentWidth: Math.max(view.gridWidth, width)
        contentHeight: view.headerHeight + view.sceneCount * view.cellHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        onContentXChanged: Qt.callLater(view.reportShownCells)
        onContentYChanged: Qt.callLater(view.reportShownCells)
        onWidthChanged: Qt.callLater(view.reportShownCells)
        onHeightChanged: Qt.callLater(view.reportShownCells)
        focus: true
        activeFocusOnTab: true
        Accessible.role: Accessible.Table
        Accessible.name: qsTr("Session clips")
        // Shown whenever the grid is larger than the view: columns and scenes
        // beyond its edge are there to be found.
        ScrollBar.vertical: ScrollBar {
            policy: sessionFlick.contentHeight > sessionFlick.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            width: 6
            padding: 0
            contentItem: Rectangle { implicitWidth: 6; radius: 3; color: theme.colors.textMuted }
            background: Item {}
        }
        ScrollBar.horizontal: ScrollBar {
            policy: sessionFlick.contentWidth > sessionFlick.width ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            height: 6
            padding: 0
            contentItem: Rectangle { implicitHeight: 6; radius: 3; color: theme.colors.textMuted }
            background: Item {}
        }

        Keys.onShortcutOverride: (event) => { event.accepted = view.ownsKey(event) }
        Keys.onPressed: (event) => view.handleKey(event)

        MouseArea {
            id: blankArea
            objectName: "blankArea"
            width: view.gridWidth
            height: view.headerHeight + view.sceneCount * view.cellHeight
            acceptedButtons: Qt.RightButton
            hoverEnabled: true
            onEntered: app.helpText = qsTr("Right-click the empty space to add a track (Instrument / MIDI or Audio).")
            onExited: app.helpText = ""
            onPressed: blankMenu.popup()
        }

        Column {
            id: gridColumn
            objectName: "gridColumn"
            width: view.gridWidth

            Row {
                objectName: "headerRow"
                height: view.headerHeight
                spacing: view.gap
                Item { width: view.sceneHeaderWidth; height: 1 }
                Repeater {
                    model: view.grid.tracks
                    delegate: Rectangle {
                        id: head
                        required property int index
                        required property var entry
                        objectName: "columnHead" + index
                        width: view.cellWidth
                        height: view.headerHeight - 4
                        radius: theme.radius
                        color: theme.colors.surfaceRaised
                        border.width: 1
                        border.color: theme.colors.border
                        Accessible.role: Accessible.ColumnHeader
                        Accessible.name: entry ? entry.name : ""
                        Rectangle {
                            x: view.gap
                            anchors.verticalCenter: parent.verticalCenter
                            width: 6
                            height: 6
                            radius: 3
                            color: theme.colors["track" + ((head.index % 8) + 1)] || theme.colors.accent
                        }
                        BodyText {
                            x: view.gap * 2.2
                            y: 6
                            text: qsTr("TRACK")
                            font.pixelSize: TextSize.caption
                            font.weight: Font.DemiBold
                            font.letterSpacing: 1.2
                            muted: true
                        }
                        BodyText {
                            objectName: "headName"
                            x: view.gap * 2.2
                            y: 18
                            width: parent.width - x - view.gap
                            text: head.entry ? head.entry.name : ""
                            elide: Text.ElideRight
                            clip: true
                            font.pixelSize: TextSize.heading
                            font.weight: Font.DemiBold
                        }
                        MouseArea {
                            anchors.fill: parent
                            hoverEnabled: true
                            acceptedButtons: Qt.LeftButton | Qt.RightButton
                            onEntered: app.helpText = qsTr("%1 — this track's Session clips live in this column. Click a clip cell below to launch it; right-click the header to duplicate or delete the track.").arg(head.entry ? head.entry.name : "")
                            onClicked: (mouse) => {
                                if (mouse.button === Qt.RightButton && head.entry)
                                    view.showHeaderMenu(head.entry.name, head.entry.id, head.entry.muted === true,
                                                        head.entry.solo === true)
                            }
                        }
                    }
                }
                Rectangle {
                    id: sceneHead
                    objectName: "sceneHead"
                    width: view.sceneHeadWidth
                    height: view.headerHeight - 4
                    radius: theme.radius
                    color: theme.colors.surface
                    border.width: 1
                    border.color: theme.colors.border
                    Accessible.role: Accessible.Button
                    Accessible.name: qsTr("Launch scene 1")
                    Accessible.description: qsTr("Launch every track's first clip together (scene 1).")
                    Accessible.onPressAction: view.launchScene(0)
                    BodyText {
                        anchors.centerIn: parent
                        text: qsTr("▶ scene")
                        font.pixelSize: TextSize.subheading
                        muted: true
                    }
                    MouseArea {
                        anchors.fill: parent
                        hoverEnabled: true
                        onEntered: app.helpText = qsTr("Launch every track's first clip together (scene 1).")
                        onExited: app.helpText = ""
                        onClicked: view.launchScene(0)
                    }
                }
            }

            Repeater {
                id: sceneRepeater
                model: view.grid
                delegate: Row {
                    id: sceneRow
                    required property int index
                    required property var cells
                    readonly property int sceneIdx: index
                    objectName: "sceneRow" + index
                    height: view.cellHeight
                    spacing: view.gap

                    // The row's number, which also launches the row's scene.
                    Item {
                        id: rowHead
                        objectName: "rowHead"
                        width: view.sceneHeaderWidth
                        height: view.cellHeight
                        activeFocusOnTab: true
                        readonly property string help: qsTr("Launch every track's clip of scene %1 together (Shift+Enter in the grid launches the cursor's scene).").arg(sceneRow.sceneIdx + 1)
                        Accessible.role: Accessible.Button
                        Accessible.name: qsTr("Launch scene %1").arg(sceneRow.sceneIdx + 1)
                        Accessible.description: help
                        Accessible.onPressAction: view.launchScene(sceneRow.sceneIdx)
                        Keys.onReturnPressed: view.launchScene(sceneRow.sceneIdx)
                        Keys.onEnterPressed: view.launchScene(sceneRow.sceneIdx)
                        Keys.onSpacePressed: view.launchScene(sceneRow.sceneIdx)
                        Rectangle {
                            anchors.fill: parent
                            anchors.bottomMargin: view.gap
                            radius: theme.radius
                            color: rowHeadMouse.containsMouse ? theme.colors.surfaceRaised : "transparent"
                            border.width: rowHead.activeFocus ? 2 : 0
                            border.color: theme.colors.accent2
                        }
                        BodyText {
                            anchors.centerIn: parent
                            anchors.verticalCenterOffset: -view.gap / 2
                            text: (rowHeadMouse.containsMouse || rowHead.activeFocus ? "▶ " : "") + (sceneRow.sceneIdx + 1)
                            font.pixelSize: TextSize.subheading
                            font.weight: Font.Medium
                            muted: true
                        }
                        MouseArea {
                            id: rowHeadMouse
                            anchors.fill: parent
                            anchors.bottomMargin: view.gap
                            hoverEnabled: true
                            acceptedButtons: Qt.LeftButton
                            onEntered: app.helpText = rowHead.help
                            onExited: app.helpText = ""
                            onClicked: view.launchScene(sceneRow.sceneIdx)
                        }
                    }

                    Repeater {
                        id: cellRepeater
                        model: sceneRow.cells
                        delegate: Rectangle {
                            id: slot
                            required property int index
                            // The cell as the grid model tells it: only a cell
                            // whose state or clip changed is told.
                            required property string slotState
                            required property string clipId
                            required property string clipName
                            required property int notes
                            required property bool audio
                            required property string trackName
                            readonly property int trackIdx: index
                            readonly property int sceneIdx: sceneRow.sceneIdx
                            readonly property bool occupied: slotState !== "empty"
                            readonly property string contentText: !occupied ? "" : audio ? qsTr("audio") : "♫ " + notes
                            readonly property bool focused: view.focusTrack === trackIdx && view.focusScene === sceneIdx
                            readonly property bool running: slotState === "playing" || slotState === "queued"
                            readonly property bool renaming: clipId !== "" && clipId === view.renamingClip
                            objectName: "cell_" + trackIdx + "_" + sceneIdx
                            width: view.cellWidth
                            height: view.cellHeight - view.gap
                            radius: theme.radius
                            color: occupied ? theme.colors.surface : "transparent"
                            border.width: slotState === "playing" ? 2 : (focused || occupied ? 1 : 0)
                            border.color: slotState === "playing" ? theme.colors.slotPlaying
                                        : focused ? theme.colors.accent : theme.colors.border
                            Accessible.role: Accessible.Button
                            Accessible.name: view.accessibleNameFor(trackName, trackIdx, sceneIdx,
                                                                    slotState, clipName)
                            Accessible.description: view.helpFor(slotState)
                            Accessible.onPressAction: if (slot.occupied) session.launchSlot(slot.trackIdx, slot.sceneIdx)

                            Rectangle {
                                objectName: "bar"
                                visible: slot.occupied
                                x: 2
                                anchors.verticalCenter: parent.verticalCenter
                                width: slot.focused ? 6 : 4
                                height: slot.height - view.gap
                                radius: 2
                                color: view.stateColor(slot.slotState)
                            }
                            BodyText {
                                objectName: "clipName"
                                anchors.fill: parent
                                anchors.leftMargin: 14
                                anchors.rightMargin: 6
                                anchors.topMargin: 8
                                verticalAlignment: Text.AlignTop
                                text: slot.clipName
                                elide: Text.ElideRight
                                clip: true
                                font.pixelSize: TextSize.subheading
                                font.weight: Font.Medium
                            }
                            BodyText {
                                objectName: "contentLine"
                                anchors.fill: parent
                                anchors.leftMargin: 14
                                anchors.rightMargin: 6
                                anchors.topMargin: 26
                                anchors.bottomMargin: 4
                                verticalAlignment: Text.AlignTop
                                text: slot.contentText
                                elide: Text.ElideRight
                                clip: true
                                font.pixelSize: TextSize.label
                                muted: true
                            }
                            MouseArea {
                                objectName: "cellMouse"
                                anchors.fill: parent
                                acceptedButtons: Qt.LeftButton | Qt.RightButton
                                hoverEnabled: true
                                onEntered: app.helpText = view.helpFor(slot.slotState)
                                onExited: app.helpText = ""
                                onClicked: (mouse) => {
                                    view.focusTrack = slot.trackIdx
                                    view.focusScene = slot.sceneIdx
                                    if (!slot.occupied)
                                        return
                                    if (mouse.button === Qt.RightButton)
                                        view.openCellMenu(slot.trackIdx, slot.sceneIdx)
                                    else
                                        session.launchSlot(slot.trackIdx, slot.sceneIdx)
                                }
                                onDoubleClicked: (mouse) => {
                                    if (mouse.button === Qt.LeftButton)
                                        view.openCell(slot.trackIdx, slot.sceneIdx)
                                }
                            }
                            Item {
                                objectName: "icon"
                                visible: slot.occupied
                                width: 22
                                height: 22
                                x: parent.width - width - 6
                                y: 5
                                Rectangle {
                                    objectName: "disc"
                                    anchors.fill: parent
                                    radius: 11
                                    color: slot.slotState === "playing"
                                           ? Qt.rgba(Qt.color(theme.colors.slotPlaying).r, Qt.color(theme.colors.slotPlaying).g,
                                                     Qt.color(theme.colors.slotPlaying).b, 0.18)
                                           : Qt.rgba(Qt.color(theme.colors.surfaceRaised).r, Qt.color(theme.colors.surfaceRaised).g,
                                                     Qt.color(theme.colors.surfaceRaised).b, 0.9)
                                }
                                Rectangle {
                                    objectName: "stopSquare"
                                    visible: slot.running
                                    anchors.centerIn: parent
                                    width: 7
                                    height: 7
                                    radius: 1.5
                                    color: theme.colors.slotPlaying
                                }
                                // Two rectangles, not a path or a canvas: hundreds of
                                // cells draw one, and every scene graph backend draws
                                // rectangles. A square turned 45 degrees, cut at its
                                // middle and stretched, is the triangle (4, 2.5),
                                // (10, 6.5), (4, 10.5) of the 12 x 12 drawing.
                                Item {
                                    objectName: "playTriangle"
                                    visible: !slot.running
                                    anchors.centerIn: parent
                                    width: 12
                                    height: 12
                                    Accessible.ignored: true
                                    Item {
                                        x: 4
                                        y: 2.5
                                        width: 4
                                        height: 8
                                        clip: true
                                        transform: Scale { xScale: 1.5 }
                                        Rectangle {
                                            x: -width / 2
                                            y: (parent.height - height) / 2
                                            width: 8 / Math.SQRT2
                                            height: width
                                            rotation: 45
                                            antialiasing: true
                                            color: theme.colors.textMuted
                                        }
                                    }
                                }
                                MouseArea {
                                    objectName: "iconMouse"
                                    anchors.fill: parent
                                    hoverEnabled: true
                                    onEntered: app.helpText = slot.running ? qsTr("Click to stop this clip looping.")
                                                                           : qsTr("Click to launch this clip.")
                                    onExited: app.helpText = ""
                                    onClicked: view.toggleCell(slot.trackIdx, slot.sceneIdx)
                                }
                            }
                            Loader {
                                anchors.fill: parent
                                anchors.margins: 1
                                active: slot.renaming
                                z: 2
                                sourceComponent: FlatTextField {
                                    id: renameField
                                    objectName: "renameField"
                                    readonly property string clipId: slot.clipId
                                    placeholderText: qsTr("Clip name")
                                    help: qsTr("The clip's name. Enter or clicking away keeps it, Escape puts the old one back.")
                                    font.pixelSize: TextSize.body
                                    // Only a changed text renames; Escape and an
                                    // unchanged focus loss end the rename alone.
                                    onEdited: (finalText) => view.finishRename(clipId, finalText)
                                    onActiveFocusChanged: if (!activeFocus) Qt.callLater(view.endRename, clipId)
                                    Component.onCompleted: {
                                        text = slot.clipName
                                        committedText = text
                                        Qt.callLater(() => {
                                            renameField.forceActiveFocus()
                                            renameField.selectAll()
                                        })
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    // ---- menus ----
    FlatMenu {
        id: cellMenu
        objectName: "cellMenu"
        actionMenu: "session_clip"
        preferredWidth: 240
        FlatMenuItem {
            text: qsTr("Play")
            help: qsTr("Launch this clip (it loops, quantised to the beat).")
            onTriggered: session.launchSlot(view.contextTrackIdx, view.contextSceneIdx)
        }
        FlatMenuItem {
            text: qsTr("Stop")
            help: qsTr("Stop this clip playing (a queued one is cancelled).")
            onTriggered: session.stopSlot(view.contextTrackIdx, view.contextSceneIdx)
        }
        FlatMenuSeparator {}
        FlatMenuItem {
            actionId: "edit.duplicate"
            onTriggered: project.duplicateClip(view.contextTrack, view.contextClip)
        }
        FlatMenuItem {
            actionId: "edit.copy"
            onTriggered: project.copyClip(view.contextTrack, view.contextClip)
        }
        FlatMenuItem {
            actionId: "edit.cut"
            onTriggered: project.cutClip(view.contextTrack, view.contextClip)
        }
        FlatMenuItem {
            objectName: "pasteItem"
            actionId: "edit.paste"
            enabled: project.clipboard
            onTriggered: project.pasteClip(view.contextTrack, view.lastClipEnd(view.contextTrack))
        }
        FlatMenuItem {
            text: qsTr("Export as .virclip")
            help: qsTr("Save this clip (its notes, or its audio reference) as a .virclip file in the exports folder, so you can carry it into another project or send it on.")
            onTriggered: project.saveClipToFile(view.contextTrack, view.contextClip, view.exportPath())
        }
        FlatMenuItem {
            text: qsTr("Paste .virclip…")
            help: qsTr("Read the .virclip in the exports folder (clip.virclip) and place it after the last clip on this track as a fresh copy.")
            onTriggered: project.pasteClipFromFile(view.contextTrack, view.exportPath(), view.lastClipEnd(view.contextTrack))
        }
        FlatMenuSeparator {}
        FlatMenuItem {
            text: qsTr("Record into this clip")
            help: qsTr("Record what you play into a clip on this track (it plays the clock if it stopped; Record again keeps it).")
            onTriggered: view.recordIntoClip(view.contextTrack, view.contextClip)
        }
        FlatMenuSeparator {}
        FlatMenuItem {
            text: qsTr("Rename…")
            help: qsTr("Give this clip its own name (Enter keeps it, Escape cancels), matching the Timeline.")
            onTriggered: view.beginRename(view.contextTrack, view.contextClip)
        }
        FlatMenuSeparator {}
        FlatMenuItem {
            actionId: "edit.delete"
            onTriggered: project.removeClip(view.contextTrack, view.contextClip)
        }
    }

    FlatMenu {
        id: blankMenu
        objectName: "blankMenu"
        actionMenu: "session_new_track"
        preferredWidth: 220
        FlatMenuItem {
            actionId: "tracks.new_midi"
            onTriggered: view.trackAdded(project.addTrack())
        }
        FlatMenuItem {
            actionId: "tracks.new_audio"
            onTriggered: view.trackAdded(project.addAudioTrack())
        }
    }

    FlatMenu {
        id: sessionTrackMenu
        objectName: "sessionTrackMenu"
        preferredWidth: 220
        FlatMenuItem {
            text: qsTr("Mute")
            checkable: true
            checked: view.contextRowMuted
            help: qsTr("Silence this track in the mix.")
            onTriggered: {
                checked = Qt.binding(() => view.contextRowMuted)
                project.setTrackMuted(view.contextRowTrack, !view.contextRowMuted)
            }
        }
        FlatMenuItem {
            text: qsTr("Solo")
            checkable: true
            checked: view.contextRowSolo
            help: qsTr("Hear only the soloed tracks.")
            onTriggered: {
                checked = Qt.binding(() => view.contextRowSolo)
                project.setTrackSolo(view.contextRowTrack, !view.contextRowSolo)
            }
        }
        FlatMenuSeparator {}
        FlatMenuItem {
            text: qsTr("Duplicate")
            help: qsTr("Copy this whole track (its clips, notes, effects, instrument and sends) as a new track right after it. Undoable.")
            onTriggered: project.duplicateTrack(view.contextRowTrack)
        }
        FlatMenuSeparator {}
        FlatMenuItem {
            text: qsTr("Delete")
            help: qsTr("Remove this track and everything in it (its clips in this grid too). Undo brings it back.")
            onTriggered: project.removeTrack(view.contextRowTrack)
        }
    }
}
