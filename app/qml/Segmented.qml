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
