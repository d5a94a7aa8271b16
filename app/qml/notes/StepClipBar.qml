import QtQuick
import QtQuick.Layouts
import Vireon.App

// The step grid's second header row: the division (with its menu), the
// clip's length in bars, quantize, the reminder that the grid drags, and
// the clip's swing. Lengths and swing go to the clip through the project
// controller; the division is the grid's own.
RowLayout {
    id: clipBar

    // The StepSequencer this row belongs to.
    required property Item view

    // What the row reads of the grid.
    readonly property string trackId: view.trackId
    readonly property string shownClipId: view.shownClipId
    readonly property string stepDivision: view.stepDivision
    readonly property int clipBars: view.clipBars
    readonly property int barCount: view.barCount
    readonly property real clipSwing: view.clipSwing
    readonly property real stepBeats: view.stepBeats

    function quantize() {
        const moved = project.quantizeClip(trackId, shownClipId, stepBeats)
        app.noteStep(moved > 0 ? qsTr("quantized %1 notes").arg(moved)
                               : qsTr("quantize: everything is already on the grid"))
    }

    Layout.fillWidth: true
    Layout.fillHeight: false
    spacing: theme.spacing

    FlatButton {
        id: divisionButton
        objectName: "divisionButton"
        implicitHeight: 32
        implicitWidth: 56
        Layout.preferredWidth: 56
        text: clipBar.stepDivision
        help: qsTr("How fine the grid is — click to pick halves, quarters, eighths (and triplets), sixteenths (and triplets), thirty-seconds (and triplets) or sixty-fourths. Changing it re-draws the grid.")
        onClicked: divisionMenu.popup()
    }
    FlatMenu {
        id: divisionMenu
        objectName: "divisionMenu"
        // Wide enough for "1/32 — thirty-second" beside the check mark.
        preferredWidth: 210

        Repeater {
            model: [
                { value: "1/2", label: qsTr("1/2 — half note") },
                { value: "1/4", label: qsTr("1/4 — quarter") },
                { value: "1/8", label: qsTr("1/8 — eighth") },
                { value: "1/8t", label: qsTr("1/8 triplets") },
                { value: "1/16", label: qsTr("1/16 — sixteenth") },
                { value: "1/16t", label: qsTr("1/16 triplets") },
                { value: "1/32", label: qsTr("1/32 — thirty-second") },
                { value: "1/32t", label: qsTr("1/32 triplets") },
                { value: "1/64", label: qsTr("1/64 — sixty-fourth") }
            ]
            FlatMenuItem {
                required property var modelData
                objectName: "division-" + modelData.value
                text: modelData.label
                checkable: true
                checked: clipBar.stepDivision === modelData.value
                help: qsTr("Draw the grid at %1 steps.").arg(modelData.label)
                onTriggered: clipBar.view.stepDivision = modelData.value
            }
        }
    }
    BodyText {
        text: qsTr("Grid")
        muted: true
        font.pixelSize: TextSize.small
    }
    Segmented {
        objectName: "barCount"
        buttonWidth: 32
        spacing: 4
        Layout.preferredWidth: 5 * 32 + 4 * spacing
        options: [{ value: "1", label: "1" }, { value: "2", label: "2" }, { value: "4", label: "4" },
                  { value: "8", label: "8" }, { value: "16", label: "16" }]
        current: String(clipBar.clipBars)
        help: qsTr("How many bars long this clip is. Picking a bigger number stretches the clip; picking one with no clip here starts a new clip of that length.")
        onPicked: (value) => clipBar.view.setClipBars(Number(value))
    }
    FlatTextField {
        id: barsField
        objectName: "barsField"
        Layout.preferredWidth: 46
        implicitHeight: 30
        text: String(clipBar.clipBars)
        validator: IntValidator { bottom: 1; top: 64 }
        help: qsTr("Type any number of bars for the clip (1 to 64) and press Enter. The clip stretches to that length.")
        // The clip the field named when it took the keys: a typed
        // number changes that clip only, and a field left after the grid
        // moved to another clip (or to a track without one) changes nothing.
        property string namedTrack: ""
        property string namedClip: ""
        onActiveFocusChanged: if (activeFocus) {
            namedTrack = clipBar.trackId
            namedClip = clipBar.shownClipId
        }
        onEdited: (finalText) => {
            const bars = parseInt(finalText, 10)
            if (!isNaN(bars) && clipBar.trackId === namedTrack && clipBar.shownClipId === namedClip)
                clipBar.view.setClipBars(Math.max(1, Math.min(64, bars)))
            if (barsField.text !== String(clipBar.clipBars)) {
                barsField.committedText = String(clipBar.clipBars)
                barsField.restore()
            }
        }
    }
    BodyText {
        text: qsTr("Bars")
        muted: true
        font.pixelSize: TextSize.small
    }
    FlatButton {
        objectName: "quantizeButton"
        implicitHeight: 32
        iconOnly: true
        iconName: "quantize"
        text: qsTr("Quantize")
        help: qsTr("Moves every note of this clip onto the nearest grid line (one undo step for the whole clip). Notes already on the grid stay put.")
        onClicked: clipBar.quantize()
    }
    // The free width, with the reminder at its right end when it
    // fits there whole.
    Item {
        Layout.fillWidth: true
        Layout.fillHeight: true
        BodyText {
            objectName: "reminder"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: parent.width >= implicitWidth
            text: qsTr("%1-bar clip · drag the grid to move").arg(clipBar.barCount)
            muted: true
            font.pixelSize: TextSize.label
        }
    }
    // The caption beside the knob: the row keeps the height of its buttons.
    Row {
        Layout.preferredHeight: 32
        spacing: 4
        BodyText {
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("SWING")
            muted: true
            font.pixelSize: TextSize.caption
            font.letterSpacing: 0.6
        }
        Knob {
            objectName: "swingKnob"
            anchors.verticalCenter: parent.verticalCenter
            size: 24
            // The dial only: its value shows under it while it turns.
            height: size + 2
            from: 0
            to: 1
            defaultValue: 0
            value: clipBar.clipSwing
            name: qsTr("Swing")
            help: qsTr("How far the off-beat sixteenths (the “and + a” of each beat) are pushed late at play and export: 0 is straight, about 0.5 is a relaxed groove, 1 is a very swung feel. Saved with the clip.")
            format: function (v) { return Math.round(v * 100) + " %" }
            onMoved: (v) => clipBar.view.clipSwing = v
            onCommitted: (v) => {
                if (clipBar.trackId !== "" && clipBar.shownClipId !== "")
                    project.setClipSwing(clipBar.trackId, clipBar.shownClipId, v)
            }
        }
    }
}