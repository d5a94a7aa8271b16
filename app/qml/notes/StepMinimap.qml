import QtQuick
import Vireon.App

// The step grid's minimap: the whole clip with its bars, a mark per note
// and the part the rows' strip (`strip`) shows; a click or a drag on it
// moves the strip there.
Item {
    id: minimap
    objectName: "minimap"

    // The StepSequencer this minimap belongs to.
    required property Item view
    required property QtObject noteGrid
    // The rows' strip whose view the minimap shows and moves.
    required property Flickable strip

    // What the minimap reads of the grid.
    readonly property int barCount: view.barCount
    readonly property int stepsShown: view.stepsShown

    clip: true

    readonly property int inset: 6
    readonly property real stripW: Math.max(1, width - 12)
    readonly property real totalW: Math.max(1, minimap.strip.contentWidth)
    readonly property real vpFraction: minimap.strip.width / totalW
    readonly property real vpX: (minimap.strip.contentX / totalW) * stripW + 6
    readonly property real vpW: vpFraction * stripW

    Repeater {
        model: minimap.barCount
        delegate: Item {
            required property int index
            readonly property real fx: 6 + (index / Math.max(1, minimap.barCount)) * minimap.stripW
            BodyText {
                x: parent.fx + 2
                y: 0
                visible: minimap.barCount <= 16
                text: String(parent.index + 1)
                muted: true
                font.pixelSize: TextSize.caption
            }
            Rectangle {
                objectName: "barTick"
                x: parent.fx - 1
                y: 12
                width: minimap.barCount > 32 ? 1 : 2
                height: 2
                color: theme.colors.border
            }
        }
    }
    Rectangle {
        y: 14
        width: parent.width
        height: 16
        radius: 3
        color: Qt.darker(theme.colors.surfaceRaised, 1.22)
        border.width: 1
        border.color: theme.colors.border
    }
    // A mark per note at its step, drawn as one picture.
    NoteMarkStrip {
        objectName: "noteMarks"
        y: 14
        width: parent.width
        height: 16
        color: {
            const c = Qt.color(theme.colors.accent)
            return Qt.rgba(c.r, c.g, c.b, 0.6)
        }
        inset: minimap.inset
        steps: minimap.noteGrid.markSteps
        stepCount: minimap.stepsShown
    }
    Rectangle {
        objectName: "viewBox"
        x: minimap.vpX
        y: 14
        width: minimap.vpW
        height: 16
        radius: 2
        color: Qt.rgba(0, 0, 0, 0)
        border.width: 1
        border.color: theme.colors.accent2
        Rectangle {
            anchors.fill: parent
            radius: 2
            color: theme.colors.accent2
            opacity: 0.3
        }
    }
    MouseArea {
        objectName: "minimapMouse"
        y: 14
        width: parent.width
        height: 16
        hoverEnabled: true
        preventStealing: true
        function go(mouse) {
            minimap.view.jumpTo(Math.max(0, Math.min(1, (mouse.x - 6) / minimap.stripW)))
        }
        onEntered: app.helpText = qsTr("Where you are in the whole clip. Click or drag to move the grid there; dragging the grid itself also moves it.")
        onExited: app.helpText = ""
        onPressed: (mouse) => go(mouse)
        onPositionChanged: (mouse) => { if (pressed) go(mouse) }
    }
}