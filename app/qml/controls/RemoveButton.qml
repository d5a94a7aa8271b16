import QtQuick

// A removal in two steps: "Remove" asks "Remove?" with "Yes" and "No"
// beside it, and only "Yes" emits `confirmed`. A "Yes" clicked within
// 500 ms of the question (a double click on "Remove") is ignored.
Row {
    id: control

    property string text: qsTr("Remove")
    property string help: ""
    property int buttonHeight: 28
    // Width of "Yes" and "No"; 0 keeps their natural width (narrow rows set it).
    property int answerWidth: 0
    // An icon in place of the text (the text then only names the button).
    property string iconName: ""
    property bool armed: false
    property double armedAt: 0
    // Milliseconds now for the guard; -1 reads the wall clock (tests set it).
    property double clockMs: -1

    readonly property int removeGuardMs: 500

    signal confirmed()

    function nowMs() {
        return clockMs >= 0 ? clockMs : Date.now()
    }
    function ask() {
        armed = true
        armedAt = nowMs()
    }
    function confirm() {
        if (!armed || nowMs() - armedAt < removeGuardMs)
            return
        armed = false
        confirmed()
    }
    function cancel() {
        armed = false
    }

    spacing: 6

    FlatButton {
        objectName: "removeButton"
        visible: !control.armed
        implicitHeight: control.buttonHeight
        width: control.iconName !== "" ? control.buttonHeight : implicitWidth
        iconName: control.iconName
        iconOnly: control.iconName !== ""
        text: control.text
        help: control.help
        onClicked: control.ask()
    }
    Text {
        objectName: "removeQuestion"
        visible: control.armed
        height: control.buttonHeight
        verticalAlignment: Text.AlignVCenter
        text: qsTr("Remove?")
        textFormat: Text.PlainText
        font.family: theme.fontFamily
        font.pixelSize: TextSize.title
        color: theme.colors.warning
    }
    FlatButton {
        objectName: "removeYes"
        visible: control.armed
        implicitHeight: control.buttonHeight
        width: control.answerWidth > 0 ? control.answerWidth : implicitWidth
        text: qsTr("Yes")
        help: qsTr("Yes, remove it for good.")
        onClicked: control.confirm()
    }
    FlatButton {
        objectName: "removeNo"
        visible: control.armed
        implicitHeight: control.buttonHeight
        width: control.answerWidth > 0 ? control.answerWidth : implicitWidth
        text: qsTr("No")
        help: qsTr("Keep it.")
        onClicked: control.cancel()
    }
}
