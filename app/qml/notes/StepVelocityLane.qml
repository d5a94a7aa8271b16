import QtQuick
import Vireon.App

// The step grid's velocity lane: the highlighted row's notes as bars, one
// slot per step, each bar of a note dragged up or down to set its loudness.
// It scrolls sideways with the rows' strip (`strip`), and a drag on it away
// from a note's bar pans them.
Flickable {
    id: laneView
    objectName: "laneView"

    // The StepSequencer this lane belongs to.
    required property Item view
    required property QtObject noteGrid
    // The keyboard highlight's row and step.
    required property int highlightRow
    required property int highlightStep
    // The rows' strip: the lane follows its sideways scroll and its focus.
    required property Flickable strip

    // What the lane reads of the grid.
    readonly property var rows: view.rows
    readonly property int labelWidth: view.labelWidth
    readonly property real cellW: view.cellW
    readonly property int cellSteps: view.cellSteps
    readonly property int patternSteps: view.patternSteps
    readonly property color trackColor: view.trackColor

    clip: true
    contentWidth: laneView.strip.contentWidth
    contentHeight: height
    flickableDirection: Flickable.HorizontalFlick
    boundsBehavior: Flickable.StopAtBounds
    contentX: laneView.strip.contentX
    onContentXChanged: if (moving && laneView.strip.contentX !== contentX) laneView.strip.contentX = contentX

    // Velocity lane of the highlighted row.
    Rectangle {
        id: lane
        objectName: "lane"
        clip: true
        readonly property int laneSlop: 4
        // The highlighted row's velocity at each step, -1 for none.
        readonly property var velocities: laneView.noteGrid.focusVelocities
        width: laneView.strip.contentWidth
        height: laneView.height
        color: Qt.darker(theme.colors.surfaceRaised, 1.12)

        Rectangle {
            width: parent.width
            height: 1
            color: theme.colors.border
        }
        BodyText {
            x: 0
            width: laneView.labelWidth - 10
            height: parent.height
            horizontalAlignment: Text.AlignRight
            verticalAlignment: Text.AlignVCenter
            text: qsTr("VEL")
            // The lane is darker than the card: muted text fell below 4.5:1 on it.
            font.pixelSize: TextSize.note
            font.letterSpacing: 1
            Accessible.role: Accessible.StaticText
            Accessible.name: qsTr("Velocity lane: %1").arg(laneView.rows.length > 0
                ? laneView.rows[Math.max(0, Math.min(laneView.rows.length - 1, laneView.highlightRow))].label : "")
        }

        // The bars, drawn as pictures of up to `patternSteps` steps.
        Repeater {
            model: Math.ceil(laneView.cellSteps / laneView.patternSteps)
            delegate: VelocityBars {
                required property int index
                objectName: "velocityBars" + index
                firstStep: index * laneView.patternSteps
                steps: Math.min(laneView.patternSteps, laneView.cellSteps - firstStep)
                stepWidth: laneView.cellW
                velocities: lane.velocities
                noteColor: laneView.trackColor
                emptyColor: Qt.darker(theme.colors.surfaceRaised, 1.4)
                x: laneView.labelWidth + firstStep * laneView.cellW
                width: steps * laneView.cellW
                height: lane.height
            }
        }
        // The highlighted step, while the grid has the keyboard.
        Rectangle {
            objectName: "velocityFocus"
            visible: laneView.strip.activeFocus && laneView.highlightStep >= 0
                     && laneView.highlightStep < laneView.cellSteps
            width: Math.min(12, laneView.cellW - 1)
            x: laneView.labelWidth + laneView.highlightStep * laneView.cellW + (laneView.cellW - width) / 2
            y: lane.height - 3 - height
            height: lane.height - 4
            radius: 3
            color: "transparent"
            border.width: 2
            border.color: theme.colors.accent2
        }

        Repeater {
            model: laneView.cellSteps
            delegate: Item {
                id: slot
                required property int index
                readonly property int velocity: lane.velocities[index] ?? -1
                objectName: "velSlot" + index
                x: laneView.labelWidth + index * laneView.cellW
                width: laneView.cellW
                height: lane.height

                MouseArea {
                    anchors.fill: parent
                    enabled: slot.velocity >= 0
                    hoverEnabled: true
                    preventStealing: true
                    function apply(mouse) {
                        if (mouse.x < 0 || mouse.x >= width || mouse.y < 0 || mouse.y >= height)
                            return
                        const fraction = 1 - Math.max(0, Math.min(1, (mouse.y - lane.laneSlop) / 22))
                        laneView.view.setStepVelocity(laneView.highlightRow, slot.index,
                                                      Math.max(1, Math.round(fraction * 127)))
                    }
                    onEntered: app.helpText = qsTr("Drag up or down to make the note at step %1 louder or softer. With the keyboard, the arrows move to a step and Shift+Up / Shift+Down change its loudness.").arg(slot.index + 1)
                    onExited: app.helpText = ""
                    onPressed: (mouse) => apply(mouse)
                    onPositionChanged: (mouse) => { if (pressed) apply(mouse) }
                }
            }
        }
    }
}