import QtQuick

// The LIBRARY tab: the Content Library by kind. Each item has one action, run
// by a double-click, Return or Enter; rows neither fold nor drag.
BrowserList {
    id: list

    required property var panel
    property bool libraryEmpty: true
    blankRecord: ({ kind: "", name: "", key: "", category: "", license: "" })

    readonly property var categoryOrder: ["presets", "kits", "one-shots", "loops", "demo-projects"]
    readonly property var categoryLabel: ({
        "presets": qsTr("Presets"), "kits": qsTr("Drum kits"), "one-shots": qsTr("One-shots"),
        "loops": qsTr("Loops"), "demo-projects": qsTr("Demo projects")
    })
    readonly property var categoryIcon: ({
        "presets": "synth", "kits": "drums", "one-shots": "sampler", "loops": "sampler", "demo-projects": "folder"
    })

    // The library as read when the tab was last shown, each item with its
    // row and its search text made once; typing only filters it. While
    // there is none, each rebuild looks again (that costs little).
    property var library: null

    function readLibrary() {
        const entries = []
        for (const item of project.contentLibrary()) {
            entries.push({
                category: item.category,
                text: [item.name].concat(item.tags || []).join(" ").toLowerCase(),
                row: { kind: "item", name: item.name, key: item.key, category: item.category,
                       license: item.license || "" }
            })
        }
        return entries
    }

    function buildRows() {
        const words = query
        if (library === null || library.length === 0)
            library = readLibrary()
        libraryEmpty = library.length === 0
        const groups = {}
        for (const entry of library) {
            if (words !== "" && entry.text.indexOf(words) < 0)
                continue
            if (groups[entry.category] === undefined)
                groups[entry.category] = []
            groups[entry.category].push(entry.row)
        }
        const out = []
        for (const category of categoryOrder) {
            const listed = groups[category]
            if (listed === undefined)
                continue
            out.push({ kind: "header", name: categoryLabel[category], count: listed.length })
            for (const row of listed)
                out.push(row)
        }
        return out
    }


    onVisibleChanged: {
        if (!visible)
            return
        library = null
        refresh()
    }
    Component.onCompleted: refresh()

    emptyText: libraryEmpty
               ? qsTr("No Content Library yet. Set one up (a folder with an index.json, e.g. a clone of the Vireon Content Library) and its presets and demo projects show up here.")
               : qsTr("Nothing matches.")

    rowHelp: function (row) {
        if (row.kind === "header")
            return qsTr("%1 in the Content Library. The arrows move through the list.").arg(row.name)
        switch (row.category) {
        case "presets": return qsTr("Enter (or double-click) puts this preset on the selected track.")
        case "kits": return qsTr("Enter (or double-click) puts this drum kit on the selected track.")
        case "demo-projects": return qsTr("Enter (or double-click) opens the demo project “%1”.").arg(row.name)
        default: return qsTr("Enter (or double-click) adds this sound to your samples folder.")
        }
    }
    activateRow: function (row, index) {
        if (row.kind === "item")
            currentIndex = index
    }
    commitRow: function (row) {
        if (row.kind !== "item")
            return
        switch (row.category) {
        case "presets": panel.setContentPreset(row.key); break
        case "kits": panel.loadContentKit(row.key); break
        case "demo-projects": panel.openContentDemo(row.key); break
        default: panel.loadContentSample(row.key); break
        }
    }

    delegate: BrowserRow {
        id: row
        required property int index
        list: ListView.view
        record: ListView.view ? ListView.view.recordAt(index) : ({ kind: "", name: "", category: "" })
        rowIndex: index
        height: record.kind === "header" ? 24 : 28
        pressMovesCursor: false
        tintWhenCurrent: record.kind === "item"

        Accessible.role: record.kind === "header" ? Accessible.Heading : Accessible.ListItem
        Accessible.name: record.name

        Row {
            anchors.fill: parent
            anchors.leftMargin: row.record.kind === "header" ? 4 : 8
            anchors.rightMargin: 8
            spacing: 8

            CategoryIcon {
                visible: row.record.kind === "item"
                anchors.verticalCenter: parent.verticalCenter
                category: row.record.kind === "item" ? list.categoryIcon[row.record.category] : ""
                size: 16
                width: 16
                height: 16
                color: theme.colors.textMuted
                Accessible.ignored: true
            }
            BodyText {
                objectName: "rowLabel"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - x - (open.visible ? open.width + 8 : 0)
                elide: Text.ElideRight
                text: row.record.kind === "header"
                      ? record.name + "  ·  " + record.count
                      : record.license !== "" ? record.name + "   " + record.license : record.name
                color: row.record.kind === "header" ? theme.colors.accent2 : theme.colors.text
                font.pixelSize: row.record.kind === "header" ? TextSize.small : TextSize.subheading
                font.weight: row.record.kind === "header" ? Font.DemiBold : Font.Normal
                font.letterSpacing: row.record.kind === "header" ? 0.8 : 0
            }
            BodyText {
                id: open
                visible: row.record.kind === "item" && row.record.category === "demo-projects"
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("open")
                color: theme.colors.accent
                font.pixelSize: TextSize.note
            }
        }
    }
}
