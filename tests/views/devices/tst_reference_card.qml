import QtQuick
import QtTest
import Vireon.App

// The reference card: the recordings, the A/B switch and the match line.
Item {
    id: root
    width: 400
    height: 600

    Component {
        id: cardComponent
        ReferenceCard { width: 300; height: 600 }
    }

    TestCase {
        name: "ReferenceCard"
        when: windowShown

        readonly property var matched: ({ loaded: true, active: true, lufs: -8.16, mix_lufs: -14.2, gain_db: -6.04,
                                          level_matched: true, resampled: true, notes: "converted to 48000 Hz" })
        readonly property var unmatched: ({ loaded: true, active: true, lufs: -8, mix_lufs: -120, gain_db: 0,
                                            level_matched: false, resampled: false,
                                            notes: "the mix has not been measured yet" })

        function init() {
            project.clearReference()
            project.referenceFileList = ["Other song.wav", "Pro mix.wav"]
            project.referenceLoads = { "Pro mix.wav": matched, "Demo.wav": unmatched }
            project.reset()
        }
        function make() {
            const c = createTemporaryObject(cardComponent, root)
            verify(c !== null)
            waitForRendering(c)
            return c
        }

        function test_nothing_loaded() {
            const c = make()
            verify(!findChild(c, "switchLine").visible)
            verify(!findChild(c, "matchLine").visible)
            verify(!findChild(c, "notesLine").visible)
            compare(findChild(c, "fileButton1").text, "Pro mix.wav")
            verify(!findChild(c, "emptyFolderNote").visible)
            project.referenceFileList = []
            project.referenceChanged()
            verify(findChild(c, "emptyFolderNote").visible)
        }

        function test_a_matched_load() {
            const c = make()
            mouseClick(findChild(c, "fileButton1"))
            compare(project.callsTo("loadReference")[0].args, ["Pro mix.wav"])
            verify(findChild(c, "switchLine").visible)
            verify(findChild(findChild(c, "abSwitch"), "segment1").selected)
            const line = findChild(c, "matchLine")
            compare(line.text, "Matched to your mix's loudness (-6.0 dB). Your mix: -14.2 LUFS, the reference: -8.2 LUFS.")
            verify(Qt.colorEqual(line.color, theme.colors.text))
            verify(findChild(c, "notesLine").visible)
            mouseClick(findChild(findChild(c, "abSwitch"), "segment0"))
            compare(project.callsTo("setAbSource")[0].args, ["mix"])
            verify(findChild(findChild(c, "abSwitch"), "segment0").selected)
            mouseClick(findChild(c, "clearButton"))
            verify(!findChild(c, "switchLine").visible)
            verify(!findChild(c, "matchLine").visible)
        }

        function test_an_unmatched_load() {
            project.referenceFileList = ["Demo.wav"]
            const c = make()
            mouseClick(findChild(c, "fileButton0"))
            const line = findChild(c, "matchLine")
            compare(line.text, "Playing at its own level: the mix has not been measured yet")
            verify(Qt.colorEqual(line.color, theme.colors.warning))
            verify(!findChild(c, "notesLine").visible)
        }

        function test_a_failed_load_changes_nothing() {
            const c = make()
            mouseClick(findChild(c, "fileButton0"))
            compare(project.count("loadReference"), 1)
            verify(!findChild(c, "switchLine").visible)
        }
    }
}
