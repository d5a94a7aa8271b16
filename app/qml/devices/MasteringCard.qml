import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The master's own effect chain in running order: add, bypass, reorder,
// remove, key and open an effect's knobs; a ready-made chain replaces the
// whole chain in one undo step. The card asks for its full height.
CardFrame {
    id: card
    objectName: "masteringCard"

    property var chain: []
    property var templates: []
    property bool demoOpen: false
    property string openId: ""
    readonly property real wantedHeight: 2 * theme.spacing + contentHeight

    // The catalogue and the ready-made chains do not change while the
    // program runs: read once, so that an edit does not rebuild their menus.
    property var catalogue: []

    // Read at each change while shown, once shown again after hidden
    // changes, and only when the chain's revision moved: most edits leave
    // it alone.
    property bool stale: true
    property int chainRevision: -1
    function refresh() {
        stale = !visible
        if (stale)
            return
        const revision = project.masterChainRevision !== undefined ? project.masterChainRevision() : -2
        if (revision >= 0 && revision === chainRevision)
            return
        chainRevision = revision
        chain = project.masterChain() || []
        if (templates.length === 0)
            templates = project.masteringTemplates() || []
        if (catalogue.length === 0)
            catalogue = project.effectCatalogue() || []
    }

    function masterKeyOf(deviceId) {
        for (let i = 0; i < chain.length; ++i)
            if (chain[i].id === deviceId)
                return chain[i].sidechainSource !== undefined ? String(chain[i].sidechainSource) : ""
        return ""
    }
    // The key track's id: names need not be unique, so the menu marks by id.
    function masterKeyIdOf(deviceId) {
        for (let i = 0; i < chain.length; ++i)
            if (chain[i].id === deviceId)
                return chain[i].sidechainSourceId !== undefined ? String(chain[i].sidechainSourceId) : ""
        return ""
    }

    function demoOpenFirst() {
        if (demoOpen && openId === "" && chain.length > 0)
            openId = chain[0].id
    }

    onChainChanged: demoOpenFirst()
    onDemoOpenChanged: demoOpenFirst()
    onVisibleChanged: if (visible && stale) refresh()
    Component.onCompleted: refresh()

    // Undo, redo and another document announce only projectChanged.
    Connections {
        target: project
        function onMasterChainChanged() { card.refresh() }
        function onProjectChanged() { card.refresh() }
    }

    // A short panel cuts the card's foot off instead of drawing past it.
    clip: true
    implicitWidth: 330
    spacing: theme.spacing / 2

    RowLayout {
        Layout.fillWidth: true
        spacing: theme.spacing / 2
        BodyText {
            text: qsTr("Mastering chain")
            font.pixelSize: TextSize.subheading
            font.weight: Font.Medium
        }
        Item { Layout.fillWidth: true }
        FlatButton {
            id: addButton
            objectName: "addEffectButton"
            text: qsTr("Add effect")
            help: qsTr("Put an effect on the master, where it shapes the whole mix.")
            implicitHeight: 28
            onClicked: addMenu.popup(addButton, 0, addButton.height)
        }
        FlatMenu {
            id: addMenu
            objectName: "addMenu"
            preferredWidth: 220
            Instantiator {
                model: card.catalogue
                delegate: FlatMenuItem {
                    required property var modelData
                    text: modelData.name
                    help: qsTr("Put this effect on the master, where it shapes the whole mix.")
                    onTriggered: project.addMasterDevice(modelData.id, "")
                }
                onObjectAdded: (index, object) => addMenu.insertItem(index, object)
                onObjectRemoved: (index, object) => addMenu.removeItem(object)
            }
        }
    }

    BodyText {
        Layout.fillWidth: true
        text: qsTr("Or start from a ready-made chain (it replaces what is here, and undo puts it back):")
        wrapMode: Text.Wrap
        muted: true
        font.pixelSize: TextSize.body
    }

    Repeater {
        model: card.templates
        FlatButton {
            required property var modelData
            required property int index
            objectName: "templateButton" + index
            Layout.fillWidth: true
            implicitHeight: 30
            text: modelData.name
            help: modelData.description + "  " + qsTr("Chain: ")
                  + (modelData.steps || []).map(s => s.name).join(" → ")
            onClicked: project.applyMasteringTemplate(modelData.id)
        }
    }

    BodyText {
        objectName: "emptyNote"
        Layout.fillWidth: true
        visible: card.chain.length === 0
        text: qsTr("No effects on the master yet. The master is the sum of everything, so an effect here hears the whole mix.")
        wrapMode: Text.Wrap
        muted: true
        font.pixelSize: TextSize.body
    }

    Repeater {
        objectName: "masterEntries"
        model: card.chain

        ColumnLayout {
            id: entry
            required property var modelData
            required property int index
            objectName: "masterEntry" + index
            readonly property string deviceId: modelData.id
            readonly property bool isOpen: card.openId === deviceId
            readonly property var keyChoices: {
                project.revision
                return project.masterSidechainKeyChoices(deviceId) || []
            }
            readonly property var keyChoiceIds: {
                project.revision
                return project.masterSidechainKeyChoiceIds(deviceId) || []
            }
            readonly property string keyId: card.masterKeyIdOf(deviceId)
            readonly property var knobRows: isOpen ? (project.masterDeviceKnobs(deviceId) || []) : []
            Layout.fillWidth: true
            spacing: theme.spacing / 4

            RowLayout {
                Layout.fillWidth: true
                spacing: theme.spacing / 2
                BodyText {
                    text: (entry.index + 1) + "."
                    muted: true
                    font.pixelSize: TextSize.body
                }
                FlatButton {
                    objectName: "nameButton"
                    Layout.fillWidth: true
                    implicitWidth: 60
                    implicitHeight: 28
                    textAlign: Text.AlignLeft
                    text: entry.modelData.name + (entry.modelData.enabled ? "" : qsTr(" (bypassed)"))
                    selected: entry.isOpen
                    help: qsTr("Open this effect's knobs.")
                    onClicked: card.openId = entry.isOpen ? "" : entry.deviceId
                }
                FlatButton {
                    objectName: "bypassButton"
                    implicitWidth: 58
                    implicitHeight: 28
                    text: entry.modelData.enabled ? qsTr("Bypass") : qsTr("On")
                    help: qsTr("Turn this effect off (or back on) without removing it.")
                    onClicked: project.setMasterDeviceEnabled(entry.deviceId, !entry.modelData.enabled)
                }
                FlatButton {
                    objectName: "upButton"
                    implicitWidth: 28
                    implicitHeight: 28
                    text: "↑"
                    Accessible.name: qsTr("Run earlier")
                    help: qsTr("Run this effect earlier in the chain.")
                    enabled: entry.index > 0
                    onClicked: project.moveMasterDevice(entry.deviceId, entry.index - 1)
                }
                FlatButton {
                    objectName: "downButton"
                    implicitWidth: 28
                    implicitHeight: 28
                    text: "↓"
                    Accessible.name: qsTr("Run later")
                    help: qsTr("Run this effect later in the chain.")
                    enabled: entry.index < card.chain.length - 1
                    onClicked: project.moveMasterDevice(entry.deviceId, entry.index + 1)
                }
                FlatButton {
                    objectName: "removeButton"
                    implicitWidth: 28
                    implicitHeight: 28
                    text: "×"
                    Accessible.name: qsTr("Remove")
                    help: qsTr("Take this effect off the master.")
                    onClicked: project.removeMasterDevice(entry.deviceId)
                }
            }

            RowLayout {
                objectName: "keyRow"
                Layout.fillWidth: true
                visible: entry.keyChoices.length > 1
                spacing: theme.spacing / 2
                BodyText {
                    text: qsTr("Key")
                    Layout.preferredWidth: 64
                    muted: true
                    font.pixelSize: TextSize.body
                }
                FlatButton {
                    id: masterKeyButton
                    objectName: "keyButton"
                    Layout.fillWidth: true
                    implicitHeight: 26
                    text: card.masterKeyOf(entry.deviceId) !== "" ? card.masterKeyOf(entry.deviceId) : qsTr("No key")
                    help: qsTr("Choose which track's sound this master effect listens to.")
                    onClicked: masterKeyMenu.popup(masterKeyButton, 0, masterKeyButton.height)
                }
                FlatMenu {
                    id: masterKeyMenu
                    objectName: "keyMenu"
                    title: qsTr("Key source")
                    Instantiator {
                        model: entry.keyChoices
                        delegate: FlatMenuItem {
                            required property var modelData
                            required property int index
                            readonly property string choiceId: index < entry.keyChoiceIds.length
                                                               ? String(entry.keyChoiceIds[index]) : ""
                            text: modelData
                            checkable: true
                            checked: index === 0 ? entry.keyId === "" : entry.keyId === choiceId
                            help: index === 0 ? qsTr("Listen to the whole mix (the plain master compressor).")
                                              : qsTr("Listen to this track instead: the master turns down while that track plays.")
                            onTriggered: {
                                checked = Qt.binding(() => index === 0 ? entry.keyId === "" : entry.keyId === choiceId)
                                project.setMasterDeviceSidechain(entry.deviceId, index === 0 ? "" : choiceId)
                            }
                        }
                        onObjectAdded: (index, object) => masterKeyMenu.insertItem(index, object)
                        onObjectRemoved: (index, object) => masterKeyMenu.removeItem(object)
                    }
                }
            }

            Repeater {
                model: entry.knobRows
                RowLayout {
                    id: knobRow
                    required property var modelData
                    required property int index
                    objectName: "knobRow" + index
                    Layout.fillWidth: true
                    spacing: theme.spacing / 2
                    BodyText {
                        Layout.preferredWidth: 110
                        text: knobRow.modelData.name
                        elide: Text.ElideRight
                        font.pixelSize: TextSize.body
                    }
                    FlatSlider {
                        objectName: "slider"
                        Layout.fillWidth: true
                        implicitWidth: 60
                        from: knobRow.modelData.min
                        to: knobRow.modelData.max
                        value: knobRow.modelData.value
                        help: knobRow.modelData.help || ""
                        onCommitted: (v) => project.setMasterDeviceParameter(modelData.deviceId, modelData.key, v)
                    }
                    BodyText {
                        objectName: "valueText"
                        // Read in its unit by the rule of every card, never cut.
                        Layout.preferredWidth: Math.max(70, implicitWidth)
                        text: ValueText.knobText(knobRow.modelData, Number(knobRow.modelData.value))
                        elide: Text.ElideRight
                        muted: true
                        font.pixelSize: TextSize.body
                    }
                }
            }
        }
    }

    BodyText {
        Layout.fillWidth: true
        text: qsTr("The limiter is the last safety stage: put it last, so an effect that raises the level is still caught before the output.")
        wrapMode: Text.Wrap
        muted: true
        font.pixelSize: TextSize.body
    }
}
