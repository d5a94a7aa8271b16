import QtQuick

// One-of-N picker: a wrapping row of flat buttons, the one whose value equals
// `current` drawn as selected. A click only emits `picked`.
Flow {
    id: row

    property var options: []
    property string current: ""
    property string help: ""
    // A fixed width for every button; 0 keeps each button's own width.
    property int buttonWidth: 0

    signal picked(string value)

    // The width that keeps every button on one line; a host that gives the
    // row no width of its own should give it this (or less, to wrap).
    readonly property real naturalWidth: {
        let w = 0
        let n = 0
        const kids = row.children
        for (let i = 0; i < kids.length; ++i) {
            if (String(kids[i].objectName).startsWith("segment")) {
                w += kids[i].width
                n += 1
            }
        }
        return w + Math.max(0, n - 1) * spacing
    }

    spacing: theme.spacing
    flow: Flow.LeftToRight

    Accessible.role: Accessible.Grouping
    Accessible.name: help

    Repeater {
        model: row.options
        delegate: FlatButton {
            required property var modelData
            required property int index
            objectName: "segment" + index
            text: modelData.label
            selected: String(modelData.value) === row.current
            help: row.help
            implicitHeight: 32
            width: row.buttonWidth > 0 ? row.buttonWidth : implicitWidth
            Accessible.role: Accessible.RadioButton
            Accessible.checkable: true
            Accessible.checked: selected
            onClicked: row.picked(String(modelData.value))
        }
    }
}
