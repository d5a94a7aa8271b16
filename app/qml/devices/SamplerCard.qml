import QtQuick
import QtQuick.Layouts

// The sampler of the selected track: its sound (dropped from the browser),
// how it plays, a curve per knob, and slicing it onto a new drum rack.
CardFrame {
    id: card
    objectName: "samplerCard"

    property string trackId: ""
    property var config: ({})

    readonly property string sampleName: config && config.sample !== undefined ? String(config.sample) : ""
    readonly property bool loaded: sampleName !== ""
    readonly property bool looping: config && config.loop === true
    // The card's own words for the sampler module's knobs; the unit, the
    // range and the default of each come from the module's knob table.
    readonly property var knobRows: [
        { key: "gain", label: qsTr("Gain"),
          help: qsTr("How loud the recording is (100 % = as recorded).") },
        { key: "root_note", label: qsTr("Root key"),
          help: qsTr("The key that plays the recording exactly as it is. Higher keys play it higher and faster, lower keys lower and slower.") },
        { key: "tune_cents", label: qsTr("Tune"),
          help: qsTr("Fine tuning in cents (100 cents = one semitone).") },
        { key: "attack_ms", label: qsTr("Attack"),
          help: qsTr("How quickly the sound fades in after a key press.") },
        { key: "release_ms", label: qsTr("Release"),
          help: qsTr("How long the sound takes to fade out after the key comes up.") },
        { key: "start", label: qsTr("Start"),
          help: qsTr("Where in the sound playback begins (0 = the very start). Trims the beginning.") },
        { key: "end", label: qsTr("End"),
          help: qsTr("Where in the sound playback stops (0 = play to the end). Trims the tail.") },
    ]
    readonly property var knobs: ValueText.moduleKnobs(knobRows, project.deviceKnobs("vireon.mod.sampler"))
    readonly property var lanes: {
        project.revision
        return trackId === "" ? [] : (project.automationLanes(trackId) || [])
    }

    function noteName(n) {
        return ValueText.noteName(n)
    }

    // The text under a knob, by the unit of its row in `knobs`.
    function knobText(k, v) {
        const row = knobs.find(r => r.key === k.key)
        return ValueText.instrumentKnobText(row ? row.unit : "", v)
    }

    // The count box read as a whole number; none or 0 gives 8, then 1..16.
    function sliceCount(text) {
        const n = parseInt(text)
        const count = isNaN(n) || n === 0 ? 8 : n
        return Math.max(1, Math.min(16, count))
    }

    function storedValue(k) {
        return config && config[k.key] !== undefined ? Number(config[k.key]) : k.def
    }

    function isAutomated(key) {
        return lanes.some(l => l.target === "instrument" && l.key === key)
    }

    // A short panel cuts the card's foot off instead of drawing past it.
    clip: true
    implicitWidth: 320
    fill: true
    inset: 10
    spacing: 6
    border.color: samplerDrop.containsDrag ? theme.colors.accent2 : theme.colors.border

    // The whole card takes a dropped sample: it lies under the column.
    DropArea {
        id: samplerDrop
        objectName: "sampleDrop"
        parent: card
        z: -1
        anchors.fill: parent
        keys: ["vireon/sample"]
        onDropped: (drop) => {
            if (drop.source === null || drop.source.fileName === undefined)
                return
            project.setSamplerSample(card.trackId, String(drop.source.fileName))
            drop.accept()
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 6
        CategoryIcon {
            category: "sampler"
            size: 16
            color: theme.colors.accent2
        }
        BodyText {
            Layout.fillWidth: true
            text: qsTr("Sampler")
            font.pixelSize: TextSize.title
            font.weight: Font.DemiBold
        }
        FlatButton {
            objectName: "loopButton"
            text: qsTr("Loop")
            implicitWidth: 52
            implicitHeight: 22
            selected: card.looping
            help: qsTr("On: the sound repeats for as long as the key is held. Off: it plays once.")
            onClicked: project.setSamplerParameter(card.trackId, "loop", card.looping ? 0 : 1)
        }
    }

    Rectangle {
        objectName: "soundBox"
        Layout.fillWidth: true
        Layout.preferredHeight: 34
        radius: 6
        color: theme.colors.surface
        border.width: 1
        border.color: samplerDrop.containsDrag ? theme.colors.accent2 : theme.colors.border

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.NoButton
            hoverEnabled: true
            Accessible.ignored: true
            onEntered: app.helpText = qsTr("Drag a sound file here from the browser's SAMPLES list. Play it with the keys below or a MIDI keyboard.")
            onExited: app.helpText = ""
        }
        RowLayout {
            anchors.fill: parent
            anchors.margins: 6
            spacing: 6
            CategoryIcon {
                objectName: "soundIcon"
                category: "sampler"
                size: 16
                color: card.loaded ? theme.colors.accent2 : theme.colors.textMuted
            }
            BodyText {
                objectName: "soundName"
                Layout.fillWidth: true
                text: card.loaded ? card.sampleName : qsTr("Drop a sound here")
                elide: Text.ElideMiddle
                color: card.loaded ? theme.colors.text : theme.colors.textMuted
            }
            FlatButton {
                objectName: "removeSoundButton"
                visible: card.loaded
                iconName: "close"
                iconOnly: true
                implicitWidth: 24
                implicitHeight: 22
                Accessible.name: qsTr("Remove sound")
                help: qsTr("Take the sound out of the sampler (it is silent until you drop another).")
                onClicked: project.setSamplerSample(card.trackId, "")
            }
        }
    }

    Grid {
        objectName: "samplerKnobs"
        columns: 3
        columnSpacing: 0
        rowSpacing: 4

        Repeater {
            model: card.knobs
            LabelledKnob {
                id: samplerCell
                required property var modelData
                objectName: "samplerKnob_" + modelData.key
                label: modelData.label
                help: modelData.help
                from: modelData.min
                to: modelData.max
                defaultValue: modelData.def
                stored: card.storedValue(modelData)
                format: (v) => card.knobText(modelData, v)
                automated: card.isAutomated(modelData.key)
                automateHelp: qsTr("Make this sampler knob move over time on its own: a curve appears on the track in the timeline, where you drag its corners.")
                automatedHelp: qsTr("This sampler knob moves over time on its own. Drag its curve in the timeline, or press to stop automating it.")
                onCommitted: (v) => project.setSamplerParameter(card.trackId, modelData.key, v)
                onAutomateClicked: {
                    if (samplerCell.automated)
                        project.clearAutomation(card.trackId, "", samplerCell.modelData.key, "instrument")
                    else
                        project.setAutomationPoint(card.trackId, "", samplerCell.modelData.key, 0.0, samplerCell.shown, "instrument")
                }
            }
        }
    }

    RowLayout {
        objectName: "sliceRow"
        visible: card.loaded
        Layout.fillWidth: true
        spacing: 6
        BodyText {
            text: qsTr("Slice")
            muted: true
            font.pixelSize: TextSize.small
        }
        FlatTextField {
            id: sliceBox
            objectName: "sliceCount"
            text: "8"
            implicitWidth: 44
            implicitHeight: 22
            font.pixelSize: TextSize.label
            help: qsTr("How many slices to chop the sound into (1-16). Each becomes a pad.")
        }
        Toggle {
            id: hitsSwitch
            objectName: "sliceAtHits"
            name: qsTr("Slice at hits")
            Layout.preferredWidth: 36
            Layout.preferredHeight: 20
            Layout.alignment: Qt.AlignVCenter
            help: qsTr("On: slice AT the sound's transients (each drum hit / note attack becomes its own pad) instead of equal-size slices. Best for drum loops; on a smooth tone it falls back to equal slices.")
            onToggled: (value) => { checked = value }
        }
        BodyText {
            objectName: "sliceAtHitsLabel"
            text: qsTr("at hits")
            muted: true
            font.pixelSize: TextSize.small
        }
        FlatButton {
            objectName: "sliceButton"
            text: qsTr("to Drum Rack")
            implicitHeight: 22
            implicitWidth: 96
            labelSize: TextSize.label
            help: qsTr("Chop this sound into pads (equal slices, or at the hits if 'Slice at hits' is on) and turn this track into a Drum Rack, one slice per pad. Undo brings the Sampler back.")
            onClicked: project.sliceToDrumRack(card.trackId, card.sliceCount(sliceBox.text), hitsSwitch.checked)
        }
        Item { Layout.fillWidth: true }
    }

    Item { Layout.fillHeight: true }
}
