import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The MIDI settings page: which keyboards Vireon listens to (ticks follow
// what the controller opened), keyboard profiles (save, use, delete), the
// status line and a live activity line with a blinking dot.
ColumnLayout {
    id: section

    property string profileName: ""
    property string profilePick: ""
    property string profileMessage: ""

    readonly property var choices: [{ id: "", name: qsTr("None") }].concat(midi.devices || [])
    readonly property var profileNames: midi.profiles || []

    function midiRowChecked(id) {
        if (id === "")
            return false
        return (midi.openDevices || []).some(d => d.id === id)
    }
    function saveProfile() {
        profileMessage = midi.saveProfile(profileName)
    }
    function removeProfile() {
        profileMessage = midi.removeProfile(profilePick)
        profilePick = ""
    }
    function useProfile(name) {
        profilePick = name
        profileMessage = midi.applyProfile(name)
    }

    spacing: theme.spacing * 1.5

    RowLayout {
        Layout.fillWidth: true
        BodyText {
            objectName: "midiHeader"
            Layout.fillWidth: true
            text: (midi.devices || []).length > 0 ? qsTr("MIDI keyboard  ·  driver: %1").arg(midi.driverName)
                                                  : qsTr("No MIDI keyboard found (driver: %1)").arg(midi.driverName)
            wrapMode: Text.WordWrap
            font.pixelSize: TextSize.subheading
            font.weight: Font.Medium
        }
        FlatButton {
            objectName: "refreshButton"
            text: qsTr("Refresh")
            implicitHeight: 28
            help: qsTr("Look for MIDI keyboards again, for example after plugging one in.")
            onClicked: midi.refreshDevices()
        }
    }

    BodyText {
        Layout.fillWidth: true
        text: qsTr("Keyboard profiles")
        font.pixelSize: TextSize.subheading
        font.weight: Font.Medium
    }
    BodyText {
        Layout.fillWidth: true
        text: qsTr("What you bind with Map MIDI is one set of assignments. Save it here under a name — one per keyboard, or one per way of working — and switch between them. A profile keeps working after a restart, and picking one replaces the assignments in use.")
        wrapMode: Text.WordWrap
        lineHeight: 1.25
        muted: true
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: theme.spacing
        FlatTextField {
            objectName: "profileNameField"
            Layout.fillWidth: true
            Layout.minimumWidth: 80
            implicitHeight: 30
            text: section.profileName
            committedText: section.profileName
            placeholderText: qsTr("Profile name (e.g. the keyboard's name)…")
            help: qsTr("Name to save the current controller assignments under. Saving with a name that already exists replaces that profile.")
            onEdited: (finalText) => section.profileName = finalText
        }
        FlatButton {
            objectName: "saveProfileButton"
            text: qsTr("Save")
            implicitHeight: 30
            help: qsTr("Save the controller assignments in use as this profile (one named set of bindings).")
            onClicked: section.saveProfile()
        }
        FlatButton {
            objectName: "deleteProfileButton"
            text: qsTr("Delete")
            implicitHeight: 30
            enabled: section.profilePick !== ""
            help: qsTr("Forget the picked profile. The assignments in use stay exactly as they are.")
            onClicked: section.removeProfile()
        }
        Item { Layout.fillWidth: true }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: theme.spacing
        BodyText {
            Layout.alignment: Qt.AlignVCenter
            text: qsTr("Use")
            font.pixelSize: TextSize.subheading
            muted: true
        }
        FlatButton {
            id: useButton
            objectName: "useProfileButton"
            Layout.fillWidth: true
            implicitHeight: 30
            text: section.profilePick !== "" ? section.profilePick
                  : section.profileNames.length > 0 ? qsTr("Pick a profile…") : qsTr("No profiles saved yet")
            help: qsTr("Pick a saved profile to put its controller assignments in use. Everything mapped since is replaced by the profile.")
            onClicked: if (section.profileNames.length > 0) profileMenu.popup(useButton, 0, useButton.height)
        }
        Item { Layout.fillWidth: true }

        FlatMenu {
            id: profileMenu
            objectName: "profileMenu"
            preferredWidth: 220
            Instantiator {
                model: section.profileNames
                delegate: FlatMenuItem {
                    required property var modelData
                    objectName: "profile-" + modelData
                    text: modelData
                    checkable: true
                    checked: midi.currentProfile === modelData
                    help: qsTr("Use this profile's controller assignments.")
                    onTriggered: section.useProfile(modelData)
                }
                onObjectAdded: (index, object) => profileMenu.insertItem(index, object)
                onObjectRemoved: (index, object) => profileMenu.removeItem(object)
            }
        }
    }

    BodyText {
        objectName: "profileMessage"
        Layout.fillWidth: true
        visible: section.profileMessage !== ""
        text: section.profileMessage
        wrapMode: Text.WordWrap
        muted: true
    }

    ListView {
        id: deviceList
        objectName: "deviceList"
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(4, count) * 38
        spacing: 2
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: section.choices
        ScrollBar.vertical: ScrollBar {
            policy: deviceList.contentHeight > deviceList.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            contentItem: Rectangle { implicitWidth: 4; radius: 2; color: theme.colors.border }
            background: Item {}
        }
        delegate: Item {
            id: deviceRow
            required property var modelData
            required property int index
            readonly property bool isChecked: section.midiRowChecked(modelData.id)
            objectName: "device-" + index
            width: deviceList.width - 10
            height: 34
            activeFocusOnTab: true
            Accessible.role: Accessible.CheckBox
            Accessible.name: modelData.name
            Accessible.checkable: modelData.id !== ""
            Accessible.checked: isChecked
            Accessible.onPressAction: pick()
            Keys.onReturnPressed: pick()
            Keys.onSpacePressed: pick()

            function pick() {
                if (modelData.id === "")
                    midi.selectDevice("")
                else
                    midi.toggleDevice(modelData.id)
            }

            Rectangle {
                objectName: "fill"
                anchors.fill: parent
                radius: theme.radius
                visible: deviceRow.isChecked
                color: theme.colors.accent
                opacity: 0.16
            }
            Rectangle {
                objectName: "frame"
                anchors.fill: parent
                radius: theme.radius
                color: "transparent"
                border.width: deviceRow.activeFocus ? 2 : 1
                border.color: deviceRow.isChecked || deviceRow.activeFocus ? theme.colors.accent : theme.colors.border
            }
            BodyText {
                objectName: "tick"
                x: 8
                width: 18
                anchors.verticalCenter: parent.verticalCenter
                visible: deviceRow.isChecked
                text: "✓"
                color: theme.colors.accent
            }
            BodyText {
                objectName: "name"
                x: 30
                width: parent.width - 40
                anchors.verticalCenter: parent.verticalCenter
                text: deviceRow.modelData.name
                elide: Text.ElideRight
                font.pixelSize: TextSize.title
            }
            MouseArea {
                anchors.fill: parent
                hoverEnabled: true
                onEntered: app.helpText = deviceRow.modelData.id === ""
                    ? qsTr("Do not listen to any MIDI keyboard. This also frees the keyboards for other programs.")
                    : qsTr("Listen to %1. Vireon can hear several controllers at once — tick each one you own. Other programs cannot use a ticked one while Vireon listens.").arg(deviceRow.modelData.name)
                onExited: app.helpText = ""
                onClicked: deviceRow.pick()
            }
        }
    }

    BodyText {
        objectName: "statusLine"
        Layout.fillWidth: true
        text: midi.status || ""
        wrapMode: Text.WordWrap
        font.pixelSize: TextSize.title
        color: midi.problem ? theme.colors.warning : theme.colors.textMuted
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: theme.spacing * 1.5
        Rectangle {
            id: dot
            objectName: "activityDot"
            implicitWidth: 10
            implicitHeight: 10
            radius: 5
            color: midi.connected ? theme.colors.success : "transparent"
            border.width: midi.connected ? 0 : 1
            border.color: theme.colors.textMuted

            SequentialAnimation {
                id: blink
                NumberAnimation { target: dot; property: "opacity"; to: 0.25; duration: 40 }
                NumberAnimation { target: dot; property: "opacity"; to: 1.0; duration: 200 }
            }
            Connections {
                target: midi
                function onActivity() {
                    if (settings.reduceMotion)
                        return
                    blink.restart()
                }
            }
        }
        BodyText {
            objectName: "lastMessage"
            Layout.fillWidth: true
            text: midi.messageCount > 0 ? qsTr("Last message: %1").arg(midi.lastMessage)
                                        : qsTr("Nothing received yet. Press a key on your keyboard.")
            elide: Text.ElideRight
            font.pixelSize: TextSize.title
        }
        BodyText {
            objectName: "messageCount"
            text: qsTr("%1 messages").arg(midi.messageCount)
            muted: true
        }
    }

    BodyText {
        Layout.fillWidth: true
        text: qsTr("Notes play the instrument on the main screen, and the sound card opens by itself when you press a key. Four controls already do something without being set up: the mod wheel opens the filter, an expression pedal (CC 11) sets how loud each note sounds, the sustain pedal holds notes, and the pitch wheel bends them. Everything else is yours to assign — turn Map MIDI on and move a knob, or use Learn on an instrument control. Sending MIDI out (clock, notes to other gear) is still to come.")
        wrapMode: Text.WordWrap
        lineHeight: 1.25
        muted: true
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: theme.colors.border
        opacity: 0.6
    }
}
