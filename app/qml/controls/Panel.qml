import QtQuick

// One area of the main window: a flat surface with a hairline edge and
// square corners, so that the areas tile.
Rectangle {
    color: theme.colors.surface
    border.width: 1
    border.color: theme.colors.border
}
