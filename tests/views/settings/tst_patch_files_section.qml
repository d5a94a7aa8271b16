import QtQuick
import QtTest
import Vireon.App

// The patch files section of the Instrument page: loader, save, play and the
// two-step remove.
Item {
    id: root
    width: 900
    height: 900

    Component {
        id: patchComponent
        PatchFilesSection { width: 860 }
    }

    TestCase {
        name: "PatchFilesSection"
        when: windowShown

        property double nowMs: 50000
        function fakeClock() { return nowMs }
        function removeInTwoSteps(remover) {
            remover.clockMs = nowMs
            mouseClick(findChild(remover, "removeButton"))
            waitForItemPolished(remover)
            nowMs += 600
            remover.clockMs = nowMs
            mouseClick(findChild(remover, "removeYes"))
        }

        function init() {
            project.reset()
            instrument.userPatchNames = []
            instrument.patchFilesMessage = ""
            instrument.patchFilesProblem = false
            instrument.reset()
            app.helpText = ""
        }

        function test_loader_needs_a_track() {
            const s = createTemporaryObject(patchComponent, root)
            s.patchPath = "/tmp/x.virpatch"
            mouseClick(findChild(s, "loadButton"))
            compare(s.message, "Click a track in the timeline first, then load the patch onto it.")
            compare(project.count("loadPatchFileIntoTrack"), 0)
            s.trackId = "t1"
            s.loadFile()
            compare(project.callsTo("loadPatchFileIntoTrack")[0].args, ["t1", "/tmp/x.virpatch"])
        }

        function test_typed_path_is_committed_by_the_button() {
            const s = createTemporaryObject(patchComponent, root, { trackId: "t1" })
            const field = findChild(s, "pathField")
            field.forceActiveFocus()
            for (const ch of "/p.zano")
                keyClick(ch)
            mouseClick(findChild(s, "loadButton"))
            compare(project.callsTo("loadPatchFileIntoTrack")[0].args, ["t1", "/p.zano"])
        }

        function test_save_as_and_playing_mark() {
            const s = createTemporaryObject(patchComponent, root)
            const input = findChild(s, "nameInput")
            verify(!findChild(s, "saveAsButton").enabled)
            input.forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(instrument.callsTo("saveCurrentPatchAs")[0].args, [""])
            compare(findChild(s, "patchFilesMessage").text, "Use 1 to 40 letters, digits, spaces, - or _ for the name.")
            compare(String(findChild(s, "patchFilesMessage").color), String(Qt.color(theme.colors.warning)))
            input.text = "My Bass"
            mouseClick(findChild(s, "saveAsButton"))
            compare(input.text, "")
            mouseClick(findChild(findChild(s, "patch-My Bass"), "playButton"))
            compare(instrument.callsTo("selectPatch")[0].args, ["My Bass"])
            compare(findChild(findChild(s, "patch-My Bass"), "patchName").text, "My Bass   ·   playing")
        }

        function test_name_input_takes_forty_characters() {
            const s = createTemporaryObject(patchComponent, root)
            const input = findChild(s, "nameInput")
            input.forceActiveFocus()
            for (let i = 0; i < 41; ++i)
                keyClick("a")
            compare(input.text.length, 40)
        }

        function test_patch_removal_needs_the_second_step() {
            instrument.userPatchNames = ["Mine"]
            const s = createTemporaryObject(patchComponent, root)
            const remover = findChild(findChild(s, "patch-Mine"), "removePatch")
            remover.clockMs = nowMs
            mouseClick(findChild(remover, "removeButton"))
            waitForItemPolished(remover)
            compare(instrument.count("removeUserPatch"), 0)
            nowMs += 600
            remover.clockMs = nowMs
            mouseClick(findChild(remover, "removeYes"))
            compare(instrument.callsTo("removeUserPatch")[0].args, ["Mine"])
        }
    }
}
