import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The strip under the centre view: INSTRUMENT (the instrument screen with a
// row for the selected audio clip), LOG (the log file's tail) and AUTOMATION
// (the knob recording screen). All three are built at once and kept.
Panel {
    id: strip

    property int tab: 0
    property string pianoTrackId: ""
    property string pianoClipId: ""
    property string deviceTrackId: ""
    property bool fxCardsOpen: false
    property bool demoMastering: false
    property bool soundMenuOpen: false
    property string audioClipTrackId: ""
    property string audioClipId: ""
    readonly property string monoFamily: Qt.platform.os === "windows" ? "Consolas" : "monospace"
    readonly property var tabs: [
        { label: qsTr("INSTRUMENT"),
          help: qsTr("The instrument: play it on keys or pads, shape its sound, build a pattern on the step grid, or see the effects on the selected track.") },
        { label: qsTr("LOG"),
          help: qsTr("The flight recorder: what the app has been doing, and where its log file is.") },
        { label: qsTr("AUTOMATION"),
          help: qsTr("Record a knob's own movement while the song plays: arm a knob, press Play, and turn it. The movement becomes that knob's curve on the timeline.") },
    ]
    // The selected audio clip's entry, re-read on every project change.
    readonly property var audioClip: {
        project.revision
        return selectedAudioClip()
    }

    // The instrument screen, which the window hands the letters no item took.
    readonly property var playCard: playSlot.item

    signal openMidiSettings()
    signal stepClipCreated(string clipId)

    function focusPlay() {
        if (tab === 0)
            playArea.forceActiveFocus()
    }

    function selectedAudioClip() {
        if (audioClipTrackId === "" || audioClipId === "")
            return undefined
        const at = project.trackModel.indexOf(audioClipTrackId)
        if (at < 0)
            return undefined
        // The clip's own row, not the track's every clip.
        const rows = project.trackModel.clipRows(at)
        const place = rows.indexOf(audioClipId)
        const clip = place >= 0 ? rows.get(place) : null
        return clip !== null && clip.audio === true ? clip : undefined
    }

    // The strip's height that shows the step grid with four whole rows, 0
    // while another view or page shows.
    readonly property real gridWanted: {
        const card = playSlot.item
        if (tab !== 0 || card === null || card.view !== "grid" || !(card.gridWanted > 0))
            return 0
        return 2 + 30 + (audioClip !== undefined ? 34 : 0) + theme.spacing + card.gridWanted
    }

    function showInstrumentView(v) {
        Qt.callLater(strip.applyInstrumentView, v)
    }

    function applyInstrumentView(v) {
        if (playSlot.item)
            playSlot.item.view = v
    }

    // Gives the step grid the keyboard once a view switch asked for in the
    // same turn has been made.
    function focusSteps() {
        Qt.callLater(strip.applyFocusSteps)
    }

    function applyFocusSteps() {
        if (tab === 0 && playSlot.item)
            playSlot.item.focusSteps()
    }

    function lineColour(line) {
        if (line.indexOf(" ERROR ") >= 0 || line.indexOf(" FATAL ") >= 0)
            return theme.colors.error
        if (line.indexOf(" WARN ") >= 0)
            return theme.colors.warning
        if (line.startsWith("    action:"))
            return theme.colors.accent2
        return theme.colors.textMuted
    }

    onTabChanged: focusPlay()

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 1
        spacing: 0

        Rectangle {
            objectName: "tabRow"
            Layout.fillWidth: true
            Layout.preferredHeight: 30
            color: theme.colors.surfaceRaised

            Rectangle {
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                height: 1
                color: theme.colors.border
            }

            Row {
                x: theme.spacing
                height: parent.height
                spacing: 2
                Repeater {
                    model: strip.tabs
                    delegate: Item {
                        id: tabItem
                        required property var modelData
                        required property int index
                        readonly property bool current: strip.tab === index
                        objectName: "tab" + index
                        width: tabLabel.implicitWidth + 28
                        height: 30
                        activeFocusOnTab: true
                        Accessible.role: Accessible.PageTab
                        Accessible.name: modelData.label
                        Accessible.description: modelData.help
                        Accessible.onPressAction: strip.tab = index
                        Keys.onReturnPressed: strip.tab = index
                        Keys.onEnterPressed: strip.tab = index
                        Keys.onSpacePressed: strip.tab = index

                        BodyText {
                            id: tabLabel
                            objectName: "tabLabel"
                            anchors.centerIn: parent
                            text: tabItem.modelData.label
                            font.pixelSize: TextSize.label
                            font.weight: Font.DemiBold
                            font.letterSpacing: 1.6
                            color: tabItem.current ? theme.colors.accent2 : theme.colors.textMuted
                        }
                        Rectangle {
                            objectName: "tabBar"
                            visible: tabItem.current
                            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                            height: 2
                            color: theme.colors.accent2
                        }
                        Rectangle {
                            anchors.fill: parent
                            color: "transparent"
                            border.width: tabItem.activeFocus ? 2 : 0
                            border.color: theme.colors.accent2
                        }
                        MouseArea {
                            anchors.fill: parent
                            hoverEnabled: true
                            onEntered: app.helpText = tabItem.modelData.help
                            onExited: app.helpText = ""
                            onClicked: strip.tab = tabItem.index
                        }
                    }
                }
            }
        }

        Rectangle {
            id: audioClipRow
            objectName: "audioClipRow"
            visible: strip.tab === 0 && strip.audioClip !== undefined
            Layout.fillWidth: true
            Layout.preferredHeight: 34
            color: theme.colors.surface
            border.width: 1
            border.color: theme.colors.border

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: theme.spacing * 2
                anchors.rightMargin: theme.spacing * 2
                spacing: theme.spacing
                BodyText {
                    text: qsTr("Audio clip")
                    font.pixelSize: TextSize.label
                    font.weight: Font.DemiBold
                    font.letterSpacing: 1.2
                    muted: true
                }
                MonoText {
                    objectName: "audioClipSource"
                    Layout.fillWidth: true
                    text: strip.audioClip !== undefined ? String(strip.audioClip.source || "") : ""
                    elide: Text.ElideMiddle
                }
                BodyText {
                    text: qsTr("Fill length (warp)")
                    muted: true
                }
                Toggle {
                    objectName: "warpSwitch"
                    checked: strip.audioClip !== undefined && strip.audioClip.warp === true
                    name: qsTr("Fill length (warp)")
                    help: qsTr("Stretch this audio clip so it exactly fills its length on the timeline (the pitch is kept). Off plays it at its own speed.")
                    onToggled: (value) => {
                        if (strip.audioClipTrackId !== "" && strip.audioClipId !== "")
                            project.setClipWarp(strip.audioClipTrackId, strip.audioClipId, value)
                    }
                }
            }
        }

        Item {
            id: content
            Layout.fillWidth: true
            Layout.fillHeight: true
            // The pages lie inside it; clipped, a pointer elsewhere in the
            // window skips them when the window looks for what lies under it.
            clip: true

            FocusScope {
                id: playArea
                objectName: "playArea"
                anchors.fill: parent
                anchors.margins: theme.spacing * 1.5
                // The height goes to the instrument's rows on a short strip.
                anchors.topMargin: theme.spacing / 2
                anchors.bottomMargin: theme.spacing / 2
                visible: strip.tab === 0

                ViewSlot {
                    id: playSlot
                    objectName: "playSlot"
                    sourceComponent: PlayCard {}
                    anchors.fill: parent
                    focus: true
                }
            }

            Item {
                id: logArea
                objectName: "logArea"
                anchors.fill: parent
                anchors.margins: theme.spacing * 1.5
                visible: strip.tab === 1

                RowLayout {
                    id: logButtons
                    anchors { left: parent.left; right: parent.right; top: parent.top }
                    spacing: theme.spacing
                    FlatButton {
                        objectName: "writeTestError"
                        primary: true
                        implicitHeight: 28
                        text: qsTr("Write test error")
                        help: qsTr("Creates a harmless error on purpose so you can see how the flight recorder reports it below.")
                        onClicked: app.writeTestError()
                    }
                    FlatButton {
                        objectName: "openLogFolder"
                        implicitHeight: 28
                        text: qsTr("Open log folder")
                        help: qsTr("Opens the folder that holds vireon.log, the file you would attach to a bug report.")
                        onClicked: app.openLogFolder()
                    }
                    Item { Layout.fillWidth: true }
                    MonoText {
                        objectName: "logPath"
                        Layout.maximumWidth: 480
                        text: app.logFilePath
                        elide: Text.ElideMiddle
                        font.pixelSize: TextSize.label
                        muted: true
                        Accessible.role: Accessible.StaticText
                        Accessible.name: qsTr("Log file location") + " " + app.logFilePath
                    }
                }

                Rectangle {
                    anchors { left: parent.left; right: parent.right; bottom: parent.bottom; top: logButtons.bottom }
                    anchors.topMargin: theme.spacing
                    radius: theme.radius
                    color: theme.colors.surfaceRaised

                    ListView {
                        id: logList
                        objectName: "logList"
                        anchors.fill: parent
                        anchors.margins: theme.spacing * 1.5
                        clip: true
                        boundsBehavior: Flickable.StopAtBounds
                        model: app.logTail.split("\n")
                        onModelChanged: Qt.callLater(logList.positionViewAtEnd)
                        Component.onCompleted: Qt.callLater(logList.positionViewAtEnd)
                        delegate: MonoText {
                            required property string modelData
                            width: logList.width - 8
                            text: modelData
                            wrapMode: Text.WrapAnywhere
                            color: strip.lineColour(modelData)
                        }
                        ScrollBar.vertical: ScrollBar {
                            policy: logList.contentHeight > logList.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                            width: 4
                            padding: 0
                            contentItem: Rectangle {
                                implicitWidth: 4
                                radius: 2
                                color: theme.colors.border
                            }
                            background: Item {}
                        }
                    }
                }
            }

            ViewSlot {
                id: automationSlot
                objectName: "automationSlot"
                sourceComponent: AutomationPanel {}
                anchors.fill: parent
                visible: strip.tab === 2
                // Made when its tab is first shown, then kept.
                wanted: strip.tab === 2 || item !== null
            }
        }
    }

    Binding { target: automationSlot.item; when: automationSlot.item !== null; property: "trackId"; value: strip.deviceTrackId }
    Binding { target: playSlot.item; when: playSlot.item !== null; property: "dropTrackId"; value: strip.deviceTrackId }
    Binding { target: playSlot.item; when: playSlot.item !== null; property: "sequencerTrackId"; value: strip.deviceTrackId }
    Binding { target: playSlot.item; when: playSlot.item !== null; property: "fxTrackId"; value: strip.deviceTrackId }
    Binding { target: playSlot.item; when: playSlot.item !== null; property: "sequencerClipId"; value: strip.pianoClipId }
    Binding { target: playSlot.item; when: playSlot.item !== null; property: "fxCardsOpen"; value: strip.fxCardsOpen }
    Binding { target: playSlot.item; when: playSlot.item !== null; property: "demoMastering"; value: strip.demoMastering }
    Binding { target: playSlot.item; when: playSlot.item !== null; property: "soundMenuOpen"; value: strip.soundMenuOpen }

    Connections {
        target: playSlot.item
        ignoreUnknownSignals: true
        function onOpenMidiSettings() { strip.openMidiSettings() }
        function onClipCreated(clipId) { strip.stepClipCreated(clipId) }
    }
}
