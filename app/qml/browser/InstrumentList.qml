import QtQuick
import QtQuick.Layouts
import Vireon.App

// The INSTRUMENTS tab: the preset-bank tools over every playable instrument,
// grouped by category, each unfolding into its factory presets and the
// user's own banks.
ColumnLayout {
    id: tab

    // The browser that hosts the tab: its signals, bank message and field.
    required property var panel
    // The search text, already trimmed and in lower case.
    property string query: ""

    property var collapsed: ({})
    property var expanded: ({})
    property var bankOpen: ({})
    property int bankVersion: 0
    // The rows missed a change while the tab was hidden.
    property bool stale: true

    readonly property alias list: list
    readonly property alias rows: list.rows

    function shortName(name) {
        return String(name).replace("Modular ", "")
    }

    // A copy of `map` with `key` flipped: categories count as folded until
    // their entry is false, instruments and banks as folded until true.
    function toggled(map, key, foldedUnlessFalse) {
        const copy = Object.assign({}, map)
        copy[key] = foldedUnlessFalse ? map[key] === false : map[key] !== true
        return copy
    }

    // The rows are built in C++ from sources handed over once each: the
    // catalogue and the instrument names until the patch list changes, the
    // banks once per `bankVersion`. Every row an
    // instrument can show is converted once per change of the sources; a
    // rebuild only picks from them.
    InstrumentRows { id: rowBuilder }
    property bool sourcesStale: true
    property int banksReadAt: -1
    property var allRows: []
    property int allRowsVersion: -1

    function buildRows() {
        const searching = query !== ""
        if (sourcesStale) {
            rowBuilder.setCatalogue(project.instrumentCatalogue())
            rowBuilder.setInstruments(instrument.patchNames, instrument.patchCategories)
            sourcesStale = false
        }
        // The folder is read only once rows would show banks, then again
        // after each bank action (save, import, removal).
        const banksNeeded = searching || Object.keys(expanded).some(k => expanded[k] === true)
        if (banksNeeded && banksReadAt !== bankVersion) {
            rowBuilder.setBanks(project.presetBanks())
            banksReadAt = bankVersion
        }
        if (allRowsVersion !== rowBuilder.version()) {
            allRows = rowBuilder.allRows()
            allRowsVersion = rowBuilder.version()
        }
        const all = allRows
        return rowBuilder.pick(query, collapsed, expanded, bankOpen)
            .map(entry => typeof entry === "number" ? all[entry] : entry)
    }

    // Only a shown tab reads its sources; a hidden one catches up when shown.
    function refresh() {
        if (!visible) {
            stale = true
            return
        }
        stale = false
        list.showRows(buildRows(), query)
    }

    function rowHelp(row) {
        switch (row.kind) {
        case "header":
            return qsTr("Click to fold or unfold the %1 instruments. With the keyboard: the arrows move, Enter puts the highlighted sound on a track.")
                .arg(row.category.toLowerCase())
        case "bank":
            return qsTr("The “%1” bank of “%2”. Enter puts the highlighted sound on a track; double-click a preset to put it on a track. Use ✕ to remove the bank.")
                .arg(row.name).arg(row.instrument)
        case "preset":
            return row.source === "factory"
                ? qsTr("A ready-made sound of “%1”. Enter (or double-click) puts it, set to this preset, on a track.").arg(row.instrument)
                : qsTr("A sound from the “%1” bank. Enter (or double-click) puts it on a track.").arg(row.source)
        default:
            return qsTr("Enter plays “%1” on the keys below (and shows its presets), or puts it on a track with a double-click — or drag it onto one.")
                .arg(row.name)
        }
    }

    function activateRow(row) {
        switch (row.kind) {
        case "header":
            collapsed = toggled(collapsed, row.category, true)
            break
        case "bank":
            bankOpen = toggled(bankOpen, row.bankKey, false)
            break
        case "item":
            expanded = toggled(expanded, row.name, false)
            app.noteStep(qsTr("picked instrument %1").arg(row.name))
            instrument.selectPatch(row.name)
            break
        }
    }

    function commitRow(row) {
        if (row.kind === "item")
            panel.loadInstrument(row.name)
        else if (row.kind === "preset" && row.source === "factory")
            panel.loadInstrumentPreset(row.instrument, row.name)
        else if (row.kind === "preset")
            panel.loadBankPreset(row.source, row.instrument, row.name)
    }

    function saveBank(text) {
        const ok = project.saveInstrumentPresetBank(panel.selectedTrack, text)
        if (ok) {
            panel.bankMessage = qsTr("Saved the bank “%1”.").arg(text)
            bankVersion += 1
        } else {
            panel.bankMessage = project.bankReason()
        }
        panel.saveBankOpen = false
    }

    function removeBank(row) {
        if (!project.removePresetBank(row.source)) {
            panel.bankMessage = project.bankReason()
            return
        }
        const copy = Object.assign({}, bankOpen)
        delete copy[row.bankKey]
        bankOpen = copy
        bankVersion += 1
    }

    function clearBankName() {
        bankName.text = ""
        bankName.committedText = ""
    }

    function importBanks() {
        bankVersion += 1
        panel.bankMessage = project.importPresetBank()
    }

    onQueryChanged: refresh()
    onCollapsedChanged: refresh()
    onExpandedChanged: refresh()
    onBankOpenChanged: refresh()
    onBankVersionChanged: refresh()
    onVisibleChanged: if (visible && stale) refresh()
    Component.onCompleted: refresh()

    Connections {
        target: instrument
        function onPatchListChanged() {
            tab.sourcesStale = true
            tab.refresh()
        }
    }

    spacing: theme.spacing

    // ---- bank tools ----
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 0.5 * theme.spacing

        Row {
            spacing: theme.spacing
            FlatButton {
                objectName: "saveBankButton"
                text: qsTr("Save bank")
                iconName: "save"
                iconOnly: true
                implicitHeight: 28
                help: qsTr("Saves the selected track's instrument's ready-made sounds as a named bank in the presets folder, so you can re-load, back up or share them.")
                onClicked: {
                    if (tab.panel.saveBankOpen)
                        tab.panel.saveBankOpen = false
                    else
                        tab.panel.openBankSave()
                }
            }
            FlatButton {
                objectName: "presetsFolderButton"
                text: qsTr("Open presets folder")
                iconName: "folder"
                iconOnly: true
                implicitHeight: 28
                help: qsTr("Opens the presets folder. Put a .virpresetbank file in it to import it into an instrument.")
                onClicked: project.openPresetsFolder()
            }
            FlatButton {
                objectName: "importBanksButton"
                text: qsTr("Import banks")
                iconName: "import"
                iconOnly: true
                implicitHeight: 28
                help: qsTr("Looks in the presets folder for bank files and imports them for their instruments.")
                onClicked: tab.importBanks()
            }
        }

        FlatTextField {
            id: bankName
            objectName: "bankNameField"
            visible: tab.panel.saveBankOpen
            Layout.fillWidth: true
            implicitHeight: 26
            placeholderText: qsTr("Bank name…")
            help: qsTr("Give this bank a name; the ready-made sounds of the selected track's instrument are saved under it (Enter to save).")
            onEdited: (finalText) => tab.saveBank(finalText)
            Keys.onEscapePressed: {
                restore()
                focus = false
            }
        }

        BodyText {
            objectName: "bankMessage"
            visible: tab.panel.bankMessage !== ""
            Layout.fillWidth: true
            text: tab.panel.bankMessage
            wrapMode: Text.WordWrap
            muted: true
            font.pixelSize: TextSize.label
        }
    }

    // ---- the list ----
    BrowserList {
        id: list
        objectName: "instrumentList"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.preferredHeight: 1
        Layout.minimumHeight: 60
        rowHelp: tab.rowHelp
        activateRow: tab.activateRow
        commitRow: tab.commitRow

        delegate: BrowserRow {
            id: row
            required property int index
            list: ListView.view
            record: ListView.view ? ListView.view.recordAt(index) : ({ kind: "", name: "", category: "" })
            rowIndex: index
            marked: record.kind === "item" && record.name === instrument.patchName
            dragKeys: record.kind === "item" ? ["vireon/instrument"] : []
            dragLabel: record.kind === "item" ? label : null

            Accessible.role: Accessible.ListItem
            Accessible.name: record.name + ", " + record.category

            // A pooled row (no record) falls back to the item's look.
            readonly property int indent: ({ header: 8, item: 28, bank: 34, preset: 50 })[record.kind] || 28

            Row {
                anchors.fill: parent
                anchors.leftMargin: row.indent
                anchors.rightMargin: 8
                spacing: 8

                BodyText {
                    visible: row.record.kind !== "preset"
                    width: 10
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.record.open ? "▾" : "▸"
                    muted: true
                    font.pixelSize: TextSize.label
                }
                CategoryIcon {
                    visible: row.record.kind === "header" || row.record.kind === "item"
                    anchors.verticalCenter: parent.verticalCenter
                    category: row.record.category
                    size: row.record.kind === "header" ? 18 : 16
                    width: size
                    height: size
                    color: row.marked ? theme.colors.accent2 : theme.colors.textMuted
                    Accessible.ignored: true
                }
                BodyText {
                    visible: row.record.kind === "preset"
                    width: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: "·"
                    muted: true
                }
                BodyText {
                    objectName: "rowLabel"
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - x - (count.visible ? count.width + 8 : 0)
                           - (remove.visible ? remove.width + 8 : 0)
                    elide: Text.ElideRight
                    text: row.record.kind === "header" ? row.record.category.toUpperCase()
                          : record.kind === "bank" ? record.name : tab.shortName(record.name)
                    color: row.record.kind === "item" ? theme.colors.text : theme.colors.textMuted
                    font.pixelSize: ({ header: TextSize.label, item: TextSize.subheading, bank: TextSize.body, preset: TextSize.title })[row.record.kind]
                                    || TextSize.subheading
                    font.weight: row.record.kind === "header" || row.record.kind === "bank" ? Font.DemiBold : Font.Normal
                    font.italic: row.record.kind === "preset"
                    font.letterSpacing: row.record.kind === "header" ? 1.2 : row.record.kind === "bank" ? 0.4 : 0
                }
                BodyText {
                    id: count
                    visible: row.record.kind === "header" || row.record.kind === "bank"
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.record.count === undefined ? "" : row.record.count
                    muted: true
                    font.pixelSize: TextSize.small
                }
                RemoveButton {
                    id: remove
                    objectName: "removeBankButton"
                    // A reused row forgets a question asked about another bank.
                    readonly property string shownBank: row.record.kind === "bank" ? row.record.bankKey : ""
                    visible: row.record.kind === "bank"
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Remove bank")
                    iconName: "close"
                    buttonHeight: 22
                    answerWidth: 36
                    help: qsTr("Remove this bank file from the presets folder (asks first).")
                    z: 3
                    onShownBankChanged: cancel()
                    onConfirmed: tab.removeBank(record)
                }
            }

            // What follows the mouse while the instrument is dragged.
            DragLabel {
                id: label
                objectName: "dragLabel"
                readonly property string patchName: row.record.name
                visible: row.dragging
                width: 150
                color: theme.colors.accent
                ink: theme.colors.onAccent
                category: row.record.category
                text: tab.shortName(row.record.name)
            }
        }
    }
}
