import QtQuick
import QtQuick.Layouts

// The card of a track's four-operator FM synth: algorithm, general knobs
// and the four operators, each change one undo step of the track.
CardFrame {
    id: card
    objectName: "fmCard"

    property string trackId: ""
    property string title: qsTr("FM synth")
    property var values: ({})

    readonly property var info: {
        const map = {}
        const list = project.deviceKnobs("vireon.mod.fm") || []
        for (let i = 0; i < list.length; ++i)
            map[list[i].key] = list[i]
        return map
    }
    readonly property int algorithm: values !== undefined && values.algorithm !== undefined
                                     ? Math.round(values.algorithm) : 0
    readonly property var carriers: [1, 1, 1, 5, 1, 7, 13, 15]

    function value(key) {
        if (values !== undefined && values[key] !== undefined)
            return values[key]
        if (info[key] !== undefined)
            return info[key].def
        return 0
    }

    function heard(op) {
        const mask = algorithm >= 0 && algorithm < carriers.length ? carriers[algorithm] : 0
        return (mask & (1 << (op - 1))) !== 0
    }

    function knobText(k, v) {
        return ValueText.instrumentKnobText(k.unit, v)
    }

    function demoOpenSoundMenu() {
        selector.demoOpen()
    }

    implicitWidth: 906
    width: 906
    fill: true
    inset: 10

    component KnobCell: LabelledKnob {
        id: cell
        property string key: ""
        property Item owner: card
        readonly property var meta: owner.info[key]
        automated: {
            project.revision
            if (owner === null || owner.trackId === "")
                return false
            const lanes = project.automationLanes(owner.trackId) || []
            return lanes.some(l => l.target === "instrument" && l.key === key)
        }

        objectName: "cell:" + key
        // Implicit, not fixed: the grids lay cells out by their implicit size,
        // and cells of size 0 piled up on the algorithm buttons.
        implicitWidth: 56
        visible: meta !== undefined
        knobSize: 32
        knobTop: 9
        automateLabelSize: TextSize.note
        from: meta ? meta.min : 0
        to: meta ? meta.max : 1
        defaultValue: meta ? meta.def : 0
        stored: owner.value(key)
        name: meta ? meta.name : key
        help: meta ? meta.help : ""
        format: v => cell.meta ? cell.owner.knobText(cell.meta, v) : String(v)
        automateHelp: qsTr("Make this instrument knob move over time on its own: a curve appears on the track in the timeline, where you drag its corners.")
        automatedHelp: qsTr("This instrument knob moves over time on its own. Drag its curve in the timeline, or press to stop automating it.")
        onCommitted: v => project.setInstrumentParameter(cell.owner.trackId, cell.key, v)
        onAutomateClicked: {
            if (cell.automated)
                project.clearAutomation(cell.owner.trackId, "", cell.key, "instrument")
            else
                project.setAutomationPoint(cell.owner.trackId, "", cell.key, 0, cell.shown, "instrument")
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.fillHeight: true
        spacing: 12

        ColumnLayout {
            Layout.preferredWidth: 130
            Layout.maximumWidth: 130
            Layout.fillHeight: true
            spacing: 6

            RowLayout {
                Layout.fillWidth: true
                spacing: 6
                CategoryIcon {
                    category: "fm"
                    size: 16
                    color: theme.colors.accent2
                    Layout.preferredWidth: 16
                    Layout.preferredHeight: 16
                }
                BodyText {
                    objectName: "title"
                    Layout.fillWidth: true
                    text: card.title
                    font.pixelSize: TextSize.title
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                }
            }
            SoundSelector {
                id: selector
                Layout.fillWidth: true
                Layout.preferredHeight: 24
                trackId: card.trackId
                currentName: card.title
                family: "fm"
            }
            BodyText {
                text: qsTr("ALGORITHM")
                muted: true
                font.pixelSize: TextSize.caption
                font.letterSpacing: 0.6
            }
            GridLayout {
                columns: 4
                columnSpacing: 3
                rowSpacing: 3
                Repeater {
                    model: 8
                    delegate: FlatButton {
                        required property int index
                        objectName: "algorithm" + index
                        implicitWidth: 28
                        implicitHeight: 24
                        text: String(index + 1)
                        selected: card.algorithm === index
                        help: qsTr("Algorithm %1: who bends whom. The operators marked OUT on the right are the ones you hear. 1 is a chain of all four; 8 is four plain tones added together.").arg(text)
                        onClicked: project.setInstrumentParameter(card.trackId, "algorithm", index)
                    }
                }
            }
            GridLayout {
                columns: 2
                columnSpacing: 0
                rowSpacing: 0
                KnobCell { key: "feedback"; label: qsTr("Feedback") }
                KnobCell { key: "gain"; label: qsTr("Gain") }
                KnobCell { key: "release_ms"; label: qsTr("Release") }
                KnobCell { key: "tune_cents"; label: qsTr("Tune") }
            }
            Item { Layout.fillHeight: true }
        }

        Repeater {
            model: 4
            delegate: ColumnLayout {
                id: operator
                required property int index
                readonly property int op: index + 1
                objectName: "operator" + op
                Layout.preferredWidth: 3 * 56 + 16
                Layout.fillHeight: true
                spacing: 2

                RowLayout {
                    spacing: 6
                    BodyText {
                        text: qsTr("OPERATOR %1").arg(operator.op)
                        font.pixelSize: TextSize.small
                        font.weight: Font.DemiBold
                        font.letterSpacing: 0.6
                    }
                    BodyText {
                        objectName: "mark"
                        text: card.heard(operator.op) ? "OUT" : "mod"
                        color: card.heard(operator.op) ? theme.colors.accent2 : theme.colors.textMuted
                        font.weight: card.heard(operator.op) ? Font.DemiBold : Font.Normal
                        font.pixelSize: TextSize.note
                    }
                }
                GridLayout {
                    columns: 3
                    columnSpacing: 0
                    rowSpacing: 0
                    KnobCell { key: "op" + operator.op + "_ratio"; label: qsTr("Ratio") }
                    KnobCell { key: "op" + operator.op + "_level"; label: qsTr("Level") }
                    KnobCell { key: "op" + operator.op + "_attack_ms"; label: qsTr("Attack") }
                    KnobCell { key: "op" + operator.op + "_decay_ms"; label: qsTr("Decay") }
                    KnobCell { key: "op" + operator.op + "_sustain"; label: qsTr("Sustain") }
                }
                Item { Layout.fillHeight: true }
            }
        }
        Item { Layout.fillWidth: true }
    }
}
