import QtQuick
import QtQuick.Layouts
import Vireon.App

// The step grid's first header row: the track's name and kind and, for a
// melodic instrument, the key and scale (with their menu), the rows' octave
// and the length of new notes. As high as its buttons whether they show or
// not (a drum kit hides them): the grid below keeps its place and its cells
// their size when the track's kind changes.
RowLayout {
    id: keyBar

    // The StepSequencer this row belongs to.
    required property Item view

    // What the row reads of the grid.
    readonly property var track: view.track
    readonly property string category: view.category
    readonly property bool drums: view.drums
    readonly property string scaleShortLabel: view.scaleShortLabel
    readonly property var noteNames: view.noteNames
    readonly property int scaleRoot: view.scaleRoot
    readonly property string scaleId: view.scaleId
    readonly property int octaveShift: view.octaveShift
    readonly property int noteSteps: view.noteSteps

    // The key menu's choices are the key every view shares.
    function pickRoot(index) {
        view.scaleRoot = index
        keyScale.scaleRoot = index
    }

    function pickScale(id) {
        view.scaleId = id
        keyScale.scaleId = id
    }

    Layout.fillWidth: true
    Layout.minimumHeight: 32
    spacing: theme.spacing
    // Layouts fill their column by default: the rows take the rest.
    Layout.fillHeight: false

    // The track's name over its kind, whole: on a narrow grid the
    // key button gives way first (down to its least width).
    Item {
        objectName: "titleArea"
        Layout.fillWidth: true
        Layout.minimumWidth: Math.min(implicitWidth, 120)
        Layout.preferredWidth: implicitWidth
        Layout.fillHeight: true
        implicitWidth: Math.max(trackName.implicitWidth, kindText.implicitWidth)

        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width

            BodyText {
                id: trackName
                objectName: "trackName"
                width: Math.min(implicitWidth, parent.width)
                elide: Text.ElideRight
                text: keyBar.track ? keyBar.track.name : ""
                font.pixelSize: TextSize.title
                font.weight: Font.DemiBold
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            BodyText {
                id: kindText
                objectName: "kindText"
                width: Math.min(implicitWidth, parent.width)
                elide: Text.ElideRight
                text: !keyBar.track || !keyBar.track.instrument
                      ? qsTr("· no instrument yet: give the track one to hear the steps")
                      : keyBar.drums ? qsTr("· drum kit") : qsTr("· %1").arg(keyBar.category)
                color: !keyBar.track || !keyBar.track.instrument ? theme.colors.warning : theme.colors.textMuted
            }
        }
    }
    FlatButton {
        id: keyButton
        objectName: "keyButton"
        visible: !keyBar.drums
        implicitHeight: 32
        Layout.fillWidth: true
        Layout.maximumWidth: implicitWidth
        Layout.minimumWidth: 84
        selected: true
        text: keyBar.scaleShortLabel
        help: qsTr("The key this clip is in and the scale its rows use. Picking a key/scale here also marks the safe notes in the piano roll.")
        onClicked: keyMenu.popup()
    }
    FlatButton {
        objectName: "octaveDown"
        visible: !keyBar.drums
        implicitHeight: 32
        iconOnly: true
        iconName: "octdown"
        text: qsTr("Octave down")
        help: qsTr("Move the rows one octave lower.")
        onClicked: keyBar.view.octaveShift = Math.max(-36, keyBar.octaveShift - 12)
    }
    FlatButton {
        objectName: "octaveUp"
        visible: !keyBar.drums
        implicitHeight: 32
        iconOnly: true
        iconName: "octup"
        text: qsTr("Octave up")
        help: qsTr("Move the rows one octave higher.")
        onClicked: keyBar.view.octaveShift = Math.min(36, keyBar.octaveShift + 12)
    }
    Segmented {
        objectName: "noteLength"
        visible: !keyBar.drums
        buttonWidth: 44
        spacing: 4
        Layout.preferredWidth: 3 * 44 + 2 * spacing
        options: [{ value: "1", label: qsTr("1/16") }, { value: "2", label: qsTr("1/8") },
                  { value: "4", label: qsTr("1/4") }]
        current: String(keyBar.noteSteps)
        help: qsTr("How long each new note lasts: a sixteenth, an eighth or a quarter note.")
        onPicked: (value) => keyBar.view.noteSteps = Number(value)
    }

    FlatMenu {
        id: keyMenu
        objectName: "keyMenu"
        preferredWidth: 230

        Repeater {
            model: keyBar.noteNames
            FlatMenuItem {
                required property string modelData
                required property int index
                objectName: "root" + index
                text: qsTr("Root: %1").arg(modelData)
                checkable: true
                checked: keyBar.scaleRoot === index
                help: qsTr("Put the key's root (tonic) here — the note every other note of the scale is measured from.")
                onTriggered: keyBar.pickRoot(index)
            }
        }
        FlatMenuSeparator {}
    }

    Instantiator {
        model: keyScale.allScales
        delegate: FlatMenuItem {
            required property var modelData
            objectName: "scale-" + modelData.id
            text: modelData.name
            checkable: true
            checked: keyBar.scaleId === modelData.id
            help: qsTr("Which notes the rows are — every scale in the Cantora library.")
            onTriggered: keyBar.pickScale(modelData.id)
        }
        onObjectAdded: (index, object) => keyMenu.insertItem(13 + index, object)
        onObjectRemoved: (index, object) => keyMenu.removeItem(object)
    }
}
