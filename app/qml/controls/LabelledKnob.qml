import QtQuick

// One knob of a device card: its caption, the knob (or a switch for an
// on/off knob) with its value text, and the button that gives the knob a
// curve in the timeline. The host binds `stored`; a turn shows its value
// at once, and the stored value wins again when the turn is committed or
// when the stored value changes.
Item {
    id: cell

    property string label: ""
    // The knob's accessible name; the caption unless told.
    property string name: label
    property string help: ""
    property real from: 0
    property real to: 1
    property real defaultValue: 0
    property real stored: 0
    property bool isSwitch: false
    // Value -> the text under the knob.
    property var format: (v) => String(v)
    property int knobSize: 36
    property int knobTop: 10
    property bool automated: false
    // The automate button's help while the knob has no curve, and while it has one.
    property string automateHelp: ""
    property string automatedHelp: ""
    property int automateTop: 62
    property int automateLabelSize: 10

    property real shown: stored

    signal committed(real value)
    signal automateClicked()

    onStoredChanged: shown = stored

    implicitWidth: 70
    implicitHeight: 84

    Caption {
        objectName: "knobName"
        width: parent.width - 4
        anchors.horizontalCenter: parent.horizontalCenter
        horizontalAlignment: Text.AlignHCenter
        text: cell.label.toUpperCase()
    }
    Knob {
        valueShown: true
        objectName: "knob"
        visible: !cell.isSwitch
        y: cell.knobTop
        anchors.horizontalCenter: parent.horizontalCenter
        size: cell.knobSize
        from: cell.from
        to: cell.to
        defaultValue: cell.defaultValue
        value: cell.shown
        name: cell.name
        help: cell.help
        format: cell.format
        onMoved: (v) => { cell.shown = v }
        onCommitted: (v) => {
            cell.committed(v)
            cell.shown = Qt.binding(() => cell.stored)
        }
    }
    // Made only for an on/off knob: most cells never show it.
    Loader {
        active: cell.isSwitch
        y: 20
        anchors.horizontalCenter: parent.horizontalCenter
        sourceComponent: Toggle {
            objectName: "switch"
            checked: cell.shown >= 0.5
            name: cell.name
            help: cell.help
            onToggled: (on) => cell.committed(on ? 1.0 : 0.0)
        }
    }
    FlatButton {
        objectName: "automateButton"
        y: cell.automateTop
        anchors.horizontalCenter: parent.horizontalCenter
        implicitWidth: 54
        implicitHeight: 18
        iconName: "curve"
        labelSize: cell.automateLabelSize
        text: cell.automated ? qsTr("On") : qsTr("Auto")
        selected: cell.automated
        help: cell.automated ? cell.automatedHelp : cell.automateHelp
        onClicked: cell.automateClicked()
    }
}
