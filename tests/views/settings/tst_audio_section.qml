import QtQuick
import QtTest
import Vireon.App

// The audio section against the fake controller: device rows, selection
// following the controller, the buttons, the status line and the readouts.
Item {
    id: root
    width: 900
    height: 700

    Component {
        id: sectionComponent
        AudioSection { width: 860 }
    }

    TestCase {
        name: "AudioSection"
        when: windowShown

        property var section: null

        function init() {
            audio.devices = [{ id: "hw:0", name: "Onboard", isDefault: true },
                             { id: "hw:1", name: "USB Interface", isDefault: false }]
            audio.inputDevices = [{ id: "mic:0", name: "Headset mic", isDefault: true }]
            audio.selectedDeviceId = ""
            audio.inputDeviceId = ""
            audio.testToneOn = false
            audio.monitorOn = false
            audio.inputRecording = false
            audio.latencyMs = 0
            audio.cpuPercent = 0
            audio.dropouts = 0
            audio.actualFormat = ""
            audio.status = "Stopped"
            audio.problem = false
            audio.reset()
            app.helpText = ""
            section = createTemporaryObject(sectionComponent, root)
            waitForRendering(section)
        }

        function readout(key) {
            return findChild(findChild(section, "readout-" + key), "value")
        }

        function test_system_default_first() {
            compare(section.choices.map(c => c.name), ["System default", "Onboard", "USB Interface"])
            compare(section.inputChoices.map(c => c.name), ["System default", "Headset mic"])
            compare(findChild(section, "output-0").text, "System default")
            compare(findChild(section, "output-1").text, "Onboard   ·   default")
            compare(findChild(section, "output-2").text, "USB Interface")
            verify(findChild(section, "output-0").selected)
            verify(findChild(section, "input-0").selected)
            compare(findChild(section, "outputHeader").text, "Output device  ·  driver: ALSA")
        }

        function test_selection_follows_the_controller() {
            mouseClick(findChild(section, "output-2"))
            compare(audio.callsTo("selectDevice").map(c => c.args), [["hw:1"]])
            verify(!findChild(section, "output-2").selected, "not before the controller reports it")
            audio.selectedDeviceId = "hw:1"
            verify(findChild(section, "output-2").selected)
            verify(!findChild(section, "output-0").selected)
            mouseClick(findChild(section, "input-1"))
            compare(audio.callsTo("selectInputDevice").map(c => c.args), [["mic:0"]])
        }

        function test_list_heights() {
            compare(findChild(section, "outputList").height, 3 * 38)
            audio.devices = [1, 2, 3, 4, 5].map(n => ({ id: "d" + n, name: "Card " + n, isDefault: false }))
            compare(findChild(section, "outputList").count, 6)
            tryCompare(findChild(section, "outputList"), "height", 152)
            audio.devices = []
            tryCompare(findChild(section, "outputList"), "height", 38)
        }

        function test_no_output_hides_the_input_list() {
            audio.devices = []
            compare(findChild(section, "outputHeader").text, "No sound card found (driver: ALSA)")
            verify(!findChild(section, "inputList").visible)
            verify(findChild(section, "inputHeader").visible)
            compare(findChild(section, "inputHeader").text, "Input device (recording mic / line-in)")
            audio.inputDevices = []
            compare(findChild(section, "inputHeader").text,
                    "No input device found (recording a microphone may not work)")
        }

        function test_buttons_ask_for_the_opposite() {
            mouseClick(findChild(section, "testToneButton"))
            mouseClick(findChild(section, "monitorButton"))
            mouseClick(findChild(section, "refreshButton"))
            compare(audio.callsTo("setTestTone").map(c => c.args), [[true]])
            compare(audio.callsTo("setMonitor").map(c => c.args), [[true]])
            compare(audio.count("refreshDevices"), 1)
            compare(findChild(section, "testToneButton").text, "Play test tone")
            audio.testToneOn = true
            audio.monitorOn = true
            compare(findChild(section, "testToneButton").text, "Stop test tone")
            compare(findChild(section, "monitorButton").text, "Monitor input: on")
            compare(findChild(section, "monitorNote").text, "The mic is heard during a take.")
            mouseClick(findChild(section, "testToneButton"))
            compare(audio.callsTo("setTestTone")[1].args, [false])
        }

        function test_status_line_and_recording_mark() {
            const line = findChild(section, "statusLine")
            compare(line.text, "Stopped")
            compare(String(line.color), String(Qt.color(theme.colors.textMuted)))
            audio.status = "Could not start audio: device busy"
            audio.problem = true
            compare(String(line.color), String(Qt.color(theme.colors.warning)))
            compare(findChild(section, "recordingMark").text, "")
            audio.inputRecording = true
            compare(findChild(section, "recordingMark").text, "● recording")
        }

        function test_readouts_data() {
            return [
                { tag: "closed", tone: false, latency: 0, cpu: 0, drops: 0, format: "",
                  shown: ["–", "–", "0", "–"], warn: [false, false, false, false] },
                { tag: "tone at zero load", tone: true, latency: 10.66, cpu: 0, drops: 0, format: "512 samples at 48000 Hz",
                  shown: ["10.7 ms", "0.00 %", "0", "512 samples at 48000 Hz"], warn: [false, false, false, false] },
                { tag: "load of 80 is fine", tone: false, latency: 5, cpu: 80, drops: 1, format: "",
                  shown: ["5.0 ms", "80.00 %", "1", "–"], warn: [false, false, true, false] },
                { tag: "load above 80", tone: false, latency: 5, cpu: 80.01, drops: 0, format: "",
                  shown: ["5.0 ms", "80.01 %", "0", "–"], warn: [false, true, false, false] },
            ]
        }
        function test_readouts(data) {
            audio.testToneOn = data.tone
            audio.latencyMs = data.latency
            audio.cpuPercent = data.cpu
            audio.dropouts = data.drops
            audio.actualFormat = data.format
            const keys = ["latency", "load", "dropouts", "format"]
            compare(keys.map(k => readout(k).text), data.shown)
            compare(keys.map(k => String(readout(k).color) === String(Qt.color(theme.colors.warning))), data.warn)
        }

        function test_readout_hover_help() {
            const r = findChild(section, "readout-dropouts")
            mouseMove(r, 5, 5)
            compare(app.helpText, "Times the engine was too slow and the sound could glitch. If this grows, choose a larger buffer size.")
            mouseMove(root, 890, 690)
            compare(app.helpText, "")
        }
    }
}
