import QtQuick
import QtQuick.Layouts

// The drum rack of the selected track: 16 pads on the notes 36 to 51 (the
// bottom-left pad is 36), filled by dropping sounds, played and picked by a
// click, emptied by a right-click, and the knobs of the picked pad.
CardFrame {
    id: card
    objectName: "drumRackCard"

    property string trackId: ""
    property var config: ({})
    property int selectedNote: 36

    readonly property var pads: config && Array.isArray(config.pads) ? config.pads : []
    readonly property var selectedPad: padFor(selectedNote)
    // The card's own words for a pad's sampler knobs; the unit, the range and
    // the default of each come from the module's knob table.
    readonly property var knobRows: [
        { key: "gain", label: qsTr("Gain"),
          help: qsTr("How loud this pad is (100 % = as recorded).") },
        { key: "tune_cents", label: qsTr("Tune"),
          help: qsTr("Fine tuning of this pad in cents (100 cents = one semitone).") },
        { key: "release_ms", label: qsTr("Release"),
          help: qsTr("How long this pad's sound takes to fade out when it is cut off.") },
        { key: "start", label: qsTr("Start"),
          help: qsTr("Where in this pad's sound playback begins (0 = the very start). Trims the beginning.") },
        { key: "end", label: qsTr("End"),
          help: qsTr("Where in this pad's sound playback stops (0 = play to the end). Trims the tail.") },
        { key: "choke", label: qsTr("Choke"),
          help: qsTr("Choke group: give the pads that must not ring together the same group number (1 to 16; 0 = no group). Put the open and closed hi-hats in one group so a hit on one stops the other.") },
    ]
    readonly property var knobs: ValueText.moduleKnobs(knobRows, project.deviceKnobs("vireon.mod.sampler"))
    readonly property var lanes: {
        project.revision
        return trackId === "" ? [] : (project.automationLanes(trackId) || [])
    }

    function padFor(note) {
        for (let i = 0; i < pads.length; ++i)
            if (pads[i] && Number(pads[i].note) === note)
                return pads[i]
        return null
    }

    function stem(file) {
        if (file === undefined || file === null || file === "")
            return ""
        const name = String(file)
        return name.toLowerCase().endsWith(".wav") ? name.substring(0, name.length - 4) : name
    }

    // The note of the pad at grid position i (0 top left, 15 bottom right).
    function noteAt(i) {
        return 36 + (3 - Math.floor(i / 4)) * 4 + (i % 4)
    }

    // The text under a knob, by the unit of its row in `knobs`.
    function knobFormat(k, v) {
        const row = knobs.find(r => r.key === k.key)
        return ValueText.instrumentKnobText(row ? row.unit : "", v)
    }

    function storedValue(k) {
        const pad = selectedPad
        return pad !== null && pad[k.key] !== undefined ? Number(pad[k.key]) : k.def
    }

    function isAutomated(autoKey) {
        if (trackId === "" || selectedPad === null)
            return false
        return lanes.some(l => l.target === "instrument" && l.key === autoKey)
    }

    // A short panel cuts the card's foot off instead of drawing past it.
    clip: true
    implicitWidth: 718
    fill: true
    inset: 10

    RowLayout {
        Layout.fillWidth: true
        Layout.fillHeight: true
        spacing: 10

        ColumnLayout {
            Layout.fillHeight: true
            Layout.alignment: Qt.AlignTop
            spacing: 6

            RowLayout {
                spacing: 6
                CategoryIcon {
                    category: "drums"
                    size: 16
                    color: theme.colors.accent2
                }
                BodyText {
                    text: qsTr("Drum Rack")
                    font.pixelSize: TextSize.title
                    font.weight: Font.DemiBold
                }
                BodyText {
                    text: qsTr("drop sounds on the pads")
                    muted: true
                    font.pixelSize: TextSize.small
                }
            }

            Grid {
                objectName: "padGrid"
                columns: 4
                spacing: 4

                Repeater {
                    model: 16
                    Rectangle {
                        id: pad
                        required property int index
                        readonly property int note: card.noteAt(index)
                        readonly property var padData: card.padFor(note)
                        readonly property bool filled: padData !== null && padData.sample !== undefined
                                                       && String(padData.sample) !== ""
                        readonly property bool lit: (instrument.activeNotes || []).indexOf(note) >= 0
                        readonly property bool isSelected: card.selectedNote === note
                        objectName: "pad" + note
                        width: 64
                        height: 48
                        radius: 6
                        color: lit ? theme.colors.accent : filled ? theme.colors.surface : "transparent"
                        border.width: isSelected ? 2 : 1
                        border.color: padDrop.containsDrag || isSelected ? theme.colors.accent2 : theme.colors.border

                        Accessible.role: Accessible.Button
                        Accessible.name: qsTr("Pad %1").arg(index) + (filled ? ", " + card.stem(padData.sample) : "")
                        Accessible.onPressAction: card.selectedNote = note

                        BodyText {
                            objectName: "padText"
                            anchors.fill: parent
                            anchors.margins: 4
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            wrapMode: Text.WrapAnywhere
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            text: pad.filled ? card.stem(pad.padData.sample) : qsTr("empty")
                            color: pad.lit ? theme.colors.onAccent : pad.filled ? theme.colors.text : theme.colors.textMuted
                            // "empty" in the muted colour alone: dimmed as well, it could not be read.
                            font.pixelSize: TextSize.small
                        }
                        DropArea {
                            id: padDrop
                            anchors.fill: parent
                            keys: ["vireon/sample"]
                            onDropped: (drop) => {
                                if (drop.source === null || drop.source.fileName === undefined)
                                    return
                                card.selectedNote = pad.note
                                project.setPad(card.trackId, pad.note, String(drop.source.fileName))
                                drop.accept()
                            }
                        }
                        MouseArea {
                            anchors.fill: parent
                            acceptedButtons: Qt.LeftButton | Qt.RightButton
                            hoverEnabled: true
                            onEntered: app.helpText = qsTr("Click to hear this pad and pick it. Drop a sound file here to fill it. Right-click empties it. Key %1.").arg(pad.note)
                            onExited: app.helpText = ""
                            onPressed: (mouse) => {
                                if (mouse.button === Qt.RightButton) {
                                    project.clearPad(card.trackId, pad.note)
                                    return
                                }
                                card.selectedNote = pad.note
                                if (pad.filled)
                                    instrument.padDown(pad.note)
                            }
                            onReleased: (mouse) => {
                                if (mouse.button === Qt.LeftButton && pad.filled)
                                    instrument.padUp(pad.note)
                            }
                            onCanceled: instrument.padUp(pad.note)
                        }
                    }
                }
            }
            Item { Layout.fillHeight: true }
        }

        ColumnLayout {
            Layout.fillHeight: true
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 4

            BodyText {
                objectName: "padHeader"
                Layout.preferredWidth: 210
                text: card.selectedPad !== null
                      ? qsTr("PAD %1: %2").arg(card.selectedNote - 35).arg(card.stem(card.selectedPad.sample))
                      : qsTr("PAD %1: empty").arg(card.selectedNote - 35)
                elide: Text.ElideRight
                muted: true
                font.pixelSize: TextSize.note
                font.letterSpacing: 0.6
            }
            Row {
                objectName: "padKnobs"
                enabled: card.selectedPad !== null
                opacity: enabled ? 1.0 : 0.4

                Repeater {
                    model: card.knobs
                    LabelledKnob {
                        id: padCell
                        required property var modelData
                        readonly property string autoKey: "pad" + card.selectedNote + ":" + modelData.key
                        objectName: "padKnob_" + modelData.key
                        label: modelData.label
                        help: modelData.help
                        from: modelData.min
                        to: modelData.max
                        defaultValue: modelData.def
                        stored: card.storedValue(modelData)
                        format: (v) => card.knobFormat(modelData, v)
                        automated: card.isAutomated(autoKey)
                        automateHelp: qsTr("Make this pad's knob move over time on its own: a curve appears on the track in the timeline, where you drag its corners.")
                        automatedHelp: qsTr("This pad's knob moves over time on its own. Drag its curve in the timeline, or press to stop automating it.")
                        onCommitted: (v) => project.setPadParameter(card.trackId, card.selectedNote, modelData.key, v)
                        onAutomateClicked: {
                            if (padCell.automated)
                                project.clearAutomation(card.trackId, "", padCell.autoKey, "instrument")
                            else
                                project.setAutomationPoint(card.trackId, "", padCell.autoKey, 0.0, padCell.shown, "instrument")
                        }
                    }
                }
            }
            Item { Layout.fillHeight: true }
        }
    }
}
