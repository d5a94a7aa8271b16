import QtQuick
import QtTest
import Vireon.App

// The MIDI section against the fake controller: "None" first, ticks that
// follow the controller, profiles, the status line and the activity line.
Item {
    id: root
    width: 900
    height: 800

    Component {
        id: sectionComponent
        MidiSection { width: 860 }
    }

    TestCase {
        name: "MidiSection"
        when: windowShown

        property var section: null

        function init() {
            midi.devices = [{ id: "kb1", name: "Keystation 49" }, { id: "pad", name: "Pad Controller" }]
            midi.openDevices = []
            midi.profiles = []
            midi.currentProfile = ""
            midi.status = ""
            midi.problem = false
            midi.messageCount = 0
            midi.lastMessage = ""
            midi.connected = false
            midi.reset()
            app.helpText = ""
            section = createTemporaryObject(sectionComponent, root)
            waitForRendering(section)
        }

        function row(i) {
            return findChild(section, "device-" + i)
        }

        function test_none_first_and_header() {
            compare(section.choices.map(c => c.name), ["None", "Keystation 49", "Pad Controller"])
            compare(findChild(section, "midiHeader").text, "MIDI keyboard  ·  driver: ALSA")
            midi.devices = []
            compare(findChild(section, "midiHeader").text, "No MIDI keyboard found (driver: ALSA)")
            compare(section.choices.length, 1)
            verify(!row(0).isChecked)
        }

        function test_ticks_follow_the_controller() {
            mouseClick(row(1))
            compare(midi.callsTo("toggleDevice").map(c => c.args), [["kb1"]])
            verify(!row(1).isChecked, "no tick before the controller takes it")
            midi.openDevices = [{ id: "kb1", name: "Keystation 49" }]
            verify(row(1).isChecked)
            verify(findChild(row(1), "tick").visible)
            midi.openDevices = [{ id: "kb1", name: "Keystation 49" }, { id: "pad", name: "Pad Controller" }]
            verify(row(1).isChecked && row(2).isChecked)
            mouseClick(row(0))
            compare(midi.callsTo("selectDevice").map(c => c.args), [[""]])
            verify(!row(0).isChecked)
        }

        function test_row_help() {
            mouseMove(row(2), 40, 10)
            compare(app.helpText, "Listen to Pad Controller. Vireon can hear several controllers at once — tick each one you own. Other programs cannot use a ticked one while Vireon listens.")
            mouseMove(row(0), 40, 10)
            compare(app.helpText, "Do not listen to any MIDI keyboard. This also frees the keyboards for other programs.")
        }

        function test_status_line_colours() {
            const line = findChild(section, "statusLine")
            midi.status = "No MIDI keyboard selected."
            midi.problem = true
            compare(line.text, "No MIDI keyboard selected.")
            compare(String(line.color), String(Qt.color(theme.colors.warning)))
            midi.problem = false
            compare(String(line.color), String(Qt.color(theme.colors.textMuted)))
        }

        function test_profiles_save_use_delete() {
            const use = findChild(section, "useProfileButton")
            const del = findChild(section, "deleteProfileButton")
            compare(use.text, "No profiles saved yet")
            verify(!del.enabled)
            mouseClick(use)
            verify(!findChild(section, "profileMenu").opened)

            mouseClick(findChild(section, "saveProfileButton"))
            compare(section.profileMessage, "Give the profile a name first.")
            verify(findChild(section, "profileMessage").visible)

            const field = findChild(section, "profileNameField")
            field.forceActiveFocus()
            for (const ch of "Live")
                keyClick(ch)
            keyClick(Qt.Key_Return)
            compare(section.profileName, "Live")
            mouseClick(findChild(section, "saveProfileButton"))
            compare(section.profileMessage, "Saved the profile “Live”.")
            mouseClick(findChild(section, "saveProfileButton"))
            compare(section.profileMessage, "Replaced the profile “Live”.")
            compare(use.text, "Pick a profile…")
            verify(!del.enabled, "saving picks nothing")

            section.useProfile("Live")
            compare(midi.callsTo("applyProfile").map(c => c.args), [["Live"]])
            compare(use.text, "Live")
            compare(section.profileMessage, "Applied “Live”.")
            verify(del.enabled)
            mouseClick(del)
            compare(midi.callsTo("removeProfile").map(c => c.args), [["Live"]])
            compare(section.profileMessage, "Removed “Live”.")
            compare(use.text, "No profiles saved yet")
            verify(!del.enabled)
        }

        function test_profile_menu_marks_the_current_profile() {
            midi.profiles = ["Home", "Stage"]
            midi.currentProfile = "Stage"
            const menu = findChild(section, "profileMenu")
            mouseClick(findChild(section, "useProfileButton"))
            tryVerify(() => menu.opened)
            compare(menu.count, 2)
            verify(!menu.itemAt(0).checked)
            verify(menu.itemAt(1).checked)
            menu.itemAt(0).triggered()
            compare(section.profilePick, "Home")
            compare(midi.currentProfile, "Home")
            menu.close()
        }

        function test_activity_line() {
            compare(findChild(section, "lastMessage").text, "Nothing received yet. Press a key on your keyboard.")
            compare(findChild(section, "messageCount").text, "0 messages")
            midi.lastMessage = "Note on C4 (60), velocity 100 (channel 1)"
            midi.messageCount = 1
            midi.activity()
            compare(findChild(section, "lastMessage").text, "Last message: Note on C4 (60), velocity 100 (channel 1)")
            compare(findChild(section, "messageCount").text, "1 messages")
            compare(findChild(section, "activityDot").opacity, 1.0, "no blink while motion is reduced")
        }

        function test_dot_follows_connected() {
            const dot = findChild(section, "activityDot")
            compare(dot.border.width, 1)
            midi.connected = true
            compare(dot.border.width, 0)
            compare(String(dot.color), String(Qt.color(theme.colors.success)))
        }
    }
}
