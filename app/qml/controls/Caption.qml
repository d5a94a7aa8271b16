import QtQuick

// A small upper-case caption over a control, in the muted colour.
Text {
    textFormat: Text.PlainText
    elide: Text.ElideRight
    color: theme.colors.textMuted
    font.family: theme.fontFamily
    font.pixelSize: TextSize.caption
    font.letterSpacing: 0.4
}
