import QtQuick

// The left part of a track row: colour, name, mute, solo, instrument (or the
// audio badge), volume, effects, a starter pattern and removal.
Rectangle {
    id: header

    required property Item view
    required property Item row

    readonly property var track: row.modelData
    readonly property string trackId: track.id
    readonly property bool isAudio: track.kind === Kinds.audioTrack
    readonly property string instrumentName: track.instrument || ""
    readonly property int effectCount: (track.deviceList || []).length
    // Why the track plays silent, its instrument not built; "" when it plays.
    readonly property string problem: track.instrumentProblem || ""
    readonly property alias nameField: nameField

    objectName: "header"
    color: row.selected ? theme.colors.surfaceRaised : theme.colors.surface

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: theme.colors.border
    }
    Rectangle {
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: theme.colors.border
    }
    Rectangle {
        objectName: "colourStrip"
        width: 5
        height: parent.height - 1
        color: header.row.trackCol
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        hoverEnabled: true
        onEntered: app.helpText = qsTr("Click a track to select it. Right-click it for its menu (rename, mute, solo, delete).")
        onExited: app.helpText = ""
        onClicked: (m) => {
            header.view.selectedTrack = header.trackId
            if (m.button === Qt.RightButton)
                header.view.showTrackMenu(header.trackId, header.row.index,
                                          header.track.muted === true, header.track.solo === true)
        }
    }

    Column {
        x: 13
        y: 5
        width: parent.width - 13 - 8
        spacing: 6

        Row {
            width: parent.width
            spacing: 4

            FlatTextField {
                id: nameField
                objectName: "nameField"
                width: Math.max(60, parent.width - 2 * (26 + 4) - (problemMark.visible ? problemMark.width + 4 : 0))
                implicitHeight: 26
                font.pixelSize: TextSize.title
                text: header.track.name
                help: qsTr("The name of this track. Press Enter to keep the change (it can be undone).")
                onEdited: (finalText) => project.renameTrack(header.trackId, finalText)
                onActiveFocusChanged: if (activeFocus) header.view.selectedTrack = header.trackId
                // The focus chain never stops on a list whose rows take the
                // keyboard: Shift+Tab from the first track's name goes on to
                // the track list, whose arrows move the cursor.
                Keys.onBacktabPressed: (event) => {
                    event.accepted = header.row.index === 0
                    if (event.accepted)
                        header.view.focusTrackList()
                }
            }
            Text {
                id: problemMark
                objectName: "problemMark"
                visible: header.problem !== ""
                height: 26
                verticalAlignment: Text.AlignVCenter
                text: qsTr("silent")
                textFormat: Text.PlainText
                font.family: theme.fontFamily
                font.pixelSize: TextSize.body
                font.weight: Font.DemiBold
                color: theme.colors.warning
                Accessible.role: Accessible.StaticText
                Accessible.name: qsTr("%1 is silent: %2").arg(header.track.name).arg(header.problem)
                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.NoButton
                    hoverEnabled: true
                    onEntered: app.helpText = problemMark.Accessible.name
                    onExited: app.helpText = ""
                }
            }
            FlatButton {
                objectName: "muteButton"
                width: 26
                implicitWidth: 26
                implicitHeight: 26
                text: "M"
                selected: header.track.muted === true
                help: qsTr("Mute: silence this track in the mix.")
                onClicked: project.setTrackMuted(header.trackId, !(header.track.muted === true))
            }
            FlatButton {
                objectName: "soloButton"
                width: 26
                implicitWidth: 26
                implicitHeight: 26
                text: "S"
                selected: header.track.solo === true
                help: qsTr("Solo: hear only the soloed tracks.")
                onClicked: project.setTrackSolo(header.trackId, !(header.track.solo === true))
            }
        }

        Row {
            id: bottomRow
            width: parent.width
            spacing: 4

            readonly property int fixedWidth: (header.isAudio ? 84 : instrumentButton.width) + 38 + 26
                                              + (header.isAudio ? 0 : 26) + (header.isAudio ? 3 : 4) * 4
            // What the instrument's name may take: all but the other buttons and a 30 px slider.
            readonly property int instrumentRoom: width - (38 + 26 + 26 + 4 * 4) - 30

            FlatButton {
                objectName: "audioBadge"
                visible: header.isAudio
                enabled: false
                width: 84
                implicitHeight: 26
                text: qsTr("audio")
                iconName: "sampler"
                help: qsTr("An audio track: it plays sound files. Drag a sample here from the browser's SAMPLES list.")
            }
            FlatButton {
                id: instrumentButton
                objectName: "instrumentButton"
                visible: !header.isAudio
                // As wide as its name, so that the name shows whole.
                width: Math.max(84, Math.min(bottomRow.instrumentRoom, contentItem.implicitWidth + 10))
                labelSize: TextSize.body
                implicitHeight: 26
                text: header.instrumentName === "" ? qsTr("no sound") : header.instrumentName.replace("Modular ", "")
                iconName: {
                    if (header.instrumentName === "")
                        return ""
                    const c = (instrument.patchCategories || ({}))[header.instrumentName]
                    return c === undefined ? "" : c
                }
                selected: header.instrumentName !== ""
                help: qsTr("Which instrument plays this track's notes. Click to choose one from the list, or drag an instrument here from the browser.")
                onClicked: header.view.showInstrumentMenu(header.trackId)
            }
            FlatSlider {
                objectName: "volumeSlider"
                width: Math.max(30, bottomRow.width - bottomRow.fixedWidth)
                implicitHeight: 26
                from: 0
                to: 1.5
                value: header.track.volume === undefined ? 1 : header.track.volume
                help: qsTr("This track's volume in the mix. Applied when you let go; one undo step.")
                onCommitted: (finalValue) => project.setTrackVolume(header.trackId, finalValue)
            }
            FlatButton {
                objectName: "effectsButton"
                width: 38
                implicitWidth: 38
                implicitHeight: 26
                text: header.effectCount > 0 ? qsTr("fx %1").arg(header.effectCount) : qsTr("fx")
                selected: header.effectCount > 0
                help: qsTr("The effects on this track: click to see and edit them on the instrument screen's FX view. Drag an effect from the browser onto the track to add one.")
                onClicked: {
                    header.view.selectedTrack = header.trackId
                    header.view.showEffects()
                }
            }
            FlatButton {
                objectName: "patternButton"
                visible: !header.isAudio
                width: 26
                implicitWidth: 26
                implicitHeight: 26
                text: "♪"
                help: qsTr("Add a 4-bar starter pattern after the last clip of this track (a drum beat on a drum track, an arpeggio otherwise). An empty track also gets an instrument.")
                onClicked: {
                    header.view.selectedTrack = header.trackId
                    project.addPattern(header.trackId)
                }
            }
            FlatButton {
                objectName: "removeButton"
                width: 26
                implicitWidth: 26
                implicitHeight: 26
                text: qsTr("Remove track")
                iconOnly: true
                iconName: "close"
                help: qsTr("Remove this track and everything on it. Undo brings it back.")
                onClicked: project.removeTrack(header.trackId)
            }
        }
    }
}
