import QtQuick

// A 4 x 4 grid of pads on the live instrument: drums on notes 36 to 51 with a
// kit, 16 notes from the keyboard octave's C otherwise. Counted from the
// bottom-left pad, like a drum machine.
Item {
    id: grid

    readonly property bool drums: instrument.patchCategory === "drums"
    readonly property int firstNote: drums ? 36 : 12 * (instrument.octave + 1)
    readonly property var noteNames: ValueText.pitchClassNames
    // Read once per patch: each read of the property makes the whole table anew.
    readonly property var padLabels: instrument.padLabels
    property int focusIndex: 0
    property bool keyHeld: false
    // The note Enter struck, so its release ends that note even when the
    // octave or the patch moved meanwhile.
    property int heldNote: -1

    function noteOf(index) {
        return firstNote + (3 - Math.floor(index / 4)) * 4 + (index % 4)
    }

    function drumName(index) {
        if (!drums)
            return ""
        const label = padLabels[String(noteOf(index))]
        return label === undefined ? "" : String(label)
    }

    function labelOf(index) {
        if (drums)
            return drumName(index)
        const note = noteOf(index)
        return ValueText.noteName(note)
    }

    function padSounds(index) {
        return !drums || drumName(index) !== ""
    }

    function helpFor(index) {
        return drums
            ? qsTr("Hit the %1 pad. Drums use the standard drum keys, so a MIDI drum pad or keyboard plays them too.").arg(drumName(index))
            : qsTr("Play this note with a pad. Change the octave with the Octave buttons.")
    }

    function hitFocused(on) {
        if (on && !padSounds(focusIndex))
            return
        if (on === keyHeld)
            return
        keyHeld = on
        if (on) {
            heldNote = noteOf(focusIndex)
            instrument.padDown(heldNote)
        } else {
            instrument.padUp(heldNote)
            heldNote = -1
        }
    }

    function moveFocus(index) {
        hitFocused(false)
        focusIndex = index
    }

    implicitHeight: 112
    activeFocusOnTab: true

    Accessible.role: Accessible.Grouping
    Accessible.name: qsTr("Pads")

    onFocusIndexChanged: if (activeFocus) app.helpText = helpFor(focusIndex)
    onActiveFocusChanged: {
        // A pad held by Enter ends here: its key release goes elsewhere.
        hitFocused(false)
        app.helpText = activeFocus ? helpFor(focusIndex) : ""
    }

    Keys.onShortcutOverride: (event) => {
        event.accepted = [Qt.Key_Left, Qt.Key_Right, Qt.Key_Up, Qt.Key_Down,
                          Qt.Key_Return, Qt.Key_Enter].indexOf(event.key) >= 0
    }
    Keys.onPressed: (event) => pressKey(event)
    Keys.onReleased: (event) => releaseKey(event)

    // Key handlers; `event` is a key event or a stand-in with the same fields.
    function pressKey(event) {
        const i = focusIndex
        switch (event.key) {
        case Qt.Key_Left: moveFocus(Math.max(Math.floor(i / 4) * 4, i - 1)); break
        case Qt.Key_Right: moveFocus(Math.min(Math.floor(i / 4) * 4 + 3, i + 1)); break
        case Qt.Key_Up: moveFocus(Math.max(0, i - 4)); break
        case Qt.Key_Down: moveFocus(Math.min(15, i + 4)); break
        case Qt.Key_Return:
        case Qt.Key_Enter: hitFocused(true); break
        default:
            event.accepted = false
            return
        }
        event.accepted = true
    }
    function releaseKey(event) {
        if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter) {
            event.accepted = false
            return
        }
        if (!event.isAutoRepeat)
            hitFocused(false)
        event.accepted = true
    }

    Grid {
        anchors.fill: parent
        columns: 4
        rows: 4
        spacing: 4

        Repeater {
            model: 16

            Rectangle {
                id: pad
                required property int index
                objectName: "pad_" + index

                readonly property int note: grid.noteOf(index)
                // Hidden pads read nothing: a patch change or a note played
                // while the keys, the step grid or the effects show tells
                // the shown pads only.
                readonly property string label: grid.visible ? grid.labelOf(index) : ""
                readonly property bool sounds: !grid.visible || grid.padSounds(index)
                readonly property bool lit: grid.visible && instrument.activeNotes.indexOf(note) >= 0
                readonly property bool highlighted: grid.activeFocus && grid.focusIndex === index

                width: (grid.width - 3 * 4) / 4
                height: (grid.height - 3 * 4) / 4
                radius: theme.radius / 2
                border.width: 1
                border.color: lit ? theme.colors.accent2 : theme.colors.border
                color: lit ? theme.colors.accent : sounds ? theme.colors.surfaceRaised : "transparent"
                opacity: sounds ? 1.0 : 0.45
                Behavior on color {
                    enabled: !settings.reduceMotion
                    ColorAnimation { duration: 60 }
                }

                Accessible.role: Accessible.Button
                Accessible.name: sounds ? label : qsTr("%1 (no sound)").arg(label)
                Accessible.description: grid.visible ? grid.helpFor(index) : ""
                Accessible.onPressAction: {
                    if (!sounds)
                        return
                    instrument.padDown(note)
                    instrument.padUp(note)
                }

                BodyText {
                    objectName: "label"
                    anchors.centerIn: parent
                    width: parent.width - 6
                    horizontalAlignment: Text.AlignHCenter
                    text: pad.label
                    elide: Text.ElideRight
                    color: pad.lit ? theme.colors.onAccent : theme.colors.textMuted
                    font.pixelSize: TextSize.label
                }

                Rectangle {
                    objectName: "ring"
                    anchors.fill: parent
                    anchors.margins: -2
                    radius: theme.radius / 2 + 2
                    color: "transparent"
                    border.width: pad.highlighted ? 2 : 0
                    border.color: theme.colors.accent2
                }

                MouseArea {
                    objectName: "mouse"
                    anchors.fill: parent
                    enabled: pad.sounds
                    hoverEnabled: true
                    onEntered: app.helpText = grid.helpFor(index)
                    // The next pad may have written its sentence already.
                    onExited: if (app.helpText === grid.helpFor(index)) app.helpText = ""
                    onPressed: {
                        grid.focusIndex = index
                        instrument.padDown(pad.note)
                    }
                    onReleased: instrument.padUp(pad.note)
                    onCanceled: instrument.padUp(pad.note)
                }
            }
        }
    }
}
