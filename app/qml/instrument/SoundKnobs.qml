import QtQuick
import QtQuick.Layouts

// The play card's six sound knobs: volume and five controls that work on any
// patch, each name row doubling as its MIDI-learn button. In one row where
// every name fits, else in two rows of three.
GridLayout {
    id: row

    // The least width of one knob's column: its longest name whole.
    readonly property int columnMinimum: 80
    columns: width >= entries.length * columnMinimum + (entries.length - 1) * columnSpacing
             ? entries.length : Math.ceil(entries.length / 2)

    // The card takes the keyboard back after a knob turn or a name click.
    signal focusWanted()

    readonly property var entries: [
        { key: "volume", name: qsTr("VOLUME"), bipolar: false, normal: 0.7, property: "level", store: true,
          help: qsTr("How loud the instrument is. Start low: a fresh sound card can be loud.") },
        { key: "brightness", name: qsTr("BRIGHTNESS"), bipolar: true, normal: 0.5, property: "brightness", store: false,
          help: qsTr("Opens or closes the filter of the patch: left is darker and softer, right is brighter. The middle is the patch as saved.") },
        { key: "resonance", name: qsTr("RESONANCE"), bipolar: true, normal: 0.5, property: "resonance", store: false,
          help: qsTr("How much the filter whistles at its cutoff: left is smoother, right is more pointed. The middle is the patch as saved.") },
        { key: "attack", name: qsTr("ATTACK"), bipolar: true, normal: 0.5, property: "attack", store: false,
          help: qsTr("How quickly each note fades in: left is snappier, right is a slow swell. The middle is the patch as saved.") },
        { key: "release", name: qsTr("RELEASE"), bipolar: true, normal: 0.5, property: "release", store: false,
          help: qsTr("How long each note rings after you let go: left is short, right is long. The middle is the patch as saved.") },
        { key: "expression", name: qsTr("EXPRESSION"), bipolar: true, normal: 0.5, property: "expression", store: false,
          help: qsTr("How loud the held notes are: left is quieter, right is louder. The middle is the patch as saved — good for a mod wheel or expression pedal.") }
    ]

    // Halves round upwards.
    function roundHalfUp(v) {
        return Math.floor(v + 0.5)
    }

    function valueText(entry, v) {
        if (!entry.bipolar)
            return qsTr("%1 %").arg(roundHalfUp(v * 100))
        const d = roundHalfUp((v - 0.5) * 200)
        return d > 0 ? "+" + d : String(d)
    }

    // The controller number driving a knob: the MIDI map wins over the
    // instrument's own; undefined when none.
    function assignedFor(key) {
        const fromMidi = midi.ccMap["instrument:" + key]
        if (fromMidi !== undefined)
            return Number(fromMidi)
        const own = instrument.controllerMap[key]
        return own === undefined ? undefined : Number(own)
    }

    function statusText(waiting, hovered, assigned) {
        if (waiting)
            return qsTr("move…")
        if (hovered) {
            if (assigned === undefined)
                return qsTr("learn")
            return assigned === midi.bendCC ? qsTr("Pitch") : qsTr("CC%1").arg(assigned)
        }
        return assigned === undefined ? "" : "•"
    }

    function learn(key, rightButton) {
        const target = "instrument:" + key
        if (midi.mapMode) {
            if (rightButton)
                midi.clearTarget(target)
            else
                midi.armTarget(target)
        } else if (rightButton) {
            instrument.clearControl(key)
        } else {
            instrument.learnControl(key)
        }
    }

    columnSpacing: theme.spacing
    rowSpacing: theme.spacing

    Repeater {
        model: row.entries

        ColumnLayout {
            id: column
            required property var modelData
            objectName: "knob_" + modelData.key

            readonly property var entry: modelData
            readonly property string mapTarget: "instrument:" + entry.key
            readonly property bool waiting: instrument.learning === entry.key || midi.learningAction === mapTarget
            readonly property var assigned: row.assignedFor(entry.key)
            readonly property color tint: waiting ? theme.colors.accent2 : theme.colors.textMuted

            Layout.fillWidth: true
            spacing: 2

            Item {
                id: nameRow
                objectName: "nameRow"
                Layout.fillWidth: true
                implicitHeight: 14

                Accessible.role: Accessible.Button
                Accessible.name: column.assigned === undefined
                                 ? qsTr("%1 — no MIDI knob mapped").arg(column.entry.name)
                                 : qsTr("%1 — mapped to %2").arg(column.entry.name)
                                       .arg(column.assigned === midi.bendCC ? qsTr("the pitch wheel")
                                                                            : qsTr("controller %1").arg(column.assigned))
                Accessible.description: qsTr("Activate to map a MIDI knob to %1 (then move a knob on your keyboard); the click with the right button clears the mapping.")
                                        .arg(column.entry.name.toLowerCase())
                Accessible.onPressAction: row.learn(column.entry.key, false)

                BodyText {
                    objectName: "name"
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, parent.width - statusText.implicitWidth - 4)
                    elide: Text.ElideRight
                    text: column.entry.name
                    color: column.tint
                    font.pixelSize: TextSize.note
                    font.letterSpacing: 0.6
                }
                BodyText {
                    id: statusText
                    objectName: "status"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.statusText(column.waiting, nameMouse.containsMouse, column.assigned)
                    color: column.tint
                    font.pixelSize: TextSize.note
                }
                MouseArea {
                    id: nameMouse
                    objectName: "nameMouse"
                    anchors.fill: parent
                    hoverEnabled: true
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    cursorShape: Qt.PointingHandCursor
                    readonly property string help: qsTr("Map a MIDI knob: click, then move a knob or wheel on your MIDI keyboard to control %1 with it. Right-click removes the assignment. The mod wheel and the standard sound controllers are assigned already.")
                                                   .arg(column.entry.name.toLowerCase())
                    onEntered: app.helpText = help
                    // The next name may have written its sentence already.
                    onExited: if (app.helpText === help) app.helpText = ""
                    onClicked: (mouse) => {
                        row.learn(column.entry.key, mouse.button === Qt.RightButton)
                        row.focusWanted()
                    }
                }
            }

            Knob {
                objectName: "knob"
                Layout.alignment: Qt.AlignHCenter
                size: 44
                from: 0
                to: 1
                bipolar: column.entry.bipolar
                defaultValue: column.entry.normal
                name: column.entry.name
                help: column.entry.help
                value: instrument[column.entry.property]
                format: (v) => row.valueText(column.entry, v)
                onMoved: (v) => { instrument[column.entry.property] = v }
                onCommitted: {
                    if (column.entry.store)
                        instrument.commitLevel()
                    row.focusWanted()
                }
            }
        }
    }
}
