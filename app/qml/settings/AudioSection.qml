import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The top of the Audio settings page: output and input device lists, input
// monitoring, the test tone, the engine's status line and four live readouts.
// Everything shown comes from `audio`; a click only asks the controller.
ColumnLayout {
    id: section

    readonly property var choices: [{ id: "", name: qsTr("System default"), isDefault: false }]
                                   .concat(audio.devices || [])
    readonly property var inputChoices: [{ id: "", name: qsTr("System default"), isDefault: false }]
                                        .concat(audio.inputDevices || [])
    readonly property bool hasOutputs: (audio.devices || []).length > 0
    readonly property bool hasInputs: (audio.inputDevices || []).length > 0

    // Fixed-point numbers with a point, whatever the interface language.
    function audioFixed(v, digits) {
        return Number(v).toFixed(digits)
    }
    readonly property var readouts: [
        { key: "latency", label: qsTr("Buffer delay"),
          value: audio.latencyMs > 0 ? audioFixed(audio.latencyMs, 1) + " ms" : "–",
          warn: false,
          help: qsTr("How long sound waits in the buffer before you hear it. The sound card may add a little more.") },
        { key: "load", label: qsTr("Engine load"),
          value: audio.testToneOn || audio.cpuPercent > 0 ? audioFixed(audio.cpuPercent, 2) + " %" : "–",
          warn: audio.cpuPercent > 80,
          help: qsTr("How much of the available time the audio engine spends making sound. Lower is safer.") },
        { key: "dropouts", label: qsTr("Dropouts"), value: String(Math.round(audio.dropouts)),
          warn: audio.dropouts > 0,
          help: qsTr("Times the engine was too slow and the sound could glitch. If this grows, choose a larger buffer size.") },
        { key: "format", label: qsTr("Driver format"),
          value: audio.actualFormat !== "" ? audio.actualFormat : "–", warn: false,
          help: qsTr("What the sound card is really using.") }
    ]

    function deviceText(row) {
        return row.isDefault ? row.name + "   ·   " + qsTr("default") : row.name
    }

    spacing: theme.spacing * 1.5

    RowLayout {
        Layout.fillWidth: true
        BodyText {
            objectName: "outputHeader"
            Layout.fillWidth: true
            text: section.hasOutputs ? qsTr("Output device  ·  driver: %1").arg(audio.driverName)
                                     : qsTr("No sound card found (driver: %1)").arg(audio.driverName)
            wrapMode: Text.WordWrap
            font.pixelSize: TextSize.subheading
            font.weight: Font.Medium
        }
        FlatButton {
            objectName: "refreshButton"
            text: qsTr("Refresh")
            implicitHeight: 28
            help: qsTr("Look for sound cards again, for example after plugging one in.")
            onClicked: audio.refreshDevices()
        }
    }

    ListView {
        id: outputList
        objectName: "outputList"
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(4, count) * 38
        spacing: 2
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: section.choices
        ScrollBar.vertical: ScrollBar {
            policy: outputList.contentHeight > outputList.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            contentItem: Rectangle { implicitWidth: 4; radius: 2; color: theme.colors.border }
            background: Item {}
        }
        delegate: FlatButton {
            required property var modelData
            required property int index
            objectName: "output-" + index
            width: outputList.width - 10
            height: 36
            textAlign: Text.AlignLeft
            text: section.deviceText(modelData)
            selected: audio.selectedDeviceId === modelData.id
            help: modelData.id === "" ? qsTr("Play Vireon's sound through whichever sound card Windows or Linux is using.")
                                      : qsTr("Play Vireon's sound through %1.").arg(modelData.name)
            onClicked: audio.selectDevice(modelData.id)
        }
    }

    RowLayout {
        Layout.fillWidth: true
        BodyText {
            objectName: "inputHeader"
            Layout.fillWidth: true
            text: section.hasInputs ? qsTr("Input device (recording mic / line-in)")
                                    : qsTr("No input device found (recording a microphone may not work)")
            wrapMode: Text.WordWrap
            font.pixelSize: TextSize.subheading
            font.weight: Font.Medium
        }
        BodyText {
            objectName: "recordingMark"
            text: audio.inputRecording ? qsTr("● recording") : ""
            font.weight: Font.DemiBold
            color: theme.colors.warning
        }
    }

    ListView {
        id: inputList
        objectName: "inputList"
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(4, count) * 38
        visible: section.hasOutputs
        spacing: 2
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: section.inputChoices
        ScrollBar.vertical: ScrollBar {
            policy: inputList.contentHeight > inputList.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            contentItem: Rectangle { implicitWidth: 4; radius: 2; color: theme.colors.border }
            background: Item {}
        }
        delegate: FlatButton {
            required property var modelData
            required property int index
            objectName: "input-" + index
            width: inputList.width - 10
            height: 36
            textAlign: Text.AlignLeft
            text: section.deviceText(modelData)
            selected: audio.inputDeviceId === modelData.id
            help: modelData.id === "" ? qsTr("Record audio through whichever microphone or line-in Windows or Linux is using.")
                                      : qsTr("Record audio through %1.").arg(modelData.name)
            onClicked: audio.selectInputDevice(modelData.id)
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: theme.spacing * 2
        FlatButton {
            objectName: "monitorButton"
            text: audio.monitorOn ? qsTr("Monitor input: on") : qsTr("Monitor input: off")
            selected: audio.monitorOn
            help: qsTr("Hear the microphone in your headset or speakers while recording an audio take. It only sounds during a take, at a low level — keep speakers away from the mic to avoid feedback.")
            onClicked: audio.setMonitor(!audio.monitorOn)
        }
        BodyText {
            objectName: "monitorNote"
            Layout.fillWidth: true
            text: audio.monitorOn ? qsTr("The mic is heard during a take.")
                                  : qsTr("The mic is heard only while you record an audio take.")
            wrapMode: Text.WordWrap
            muted: true
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: theme.spacing * 2
        FlatButton {
            objectName: "testToneButton"
            primary: true
            text: audio.testToneOn ? qsTr("Stop test tone") : qsTr("Play test tone")
            help: qsTr("Plays a quiet 440 Hz tone so you can check the sound card. It stops by itself after 15 seconds.")
            onClicked: audio.setTestTone(!audio.testToneOn)
        }
        BodyText {
            objectName: "statusLine"
            Layout.fillWidth: true
            text: audio.status
            wrapMode: Text.WordWrap
            font.pixelSize: TextSize.title
            color: audio.problem ? theme.colors.warning : theme.colors.textMuted
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: theme.spacing * 3
        Repeater {
            model: section.readouts
            delegate: Item {
                id: readout
                required property var modelData
                objectName: "readout-" + modelData.key
                implicitWidth: readoutColumn.implicitWidth
                implicitHeight: readoutColumn.implicitHeight
                Column {
                    id: readoutColumn
                    spacing: 2
                    BodyText {
                        text: readout.modelData.label.toUpperCase()
                        font.pixelSize: TextSize.small
                        font.letterSpacing: 1.2
                        muted: true
                    }
                    BodyText {
                        objectName: "value"
                        text: readout.modelData.value
                        font.pixelSize: TextSize.subheading
                        font.weight: Font.Medium
                        color: readout.modelData.warn ? theme.colors.warning : theme.colors.text
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.NoButton
                    hoverEnabled: true
                    onEntered: app.helpText = modelData.help
                    onExited: app.helpText = ""
                }
            }
        }
        Item { Layout.fillWidth: true }
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: theme.colors.border
        opacity: 0.6
    }
}
