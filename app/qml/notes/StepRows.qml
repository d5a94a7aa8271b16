import QtQuick
import QtQuick.Controls
import Vireon.App

// The step grid's rows and cells: the row names, one row of cells per
// sound over the whole clip, the keyboard highlight and the cells' menu, in
// one strip that scrolls both ways. The grid (`view`, a StepSequencer) gives
// the rows, the sizes and the edits; its cells (`noteGrid`, the project's
// step grid model) tell each cell when its step's note changes.
Flickable {
    id: gridFlick
    objectName: "gridFlick"

    // The StepSequencer this strip belongs to.
    required property Item view
    required property QtObject noteGrid
    // The keyboard highlight's row and step.
    required property int highlightRow
    required property int highlightStep

    // What the strip reads of the grid.
    readonly property var rows: view.rows
    readonly property bool drums: view.drums
    readonly property int labelWidth: view.labelWidth
    readonly property real cellW: view.cellW
    readonly property real cellH: view.cellH
    readonly property int stepsShown: view.stepsShown
    readonly property int cellSteps: view.cellSteps
    readonly property int patternSteps: view.patternSteps
    readonly property int firstStepShown: view.firstStepShown
    readonly property int endStepShown: view.endStepShown
    readonly property int playStep: view.playStep
    readonly property int barRoom: view.barRoom
    readonly property color trackColor: view.trackColor
    readonly property color beatCellColor: view.beatCellColor
    readonly property color stepCellColor: view.stepCellColor
    readonly property color drumRowColor: view.drumRowColor

    onWidthChanged: Qt.callLater(gridFlick.view.settleWidth)
    clip: true
    contentWidth: Math.max(width, gridFlick.labelWidth + gridFlick.stepsShown * gridFlick.cellW)
    contentHeight: Math.max(height, gridFlick.rows.length * gridFlick.cellH)
    boundsBehavior: Flickable.StopAtBounds
    activeFocusOnTab: true
    Accessible.role: Accessible.Table
    Accessible.name: qsTr("Step grid: arrows move, Enter places or removes a note, Shift+Up and Shift+Down change its loudness")

    onActiveFocusChanged: gridFlick.view.revealFocusRow()
    onHeightChanged: Qt.callLater(gridFlick.view.revealNotes)
    // A drag or a wheel turn comes to rest on a row's top.
    onMovementEnded: gridFlick.view.scrollRowsTo(contentY)

    // Under the rows, in a room of its own: over them it hid the
    // lowest row's name.
    ScrollBar.horizontal: ScrollBar {
        objectName: "gridScrollX"
        parent: gridFlick.parent
        x: 0
        y: gridFlick.height + 1
        width: gridFlick.width
        policy: gridFlick.barRoom > 0 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        height: 4
        padding: 0
        contentItem: Rectangle { implicitHeight: 4; radius: 2; color: theme.colors.border }
        background: null
    }
    ScrollBar.vertical: ScrollBar {
        policy: gridFlick.contentHeight > gridFlick.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        width: 4
        padding: 0
        contentItem: Rectangle { implicitWidth: 4; radius: 2; color: theme.colors.border }
        background: null
    }

    // Row names.
    Repeater {
        model: gridFlick.rows.length
        delegate: Rectangle {
            required property int index
            readonly property var row: gridFlick.rows[index] || ({ pitch: 0, label: "" })
            readonly property bool marked: index === gridFlick.highlightRow
            objectName: "rowName" + index
            x: 0
            y: index * gridFlick.cellH
            width: gridFlick.labelWidth - 8
            height: gridFlick.cellH
            color: gridFlick.drums ? gridFlick.drumRowColor
                                   : gridFlick.view.isBlackKey(row.pitch) ? theme.colors.surface : theme.colors.surfaceRaised
            border.width: marked ? 1 : 0
            border.color: theme.colors.accent2

            BodyText {
                anchors.fill: parent
                // Right-aligned: the room on the left is the name's, so
                // the longest kit names ("Mute Triangle") show whole.
                anchors.leftMargin: 2
                anchors.rightMargin: 4
                horizontalAlignment: Text.AlignRight
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                text: parent.row.label
                color: parent.marked ? theme.colors.accent2 : theme.colors.text
                font.pixelSize: TextSize.small
                font.weight: parent.marked ? Font.DemiBold : Font.Normal
            }
        }
    }

    // Cells: one row of steps per sound, each row the cells of
    // its pitch (`steps`), told only when a step's note changes.
    Repeater {
        model: gridFlick.noteGrid
        delegate: Item {
            id: cellRow
            required property int index
            required property int pitch
            required property QtObject steps
            readonly property int rowIndex: index
            // Text: a new list of the same rows tells the cells nothing.
            readonly property string label: (gridFlick.rows[index] || ({ label: "" })).label
            objectName: "cellRow" + index
            // Its cells lie inside it; clipped, a pointer on another
            // row skips them when the window looks for what lies under it.
            clip: true

            x: 0
            y: index * gridFlick.cellH
            width: gridFlick.contentWidth
            height: gridFlick.cellH

            // The row's cells, drawn as pictures of up to
            // `patternSteps` steps under the cell items, which draw
            // only the playhead; each picture reads its steps' notes.
            Repeater {
                id: patterns
                model: Math.ceil(gridFlick.cellSteps / gridFlick.patternSteps)
                delegate: StepCellPattern {
                    required property int index
                    objectName: "cellPattern" + cellRow.rowIndex + "_" + index
                    firstStep: index * gridFlick.patternSteps
                    steps: Math.min(gridFlick.patternSteps, gridFlick.cellSteps - firstStep)
                    stepWidth: gridFlick.cellW
                    beatColor: gridFlick.beatCellColor
                    stepColor: gridFlick.stepCellColor
                    noteColor: gridFlick.trackColor
                    shownFrom: gridFlick.firstStepShown - firstStep
                    shownTo: gridFlick.endStepShown - firstStep
                    cells: cellRow.steps
                    x: gridFlick.labelWidth + firstStep * gridFlick.cellW
                    width: steps * gridFlick.cellW
                    height: gridFlick.cellH - 2
                }
            }

            Repeater {
                id: cells
                model: cellRow.steps
                delegate: Rectangle {
                    id: cell
                    required property int index
                    // The step's note, as plain values: another note of the
                    // same velocity (another clip, another track) redraws nothing.
                    required property bool filled
                    required property int velocity
                    required property string noteId
                    required property bool inView
                    readonly property bool playing: index === gridFlick.playStep
                    objectName: "cell" + cellRow.rowIndex + "_" + index
                    visible: inView
                    x: gridFlick.labelWidth + index * gridFlick.cellW
                    width: gridFlick.cellW - 2
                    anchors.top: parent.top
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 2
                    radius: 3
                    // The row's picture draws the cell, empty or with its note.
                    color: "transparent"
                    // The playhead's border over a note fades with the note;
                    // without the border the cell draws nothing.
                    opacity: playing && filled ? 0.45 + 0.55 * velocity / 127 : 1
                    border.width: playing ? 2 : 0
                    border.color: theme.colors.accent2

                    Accessible.role: Accessible.CheckBox
                    // The step's words are made once; a row's new label only joins them.
                    readonly property string stepWords: ", " + qsTr("step %1").arg(index + 1)
                    Accessible.name: cellRow.label + stepWords
                    Accessible.checkable: true
                    Accessible.checked: filled
                }
            }

            // One pointer area over the row's cells: a press or a click
            // acts on the cell under it, one between cells or past the
            // last goes on to the grid below (which drags).
            MouseArea {
                objectName: "cellMouse"
                x: gridFlick.labelWidth
                z: 1
                width: Math.max(0, parent.width - gridFlick.labelWidth)
                height: parent.height
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                hoverEnabled: true
                preventStealing: true
                property int hoverStep: -1
                property int pressStep: -1

                // The step of the cell at (px, py), -1 for none.
                function stepAt(px, py) {
                    const step = Math.floor(px / gridFlick.cellW)
                    if (step < 0 || step >= cells.count || px - step * gridFlick.cellW >= gridFlick.cellW - 2
                            || py < 0 || py >= gridFlick.cellH - 2)
                        return -1
                    return step
                }
                function hover(step) {
                    if (step === hoverStep)
                        return
                    hoverStep = step
                    app.helpText = step < 0 ? ""
                        : qsTr("Click to place or remove a note here (%1, step %2). Right-click for this step's menu (velocity, remove).").arg(cellRow.label).arg(step + 1)
                }
                onEntered: hover(stepAt(mouseX, mouseY))
                onPositionChanged: (mouse) => hover(stepAt(mouse.x, mouse.y))
                onExited: hover(-1)
                onPressed: (mouse) => {
                    pressStep = stepAt(mouse.x, mouse.y)
                    mouse.accepted = pressStep >= 0
                }
                onClicked: (mouse) => {
                    const step = stepAt(mouse.x, mouse.y)
                    if (step < 0 || step !== pressStep)
                        return
                    if (mouse.button === Qt.RightButton) {
                        cellMenu.menuRow = cellRow.rowIndex
                        cellMenu.menuStepAbs = step
                        cellMenu.popup()
                    } else {
                        // The keyboard carries on from the clicked cell.
                        gridFlick.view.focusRow = cellRow.rowIndex
                        gridFlick.view.focusCol = step
                        gridFlick.view.takeKeys()
                        gridFlick.view.toggle(cellRow.pitch, step)
                    }
                }
            }
        }
    }

    // The keyboard highlight.
    Rectangle {
        objectName: "highlightRing"
        visible: gridFlick.activeFocus && gridFlick.rows.length > 0
        x: gridFlick.labelWidth + gridFlick.highlightStep * gridFlick.cellW + 0.5
        y: gridFlick.highlightRow * gridFlick.cellH + 0.5
        width: gridFlick.cellW - 3
        height: gridFlick.cellH - 3
        radius: 3
        color: "transparent"
        border.width: 2
        border.color: theme.colors.accent2
    }

    // A cell's menu, opened by a right click: the note's loudness, or the note away.
    FlatMenu {
        id: cellMenu
        objectName: "cellMenu"
        preferredWidth: 220
        property int menuRow: 0
        property int menuStepAbs: 0

        FlatMenuItem {
            objectName: "menuRemove"
            text: qsTr("Remove note")
            help: qsTr("Take this step out of the pattern.")
            onTriggered: gridFlick.view.removeStep(cellMenu.menuRow, cellMenu.menuStepAbs)
        }
        FlatMenuSeparator {}
        FlatMenuItem {
            objectName: "menuSoft"
            text: qsTr("Velocity: Soft")
            help: qsTr("Make this note quieter (60).")
            onTriggered: gridFlick.view.setStepVelocity(cellMenu.menuRow, cellMenu.menuStepAbs, 60)
        }
        FlatMenuItem {
            objectName: "menuNormal"
            text: qsTr("Velocity: Normal")
            help: qsTr("Make this note its usual loudness (100).")
            onTriggered: gridFlick.view.setStepVelocity(cellMenu.menuRow, cellMenu.menuStepAbs, 100)
        }
        FlatMenuItem {
            objectName: "menuHard"
            text: qsTr("Velocity: Hard")
            help: qsTr("Make this note loud (127).")
            onTriggered: gridFlick.view.setStepVelocity(cellMenu.menuRow, cellMenu.menuStepAbs, 127)
        }
        FlatMenuSeparator {}
        FlatMenuItem {
            objectName: "menuToggle"
            text: qsTr("Add / remove note")
            help: qsTr("Put a note at this step, or take it away if there already is one.")
            onTriggered: {
                if (gridFlick.rows[cellMenu.menuRow])
                    gridFlick.view.toggle(gridFlick.rows[cellMenu.menuRow].pitch, cellMenu.menuStepAbs)
            }
        }
    }
}
