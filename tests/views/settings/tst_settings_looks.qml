import QtQuick
import QtTest
import Vireon.App

// Fixed scenes of the settings sheet, saved as pictures under the build
// folder to be looked at.
Item {
    id: root
    width: 1100
    height: 720

    Rectangle {
        anchors.fill: parent
        color: theme.colors.surface
    }

    Component {
        id: sheetComponent
        SettingsPanel { anchors.fill: parent }
    }

    TestCase {
        name: "SettingsLooks"
        when: windowShown

        function save(item, name) {
            waitForRendering(item)
            wait(80)
            grabImage(root).save(looksFolder + "/" + name + ".png")
        }

        function test_pages() {
            settings.clearValues()
            settings.setValue("appearance.ui_scale", 125)
            settings.setValue("export.normalise_peak_db", -3.6)
            const sheet = createTemporaryObject(sheetComponent, root)
            sheet.openPage("appearance")
            save(sheet, "settings-appearance")
            sheet.showAdvanced = true
            sheet.openPage("export")
            save(sheet, "settings-export")
            sheet.openPage("about")
            save(sheet, "settings-about")
            sheet.openPage("audio")
            findChild(sheet, "searchInput").text = "sample rate"
            save(sheet, "settings-search")
            verify(true)
        }

        function test_file_sections() {
            settings.clearValues()
            settings.values = { "export.enabled_variants": "wav-pcm16-48k,flac-pcm16-44.1k" }
            project.setupList = [{ name: "Club master", values: 5 }]
            project.bundleList = ["Night drive.virz", "Demo.virz"]
            project.versionList = [{ stamp: "2026-12-14 11-30-02", size: "14.2 KB" },
                                   { stamp: "2026-12-13 18-02-44", size: "13.9 KB" }]
            theme.importFiles = ["sunset.json"]
            theme.userThemeIds = ["sunset"]
            theme.themeIds = ["dark", "light", "sunset"]
            instrument.userPatchNames = ["My Bass"]
            project.zanoRows = [{ file: "glass.zano", name: "Glass Lead", kind: "synth" }]
            const sheet = createTemporaryObject(sheetComponent, root)
            sheet.openPage("export")
            const list = findChild(sheet, "rowsList")
            save(sheet, "settings-export-section")
            sheet.openPage("appearance")
            save(sheet, "settings-themes")
            sheet.openPage("instrument")
            save(sheet, "settings-instrument")
            verify(true)
        }

        function test_device_sections() {
            audio.devices = [{ id: "hw:0", name: "HDA Intel PCH", isDefault: true },
                             { id: "hw:1", name: "Scarlett 2i2 USB", isDefault: false }]
            audio.inputDevices = [{ id: "hw:1", name: "Scarlett 2i2 USB", isDefault: false }]
            audio.selectedDeviceId = "hw:1"
            audio.testToneOn = true
            audio.status = "Playing the test tone"
            audio.latencyMs = 10.7
            audio.cpuPercent = 3.25
            audio.actualFormat = "512 samples at 48000 Hz"
            midi.devices = [{ id: "kb1", name: "Keystation 49 MK3" }, { id: "pad", name: "Pad Controller" }]
            midi.openDevices = [{ id: "kb1", name: "Keystation 49 MK3" }]
            midi.connected = true
            midi.status = "Listening to kb1."
            midi.messageCount = 12
            midi.lastMessage = "Note on C4 (60), velocity 100 (channel 1)"
            midi.profiles = ["Home", "Stage"]
            const sheet = createTemporaryObject(sheetComponent, root)
            sheet.openPage("audio")
            save(sheet, "settings-audio")
            sheet.openPage("midi")
            save(sheet, "settings-midi")
            verify(true)
        }
    }
}
