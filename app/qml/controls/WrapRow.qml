import QtQuick

// A left-to-right row that starts a new line instead of clipping a child.
Flow {
    spacing: theme.spacing
    flow: Flow.LeftToRight
    layoutDirection: Qt.LeftToRight
}
