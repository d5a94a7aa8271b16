import QtQuick
import QtQuick.Controls

// A one-line text box that announces its text once, when editing ends
// (Return, Enter, focus loss or a press on a FlatButton) and only when it
// changed. Escape puts the
// last announced text back.
TextField {
    id: field

    property string help: ""
    property string committedText: ""

    signal edited(string finalText)

    function finish() {
        if (text === committedText)
            return
        committedText = text
        edited(text)
    }

    // Announces the text and gives up the keyboard, as Return does.
    function endEditing() {
        finish()
        focus = false
    }

    // Restores without assigning `text`, so a host's binding keeps following
    // the model.
    function restore() {
        const old = committedText
        remove(0, length)
        insert(0, old)
    }

    implicitHeight: 32
    leftPadding: 10
    rightPadding: 10
    font.family: theme.fontFamily
    font.pixelSize: TextSize.subheading
    color: theme.colors.text
    placeholderTextColor: theme.colors.textMuted
    selectionColor: theme.colors.accent
    selectedTextColor: theme.colors.onAccent
    selectByMouse: true
    hoverEnabled: true

    Accessible.name: help !== "" ? help : placeholderText

    Component.onCompleted: committedText = text
    onTextChanged: if (!activeFocus) committedText = text
    onActiveFocusChanged: if (!activeFocus) finish()
    onAccepted: endEditing()
    onHoveredChanged: app.helpText = hovered ? help : ""
    Keys.onEscapePressed: {
        restore()
        focus = false
    }

    background: Rectangle {
        objectName: "background"
        radius: theme.radius
        color: theme.colors.surfaceRaised
        border.width: 1
        border.color: field.activeFocus ? theme.colors.accent : theme.colors.border
    }
}
