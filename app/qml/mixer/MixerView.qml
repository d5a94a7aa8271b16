import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The mixer: one channel strip per track (name, live meter, pan, volume,
// mute, solo, sends, effect chain, group routing), then the master strip.
// Every control is one edit of the project; the view keeps no data.
Panel {
    id: mixer

    readonly property int stripWidth: 92
    readonly property int gap: theme.spacing
    // A strip, top to bottom: its name, the meter beside the fader, mute and
    // solo, pan, the sends, the effect chain and the routing. The meter
    // stands beside the fader rather than above it, so that a short window
    // still shows every fader and its buttons; what does not fit scrolls.
    readonly property int meterWidth: 40
    readonly property int panHeight: 44 + 16
    readonly property int fxHeight: 36
    readonly property int groupHeight: 28
    // A track strip's height besides its fader (header, mute and solo, pan,
    // sends, fx, routing and the gaps). The faders take what the view has
    // left, 120 to 220 px; below that the strips scroll up and down.
    readonly property real stripChrome: 40 + 26 + panHeight + fxHeight + groupHeight + 5 * gap
                                        + (returnTracks.length > 0 ? gap + sendLabelHeight + sendCellHeight * returnTracks.length : 0)
    // A send cell: the return's name over the level knob, the pan knob and
    // the pre-fader switch side by side.
    readonly property int sendCellHeight: 60
    readonly property int sendLabelHeight: 12
    readonly property int leastFader: 120
    // The sideways scroll bar lies over the foot of the strips, where they leave it room.
    readonly property int barRoom: flick.contentWidth > flick.width ? 6 : 0
    readonly property real faderHeight: Math.max(leastFader, Math.min(220, flick.height - stripChrome - barRoom))
    // The view's height that shows every strip whole with the faders at
    // their least: the window opens the detail strip below it at the rest.
    readonly property real heightWanted: 2 * gap + stripChrome + leastFader + barRoom
    // The group and return tracks, which hold no clips.
    readonly property var busTracks: {
        project.revision
        return project.trackModel.busRows()
    }
    readonly property var returnTracks: busTracks.filter(t => t.kind === Kinds.returnTrack)
    readonly property var groupTracks: busTracks.filter(t => t.kind === Kinds.groupTrack)
    // The live levels and their peak marks by track id, and the master's,
    // read by the meter timer.
    property var trackLevels: ({})
    property var trackHolds: ({})
    property real masterLevel: 0
    property real masterHold: 0
    property bool appActive: Qt.application.state === Qt.ApplicationActive
    readonly property string meterHelp: qsTr("This strip's live output level while the song plays: green safe, amber hot, red near-clipping.")

    signal showEffects(int trackIndex)

    function meterColor(level) {
        if (level >= 0.85)
            return theme.colors.error
        if (level >= 0.70)
            return theme.colors.warning
        return theme.colors.slotPlaying
    }
    function sendOf(modelData, rid) {
        const sends = modelData.sends
        return sends && sends[rid] ? sends[rid] : null
    }
    function sendLevel(modelData, rid) {
        const s = sendOf(modelData, rid)
        return s ? Number(s.level) : 0
    }
    function sendPre(modelData, rid) {
        const s = sendOf(modelData, rid)
        return s !== null && s.pre === true
    }
    function sendPan(modelData, rid) {
        const s = sendOf(modelData, rid)
        return s ? Number(s.pan) : 0
    }
    function groupName(trackData) {
        const gid = trackData.groupId || ""
        if (gid === "")
            return qsTr("Master")
        const g = groupTracks.find(t => t.id === gid)
        return g ? g.name : qsTr("(missing)")
    }
    // Whether routing `trackId` into `groupId` would make it sum into itself:
    // the group itself, or a group that already sums (through others) into it.
    function closesLoop(trackId, groupId) {
        const seen = {}
        for (let at = groupId; at !== "" && at !== undefined;) {
            if (at === trackId || seen[at])
                return true
            seen[at] = true
            const next = trackById(at)
            if (!next)
                return false
            at = next.groupId || ""
        }
        return false
    }
    function trackById(id) {
        const row = project.trackModel.get(project.trackModel.indexOf(id))
        return row.id === undefined ? undefined : row
    }
    function groupChoices(trackId) {
        return groupTracks.filter(g => !closesLoop(trackId, g.id))
    }
    function panText(v) {
        if (v === 0)
            return "C"
        return (v < 0 ? "L " : "R ") + Math.abs(Math.round(v * 100)) + "%"
    }
    function readLevels() {
        const live = project.liveLevels()
        trackLevels = live && live.tracks ? live.tracks : ({})
        trackHolds = live && live.holds ? live.holds : ({})
        masterLevel = live ? Number(live.master) : 0
        masterHold = live && live.masterHold !== undefined ? Number(live.masterHold) : 0
    }
    function levelOf(trackId) {
        const l = trackLevels[trackId]
        return l === undefined ? 0 : Number(l)
    }
    function holdOf(trackId) {
        const h = trackHolds[trackId]
        return h === undefined ? 0 : Number(h)
    }

    // One poll for every meter, about 15 times a second, while the program
    // is the active application.
    Timer {
        id: meterTimer
        objectName: "meterTimer"
        interval: 66
        repeat: true
        running: mixer.appActive && mixer.visible
        triggeredOnStart: true
        onTriggered: mixer.readLevels()
    }

    Flickable {
        id: flick
        objectName: "mixerFlick"
        anchors.fill: parent
        anchors.margins: mixer.gap
        contentWidth: stripRow.width
        // The tallest strip: one taller than the view scrolls.
        contentHeight: Math.max(stripRow.height, stripRow.childrenRect.height)
        flickableDirection: Flickable.AutoFlickDirection
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        // No padding: the Basic bar's own padding left a 4 px bar no room to draw.
        ScrollBar.horizontal: ScrollBar {
            policy: flick.contentWidth > flick.width ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            height: 6
            padding: 0
            contentItem: Rectangle { implicitHeight: 6; radius: 3; color: theme.colors.textMuted }
            background: Item {}
        }
        ScrollBar.vertical: ScrollBar {
            policy: flick.contentHeight > flick.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            width: 6
            padding: 0
            contentItem: Rectangle { implicitWidth: 6; radius: 3; color: theme.colors.textMuted }
            background: Item {}
        }

        Row {
            id: stripRow
            height: flick.height
            spacing: mixer.gap

            Repeater {
                id: strips
                objectName: "strips"
                // By row: an edit of one track re-reads that strip only.
                model: project.trackModel
                delegate: Item {
                    id: strip
                    required property int index
                    // The row model's role `track`.
                    required property var model
                    readonly property var trackData: model.track || ({})
                    readonly property var modelData: trackData
                    readonly property string tId: modelData.id
                    readonly property int tIndex: index
                    readonly property string kind: modelData.kind
                    readonly property bool isBus: Kinds.isBus(kind)
                    readonly property bool isReturn: kind === Kinds.returnTrack
                    // Why the track plays silent, its instrument not built; "" when it plays.
                    readonly property string problem: trackData.instrumentProblem || ""
                    readonly property color trackCol: theme.colors["track" + ((index % 8) + 1)] || theme.colors.accent
                    readonly property color kindCol: kind === Kinds.groupTrack ? theme.colors.accent
                                                   : isReturn ? theme.colors.accent2 : trackCol
                    objectName: "strip" + index
                    width: mixer.stripWidth
                    height: Math.max(stripRow.height, stripColumn.implicitHeight)
                    clip: true

                    Column {
                        id: stripColumn
                        width: parent.width
                        spacing: mixer.gap

                        Rectangle {
                            objectName: "header"
                            width: strip.width
                            height: 40
                            radius: theme.radius
                            color: theme.colors.surface
                            border.width: 1
                            border.color: strip.isReturn ? theme.colors.accent2 : theme.colors.border
                            clip: true
                            Rectangle {
                                objectName: "chip"
                                x: 2
                                width: 5
                                height: 36
                                anchors.verticalCenter: parent.verticalCenter
                                color: strip.kindCol
                            }
                            BodyText {
                                objectName: "name"
                                anchors.fill: parent
                                anchors.leftMargin: 10
                                anchors.rightMargin: 6
                                // A bus's name takes the upper part, its badge the line below:
                                // side by side the badge left a short name one letter.
                                anchors.bottomMargin: badge.visible ? 12 : 0
                                verticalAlignment: Text.AlignVCenter
                                text: strip.trackData.name
                                elide: Text.ElideRight
                                clip: true
                                font.pixelSize: TextSize.subheading
                                font.weight: Font.Medium
                            }
                            BodyText {
                                id: badge
                                objectName: "badge"
                                visible: strip.isBus || strip.problem !== ""
                                anchors.left: parent.left
                                anchors.leftMargin: 10
                                anchors.bottom: parent.bottom
                                anchors.bottomMargin: 4
                                text: strip.problem !== "" ? qsTr("SILENT") : strip.isReturn ? qsTr("RETURN") : qsTr("GROUP")
                                font.pixelSize: TextSize.caption
                                font.weight: Font.DemiBold
                                font.letterSpacing: 0.8
                                color: strip.problem !== "" ? theme.colors.warning : strip.kindCol
                                Accessible.role: Accessible.StaticText
                                Accessible.name: strip.problem !== ""
                                                 ? qsTr("%1 is silent: %2").arg(strip.trackData.name).arg(strip.problem) : text
                            }
                            MouseArea {
                                anchors.fill: parent
                                hoverEnabled: true
                                acceptedButtons: Qt.NoButton
                                onEntered: app.helpText = strip.problem !== ""
                                           ? qsTr("%1 is silent: %2").arg(strip.trackData.name).arg(strip.problem)
                                           : qsTr("%1 — this strip: level meter, pan, volume, mute, solo and effect chain.").arg(strip.trackData.name)
                            }
                        }

                        Row {
                            objectName: "levelRow"
                            anchors.horizontalCenter: parent.horizontalCenter
                            spacing: mixer.gap
                            MixerMeter {
                                objectName: "meter"
                                width: mixer.meterWidth
                                height: mixer.faderHeight
                                level: mixer.levelOf(strip.tId)
                                hold: mixer.holdOf(strip.tId)
                                help: mixer.meterHelp
                            }
                            Fader {
                                objectName: "fader"
                                width: 26
                                height: mixer.faderHeight
                                from: 0
                                to: project.maxVolume
                                value: Number(strip.trackData.volume)
                                help: qsTr("This strip's volume in the mix (0 to 1.5). One undo step when you let go.")
                                onCommitted: (v) => {
                                    if (v !== Number(strip.trackData.volume))
                                        project.setTrackVolume(strip.tId, v)
                                }
                            }
                        }

                        Row {
                            anchors.horizontalCenter: parent.horizontalCenter
                            spacing: mixer.gap
                            FlatButton {
                                objectName: "muteButton"
                                implicitWidth: 26
                                implicitHeight: 26
                                text: "M"
                                selected: strip.trackData.muted === true
                                help: qsTr("Mute: silence this strip in the mix.")
                                onClicked: project.setTrackMuted(strip.tId, !(strip.trackData.muted === true))
                            }
                            FlatButton {
                                objectName: "soloButton"
                                visible: !strip.isBus
                                implicitWidth: 26
                                implicitHeight: 26
                                text: "S"
                                selected: strip.trackData.solo === true
                                help: qsTr("Solo: hear only this track (as long as any track is soloed).")
                                onClicked: project.setTrackSolo(strip.tId, !(strip.trackData.solo === true))
                            }
                        }

                        Item {
                            width: strip.width
                            height: mixer.panHeight
                            Knob {
                                id: panKnob
                                objectName: "panKnob"
                                anchors.horizontalCenter: parent.horizontalCenter
                                size: strip.isBus ? 40 : 44
                                from: -1
                                to: 1
                                defaultValue: 0
                                bipolar: true
                                // The dragged value while a gesture runs, else the stored one.
                                property real dragged: NaN
                                value: isNaN(dragged) ? Number(strip.trackData.pan || 0) : dragged
                                name: qsTr("Pan")
                                help: qsTr("This strip's stereo position: drag to pan left or right of centre. One undo step when you let go.")
                                format: mixer.panText
                                onMoved: (v) => dragged = v
                                onCommitted: (v) => {
                                    dragged = NaN
                                    if (v !== Number(strip.trackData.pan || 0))
                                        project.setTrackPan(strip.tId, v)
                                }
                            }
                        }

                        Column {
                            objectName: "sendRow"
                            visible: !strip.isBus && mixer.returnTracks.length > 0
                            width: strip.width
                            BodyText {
                                anchors.horizontalCenter: parent.horizontalCenter
                                height: mixer.sendLabelHeight
                                verticalAlignment: Text.AlignVCenter
                                text: qsTr("to")
                                font.pixelSize: TextSize.caption
                                font.letterSpacing: 0.6
                                muted: true
                            }
                            Repeater {
                                model: strip.isBus ? 0 : mixer.returnTracks.length
                                delegate: Item {
                                    id: cell
                                    required property int index
                                    readonly property var modelData: mixer.returnTracks[index] || ({})
                                    readonly property string rid: modelData.id
                                    readonly property real storedLevel: mixer.sendLevel(strip.trackData, rid)
                                    readonly property real storedPan: mixer.sendPan(strip.trackData, rid)
                                    objectName: "sendCell" + index
                                    width: strip.width
                                    height: mixer.sendCellHeight
                                    Column {
                                        anchors.horizontalCenter: parent.horizontalCenter
                                        spacing: 2
                                        BodyText {
                                            objectName: "returnName"
                                            anchors.horizontalCenter: parent.horizontalCenter
                                            width: Math.min(implicitWidth, strip.width - 8)
                                            horizontalAlignment: Text.AlignHCenter
                                            elide: Text.ElideRight
                                            text: cell.modelData.name || ""
                                            font.pixelSize: TextSize.note
                                            color: theme.colors.accent2
                                        }
                                        Row {
                                            anchors.horizontalCenter: parent.horizontalCenter
                                            spacing: 3
                                            Knob {
                                                objectName: "sendLevel"
                                                size: 28
                                                from: 0
                                                to: 1
                                                defaultValue: 0
                                                property real dragged: NaN
                                                value: isNaN(dragged) ? cell.storedLevel : dragged
                                                name: qsTr("Send to %1").arg(cell.modelData.name)
                                                help: qsTr("A little of this track to the RETURN \"%1\" (0 = off). One undo step when you let go.").arg(cell.modelData.name)
                                                onMoved: (v) => dragged = v
                                                onCommitted: (v) => {
                                                    dragged = NaN
                                                    if (v !== cell.storedLevel)
                                                        project.setTrackSend(strip.tId, cell.rid, v)
                                                }
                                            }
                                            Knob {
                                                objectName: "sendPan"
                                                anchors.verticalCenter: parent.verticalCenter
                                                size: 16
                                                from: -1
                                                to: 1
                                                defaultValue: 0
                                                property real dragged: NaN
                                                value: isNaN(dragged) ? cell.storedPan : dragged
                                                name: qsTr("Send pan to %1").arg(cell.modelData.name)
                                                help: qsTr("This send's own left/right balance into the RETURN \"%1\" (0 = centre). One undo step when you let go.").arg(cell.modelData.name)
                                                onMoved: (v) => dragged = v
                                                onCommitted: (v) => {
                                                    dragged = NaN
                                                    if (v !== cell.storedPan)
                                                        project.setTrackSendPan(strip.tId, cell.rid, v)
                                                }
                                            }
                                            Toggle {
                                                objectName: "sendPre"
                                                anchors.verticalCenter: parent.verticalCenter
                                                width: 16
                                                checked: mixer.sendPre(strip.trackData, cell.rid)
                                                name: qsTr("Pre-fader? %1").arg(cell.modelData.name)
                                                help: qsTr("Post (off): tapped AFTER this track's fader, so the send follows the track's volume/pan. Pre (on): tapped BEFORE the fader, so the track's fader does not affect the send (a Muted track still sends nothing).")
                                                onToggled: (v) => project.setTrackSendPre(strip.tId, cell.rid, v)
                                            }
                                        }
                                    }
                                }
                            }
                        }

                        FlatButton {
                            objectName: "fxButton"
                            width: strip.width
                            implicitWidth: strip.width
                            implicitHeight: mixer.fxHeight
                            readonly property int devices: (strip.trackData.deviceList || []).length
                            text: "fx " + devices
                            selected: devices > 0
                            help: qsTr("This strip's effect chain. Click to edit it.")
                            onClicked: mixer.showEffects(strip.tIndex)
                        }

                        RowLayout {
                            objectName: "groupRow"
                            visible: !strip.isReturn
                            width: strip.width
                            spacing: 3
                            BodyText {
                                text: qsTr("into")
                                font.pixelSize: TextSize.caption
                                font.letterSpacing: 0.6
                                muted: true
                            }
                            FlatButton {
                                id: groupButton
                                objectName: "groupButton"
                                Layout.fillWidth: true
                                implicitWidth: 40
                                implicitHeight: mixer.groupHeight
                                text: mixer.groupName(strip.trackData)
                                help: qsTr("Which GROUP this strip sums into: pick one to nest it under that GROUP's volume/pan/effects, or Master to send it straight to the mix. One undo step.")
                                onClicked: {
                                    groupMenuLoader.active = true
                                    groupMenuLoader.item.menu.popup()
                                }
                            }
                            // Built when first opened: a menu per strip is costly.
                            Loader {
                                id: groupMenuLoader
                                active: false
                                sourceComponent: Item {
                                    property alias menu: groupMenu
                                    FlatMenu {
                                        id: groupMenu
                                        objectName: "groupMenu"
                                        FlatMenuItem {
                                            objectName: "masterItem"
                                            text: qsTr("Master")
                                            checkable: true
                                            checked: (strip.trackData.groupId || "") === ""
                                            help: qsTr("Send this strip straight to the mix (no GROUP).")
                                            onTriggered: {
                                                checked = Qt.binding(() => (strip.trackData.groupId || "") === "")
                                                project.setTrackGroup(strip.tId, "")
                                            }
                                        }
                                        FlatMenuSeparator {}
                                        Instantiator {
                                            model: mixer.groupChoices(strip.tId)
                                            delegate: FlatMenuItem {
                                                required property var modelData
                                                objectName: "groupItem"
                                                text: modelData.name
                                                checkable: true
                                                checked: (strip.trackData.groupId || "") === modelData.id
                                                help: qsTr("Sum this strip (a GROUP nests here) under the GROUP \"%1\".").arg(modelData.name)
                                                onTriggered: {
                                                    checked = Qt.binding(() => (strip.trackData.groupId || "") === modelData.id)
                                                    project.setTrackGroup(strip.tId, modelData.id)
                                                }
                                            }
                                            onObjectAdded: (index, object) => groupMenu.insertItem(index + 2, object)
                                            onObjectRemoved: (index, object) => groupMenu.removeItem(object)
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }

            Item {
                id: masterStrip
                objectName: "masterStrip"
                width: mixer.stripWidth + 8
                height: Math.max(stripRow.height, masterColumn.implicitHeight)
                clip: true

                Column {
                    id: masterColumn
                    width: parent.width
                    spacing: mixer.gap

                    Rectangle {
                        objectName: "masterHeader"
                        width: masterStrip.width
                        height: 40
                        radius: theme.radius
                        color: theme.colors.surfaceRaised
                        border.width: 1
                        border.color: theme.colors.border
                        Rectangle {
                            x: 2
                            width: 5
                            height: 36
                            anchors.verticalCenter: parent.verticalCenter
                            color: theme.colors.warning
                        }
                        BodyText {
                            anchors.centerIn: parent
                            text: qsTr("MASTER")
                            font.pixelSize: TextSize.subheading
                            font.weight: Font.DemiBold
                        }
                        MouseArea {
                            anchors.fill: parent
                            hoverEnabled: true
                            acceptedButtons: Qt.NoButton
                            onEntered: app.helpText = qsTr("The master: the sum of everything, with the final volume fader and a live level meter.")
                        }
                    }

                    Row {
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: mixer.gap
                        MixerMeter {
                            objectName: "masterMeter"
                            width: mixer.meterWidth + 8
                            height: mixer.faderHeight
                            clipMarker: false
                            level: mixer.masterLevel
                            hold: mixer.masterHold
                        }
                        Fader {
                            objectName: "masterFader"
                            width: 26
                            height: mixer.faderHeight
                            from: 0
                            to: project.maxVolume
                            readonly property real stored: {
                                project.revision
                                return project.masterVolume()
                            }
                            value: stored
                            help: qsTr("The master's volume (0 to 1.5). One undo step when you let go.")
                            onCommitted: (v) => {
                                if (v !== stored)
                                    project.setMasterVolume(v)
                            }
                        }
                    }
                }
            }
        }
    }
}
