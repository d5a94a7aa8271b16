import QtQuick

// The EFFECTS tab: every effect with its presets; a double-click, Return or
// Enter asks for it on a track, a drag takes it to one.
BrowserList {
    id: list

    required property var panel
    property var expanded: ({})
    blankRecord: ({ kind: "", name: "", deviceId: "", presetName: "", count: 0 })

    // The built-in effects never change while the program runs.
    property var catalogue: null

    // The records of the last build by effect and preset: a row that did not
    // change is given again as the same object, so a fold changes the rows
    // of one effect and the view keeps every other row as it is.
    property var builtRows: ({})
    function keptRow(row, entryId, presetName) {
        let kept = builtRows[entryId]
        if (kept === undefined) {
            kept = { effect: null, presets: ({}) }
            builtRows[entryId] = kept
        }
        const old = row.kind === "effect" ? kept.effect : kept.presets[presetName]
        if (old && old.open === row.open && old.name === row.name && old.count === row.count)
            return old
        if (row.kind === "effect")
            kept.effect = row
        else
            kept.presets[presetName] = row
        return row
    }

    function buildRows() {
        const words = query
        const out = []
        if (catalogue === null)
            catalogue = project.effectCatalogue()
        for (const entry of catalogue) {
            const presets = entry.presets || []
            const matches = words === "" || entry.name.toLowerCase().indexOf(words) >= 0
                            || "effect fx".indexOf(words) >= 0
            const shown = matches ? presets
                : presets.filter(p => p.name.toLowerCase().indexOf(words) >= 0
                                      || (p.tags || []).join(" ").toLowerCase().indexOf(words) >= 0)
            if (!matches && shown.length === 0)
                continue
            const open = words !== "" || expanded[entry.id] === true
            out.push(keptRow({ kind: "effect", deviceId: entry.id, name: entry.name, presetName: "",
                               count: presets.length, open: open }, entry.id, ""))
            if (!open)
                continue
            for (const preset of shown)
                out.push(keptRow({ kind: "preset", deviceId: entry.id, name: preset.name,
                                   presetName: preset.name, count: 0 }, entry.id, preset.name))
        }
        return out
    }

    onExpandedChanged: refresh()
    onVisibleChanged: if (visible && stale) refresh()
    Component.onCompleted: refresh()

    rowHelp: function (row) {
        return row.kind === "effect"
            ? qsTr("Enter shows or hides the presets of the %1, or adds it with its default settings on a double-click (or a drag onto a track).").arg(row.name)
            : qsTr("Enter (or double-click, or drag onto a track) adds “%1” to that track's effects.").arg(row.name)
    }
    // The effect whose presets the last click showed or hid, and when: the
    // first click of a double-click is taken back, so the rows stay where
    // they were and a second double-click lands on the same effect.
    property string toggledId: ""
    property real toggledAt: 0
    function togglePresets(deviceId) {
        const copy = Object.assign({}, expanded)
        copy[deviceId] = !(expanded[deviceId] === true)
        expanded = copy
    }
    activateRow: function (row) {
        if (row.kind !== "effect")
            return
        togglePresets(row.deviceId)
        toggledId = row.deviceId
        toggledAt = Date.now()
    }
    commitRow: function (row) {
        if (row.kind === "effect" && toggledId === row.deviceId
                && Date.now() - toggledAt <= Qt.styleHints.mouseDoubleClickInterval)
            togglePresets(row.deviceId)
        toggledId = ""
        panel.loadEffect(row.deviceId, row.kind === "effect" ? "" : row.presetName)
    }

    delegate: BrowserRow {
        id: row
        required property int index
        list: ListView.view
        // The row's record, taken only when it is another object: a build
        // that keeps this row's record leaves the row as it is.
        readonly property var slotRecord: ListView.view ? ListView.view.recordAt(index)
                                                        : ({ kind: "", name: "", category: "" })
        onSlotRecordChanged: if (slotRecord !== record) record = slotRecord
        Component.onCompleted: if (slotRecord !== record) record = slotRecord
        rowIndex: index
        height: 28
        dragKeys: ["vireon/effect"]
        dragLabel: label

        Accessible.role: Accessible.ListItem
        Accessible.name: record.name

        Row {
            anchors.fill: parent
            anchors.leftMargin: row.record.kind === "effect" ? 8 : 30
            anchors.rightMargin: 8
            spacing: 6

            BodyText {
                visible: row.record.kind === "effect"
                width: 10
                anchors.verticalCenter: parent.verticalCenter
                text: row.record.open ? "▾" : "▸"
                muted: true
                font.pixelSize: TextSize.label
            }
            CategoryIcon {
                visible: row.record.kind === "effect"
                anchors.verticalCenter: parent.verticalCenter
                category: "fx"
                size: 16
                width: 16
                height: 16
                color: theme.colors.textMuted
                Accessible.ignored: true
            }
            BodyText {
                objectName: "rowLabel"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - x - (count.visible ? count.width + 6 : 0)
                elide: Text.ElideRight
                text: row.record.name
                color: row.record.kind === "effect" ? theme.colors.text : theme.colors.textMuted
                font.pixelSize: row.record.kind === "effect" ? TextSize.subheading : TextSize.title
            }
            BodyText {
                id: count
                objectName: "count"
                visible: row.record.kind === "effect"
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("%1 presets").arg(row.record.count)
                muted: true
                font.pixelSize: TextSize.small
            }
        }

        // What follows the mouse while the effect is dragged.
        DragLabel {
            id: label
            objectName: "fxProxy"
            readonly property string deviceId: row.record.deviceId
            readonly property string presetName: row.record.presetName
            visible: row.dragging
            category: "fx"
            text: row.record.name
        }
    }
}
