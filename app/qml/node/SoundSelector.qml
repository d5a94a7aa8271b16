import QtQuick
import QtQuick.Layouts

// The sound picker of an instrument card's header: a button with the
// track's instrument that opens the other instruments of its family, and a
// listen button that loops a short phrase through the live instrument.
Item {
    id: selector

    property string trackId: ""
    property string currentName: ""
    property string family: "synth"
    property bool auditioning: false
    readonly property var auditionPhrase: [0, 3, 7, 12, 7, 3]
    property int auditionStep: 0
    readonly property int auditionBaseNote: 57
    // The note the last step pressed, -1 when none is held.
    property int heldNote: -1

    readonly property var menuNames: {
        project.revision
        const names = instrument.patchNames || []
        const categories = instrument.patchCategories || ({})
        return names.filter(n => (categories[n] || "synth") === family && n !== currentName)
    }

    function shortName(name) {
        return name.replace("Modular ", "")
    }

    function demoOpen() {
        menu.popup()
    }

    function startAudition() {
        auditioning = true
        auditionStep = 0
        auditionTimer.restart()
        playStep()
    }

    function stopAudition() {
        auditioning = false
        auditionTimer.stop()
        if (heldNote >= 0)
            instrument.padUp(heldNote)
        heldNote = -1
    }

    function playStep() {
        if (!auditioning)
            return
        const note = auditionBaseNote + auditionPhrase[auditionStep]
        instrument.padDown(note)
        if (heldNote >= 0 && heldNote !== note)
            instrument.padUp(heldNote)
        heldNote = note
        auditionStep = (auditionStep + 1) % auditionPhrase.length
    }

    objectName: "soundSelector-" + family
    // Room for the whole name of the sound beside the listen button.
    implicitWidth: Math.max(174, soundName.implicitWidth + 4 + 26)
    implicitHeight: 24

    onCurrentNameChanged: if (auditioning) stopAudition()
    onVisibleChanged: if (!visible && auditioning) stopAudition()
    Component.onDestruction: if (auditioning) stopAudition()

    Timer {
        id: auditionTimer
        interval: 220
        repeat: true
        onTriggered: selector.playStep()
    }

    RowLayout {
        anchors.fill: parent
        spacing: 4

        FlatButton {
            id: soundName
            objectName: "soundName"
            labelSize: TextSize.label
            Layout.fillWidth: true
            Layout.fillHeight: true
            implicitHeight: 24
            text: selector.currentName === "" ? qsTr("Sound…") : selector.shortName(selector.currentName)
            iconName: "down"
            help: qsTr("Pick a different sound for this track. The notes, clips and automation stay — only the instrument changes (one undo step).")
            onClicked: menu.popup()
        }
        FlatButton {
            objectName: "listen"
            Layout.preferredWidth: 26
            Layout.fillHeight: true
            implicitWidth: 26
            implicitHeight: 24
            text: selector.auditioning ? "■" : "▶"
            selected: selector.auditioning
            Accessible.name: selector.auditioning ? qsTr("Stop listening") : qsTr("Listen")
            help: qsTr("Hear this instrument right now: plays a short loop through it. Click again to stop — or pick a different sound, which stops it too.")
            onClicked: selector.auditioning ? selector.stopAudition() : selector.startAudition()
        }
    }

    FlatMenu {
        id: menu
        objectName: "soundMenu"
        preferredWidth: 240
        Instantiator {
            model: selector.menuNames
            delegate: FlatMenuItem {
                required property string modelData
                text: selector.shortName(modelData)
                help: qsTr("Put “%1” on this track — its notes and automation stay.").arg(modelData)
                onTriggered: project.setTrackInstrument(selector.trackId, modelData)
            }
            onObjectAdded: (index, object) => menu.insertItem(index, object)
            onObjectRemoved: (index, object) => menu.removeItem(object)
        }
    }
}
