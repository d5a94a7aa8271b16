import QtQuick
import QtQuick.Layouts

// The card of an "Instrument Rack": its layers of built-in instruments with
// their gains, the rack level, and saving the rack as a custom instrument.
CardFrame {
    id: card
    objectName: "rackCard"

    property string trackId: ""
    property var config: ({})
    readonly property var layers: config !== undefined && config.layers !== undefined ? config.layers : []
    readonly property real rackLevel: config !== undefined && config.level !== undefined ? config.level : 1.0
    property real shownLevel: rackLevel
    readonly property bool rackLevelAuto: automated("racklevel:amount")
    property int menuIndex: -1
    readonly property var choices: { project.revision; return project.rackLayerChoices() || [] }

    function automated(key) {
        project.revision
        if (trackId === "")
            return false
        const lanes = project.automationLanes(trackId) || []
        return lanes.some(l => l.target === "instrument" && l.key === key)
    }

    function toggleAutomation(key, value) {
        if (automated(key))
            project.clearAutomation(trackId, "", key, "instrument")
        else
            project.setAutomationPoint(trackId, "", key, 0, value, "instrument")
    }

    function percent(v) {
        return Math.round(v * 100) + " %"
    }

    implicitWidth: 380
    fill: true
    inset: 10
    spacing: 6

    RowLayout {
        Layout.fillWidth: true
        spacing: 6
        CategoryIcon {
            category: "rack"
            size: 18
            color: theme.colors.accent2
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            BodyText {
                text: qsTr("Instrument Rack")
                font.pixelSize: TextSize.title
                font.weight: Font.DemiBold
            }
            BodyText {
                objectName: "emptyHint"
                Layout.fillWidth: true
                visible: card.layers.length === 0
                text: qsTr("Add layers below — every layer plays when you press a note.")
                muted: true
                font.pixelSize: TextSize.small
                wrapMode: Text.WordWrap
            }
        }
        SoundSelector {
            trackId: card.trackId
            currentName: Kinds.instrumentRack
            family: "rack"
            Layout.preferredWidth: implicitWidth
            Layout.preferredHeight: 24
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 4
        Repeater {
            id: layerRows
            objectName: "layers"
            model: card.layers
            delegate: Rectangle {
                id: row
                required property var modelData
                required property int index
                readonly property int layerIndex: index
                readonly property string instrument: modelData.instrument !== undefined ? String(modelData.instrument) : ""
                readonly property real gain: modelData.gain !== undefined ? modelData.gain : 1.0
                property real shownGain: gain
                readonly property string autoKey: "layer" + layerIndex + ":amount"
                readonly property bool layerAuto: card.automated(autoKey)

                objectName: "layer" + index
                Layout.fillWidth: true
                Layout.preferredHeight: 48
                radius: 6
                color: Qt.darker(theme.colors.surface, 1.25)
                border.width: 1
                border.color: theme.colors.border

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 8
                    anchors.rightMargin: 6
                    spacing: 6

                    FlatButton {
                        objectName: "layerInstrument"
                        implicitWidth: 150
                        implicitHeight: 26
                        text: row.instrument
                        textAlign: Text.AlignLeft
                        help: qsTr("This layer plays the %1 instrument; click to choose a different built-in instrument.").arg(row.instrument)
                        onClicked: {
                            card.menuIndex = row.layerIndex
                            choiceMenu.popup()
                        }
                    }
                    RowLayout {
                        spacing: 4
                        BodyText {
                            text: qsTr("Gain")
                            // On the darkened row the muted colour fell below 4.5:1 in light themes.
                            font.pixelSize: TextSize.note
                        }
                        // As large as the knob with its value line, which the row now holds.
                        Item {
                            Layout.preferredWidth: 38
                            Layout.preferredHeight: 46
                            Knob {
                                objectName: "gain"
                                anchors.horizontalCenter: parent.horizontalCenter
                                y: 0
                                size: 30
                                from: 0
                                to: 2
                                defaultValue: 1
                                value: row.shownGain
                                name: qsTr("%1 gain").arg(row.instrument)
                                help: qsTr("How loud this layer is in the rack: 100% is the instrument at its normal level (0-200%, leave room so the layers don't clip the sum).")
                                format: v => card.percent(v)
                                onMoved: v => row.shownGain = v
                                onCommitted: v => {
                                    project.setRackLayerGain(card.trackId, row.layerIndex, v)
                                    row.shownGain = Qt.binding(() => row.gain)
                                }
                            }
                        }
                    }
                    FlatButton {
                        objectName: "layerAuto"
                        iconName: "curve"
                        iconOnly: true
                        implicitWidth: 24
                        implicitHeight: 22
                        selected: row.layerAuto
                        Accessible.name: qsTr("Automate layer gain")
                        help: row.layerAuto
                              ? qsTr("This layer's gain moves over time on its own. Drag its curve in the timeline, or press to stop automating it.")
                              : qsTr("Make this layer's gain move over time on its own: a curve appears on the track in the timeline, where you drag its corners.")
                        onClicked: card.toggleAutomation(row.autoKey, row.shownGain)
                    }
                    Item { Layout.fillWidth: true }
                    FlatButton {
                        objectName: "layerUp"
                        iconName: "up"
                        iconOnly: true
                        implicitWidth: 26
                        implicitHeight: 26
                        text: qsTr("Move layer up")
                        enabled: row.layerIndex > 0
                        opacity: enabled ? 1 : 0.4
                        help: qsTr("Move this layer up (earlier in the rack).")
                        onClicked: project.moveRackLayer(card.trackId, row.layerIndex, row.layerIndex - 1)
                    }
                    FlatButton {
                        objectName: "layerDown"
                        iconName: "down"
                        iconOnly: true
                        implicitWidth: 26
                        implicitHeight: 26
                        text: qsTr("Move layer down")
                        enabled: row.layerIndex < card.layers.length - 1
                        opacity: enabled ? 1 : 0.4
                        help: qsTr("Move this layer down (later in the rack).")
                        onClicked: project.moveRackLayer(card.trackId, row.layerIndex, row.layerIndex + 1)
                    }
                    FlatButton {
                        objectName: "layerRemove"
                        iconName: "close"
                        iconOnly: true
                        implicitWidth: 26
                        implicitHeight: 26
                        Accessible.name: qsTr("Remove layer")
                        help: qsTr("Remove this layer from the rack. Undo brings it back.")
                        onClicked: project.removeRackLayer(card.trackId, row.layerIndex)
                    }
                }
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        FlatButton {
            objectName: "addLayer"
            implicitWidth: 96
            implicitHeight: 26
            text: qsTr("Add layer")
            help: qsTr("Add a built-in instrument to the rack (it plays along with the others when you press a note).")
            onClicked: addMenu.popup()
        }
        RowLayout {
            spacing: 4
            BodyText {
                text: qsTr("Rack level")
                muted: true
                font.pixelSize: TextSize.note
            }
            Item {
                Layout.preferredWidth: 38
                Layout.preferredHeight: 46
                Knob {
                    objectName: "rackLevel"
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: 0
                    size: 30
                    from: 0
                    to: 2
                    defaultValue: 1
                    value: card.shownLevel
                    name: qsTr("Rack level")
                    help: qsTr("The whole rack's master loudness (0-200%), applied after all the layers are summed.")
                    format: v => card.percent(v)
                    onMoved: v => card.shownLevel = v
                    onCommitted: v => {
                        project.setRackLevel(card.trackId, v)
                        card.shownLevel = Qt.binding(() => card.rackLevel)
                    }
                }
            }
            FlatButton {
                objectName: "rackLevelAuto"
                iconName: "curve"
                iconOnly: true
                implicitWidth: 24
                implicitHeight: 22
                selected: card.rackLevelAuto
                Accessible.name: qsTr("Automate rack level")
                help: card.rackLevelAuto
                      ? qsTr("The rack's master level moves over time on its own. Drag its curve in the timeline, or press to stop automating it.")
                      : qsTr("Make the rack's master level move over time on its own: a curve appears on the track in the timeline, where you drag its corners.")
                onClicked: card.toggleAutomation("racklevel:amount", card.shownLevel)
            }
        }
        Item { Layout.fillWidth: true }
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        Item { Layout.fillWidth: true }
        FlatTextField {
            id: nameBox
            objectName: "rackName"
            implicitWidth: 130
            implicitHeight: 26
            placeholderText: qsTr("rack name")
            help: qsTr("A name for this rack when you save it as an instrument.")
        }
        FlatButton {
            objectName: "saveRack"
            iconName: "save"
            primary: true
            implicitHeight: 26
            text: qsTr("Save rack")
            help: qsTr("Save this rack as a custom (.zano) instrument on this track, keeping its editable layers so you can reopen it later.")
            onClicked: project.saveRackAsZano(card.trackId, nameBox.text)
        }
    }
    Item { Layout.fillHeight: true }

    FlatMenu {
        id: choiceMenu
        objectName: "choiceMenu"
        preferredWidth: 240
        Instantiator {
            model: card.choices
            delegate: FlatMenuItem {
                required property string modelData
                text: modelData
                help: qsTr("This layer plays the %1 instrument.").arg(modelData)
                onTriggered: project.setRackLayerInstrument(card.trackId, card.menuIndex, modelData)
            }
            onObjectAdded: (index, object) => choiceMenu.insertItem(index, object)
            onObjectRemoved: (index, object) => choiceMenu.removeItem(object)
        }
    }
    FlatMenu {
        id: addMenu
        objectName: "addMenu"
        preferredWidth: 240
        Instantiator {
            model: card.choices
            delegate: FlatMenuItem {
                required property string modelData
                text: modelData
                help: qsTr("Add the %1 instrument as a new layer at the end of the rack.").arg(modelData)
                onTriggered: project.addRackLayer(card.trackId, modelData)
            }
            onObjectAdded: (index, object) => addMenu.insertItem(index, object)
            onObjectRemoved: (index, object) => addMenu.removeItem(object)
        }
    }
}
