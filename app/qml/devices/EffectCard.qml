import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One effect of the track's chain: title and preset, bypass, move and
// remove, the sidechain key where the effect takes one, and a cell per knob
// with its automate button, MIDI binding and map overlay. A knob writes the
// project once, when its gesture ends; the card stays and shows the stored values.
CardFrame {
    id: card

    property Item devicesPanel: null
    property string trackId: ""
    property var device: ({})
    property int position: 0
    property int chainLength: 1

    readonly property string instanceId: device && device.id ? String(device.id) : ""
    readonly property string typeId: device && device.deviceId ? String(device.deviceId) : ""
    readonly property string fullName: device && device.name ? String(device.name) : ""
    readonly property bool deviceEnabled: device ? device.enabled !== false : true
    readonly property var values: device && device.values ? device.values : ({})
    readonly property var knobs: typeId !== "" ? (project.deviceKnobs(typeId) || []) : []
    // Three columns up to six knobs, else five; more where the card's height
    // holds fewer rows than that needs, so every knob shows without scrolling.
    readonly property int cellHeight: 92
    readonly property int rowsThatFit: Math.max(1, Math.floor((height - minimumHeight + cellHeight + 4) / (cellHeight + 4)))
    readonly property int columns: Math.max(knobs.length <= 6 ? 3 : 5,
                                            Math.min(knobs.length, Math.ceil(knobs.length / rowsThatFit)))
    // The title, the key row and one row of knobs, inside the margins and
    // the column's spacing.
    readonly property real minimumHeight: 20 + titleRow.implicitHeight + 6
                                          + (keyRowSlot.active ? keyRowSlot.implicitHeight + 6 : 0) + cellHeight + 6
    readonly property int separator: fullName.indexOf(" - ")
    readonly property string title: separator >= 0 ? fullName.substring(0, separator) : fullName
    readonly property string subtitle: separator >= 0 ? fullName.substring(separator + 3) : ""
    // The key track's name and id, "" for none, and the automated knobs as
    // "|key|key|": given by the panel, which tells a card only of its own changes.
    property string keyName: ""
    property string keyId: ""
    property string automatedKeys: ""
    // Set again only when they change, so an edit keeps the key menu's items.
    property var keyChoices: []
    property var keyChoiceIds: []
    function sameTexts(a, b) {
        if (a.length !== b.length)
            return false
        for (let i = 0; i < a.length; ++i)
            if (a[i] !== b[i])
                return false
        return true
    }
    function readKeyChoices() {
        const names = project.sidechainKeyChoices(trackId, instanceId) || []
        const ids = project.sidechainKeyChoiceIds(trackId, instanceId) || []
        if (!sameTexts(names, keyChoices))
            keyChoices = names
        if (!sameTexts(ids, keyChoiceIds))
            keyChoiceIds = ids
    }
    onTrackIdChanged: if (visible) readKeyChoices()
    onInstanceIdChanged: readKeyChoices()
    Component.onCompleted: readKeyChoices()
    // Read at each change while shown, once shown again after hidden changes.
    Connections {
        target: project
        function onProjectChanged() {
            if (card.visible)
                card.readKeyChoices()
        }
    }
    onVisibleChanged: if (visible) readKeyChoices()

    function isAutomated(key) {
        return automatedKeys.indexOf("|" + key + "|") >= 0
    }

    implicitWidth: Math.round((columns * 70 + 20) * TextSize.ratio)
    width: implicitWidth
    fill: true
    inset: 10
    spacing: 6
    opacity: deviceEnabled ? 1.0 : 0.55

    Accessible.role: Accessible.Grouping
    Accessible.name: title

    // The key menu is made only for a card that offers a key; it stays out
    // of the column.
    Loader {
        id: keyMenuSlot
        parent: card
        active: card.keyChoices.length > 1
        sourceComponent: FlatMenu {
            id: keyMenu
            objectName: "keyMenu"
            title: qsTr("Key source")

            Instantiator {
                model: card.keyChoices
                delegate: FlatMenuItem {
                    required property var modelData
                    required property int index
                    objectName: "keyItem" + index
                    readonly property string choiceId: index < card.keyChoiceIds.length
                                                       ? String(card.keyChoiceIds[index]) : ""
                    text: modelData
                    checkable: true
                    checked: index === 0 ? card.keyId === "" : card.keyId === choiceId
                    help: index === 0 ? qsTr("Listen to this effect's own track (the plain compressor).")
                                      : qsTr("Listen to this track instead: this effect turns down while that track plays.")
                    onTriggered: {
                        checked = Qt.binding(() => index === 0 ? card.keyId === "" : card.keyId === choiceId)
                        project.setDeviceSidechain(card.trackId, card.instanceId, index === 0 ? "" : choiceId)
                    }
                }
                onObjectAdded: (index, object) => keyMenu.insertItem(index, object)
                onObjectRemoved: (index, object) => keyMenu.removeItem(object)
            }
        }
    }

    RowLayout {
        id: titleRow
        objectName: "titleRow"
        Layout.fillWidth: true
        spacing: 4

        CategoryIcon {
            category: "fx"
            size: 16
            color: theme.colors.accent2
            Layout.alignment: Qt.AlignVCenter
        }
        Column {
            Layout.fillWidth: true
            Layout.minimumWidth: 40
            BodyText {
                objectName: "titleText"
                width: parent.width
                text: card.title
                elide: Text.ElideRight
                font.pixelSize: TextSize.title
                font.weight: Font.DemiBold
            }
            BodyText {
                objectName: "presetText"
                width: parent.width
                visible: card.separator >= 0
                text: card.subtitle
                elide: Text.ElideRight
                muted: true
                font.pixelSize: TextSize.small
            }
        }
        FlatButton {
            objectName: "bypassButton"
            text: card.deviceEnabled ? qsTr("On") : qsTr("Off")
            selected: card.deviceEnabled
            help: qsTr("Bypass: switch this effect off without removing it (and back on).")
            implicitWidth: 38
            implicitHeight: 22
            onClicked: project.setDeviceEnabled(card.trackId, card.instanceId, !card.deviceEnabled)
        }
        FlatButton {
            objectName: "moveEarlierButton"
            iconName: "left"
            iconOnly: true
            text: qsTr("Move effect earlier")
            help: qsTr("Move this effect one place earlier in the chain (the sound passes through the chain from left to right).")
            implicitWidth: 24
            implicitHeight: 22
            enabled: card.position > 0
            opacity: enabled ? 1.0 : 0.4
            onClicked: project.moveDevice(card.trackId, card.instanceId, card.position - 1)
        }
        FlatButton {
            objectName: "moveLaterButton"
            iconName: "right"
            iconOnly: true
            text: qsTr("Move effect later")
            help: qsTr("Move this effect one place later in the chain.")
            implicitWidth: 24
            implicitHeight: 22
            enabled: card.position < card.chainLength - 1
            opacity: enabled ? 1.0 : 0.4
            onClicked: project.moveDevice(card.trackId, card.instanceId, card.position + 1)
        }
        FlatButton {
            objectName: "removeButton"
            iconName: "close"
            iconOnly: true
            help: qsTr("Remove this effect from the track. Undo brings it back.")
            Accessible.name: qsTr("Remove effect")
            implicitWidth: 24
            implicitHeight: 22
            onClicked: project.removeDevice(card.trackId, card.instanceId)
        }
    }

    // Made only for a card that offers a key, as its menu is.
    Loader {
        id: keyRowSlot
        objectName: "keyRow"
        Layout.fillWidth: true
        active: card.keyChoices.length > 1
        visible: active
        sourceComponent: RowLayout {
            spacing: theme.spacing / 2

            BodyText {
                text: qsTr("Key")
                Layout.preferredWidth: 64
                muted: true
                font.pixelSize: TextSize.body
            }
            FlatButton {
                id: keyButton
                objectName: "keyButton"
                Layout.fillWidth: true
                implicitHeight: 24
                text: card.keyName !== "" ? card.keyName : qsTr("No key")
                help: qsTr("Choose which other track's sound this effect listens to.")
                onClicked: keyMenuSlot.item.popup(keyButton, 0, keyButton.height)
            }
        }
    }

    Grid {
        objectName: "knobGrid"
        columns: card.columns
        columnSpacing: 0
        rowSpacing: 4

        Repeater {
            model: card.knobs

            LabelledKnob {
                id: cell
                required property var modelData
                readonly property var knob: modelData
                readonly property string mapTarget: "device:" + card.trackId + ":" + card.instanceId + ":" + knob.key
                readonly property var bound: midi.ccMap !== undefined ? midi.ccMap[mapTarget] : undefined
                objectName: "knobCell_" + modelData.key
                implicitHeight: card.cellHeight
                label: String(knob.name)
                help: knob.help || ""
                from: knob.min
                to: knob.max
                defaultValue: knob.def
                stored: card.values[knob.key] !== undefined ? Number(card.values[knob.key]) : Number(knob.def)
                isSwitch: ValueText.knobKind(knob) === "toggle"
                format: (v) => card.devicesPanel !== null ? card.devicesPanel.knobText(cell.knob, v) : String(v)
                automated: card.isAutomated(knob.key)
                automateTop: 66
                automateHelp: qsTr("Make this knob move over time on its own: a curve appears on the track in the timeline, where you drag its corners.")
                automatedHelp: qsTr("This knob moves over time on its own. Drag its curve in the timeline, or press to stop automating it.")
                onCommitted: (v) => project.setDeviceParameter(card.trackId, card.instanceId, cell.knob.key, v)
                onAutomateClicked: {
                    if (cell.automated)
                        project.clearAutomation(card.trackId, card.instanceId, cell.knob.key)
                    else
                        project.setAutomationPoint(card.trackId, card.instanceId, cell.knob.key, 0.0, cell.shown)
                }

                // The MIDI line and the map overlay are made only while
                // they show: most knobs never have either.
                Loader {
                    y: 50
                    anchors.horizontalCenter: parent.horizontalCenter
                    active: cell.bound !== undefined
                    sourceComponent: BodyText {
                        objectName: "midiLine"
                        text: Number(cell.bound) === midi.bendCC ? qsTr("· Pitch")
                                                                 : qsTr("· CC %1").arg(cell.bound)
                        color: Qt.lighter(theme.colors.accent, 1.2)
                        font.pixelSize: TextSize.note
                    }
                }
                Loader {
                    anchors.fill: parent
                    active: midi.mapMode === true
                    sourceComponent: MouseArea {
                        id: mapOverlay
                        objectName: "mapOverlay"
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        Accessible.role: Accessible.Button
                        Accessible.name: qsTr("Map a MIDI knob to %1").arg(cell.knob.name)
                        Accessible.description: qsTr("Arm this control, then move a knob or wheel on your MIDI keyboard to assign it.")
                        Accessible.onPressAction: midi.armTarget(cell.mapTarget)
                        onClicked: midi.armTarget(cell.mapTarget)

                        Rectangle {
                            objectName: "mapFill"
                            anchors.fill: parent
                            radius: theme.radius
                            color: Qt.rgba(Qt.color(theme.colors.accent).r, Qt.color(theme.colors.accent).g, Qt.color(theme.colors.accent).b,
                                           mapOverlay.containsMouse ? 0.25 : 0.12)
                            border.width: mapOverlay.containsMouse ? 1 : 0
                            border.color: theme.colors.accent
                        }
                    }
                }
            }
        }
    }

    Item {
        Layout.fillHeight: true
    }
}
