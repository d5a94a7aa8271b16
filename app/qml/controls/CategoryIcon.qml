import QtQuick
import Vireon.App

// Every picture of the interface: one-colour vector drawings on a 20 × 20
// grid, scaled to `size` (icon_picture.cpp). An unknown name draws a plain
// dot. A change of the picture, its colour or its size paints it again.
IconPicture {
    property int size: 20

    color: theme.colors.text
    width: size
    height: size
    Accessible.ignored: true
}
