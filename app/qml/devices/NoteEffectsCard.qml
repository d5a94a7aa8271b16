import QtQuick
import QtQuick.Layouts

// The note-effect chain of a MIDI track: the effects that change the notes
// before the instrument plays them, in order. Add, switch, move, remove and
// open an effect's declared settings; a settings knob writes once per turn.
CardFrame {
    id: card
    objectName: "noteEffectsCard"

    property string trackId: ""
    property var chain: []
    property var catalogue: []
    property string openEffectId: ""

    // Read at each change while shown, once shown again after hidden changes.
    property bool stale: true
    function refresh() {
        stale = !visible
        if (stale)
            return
        if (trackId === "") {
            chain = []
            return
        }
        chain = project.noteEffects(trackId) || []
        // Fixed while the program runs: read once, so an edit keeps the menu.
        if (catalogue.length === 0)
            catalogue = project.noteEffectCatalogue() || []
    }

    function countText(n) {
        if (n === 0)
            return "none"
        return n === 1 ? "1 effect" : n + " effects"
    }

    // A setting's value in words: the name of a choice, a count, a share.
    readonly property var choiceNames: ({
        "mode": ["Up", "Down", "Up-down", "Random"],
        "shape": ["Major", "Minor", "Fifth", "Sus4", "Major 7", "Minor 7"],
        "root": ValueText.pitchClassNames,
        "scale": ["Major", "Natural Minor", "Dorian", "Mixolydian", "Pentatonic Minor"]
    })
    function valueText(v, key) {
        const names = choiceNames[key]
        if (names !== undefined)
            return names[Math.max(0, Math.min(names.length - 1, Math.round(v)))]
        switch (key) {
        case "rate": return qsTr("%1 per beat").arg(Math.round(v))
        case "octaves": return Math.round(v) === 1 ? qsTr("1 octave") : qsTr("%1 octaves").arg(Math.round(v))
        case "notes": return qsTr("%1 notes").arg(Math.round(v))
        case "factor": return "× " + v.toFixed(2)
        case "gate":
        case "amount":
        case "keep": return Math.round(v * 100) + " %"
        case "scatter": return qsTr("%1 beat").arg(v.toFixed(2))
        }
        return Math.abs(v) < 10 ? v.toFixed(2) : String(Math.round(v))
    }

    onTrackIdChanged: refresh()
    onVisibleChanged: if (visible && stale) refresh()
    Component.onCompleted: refresh()
    // Undo, redo and other views change the chain too.
    Connections {
        target: project
        function onProjectChanged() { card.refresh() }
    }

    // A short panel cuts the card's foot off instead of drawing past it.
    clip: true
    // Room for an effect's name beside its five buttons.
    implicitWidth: 380
    spacing: theme.spacing * 0.5

    RowLayout {
        Layout.fillWidth: true
        spacing: theme.spacing * 0.5
        BodyText {
            text: "Note Effects"
            font.pixelSize: TextSize.subheading
            font.bold: true
        }
        BodyText {
            objectName: "countText"
            text: card.countText(card.chain.length)
            muted: true
            font.pixelSize: TextSize.body
        }
        Item { Layout.fillWidth: true }
    }

    FlatButton {
        id: picker
        objectName: "pickerButton"
        Layout.fillWidth: true
        implicitHeight: 28
        text: "Add a note effect…"
        enabled: card.trackId !== ""
        help: "Add a note effect to this track's note chain. They change the notes BEFORE the instrument plays them and they run in order: an Arpeggiator turns a held chord into a pattern, Chord adds harmony, Scale keeps every note in key, and Note Length, Velocity and Random shape the part."
        onClicked: pickerMenu.popup(picker, 0, picker.height)
    }
    FlatMenu {
        id: pickerMenu
        objectName: "pickerMenu"
        preferredWidth: 260
        Instantiator {
            model: card.catalogue
            delegate: FlatMenuItem {
                required property var modelData
                text: modelData.name
                help: modelData.description || ""
                onTriggered: {
                    const host = card
                    project.addNoteEffect(host.trackId, modelData.id)
                    host.refresh()
                }
            }
            onObjectAdded: (index, object) => pickerMenu.insertItem(index, object)
            onObjectRemoved: (index, object) => pickerMenu.removeItem(object)
        }
    }

    BodyText {
        objectName: "emptyNote"
        Layout.fillWidth: true
        visible: card.chain.length === 0
        text: card.trackId === "" ? "Select a track to give it note effects."
                                  : "No note effects yet. An Arpeggiator turns a held chord into a pattern; Chord adds harmony; Scale keeps every note in key."
        wrapMode: Text.WordWrap
        muted: true
        font.pixelSize: TextSize.body
    }

    Repeater {
        model: card.chain
        ColumnLayout {
            id: block
            required property var modelData
            required property int index
            objectName: "noteEffect" + index
            readonly property string effectId: modelData.id
            readonly property bool isOpen: card.openEffectId === effectId
            readonly property bool on: modelData.enabled !== false
            readonly property var parameters: isOpen ? (project.noteEffectParameters(modelData.note_effect_id) || []) : []
            Layout.fillWidth: true
            spacing: theme.spacing * 0.4

            RowLayout {
                Layout.fillWidth: true
                spacing: theme.spacing * 0.3
                BodyText {
                    text: (block.index + 1) + "."
                    muted: true
                    font.pixelSize: TextSize.body
                }
                BodyText {
                    objectName: "nameText"
                    Layout.fillWidth: true
                    text: block.modelData.name
                    elide: Text.ElideRight
                    color: block.on ? theme.colors.text : theme.colors.textMuted
                    font.strikeout: !block.on
                    font.pixelSize: TextSize.subheading
                }
                FlatButton {
                    objectName: "switchButton"
                    implicitWidth: 44
                    implicitHeight: 26
                    text: block.on ? "On" : "Off"
                    selected: block.on
                    help: "Switch this note effect on, or bypass it so the notes pass straight through unchanged. A bypassed effect stays in the chain, in its place."
                    onClicked: {
                        // The call rebuilds this block: keep what the handler needs.
                        const host = card
                        project.setNoteEffectEnabled(host.trackId, block.effectId, !block.on)
                        host.refresh()
                    }
                }
                FlatButton {
                    objectName: "earlierButton"
                    implicitWidth: 26
                    implicitHeight: 26
                    iconName: "fold"
                    iconOnly: true
                    Accessible.name: "Earlier"
                    enabled: block.index > 0
                    help: "Move this note effect one place EARLIER in the chain. The order matters: an Arpeggiator before a Scale-lock lands differently from the other way round."
                    onClicked: {
                        // The call rebuilds this block: keep what the handler needs.
                        const host = card
                        project.moveNoteEffect(host.trackId, block.effectId, block.index - 1)
                        host.refresh()
                    }
                }
                FlatButton {
                    objectName: "laterButton"
                    implicitWidth: 26
                    implicitHeight: 26
                    iconName: "down"
                    iconOnly: true
                    Accessible.name: "Later"
                    enabled: block.index < card.chain.length - 1
                    help: "Move this note effect one place LATER in the chain. The order matters: a Chord before a Scale-lock lands differently from the other way round."
                    onClicked: {
                        // The call rebuilds this block: keep what the handler needs.
                        const host = card
                        project.moveNoteEffect(host.trackId, block.effectId, block.index + 1)
                        host.refresh()
                    }
                }
                FlatButton {
                    objectName: "settingsButton"
                    implicitWidth: 68
                    implicitHeight: 26
                    text: block.isOpen ? "Hide" : "Settings"
                    selected: block.isOpen
                    help: "Show or hide this note effect's own settings — its rate, direction, key, shape or amounts. Every control shown is one the effect actually reads."
                    onClicked: card.openEffectId = block.isOpen ? "" : block.effectId
                }
                FlatButton {
                    objectName: "removeButton"
                    implicitWidth: 26
                    implicitHeight: 26
                    iconName: "close"
                    iconOnly: true
                    Accessible.name: "Remove"
                    help: "Take this note effect out of the chain. Undo brings it back, in its old place."
                    onClicked: {
                        // The call rebuilds this block: keep what the handler needs.
                        const host = card
                        project.removeNoteEffect(host.trackId, block.effectId)
                        host.refresh()
                    }
                }
            }

            GridLayout {
                objectName: "settingsGrid"
                visible: block.isOpen
                Layout.fillWidth: true
                columns: 2
                columnSpacing: theme.spacing * 0.5
                rowSpacing: theme.spacing * 0.3

                Repeater {
                    model: block.parameters
                    RowLayout {
                        id: setting
                        required property var modelData
                        objectName: "setting_" + modelData.key
                        readonly property var parameter: modelData
                        readonly property real stored: {
                            const values = block.modelData.parameters || ({})
                            return values[parameter.key] !== undefined ? Number(values[parameter.key])
                                                                       : Number(parameter["default"])
                        }
                        property real shown: stored
                        Layout.fillWidth: true
                        BodyText {
                            Layout.fillWidth: true
                            text: setting.parameter.label
                            elide: Text.ElideRight
                            horizontalAlignment: Text.AlignRight
                            muted: true
                            font.pixelSize: TextSize.body
                        }
                        Knob {
                            objectName: "knob"
                            Layout.alignment: Qt.AlignRight
                            size: 34
                            from: setting.parameter.min
                            to: setting.parameter.max
                            defaultValue: setting.parameter["default"]
                            value: setting.shown
                            name: setting.parameter.label
                            help: setting.parameter.help || ""
                            format: (v) => card.valueText(v, setting.parameter.key)
                            // The knob follows the pointer; the project hears the end of the turn.
                            onMoved: (v) => { setting.shown = v }
                            onCommitted: (v) => {
                                const host = card
                                const cell = setting
                                cell.shown = Qt.binding(() => cell.stored)
                                project.setNoteEffectParameter(host.trackId, block.effectId, cell.parameter.key, v)
                                host.refresh()
                            }
                        }
                    }
                }
            }
        }
    }
}
