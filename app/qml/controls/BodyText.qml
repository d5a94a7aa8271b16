import QtQuick

// A line of plain text in the theme's font; `muted` for secondary lines.
Text {
    property bool muted: false

    textFormat: Text.PlainText
    color: muted ? theme.colors.textMuted : theme.colors.text
    font.family: theme.fontFamily
    font.pixelSize: TextSize.body
}
