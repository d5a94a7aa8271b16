import QtQuick
import QtQuick.Layouts

// The song clock: status light, Record, Play/Pause, tempo with nudges, typed
// value and Tap, the position counter, beat lights, metronome, loop and its
// typed bounds, and a line about the sound engine. One call per gesture.
Item {
    id: bar

    readonly property bool recording: project.recording
    readonly property bool anySessionPlaying: typeof session !== "undefined" && session !== null
                                              && session.playingCount > 0
    readonly property bool reduceMotion: settings !== null && settings.reduceMotion
    readonly property string ledMeaning: statusLed.red ? qsTr("A problem: the sound engine is busy or has an error.")
                                       : statusLed.green ? qsTr("Playing — the song clock is running.")
                                       : qsTr("Stopped — nothing is playing.")
    readonly property string ledHelp: qsTr("Transport status: green = playing, red = busy or an error, empty = stopped.")
    readonly property string monoFamily: Qt.platform.os === "windows" ? "Consolas" : "monospace"
    property alias statusLed: statusLed
    property alias tempoBox: tempoBox
    // Below this width the row tightens its gaps and stacks the metronome's
    // note under its label, so that the loop fields stay in the window.
    readonly property bool compact: width < 1100

    signal recordPressed()

    // The leading decimal number of a typed tempo ("98,5" reads 98.5); NaN
    // when there is none.
    function readTempo(text) {
        return parseFloat(String(text).replace(",", "."))
    }

    function applyTempo(text) {
        const t = readTempo(text)
        if (isFinite(t)) {
            transport.setTempo(t)
            transport.commitTempo()
        }
    }

    function applyLoopStart(text) {
        const b = transport.beatsFromBarBeat(text)
        if (b < 0)
            return
        const end = transport.loopEnd
        transport.setLoopRange(b, end > b + transport.minLoopLength ? end : b + 4.0)
    }

    function applyLoopEnd(text) {
        const b = transport.beatsFromBarBeat(text)
        if (b < 0)
            return
        const start = transport.loopStart
        if (b > start + transport.minLoopLength)
            transport.setLoopRange(start, b)
        else
            transport.setLoopRange(b, start + 4.0)
    }

    // Shows a bound without announcing it as an edit.
    function showBound(field, text) {
        field.text = text
        field.committedText = text
    }

    // After an edit ends, a field without the keyboard shows the true bound.
    function refreshLoopFields() {
        if (!loopStartField.activeFocus)
            showBound(loopStartField, transport.textForBeats(transport.loopStart))
        if (!loopEndField.activeFocus)
            showBound(loopEndField, transport.textForBeats(transport.loopEnd))
    }

    implicitHeight: 48
    activeFocusOnTab: false

    Rectangle {
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 1
        color: theme.colors.border
    }
    Rectangle {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 1
        color: theme.colors.border
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: theme.spacing * 3
        anchors.rightMargin: theme.spacing * 3
        spacing: bar.compact ? theme.spacing : theme.spacing * 2

        Item {
            id: statusLed
            objectName: "statusLed"
            readonly property bool green: transport.playing || bar.anySessionPlaying
            readonly property bool red: (audio !== null && audio.problem) || bar.recording
            Layout.preferredWidth: 16
            Layout.preferredHeight: 32
            Accessible.role: Accessible.Indicator
            Accessible.name: bar.ledMeaning

            Rectangle {
                id: ledDot
                objectName: "ledDot"
                anchors.centerIn: parent
                width: 12
                height: 12
                radius: 6
                color: statusLed.red ? theme.colors.error : statusLed.green ? theme.colors.success : "transparent"
                border.width: 1
                border.color: statusLed.red ? theme.colors.error : statusLed.green ? theme.colors.success
                                                                                   : theme.colors.border
                property real fade: 1
                opacity: bar.reduceMotion ? 1 : fade
                NumberAnimation on fade {
                    objectName: "ledFade"
                    running: statusLed.green && !bar.reduceMotion
                    from: 1.0
                    to: 0.45
                    duration: 420
                    loops: Animation.Infinite
                }
            }
            MouseArea {
                anchors.fill: parent
                hoverEnabled: true
                acceptedButtons: Qt.NoButton
                onEntered: app.helpText = bar.ledHelp
                onExited: app.helpText = ""
            }
        }

        FlatButton {
            id: recordButton
            objectName: "recordButton"
            Layout.preferredWidth: 40
            Layout.preferredHeight: 32
            implicitWidth: 40
            implicitHeight: 32
            text: bar.recording ? qsTr("Stop recording") : qsTr("Record")
            iconOnly: true
            selected: bar.recording
            help: bar.recording ? qsTr("Stop recording: a clip is kept on the selected track.")
                                : qsTr("Record what you play (keys, pads, computer or MIDI keyboard) — or, on an AUDIO track, the microphone — into a clip on the selected track. Plays the clock if it is stopped; press Record again to keep it.")
            onClicked: bar.recordPressed()

            Item {
                anchors.centerIn: parent
                width: 20
                height: 20
                Rectangle {
                    id: recordDot
                    objectName: "recordDot"
                    anchors.centerIn: parent
                    width: bar.recording ? 10 : 8
                    height: width
                    radius: width / 2
                    color: bar.recording ? theme.colors.error : theme.colors.textMuted
                    border.width: bar.recording ? 0 : 1
                    border.color: theme.colors.border
                    property real fade: 1
                    opacity: bar.reduceMotion ? 1 : fade
                    SequentialAnimation on fade {
                        objectName: "recordFade"
                        running: bar.recording && !bar.reduceMotion
                        loops: Animation.Infinite
                        NumberAnimation { to: 0.4; duration: 380 }
                        NumberAnimation { to: 1.0; duration: 380 }
                    }
                }
            }
        }

        FlatButton {
            id: playButton
            objectName: "playButton"
            Layout.preferredWidth: 48
            Layout.preferredHeight: 32
            implicitWidth: 48
            implicitHeight: 32
            primary: true
            iconOnly: true
            text: transport.playing ? qsTr("Pause") : qsTr("Play")
            help: transport.playing ? qsTr("Pause the song clock (it resumes where it stopped). Shortcut: Space.")
                                    : qsTr("Start the song clock from the playhead (bar 1 unless you clicked the timeline ruler). With the metronome on you hear a click on every beat. Shortcut: Space.")
            onClicked: transport.togglePlay()

            Item {
                anchors.centerIn: parent
                width: 16
                height: 16
                Rectangle {
                    visible: transport.playing
                    x: 4; y: 2; width: 3.2; height: 12
                    color: theme.colors.onAccent
                }
                Rectangle {
                    visible: transport.playing
                    x: 8.8; y: 2; width: 3.2; height: 12
                    color: theme.colors.onAccent
                }
                Canvas {
                    id: playTriangle
                    anchors.fill: parent
                    visible: !transport.playing
                    Accessible.ignored: true
                    onPaint: {
                        const ctx = getContext("2d")
                        ctx.reset()
                        ctx.fillStyle = theme.colors.onAccent
                        ctx.beginPath()
                        ctx.moveTo(5, 2.5)
                        ctx.lineTo(13.5, 8)
                        ctx.lineTo(5, 13.5)
                        ctx.closePath()
                        ctx.fill()
                    }
                    Connections {
                        target: theme
                        function onThemeChanged() { playTriangle.requestPaint() }
                    }
                }
            }
        }

        Row {
            spacing: theme.spacing
            Layout.alignment: Qt.AlignVCenter

            FlatButton {
                objectName: "tempoDown"
                width: 32
                height: 32
                implicitWidth: 32
                implicitHeight: 32
                text: "−"
                help: qsTr("Slow down by one beat per minute.")
                onClicked: transport.nudgeTempo(-1)
            }

            Item {
                id: tempoBox
                objectName: "tempoBox"
                property bool editing: false
                width: 92
                height: 32
                // Reachable with Tab: Return opens the typed value.
                activeFocusOnTab: !editing
                // Only its own keys: Return in the editor comes back up here.
                Keys.onReturnPressed: (event) => { if (activeFocus) openEditor(); else event.accepted = false }
                Keys.onEnterPressed: (event) => { if (activeFocus) openEditor(); else event.accepted = false }

                Rectangle {
                    objectName: "tempoFocusRing"
                    anchors.fill: parent
                    radius: theme.radius
                    color: "transparent"
                    border.width: tempoBox.activeFocus ? 2 : 0
                    border.color: theme.colors.accent2
                }
                Accessible.role: Accessible.StaticText
                Accessible.name: qsTr("Tempo") + " " + transport.tempo.toFixed(1) + " " + qsTr("beats per minute")

                function openEditor() {
                    editing = true
                    tempoEditor.forceActiveFocus()
                    tempoEditor.selectAll()
                }
                function closeEditor() {
                    editing = false
                }

                MonoText {
                    objectName: "tempoText"
                    visible: !tempoBox.editing
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: 0
                    // Digits have no descent: a 21 px line leaves "BPM" its own room below.
                    lineHeightMode: Text.FixedHeight
                    lineHeight: 21
                    text: transport.tempo.toFixed(1)
                    font.pixelSize: TextSize.readout
                    font.weight: Font.DemiBold
                }
                BodyText {
                    visible: !tempoBox.editing
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 0
                    text: qsTr("BPM")
                    font.pixelSize: TextSize.note
                    font.letterSpacing: 1
                    muted: true
                }
                MouseArea {
                    objectName: "tempoArea"
                    anchors.fill: parent
                    enabled: !tempoBox.editing
                    hoverEnabled: true
                    onEntered: app.helpText = qsTr("The tempo in beats per minute. Double-click it to type a value, or turn the mouse wheel over it to change it.")
                    onExited: app.helpText = ""
                    onDoubleClicked: tempoBox.openEditor()
                    onWheel: (wheel) => {
                        transport.nudgeTempo(wheel.angleDelta.y > 0 ? 1 : -1)
                        wheel.accepted = true
                    }
                }
                FlatTextField {
                    id: tempoEditor
                    objectName: "tempoEditor"
                    visible: tempoBox.editing
                    z: 1
                    anchors.centerIn: parent
                    width: parent.width - 4
                    height: parent.height
                    horizontalAlignment: TextInput.AlignHCenter
                    text: transport.tempo.toFixed(1)
                    help: qsTr("Type the tempo in beats per minute (20 to 300). Enter or clicking away keeps it, Escape brings the old value back.")
                    // Applied once: closing first makes the focus move below
                    // (which ends the edit again) find the editor closed.
                    onEdited: (finalText) => {
                        if (!tempoBox.editing)
                            return
                        tempoBox.closeEditor()
                        bar.applyTempo(finalText)
                        bar.forceActiveFocus()
                    }
                    onActiveFocusChanged: if (!activeFocus) Qt.callLater(tempoBox.closeEditor)
                }
            }

            FlatButton {
                objectName: "tempoUp"
                width: 32
                height: 32
                implicitWidth: 32
                implicitHeight: 32
                text: "+"
                help: qsTr("Speed up by one beat per minute.")
                onClicked: transport.nudgeTempo(1)
            }

            FlatButton {
                objectName: "tapButton"
                height: 32
                implicitHeight: 32
                iconOnly: true
                iconName: "tap"
                text: qsTr("Tap tempo")
                help: qsTr("Tap tempo: click this button in time with a song (at least twice) and Vireon sets the tempo to match. A pause of two seconds starts over.")
                onClicked: transport.tap()
            }
        }

        Item {
            objectName: "counter"
            Layout.preferredWidth: 92
            Layout.preferredHeight: 32
            Accessible.role: Accessible.StaticText
            Accessible.name: qsTr("Song position") + " " + transport.positionText
            MonoText {
                objectName: "counterText"
                anchors.centerIn: parent
                text: transport.positionText
                font.pixelSize: TextSize.readout
                font.weight: Font.DemiBold
                color: transport.playing ? theme.colors.accent2 : theme.colors.textMuted
            }
            MouseArea {
                anchors.fill: parent
                hoverEnabled: true
                acceptedButtons: Qt.NoButton
                onEntered: app.helpText = qsTr("Where the song clock is: bar, beat and sixteenth note.")
                onExited: app.helpText = ""
            }
        }

        Row {
            objectName: "beatLights"
            spacing: 4
            Layout.alignment: Qt.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: qsTr("Beat") + " " + transport.beat
            Repeater {
                model: 4
                delegate: Rectangle {
                    required property int index
                    readonly property bool lit: transport.beat === index + 1
                    objectName: "beatLight" + (index + 1)
                    width: 10
                    height: 10
                    radius: 5
                    color: lit ? (index === 0 ? theme.colors.accent : theme.colors.accent2) : "transparent"
                    border.width: lit ? 0 : 1
                    border.color: theme.colors.border
                }
            }
        }

        Row {
            spacing: theme.spacing
            Layout.alignment: Qt.AlignVCenter
            Toggle {
                objectName: "metronomeSwitch"
                anchors.verticalCenter: parent.verticalCenter
                checked: transport.metronome
                name: qsTr("Metronome")
                help: qsTr("A click on every beat while the clock runs (press Play); the first beat of each bar is higher. The four lights beside the counter blink along even with the sound off.")
                onToggled: (value) => transport.setMetronome(value)
            }
            Grid {
                objectName: "metronomeLabels"
                anchors.verticalCenter: parent.verticalCenter
                columns: bar.compact ? 1 : 2
                columnSpacing: theme.spacing
                verticalItemAlignment: Grid.AlignVCenter
                BodyText {
                    text: qsTr("Metronome")
                    font.pixelSize: TextSize.subheading
                }
                BodyText {
                    objectName: "metronomeNote"
                    // Keeps its room when hidden, so the loop fields never shift.
                    opacity: transport.metronome && !transport.playing ? 1 : 0
                    text: qsTr("clicks while playing")
                    font.pixelSize: TextSize.label
                    muted: true
                }
            }
        }

        FlatButton {
            objectName: "loopButton"
            Layout.preferredHeight: 32
            implicitHeight: 32
            iconOnly: true
            iconName: "loop"
            text: qsTr("Loop")
            selected: transport.loopEnabled
            help: qsTr("Repeat a stretch of the song while playing. Choose it by dragging on the timeline ruler with Shift held, drag the band's handles, or type exact loop start and end here. Shortcut: Ctrl+L")
            onClicked: transport.setLoopEnabled(!transport.loopEnabled)
        }

        Row {
            spacing: 3
            Layout.alignment: Qt.AlignVCenter

            readonly property string startText: transport.textForBeats(transport.loopStart)
            readonly property string endText: transport.textForBeats(transport.loopEnd)
            // A field with the keyboard keeps what is being typed.
            onStartTextChanged: if (!loopStartField.activeFocus) bar.showBound(loopStartField, startText)
            onEndTextChanged: if (!loopEndField.activeFocus) bar.showBound(loopEndField, endText)

            BodyText {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("loop")
                font.pixelSize: TextSize.note
                font.letterSpacing: 0.5
                muted: true
            }
            FlatTextField {
                id: loopStartField
                objectName: "loopStartField"
                width: 52
                height: 26
                leftPadding: 4
                rightPadding: 4
                horizontalAlignment: TextInput.AlignHCenter
                font.family: bar.monoFamily
                font.pixelSize: TextSize.body
                help: qsTr("The loop's first beat, as bar.beat.sixteenth (e.g. 2.1 = bar 2, beat 1). Press Enter to move the loop start there (it turns looping on). A value you can't read is ignored.")
                Component.onCompleted: bar.showBound(loopStartField, parent.startText)
                onEdited: (finalText) => {
                    bar.applyLoopStart(finalText)
                    bar.showBound(loopStartField, transport.textForBeats(transport.loopStart))
                }
                onActiveFocusChanged: if (!activeFocus) Qt.callLater(bar.refreshLoopFields)
            }
            BodyText {
                anchors.verticalCenter: parent.verticalCenter
                text: "–"
                muted: true
            }
            FlatTextField {
                id: loopEndField
                objectName: "loopEndField"
                width: 52
                height: 26
                leftPadding: 4
                rightPadding: 4
                horizontalAlignment: TextInput.AlignHCenter
                font.family: bar.monoFamily
                font.pixelSize: TextSize.body
                help: qsTr("The loop's last beat, as bar.beat.sixteenth (e.g. 5.1 = bar 5, beat 1). Press Enter to move the loop end there (it turns looping on). A value you can't read is ignored.")
                Component.onCompleted: bar.showBound(loopEndField, parent.endText)
                onEdited: (finalText) => {
                    bar.applyLoopEnd(finalText)
                    bar.showBound(loopEndField, transport.textForBeats(transport.loopEnd))
                }
                onActiveFocusChanged: if (!activeFocus) Qt.callLater(bar.refreshLoopFields)
            }
        }

        // Takes the free width and gives it up first: a narrow window elides it.
        BodyText {
            objectName: "engineLine"
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            horizontalAlignment: Text.AlignRight
            elide: Text.ElideRight
            // A line cut to its first letters says nothing: it stands aside.
            opacity: truncated ? 0 : 1
            text: audio.engineRunning ? qsTr("Engine  %1 %").arg(audio.cpuPercent.toFixed(1)) : qsTr("Sound card closed")
            color: audio.cpuPercent > 80 ? theme.colors.warning : theme.colors.textMuted
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
