import QtQuick

// A line of plain text in a fixed-width font: file paths, key names and the
// transport's readouts.
BodyText {
    font.family: Qt.platform.os === "windows" ? "Consolas" : "monospace"
}
