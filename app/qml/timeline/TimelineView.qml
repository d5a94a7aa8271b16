import QtQuick
import QtQuick.Controls

// The arrangement view: ruler, track rows with their clips, scroll bar and
// playhead. It keeps no project data: everything is read from `project` and
// `transport`, and every edit is one controller call.
Panel {
    id: timeline
    objectName: "timeline"

    // ---- selection, zoom and scroll ----
    property string selectedTrack: ""
    property string selectedClip: ""
    property real ppb: 28
    property real viewStart: 0
    property bool chartVisible: false

    readonly property int headerWidth: Math.round(288 * TextSize.ratio)
    readonly property int rowHeight: 68
    readonly property int rulerHeight: 40
    readonly property real lanesWidth: Math.max(1, width - headerWidth)
    readonly property real visibleBeats: lanesWidth / ppb
    readonly property real totalBeats: Math.ceil(Math.max(project.lengthBeats, 16) / 4) * 4 + 16
    readonly property int tpqn: transport.ticksPerQuarterNote
    readonly property real laneH: 29
    readonly property real snapGrid: ppb >= 64 ? 0.25 : ppb >= 32 ? 0.5 : 1.0
    readonly property real playheadBeat: transport.playing ? transport.positionBeats : transport.startBeat

    // ---- the clip being dragged (the project changes only at release) ----
    property bool dragActive: false
    property real dragStartBeat: 0
    property real dragLengthBeats: 0
    property int dragRow: 0
    property string dragName: ""
    property color dragColor: theme.colors.accent
    // The target track cannot hold the dragged clip: the release changes nothing.
    property bool dragRefused: false

    // ---- what the menus act on ----
    property string contextTrack: ""
    property string contextClip: ""
    property bool contextClipAudio: false
    property bool contextClipWarp: false
    property string contextRowTrack: ""
    property int contextRowIndex: -1
    property bool contextRowMuted: false
    property bool contextRowSolo: false
    property bool pendingRowRename: false
    property string renamingTrack: ""
    property string renamingClip: ""

    // The clip keys act only while the timeline shows and no text box,
    // button or switch keeps them for itself.
    readonly property bool clipKeysOk: {
        if (selectedTrack === "" || !visible)
            return false
        const item = Window.activeFocusItem
        if (item === null)
            return true
        return item.cursorPosition === undefined && item.checked === undefined && item.pressed === undefined
    }

    readonly property alias rows: list

    signal clipSelected(string clipId, string trackId)
    // Enter on the keyboard cursor's clip: its steps take the keyboard.
    signal clipOpened(string clipId, string trackId)
    signal effectsAdded()
    signal showEffects()

    // ---- geometry ----

    function trackColor(index) {
        const role = "track" + (index % 8 + 1)
        const c = theme.colors[role]
        return c !== undefined ? c : theme.colors.accent
    }

    // The height that shows the ruler (and the tempo chart when open), `rows`
    // whole track rows and the scroll bar under them.
    function heightForRows(rows) {
        return 1 + rulerHeight + chart.height + rows * rowHeight + scrollRow.height + 2
    }

    function clampView() {
        const v = Math.max(0, Math.min(viewStart, Math.max(0, totalBeats - visibleBeats)))
        if (v !== viewStart)
            viewStart = v
    }

    function zoomBy(factor, anchorX) {
        const beatAtAnchor = viewStart + anchorX / ppb
        ppb = Math.max(8, Math.min(160, ppb * factor))
        viewStart = beatAtAnchor - anchorX / ppb
        clampView()
    }

    function scrollBy(beats) {
        viewStart = viewStart + beats
        clampView()
    }

    // Rounded to the grid, halves upward.
    function snap(beats) {
        return Math.floor(beats / snapGrid + 0.5) * snapGrid
    }

    function rowAt(bodyY) {
        const n = list.count
        if (n === 0)
            return 0
        return Math.max(0, Math.min(n - 1, Math.floor((bodyY + list.contentY) / rowHeight)))
    }

    onWidthChanged: clampView()
    onTotalBeatsChanged: clampView()

    // Pages so that the beat starts the view again, when it lies outside it
    // or within a beat of its right edge.
    function reveal(at) {
        if (at > viewStart + visibleBeats - 1 || at < viewStart) {
            viewStart = at
            clampView()
        }
    }

    Connections {
        target: transport
        function onBeatsChanged() {
            if (transport.playing)
                timeline.reveal(transport.positionBeats)
        }
    }

    // ---- menus and rename ----

    function openNewTrackMenu() {
        newTrackMenu.popup()
    }

    function showClipMenu(trackId, clipId, isAudio, isWarp) {
        contextTrack = trackId
        contextClip = clipId
        contextClipAudio = isAudio
        contextClipWarp = isWarp
        clipMenu.popup()
    }

    function showTrackMenu(trackId, index, muted, solo) {
        contextRowTrack = trackId
        contextRowIndex = index
        contextRowMuted = muted
        contextRowSolo = solo
        trackMenu.popup()
    }

    function showRowMenuFor(index) {
        const t = project.trackModel.get(index)
        if (t.id === undefined)
            return
        selectedTrack = t.id
        showTrackMenu(t.id, index, t.muted === true, t.solo === true)
    }

    function showInstrumentMenu(trackId) {
        selectedTrack = trackId
        instrumentMenu.track = trackId
        instrumentMenu.popup()
    }

    function beginRename(trackId, clipId) {
        if (trackId === "" || clipId === "")
            return
        renamingTrack = trackId
        renamingClip = clipId
    }

    function finishRename(clipId, name) {
        if (clipId !== renamingClip || clipId === "")
            return
        const track = renamingTrack
        renamingTrack = ""
        renamingClip = ""
        project.setClipName(track, clipId, name)
    }

    function selectClip(trackId, clipId) {
        selectedTrack = trackId
        selectedClip = clipId
        clipSelected(clipId, trackId)
    }

    // ---- tempo and time-signature changes ----

    // Re-read after every project edit and set again only when they changed,
    // so the ruler and its markers stay through other edits.
    property var tempoChanges: project.tempoTrack()
    property var metreChanges: project.timeSignatureTrack()
    function readChanges() {
        const tempo = project.tempoTrack()
        const metre = project.timeSignatureTrack()
        if (JSON.stringify(tempo) !== JSON.stringify(tempoChanges))
            tempoChanges = tempo
        if (JSON.stringify(metre) !== JSON.stringify(metreChanges))
            metreChanges = metre
    }
    Connections {
        target: project
        function onProjectChanged() { timeline.readChanges() }
    }

    function markerX(tick) {
        return (tick / tpqn - viewStart) * ppb
    }

    function markerBeatAt(x) {
        return Math.max(0.25, snap(viewStart + x / ppb))
    }

    function nearestChange(list, x, reach) {
        let best = null
        let bestDistance = reach
        for (const change of list) {
            const d = Math.abs(markerX(change.tick) - x)
            if (d <= bestDistance) {
                best = change
                bestDistance = d
            }
        }
        return best
    }
    function tempoMarkerNear(x) {
        return nearestChange(tempoChanges, x, 8)
    }
    function metreMarkerNear(x) {
        return nearestChange(metreChanges, x, 15)
    }

    // 2 → 4 → 8 → 16; anything else goes to 2 turning up, 16 turning down.
    function nextDenominator(denominator, up) {
        if (denominator === 2)
            return 4
        if (denominator === 4)
            return 8
        if (denominator === 8)
            return 16
        return up ? 2 : 16
    }

    function wheelTempo(change, up) {
        project.setTempoMarker(change.tick, Math.round(change.bpm + (up ? 1 : -1)))
    }

    function wheelMetre(change, up) {
        project.setTimeSignatureMarker(change.tick, change.numerator, nextDenominator(change.denominator, up))
    }

    // Moves the change now at `fromTick` to the snapped beat under x and
    // returns where it is afterwards. The change at tick 0 stays, and a
    // tick that holds another change is not taken.
    function moveChange(kind, change, fromTick, x) {
        if (fromTick === 0)
            return fromTick
        const to = Math.round(markerBeatAt(x) * tpqn)
        if (to === fromTick)
            return fromTick
        const list = kind === "tempo" ? tempoChanges : metreChanges
        if (list.some(c => c.tick === to))
            return fromTick
        if (kind === "tempo") {
            project.setTempoMarker(to, change.bpm)
            project.removeTempoMarker(fromTick)
        } else {
            project.setTimeSignatureMarker(to, change.numerator, change.denominator)
            project.removeTimeSignatureMarker(fromTick)
        }
        return to
    }

    // Whether a clip may land on a track: notes need a track that plays
    // notes, a sound file an audio track.
    function clipFits(isAudio, trackKind) {
        if (isAudio)
            return trackKind === Kinds.audioTrack
        return trackKind !== Kinds.audioTrack && trackKind !== Kinds.returnTrack
    }

    // ---- keyboard cursor and clip actions ----

    function focusedRow() {
        return project.trackModel.indexOf(selectedTrack)
    }

    function focusedClips() {
        const at = focusedRow()
        if (at < 0)
            return []
        return (project.trackModel.get(at).clipList || []).slice().sort((a, b) => a.start - b.start)
    }

    // The track list's keys, as Shift+Tab reaches them.
    function focusTrackList() {
        list.contentItem.forceActiveFocus(Qt.BacktabFocusReason)
    }

    function moveCursor(dRow, dClip) {
        const count = list.count
        if (count === 0) {
            selectedTrack = ""
            selectedClip = ""
            return
        }
        if (selectedTrack === "" || focusedRow() < 0) {
            selectedTrack = project.trackModel.get(0).id
            const clips = focusedClips()
            selectedClip = clips.length > 0 ? clips[0].id : ""
        } else if (dRow !== 0) {
            const at = focusedRow()
            const next = Math.max(0, Math.min(count - 1, (at < 0 ? 0 : at) + dRow))
            if (next !== at) {
                const current = focusedClips().find(c => c.id === selectedClip)
                const beat = current ? current.start : 0
                selectedTrack = project.trackModel.get(next).id
                const clips = focusedClips()
                let pick = clips.length > 0 ? clips[0].id : ""
                for (const c of clips) {
                    if (c.start <= beat)
                        pick = c.id
                }
                selectedClip = pick
            }
        } else if (dClip !== 0) {
            const clips = focusedClips()
            if (clips.length > 0) {
                const at = clips.findIndex(c => c.id === selectedClip)
                const next = Math.max(0, Math.min(clips.length - 1, (at < 0 ? 0 : at) + dClip))
                selectedClip = clips[next].id
            }
        }
        revealFocusedClip()
        app.helpText = focusedClipHelp()
    }

    function revealFocusedClip() {
        const clip = focusedClips().find(c => c.id === selectedClip)
        if (!clip)
            return
        if (clip.start - 1 < viewStart)
            viewStart = Math.max(0, clip.start - 1)
        else if (clip.start + clip.length + 1 > viewStart + visibleBeats)
            viewStart = Math.max(0, clip.start + clip.length + 1 - visibleBeats)
        clampView()
    }

    function openFocusedClip() {
        if (selectedClip === "" || selectedTrack === "")
            return
        clipSelected(selectedClip, selectedTrack)
        clipOpened(selectedClip, selectedTrack)
    }


    function focusedClipHelp() {
        if (selectedTrack === "" || focusedRow() < 0)
            return qsTr("The timeline: press an arrow key to put the keyboard cursor on a clip.")
        const clip = focusedClips().find(c => c.id === selectedClip)
        if (!clip)
            return qsTr("This track has no clips: the arrows move between tracks, or use Ctrl+D on a clip you select.")
        const span = qsTr("%1 to %2").arg(transport.textForBeats(clip.start))
                                     .arg(transport.textForBeats(clip.start + clip.length))
        return qsTr("%1 — the arrows move between clips and tracks, Enter opens it, Delete removes it, Ctrl+D copies it. From %2.")
            .arg(clip.name).arg(span)
    }

    function duplicateSelectedClip() {
        if (selectedClip === "" || selectedTrack === "")
            return
        const id = project.duplicateClip(selectedTrack, selectedClip)
        if (id !== "") {
            selectedClip = id
            clipSelected(id, selectedTrack)
        }
    }

    function deleteSelectedClip() {
        if (selectedClip !== "" && selectedTrack !== "")
            project.removeClip(selectedTrack, selectedClip)
    }

    function deleteSelected() {
        if (selectedClip !== "" && selectedTrack !== "")
            deleteSelectedClip()
        else if (selectedTrack !== "")
            project.removeTrack(selectedTrack)
    }

    function splitAtPlayhead() {
        if (selectedClip === "" || selectedTrack === "")
            return
        const id = project.splitClip(selectedTrack, selectedClip, playheadBeat)
        app.noteStep(id !== "" ? "split the clip at the playhead"
                               : "split: the playhead is not inside the selected clip")
    }

    // Handles one of the six clip keys; false when the key is not one of them.
    function clipKey(key, modifiers) {
        const ctrl = modifiers === Qt.ControlModifier
        if (key === Qt.Key_Delete && modifiers === Qt.NoModifier) {
            deleteSelected()
        } else if (ctrl && key === Qt.Key_E) {
            splitAtPlayhead()
        } else if (ctrl && key === Qt.Key_D) {
            duplicateSelectedClip()
        } else if (ctrl && key === Qt.Key_C) {
            if (selectedClip !== "")
                project.copyClip(selectedTrack, selectedClip)
        } else if (ctrl && key === Qt.Key_X) {
            if (selectedClip !== "")
                project.cutClip(selectedTrack, selectedClip)
        } else if (ctrl && key === Qt.Key_V) {
            project.pasteClip(selectedTrack, playheadBeat)
        } else {
            return false
        }
        return true
    }

    function isClipKey(key, modifiers) {
        return (key === Qt.Key_Delete && modifiers === Qt.NoModifier)
            || (modifiers === Qt.ControlModifier
                && [Qt.Key_E, Qt.Key_D, Qt.Key_C, Qt.Key_X, Qt.Key_V].indexOf(key) >= 0)
    }

    // Enter after a click on a clip opens it, as it does on the keyboard cursor.
    function isOpenKey(key, modifiers) {
        return (key === Qt.Key_Return || key === Qt.Key_Enter)
            && (modifiers === Qt.NoModifier || modifiers === Qt.KeypadModifier)
    }

    // A clip key no item took, while the timeline is in front.
    function unclaimedKey(event) {
        event.accepted = clipKeysOk && isClipKey(event.key, event.modifiers)
                         && clipKey(event.key, event.modifiers)
    }

    // The clip keys reach the timeline while it (or a part of it) holds the
    // keyboard; they win over window shortcuts then.
    Keys.onShortcutOverride: (event) => {
        event.accepted = clipKeysOk && (isClipKey(event.key, event.modifiers)
                                        || isOpenKey(event.key, event.modifiers))
    }
    Keys.onPressed: (event) => {
        if (clipKeysOk && isOpenKey(event.key, event.modifiers)) {
            openFocusedClip()
            event.accepted = true
            return
        }
        event.accepted = clipKeysOk && isClipKey(event.key, event.modifiers)
                         && clipKey(event.key, event.modifiers)
    }

    // Selection upkeep: a selection whose track or clip is gone is cleared,
    // and the host hears of it only when something really changed.
    Connections {
        target: project
        function onProjectChanged() {
            // Only the selected track's clip rows are read.
            const at = project.trackModel.indexOf(timeline.selectedTrack)
            const track = at < 0 ? undefined : project.trackModel.clipRows(at)
            const clipStill = track !== undefined && track.indexOf(timeline.selectedClip) >= 0
            let changed = false
            if (track === undefined && timeline.selectedTrack !== "") {
                timeline.selectedTrack = ""
                changed = true
            }
            if (!clipStill && timeline.selectedClip !== "") {
                timeline.selectedClip = ""
                changed = true
            }
            if (changed)
                timeline.clipSelected(timeline.selectedClip, timeline.selectedTrack)
        }
    }

    // ---- layout ----

    TimelineRuler {
        id: ruler
        objectName: "rulerRow"
        view: timeline
        x: 1
        y: 1
        width: parent.width - 2
        height: timeline.rulerHeight
    }

    TimelineChart {
        id: chart
        objectName: "chart"
        view: timeline
        x: 1
        anchors.top: ruler.bottom
        width: parent.width - 2
        height: timeline.chartVisible ? 2 * timeline.laneH : 0
        visible: timeline.chartVisible
        clip: true
    }

    Item {
        id: body
        objectName: "body"
        x: 1
        anchors.top: chart.bottom
        anchors.bottom: scrollRow.top
        width: parent.width - 2
        clip: true

        MouseArea {
            objectName: "emptySpace"
            anchors.fill: parent
            acceptedButtons: Qt.RightButton
            hoverEnabled: true
            onEntered: app.helpText = qsTr("Right-click the empty space to add a track (Instrument / MIDI or Audio).")
            onExited: app.helpText = ""
            onPressed: newTrackMenu.popup()
        }

        DropArea {
            objectName: "emptyDrop"
            anchors.fill: parent
            keys: ["vireon/instrument"]
            onEntered: (drag) => {
                drag.accepted = drag.source !== null && drag.source !== undefined
                                && drag.source.patchName !== undefined
            }
            onDropped: (event) => {
                const source = event.source
                if (source === null || source === undefined || source.patchName === undefined) {
                    event.accepted = false
                    return
                }
                const id = project.addTrack()
                project.setTrackInstrument(id, source.patchName)
                instrument.selectPatch(source.patchName)
                timeline.selectedTrack = id
                event.accepted = true
            }
        }

        Canvas {
            id: grid
            objectName: "grid"
            x: timeline.headerWidth
            width: timeline.lanesWidth
            height: parent.height
            Accessible.ignored: true

            onWidthChanged: requestPaint()
            onHeightChanged: requestPaint()
            Connections {
                target: timeline
                function onPpbChanged() { grid.requestPaint() }
                function onViewStartChanged() { grid.requestPaint() }
            }
            Connections {
                target: theme
                function onThemeChanged() { grid.requestPaint() }
            }

            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                ctx.lineWidth = 1
                ctx.strokeStyle = theme.colors.border
                const first = Math.floor(timeline.viewStart)
                const last = Math.ceil(timeline.viewStart + timeline.visibleBeats)
                for (let b = first; b <= last; ++b) {
                    const bar = b % 4 === 0
                    if (!bar && timeline.ppb < 14)
                        continue
                    const x = Math.round((b - timeline.viewStart) * timeline.ppb) + 0.5
                    ctx.globalAlpha = bar ? 0.9 : 0.35
                    ctx.beginPath()
                    ctx.moveTo(x, 0)
                    ctx.lineTo(x, height)
                    ctx.stroke()
                }
            }
        }

        ListView {
            id: list
            objectName: "list"
            anchors.fill: parent
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            activeFocusOnTab: true
            focus: false
            model: project.trackModel
            currentIndex: -1
            keyNavigationEnabled: false

            Accessible.role: Accessible.List
            Accessible.name: qsTr("Tracks")

            ScrollBar.vertical: ScrollBar {
                policy: ScrollBar.AsNeeded
                contentItem: Rectangle {
                    implicitWidth: 4
                    radius: 2
                    color: theme.colors.border
                }
                background: null
            }

            onActiveFocusChanged: app.helpText = activeFocus ? timeline.focusedClipHelp() : ""

            Keys.onPressed: (event) => {
                if (!timeline.visible
                        || (event.modifiers !== Qt.NoModifier && event.modifiers !== Qt.KeypadModifier)) {
                    event.accepted = false
                    return
                }
                switch (event.key) {
                case Qt.Key_Up: timeline.moveCursor(-1, 0); break
                case Qt.Key_Down: timeline.moveCursor(1, 0); break
                case Qt.Key_Left: timeline.moveCursor(0, -1); break
                case Qt.Key_Right: timeline.moveCursor(0, 1); break
                case Qt.Key_Return:
                case Qt.Key_Enter: timeline.openFocusedClip(); break
                default: event.accepted = false; return
                }
                event.accepted = true
            }
            Keys.onShortcutOverride: (event) => {
                event.accepted = [Qt.Key_Up, Qt.Key_Down, Qt.Key_Left, Qt.Key_Right,
                                  Qt.Key_Return, Qt.Key_Enter].indexOf(event.key) >= 0
                                 || (timeline.clipKeysOk && timeline.isClipKey(event.key, event.modifiers))
            }

            delegate: TimelineRow {
                view: timeline
                bodyItem: body
            }
        }

        Rectangle {
            objectName: "loopWash"
            visible: transport.loopEnabled
            // Cut at the lanes' left edge: the wash never tints the track headers.
            readonly property real startX: (transport.loopStart - timeline.viewStart) * timeline.ppb
            readonly property real endX: (transport.loopEnd - timeline.viewStart) * timeline.ppb
            x: timeline.headerWidth + Math.max(0, startX)
            width: Math.max(0, endX - Math.max(0, startX))
            height: parent.height
            color: Qt.rgba(Qt.color(theme.colors.accent2).r, Qt.color(theme.colors.accent2).g,
                           Qt.color(theme.colors.accent2).b, 0.07)
            Accessible.ignored: true
        }

        Rectangle {
            objectName: "ghost"
            z: 30
            visible: timeline.dragActive
            x: timeline.headerWidth + (timeline.dragStartBeat - timeline.viewStart) * timeline.ppb + 1
            y: timeline.dragRow * timeline.rowHeight - list.contentY + 5
            width: Math.max(4, timeline.dragLengthBeats * timeline.ppb - 2)
            height: timeline.rowHeight - 11
            radius: 4
            readonly property color tone: timeline.dragRefused ? Qt.color(theme.colors.error) : timeline.dragColor
            color: Qt.rgba(tone.r, tone.g, tone.b, timeline.dragRefused ? 0.12 : 0.35)
            border.width: 2
            border.color: tone
            Accessible.ignored: true

            BodyText {
                objectName: "ghostText"
                x: 6
                y: 2
                text: timeline.dragName
                font.pixelSize: TextSize.small
            }
        }

        Item {
            objectName: "wheelArea"
            anchors.fill: parent

            WheelHandler {
                acceptedModifiers: Qt.ControlModifier
                onWheel: (event) => {
                    const x = Math.max(0, point.position.x - timeline.headerWidth)
                    timeline.zoomBy(event.angleDelta.y > 0 ? 1.15 : 1 / 1.15, x)
                }
            }
            WheelHandler {
                acceptedModifiers: Qt.ShiftModifier
                onWheel: (event) => timeline.scrollBy(event.angleDelta.y > 0 ? -4 : 4)
            }
        }

        Column {
            objectName: "emptyProject"
            // The rows' own count: the list counts its items once laid out.
            visible: project.trackModel.count === 0
            spacing: theme.spacing
            x: timeline.headerWidth + (timeline.lanesWidth - width) / 2
            y: (parent.height - height) / 2

            BodyText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("No tracks yet")
                font.pixelSize: TextSize.headline
                font.weight: Font.DemiBold
            }
            BodyText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("Add a track, give it an instrument, then press its ♪ button for a pattern.")
                muted: true
                font.pixelSize: TextSize.subheading
            }
            FlatButton {
                objectName: "addMidiTrack"
                anchors.horizontalCenter: parent.horizontalCenter
                primary: true
                implicitHeight: 30
                text: qsTr("+ Add MIDI track")
                help: qsTr("Adds an empty MIDI track at the end of the project.")
                onClicked: timeline.selectedTrack = project.addTrack()
            }
            FlatButton {
                objectName: "addAudioTrack"
                anchors.horizontalCenter: parent.horizontalCenter
                implicitHeight: 30
                text: qsTr("+ Add audio track")
                help: qsTr("Adds an empty audio track (for sound files) at the end of the project.")
                onClicked: timeline.selectedTrack = project.addAudioTrack()
            }
        }
    }

    Item {
        id: scrollRow
        objectName: "scrollRow"
        x: 1
        width: parent.width - 2
        height: 14
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 1

        Rectangle {
            width: parent.width
            height: 1
            color: theme.colors.border
        }

        ScrollBar {
            id: hbar
            objectName: "hbar"
            x: timeline.headerWidth
            y: 1
            width: timeline.lanesWidth
            height: 13
            padding: 0
            orientation: Qt.Horizontal
            policy: ScrollBar.AlwaysOn
            size: Math.min(1, timeline.visibleBeats / timeline.totalBeats)
            position: timeline.viewStart / timeline.totalBeats
            Accessible.name: qsTr("Scroll the song sideways")
            contentItem: Rectangle {
                implicitHeight: 6
                radius: 3
                color: theme.colors.border
            }
            background: null
            onPositionChanged: {
                if (!pressed)
                    return
                timeline.viewStart = position * timeline.totalBeats
                timeline.clampView()
            }
        }
    }

    Rectangle {
        readonly property real px: timeline.headerWidth + (timeline.playheadBeat - timeline.viewStart) * timeline.ppb
        objectName: "playhead"
        z: 20
        x: px - 1
        y: 1
        width: 2
        height: timeline.height - 1 - 16
        color: theme.colors.accent2
        visible: px >= timeline.headerWidth && px <= timeline.width
        Accessible.ignored: true
    }

    // ---- menus ----

    FlatMenu {
        id: newTrackMenu
        objectName: "newTrackMenu"
        actionMenu: "timeline_new_track"
        preferredWidth: 230
        FlatMenuItem {
            actionId: "tracks.new_midi"
            onTriggered: timeline.selectedTrack = project.addTrack()
        }
        FlatMenuItem {
            actionId: "tracks.new_audio"
            onTriggered: timeline.selectedTrack = project.addAudioTrack()
        }
    }

    FlatMenu {
        id: clipMenu
        objectName: "clipMenu"
        actionMenu: "timeline_clip"
        preferredWidth: 220
        FlatMenuItem {
            objectName: "clipDuplicate"
            actionId: "edit.duplicate"
            onTriggered: {
                const id = project.duplicateClip(timeline.contextTrack, timeline.contextClip)
                if (id !== "")
                    timeline.selectClip(timeline.contextTrack, id)
            }
        }
        FlatMenuItem {
            objectName: "clipCopy"
            actionId: "edit.copy"
            onTriggered: project.copyClip(timeline.contextTrack, timeline.contextClip)
        }
        FlatMenuItem {
            objectName: "clipCut"
            actionId: "edit.cut"
            onTriggered: project.cutClip(timeline.contextTrack, timeline.contextClip)
        }
        FlatMenuItem {
            objectName: "clipPaste"
            actionId: "edit.paste"
            enabled: project.clipboard
            onTriggered: project.pasteClip(timeline.contextTrack, timeline.playheadBeat)
        }
        FlatMenuItem {
            objectName: "clipExport"
            text: qsTr("Export as .virclip")
            help: qsTr("Save this clip (its notes, or its audio reference) as a .virclip file in the exports folder, so you can carry it into another project or send it on.")
            onTriggered: project.saveClipToFile(timeline.contextTrack, timeline.contextClip,
                                                project.exportsDirectory + "/clip.virclip")
        }
        FlatMenuItem {
            objectName: "clipPasteFile"
            text: qsTr("Paste .virclip…")
            help: qsTr("Read the .virclip in the exports folder (clip.virclip) and place it here as a fresh copy.")
            onTriggered: project.pasteClipFromFile(timeline.contextTrack, project.exportsDirectory + "/clip.virclip",
                                                   timeline.playheadBeat)
        }
        FlatMenuSeparator {}
        FlatMenuItem {
            objectName: "clipDelete"
            actionId: "edit.delete"
            onTriggered: project.removeClip(timeline.contextTrack, timeline.contextClip)
        }
        FlatMenuSeparator {}
        FlatMenuItem {
            objectName: "clipRename"
            text: qsTr("Rename…")
            help: qsTr("Give this clip its own name (Enter keeps it, Escape cancels).")
            onTriggered: timeline.beginRename(timeline.contextTrack, timeline.contextClip)
        }
        FlatMenuSeparator {}
        FlatMenuItem {
            objectName: "clipWarp"
            text: qsTr("Fill length (warp)")
            visible: timeline.contextClipAudio
            height: visible ? implicitHeight : 0
            checkable: true
            checked: timeline.contextClipAudio && timeline.contextClipWarp
            help: qsTr("When on, this audio clip's sound is time-stretched to exactly fill its length on the timeline (its pitch is kept). When off, it plays at its own speed.")
            onTriggered: project.setClipWarp(timeline.contextTrack, timeline.contextClip, !timeline.contextClipWarp)
        }
    }

    FlatMenu {
        id: trackMenu
        objectName: "trackMenu"
        preferredWidth: 220
        onClosed: {
            if (!timeline.pendingRowRename)
                return
            timeline.pendingRowRename = false
            const index = timeline.contextRowIndex
            if (index < 0 || index >= list.count)
                return
            list.currentIndex = index
            list.positionViewAtIndex(index, ListView.Contain)
            const row = list.itemAtIndex(index)
            if (row && row.trackNameField)
                row.trackNameField.forceActiveFocus()
        }
        FlatMenuItem {
            objectName: "trackRename"
            text: qsTr("Rename…")
            help: qsTr("Quickly rename this track in place (press Enter to keep it, Escape to cancel).")
            onTriggered: timeline.pendingRowRename = true
        }
        FlatMenuItem {
            objectName: "trackMute"
            text: qsTr("Mute")
            checkable: true
            checked: timeline.contextRowMuted
            help: qsTr("Silence this track in the mix.")
            onTriggered: project.setTrackMuted(timeline.contextRowTrack, !timeline.contextRowMuted)
        }
        FlatMenuItem {
            objectName: "trackSolo"
            text: qsTr("Solo")
            checkable: true
            checked: timeline.contextRowSolo
            help: qsTr("Hear only the soloed tracks.")
            onTriggered: project.setTrackSolo(timeline.contextRowTrack, !timeline.contextRowSolo)
        }
        FlatMenuItem {
            objectName: "trackDuplicate"
            text: qsTr("Duplicate")
            help: qsTr("Copy this track and everything on it — its clips, effects and instrument — as a new track right after it. Undoable.")
            onTriggered: project.duplicateTrack(timeline.contextRowTrack)
        }
        FlatMenuSeparator {}
        FlatMenuItem {
            objectName: "trackDelete"
            text: qsTr("Delete")
            help: qsTr("Remove this track and everything on it. Undo brings it back.")
            onTriggered: project.removeTrack(timeline.contextRowTrack)
        }
    }

    FlatMenu {
        id: instrumentMenu
        objectName: "instrumentMenu"
        preferredWidth: 240

        property string track: ""
        property bool built: false
        readonly property var kinds: ["synth", "bass", "pad", "drums", "sampler", "fm"]

        onAboutToShow: built = true
        // A sub-menu's items are made once its line is highlighted, so the
        // keyboard finds its first item when it opens.
        onCurrentIndexChanged: {
            const kindMenu = menuAt(currentIndex)
            if (kindMenu)
                kindMenu.built = true
        }

        FlatMenuItem {
            text: qsTr("No sound")
            help: qsTr("Take the instrument off this track.")
            onTriggered: project.setTrackInstrument(instrumentMenu.track, "")
        }
        FlatMenuSeparator {}

        // The sub-menus are made at the first opening, and their items (some
        // 270 in all) when each is first highlighted or opened.
        Instantiator {
            active: instrumentMenu.built
            model: instrumentMenu.kinds
            delegate: FlatMenu {
                id: kindMenu
                required property string modelData
                readonly property string kind: modelData
                property bool built: false
                title: kind.charAt(0).toUpperCase() + kind.slice(1)
                width: 240

                onAboutToShow: built = true

                Instantiator {
                    active: kindMenu.built
                    model: {
                        const names = instrument.patchNames || []
                        const categories = instrument.patchCategories || ({})
                        return names.filter(name => {
                            const c = categories[name]
                            return (c === undefined || c === "" ? "synth" : c) === kindMenu.kind
                        })
                    }
                    delegate: FlatMenuItem {
                        required property string modelData
                        text: modelData.replace("Modular ", "")
                        help: qsTr("Put “%1” on this track.").arg(modelData)
                        onTriggered: project.setTrackInstrument(instrumentMenu.track, modelData)
                    }
                    onObjectAdded: (index, object) => kindMenu.insertItem(index, object)
                    onObjectRemoved: (index, object) => kindMenu.removeItem(object)
                }
            }
            onObjectAdded: (index, object) => instrumentMenu.insertMenu(index + 2, object)
            onObjectRemoved: (index, object) => instrumentMenu.removeMenu(object)
        }
    }
}
