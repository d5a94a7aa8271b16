import QtQuick
import QtQuick.Controls

// A one-line text box of the dialogs, in the theme's colours; pointing at it
// puts its help sentence into the help strip.
TextField {
    id: field

    property string help: ""

    implicitHeight: 32
    font.family: theme.fontFamily
    font.pixelSize: TextSize.subheading
    color: theme.colors.text
    placeholderTextColor: theme.colors.textMuted
    selectionColor: theme.colors.accent
    selectedTextColor: theme.colors.onAccent
    hoverEnabled: true
    Accessible.name: placeholderText
    Accessible.description: help
    onHoveredChanged: if (hovered) app.helpText = help

    background: Rectangle {
        radius: theme.radius
        color: theme.colors.surface
        border.width: 1
        border.color: field.activeFocus ? theme.colors.accent : theme.colors.border
    }
}
