import QtQuick
import "IconPictures.js" as IconPictures

// Every picture of the interface: one-colour vector drawings on a 20 × 20
// grid, scaled to `size`. An unknown name draws a plain dot.
Canvas {
    id: icon

    property string category: ""
    property color color: theme.colors.text
    property int size: 20

    width: size
    height: size
    antialiasing: true
    Accessible.ignored: true

    // A paint asked for before the canvas could draw is asked for again.
    onAvailableChanged: if (available) requestPaint()
    onCategoryChanged: requestPaint()
    onColorChanged: requestPaint()
    onSizeChanged: requestPaint()

    Connections {
        target: theme
        function onThemeChanged() { icon.requestPaint() }
    }

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const u = size / 20
        ctx.strokeStyle = icon.color
        ctx.fillStyle = icon.color
        ctx.lineWidth = 1.6 * u
        ctx.lineCap = "round"
        ctx.lineJoin = "round"
        const draw = IconPictures.pictures[category] || IconPictures.pictures.dot
        draw(ctx, u)
    }
}
