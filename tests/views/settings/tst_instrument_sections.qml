import QtQuick
import QtTest
import Vireon.App

// The Instrument page's sections: installed ZANO instruments (search, drops,
// two-step uninstall) and patch files (loader, save, play, two-step remove).
Item {
    id: root
    width: 900
    height: 900

    Component {
        id: zanoComponent
        InstrumentsSection { width: 860; height: 500 }
    }
    Component {
        id: patchComponent
        PatchFilesSection { width: 860 }
    }

    TestCase {
        name: "InstrumentSections"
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
            project.zanoRows = [{ file: "lead.zano", name: "Glass Lead", kind: "synth" },
                                { file: "verb.zano", name: "Big Verb", kind: "effect" }]
            project.zanoRefusals = {}
            project.reset()
            instrument.userPatchNames = []
            instrument.patchFilesMessage = ""
            instrument.patchFilesProblem = false
            instrument.reset()
            app.helpText = ""
        }

        function test_search_on_name_and_kind() {
            const s = createTemporaryObject(zanoComponent, root)
            compare(s.rows.length, 2)
            const field = findChild(s, "searchField")
            field.text = "GLASS"
            compare(s.rows.map(r => r.file), ["lead.zano"])
            field.text = "effect"
            compare(s.rows.map(r => r.file), ["verb.zano"])
            field.text = "   "
            compare(s.rows.length, 2)
            field.text = "nothing"
            compare(s.rows.length, 0)
            verify(findChild(s, "noInstrumentsText").visible)
        }

        function test_dropped_urls_reach_the_controller_unchanged() {
            const s = createTemporaryObject(zanoComponent, root)
            const before = s.version
            const dropped = Qt.resolvedUrl("file:///home/me/My%20Sounds/a%20b.zano")
            s.dropUrls([dropped])
            // The URL itself, not a path cut out of its text.
            compare(String(project.callsTo("installZanoUrl")[0].args[0]), String(dropped))
            compare(s.message, "Installed.")
            compare(s.version, before + 1)
        }

        function test_drop_messages_data() {
            return [
                { tag: "one refused", urls: ["file:///x/a.wav"], refusals: { "file:///x/a.wav": "“/x/a.wav” is not a readable ZANO instrument." },
                  message: "“/x/a.wav” is not a readable ZANO instrument." },
                { tag: "one good one bad", urls: ["file:///x/a.zano", "file:///x/b.zano"],
                  refusals: { "file:///x/b.zano": "“b.zano” is already installed." },
                  message: "“b.zano” is already installed." },
                { tag: "later failure wins", urls: ["file:///x/a.txt", "file:///x/b.zano", "file:///x/c.zano"],
                  refusals: { "file:///x/a.txt": "The instrument file must be a .zano file.",
                              "file:///x/c.zano": "“c.zano” is already installed." },
                  message: "“c.zano” is already installed." },
            ]
        }
        function test_drop_messages(data) {
            project.zanoRefusals = data.refusals
            const s = createTemporaryObject(zanoComponent, root)
            s.dropUrls(data.urls)
            compare(s.message, data.message)
            compare(project.count("installZanoUrl"), data.urls.length)
        }

        function test_uninstall_needs_the_second_step() {
            const s = createTemporaryObject(zanoComponent, root)
            waitForRendering(s)
            const remover = findChild(findChild(s, "installed-lead.zano"), "uninstall")
            compare(findChild(remover, "removeButton").text, "Uninstall Glass Lead")
            remover.clockMs = nowMs
            mouseClick(findChild(remover, "removeButton"))
            waitForItemPolished(remover)
            compare(project.count("uninstallZanoFile"), 0)
            nowMs += 600
            remover.clockMs = nowMs
            mouseClick(findChild(remover, "removeYes"))
            compare(project.callsTo("uninstallZanoFile")[0].args, ["lead.zano"])
            compare(s.message, "Uninstalled Glass Lead.")
            compare(s.rows.map(r => r.file), ["verb.zano"])
        }

        function test_uninstall_refused_keeps_the_row() {
            project.zanoRefusals = { "lead.zano": "“lead.zano” is not installed." }
            const s = createTemporaryObject(zanoComponent, root)
            s.uninstall(s.rows[0])
            compare(s.message, "“lead.zano” is not installed.")
            compare(s.rows.length, 2)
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
