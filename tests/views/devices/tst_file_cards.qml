import QtQuick
import QtTest
import Vireon.App

// The chain and kit file cards: files named after the track, a question
// before one is replaced, loads picked from the folder's files, messages.
Item {
    id: root
    width: 600
    height: 500

    Component {
        id: rackComponent
        RackFilesCard { height: 500 }
    }
    Component {
        id: kitComponent
        KitFilesCard { height: 500 }
    }

    TestCase {
        name: "FileCards"
        when: windowShown

        function init() {
            project.setTracks([
                project.makeTrack({ id: "t1", name: "Lead/Synth", deviceList: [{ id: "x1" }, { id: "x2" }] }),
                project.makeTrack({ id: "d1", name: "Beat", instrument: "Drum Rack",
                                    instrumentConfig: { pads: [{ note: 36, sample: "a.wav" },
                                                               { note: 37, sample: "" }, { note: 38 },
                                                               // Not on the rack's sixteen pads, or
                                                               // a note given twice: the rack shows neither.
                                                               { note: 60, sample: "b.wav" },
                                                               { note: 36, sample: "c.wav" }] } }),
            ])
            project.rackFileList = []
            project.kitFileList = []
            project.saveSucceeds = true
            project.loadResult = 2
            project.reset()
        }

        function test_open_folder_opens_each_cards_own_folder_data() {
            return [
                { tag: "chain", card: rackComponent, trackId: "t1", call: "openExportsFolder", other: "openSamplesFolder" },
                { tag: "kit", card: kitComponent, trackId: "d1", call: "openSamplesFolder", other: "openExportsFolder" },
            ]
        }
        function test_open_folder_opens_each_cards_own_folder(data) {
            const c = createTemporaryObject(data.card, root, { trackId: data.trackId })
            mouseClick(findChild(c, "openFolderButton"))
            compare(project.count(data.call), 1)
            compare(project.count(data.other), 0)
        }

        function test_chain_save_names_the_file_after_the_track() {
            const c = createTemporaryObject(rackComponent, root, { trackId: "t1" })
            compare(findChild(c, "countText").text, "2 effect(s) on this track.")
            verify(!findChild(c, "messageText").visible)
            mouseClick(findChild(c, "saveButton"))
            compare(project.callsTo("saveRackToFile")[0].args, ["t1", "/tmp/exports/Lead_Synth.virrack"])
            compare(findChild(c, "messageText").text, "Saved to /tmp/exports/Lead_Synth.virrack")
            compare(findChild(c, "loadButton0").text, "Lead_Synth.virrack")
        }

        function test_a_second_save_asks_first() {
            project.rackFileList = ["Lead_Synth.virrack"]
            const c = createTemporaryObject(rackComponent, root, { trackId: "t1" })
            mouseClick(findChild(c, "saveButton"))
            compare(project.count("saveRackToFile"), 0)
            verify(findChild(c, "confirmRow").visible)
            compare(findChild(c, "confirmText").text, "Replace “Lead_Synth.virrack”?")
            mouseClick(findChild(c, "keepButton"))
            verify(!findChild(c, "confirmRow").visible)
            compare(project.count("saveRackToFile"), 0)
            mouseClick(findChild(c, "saveButton"))
            mouseClick(findChild(c, "replaceButton"))
            compare(project.callsTo("saveRackToFile")[0].args, ["t1", "/tmp/exports/Lead_Synth.virrack"])
            verify(!findChild(c, "confirmRow").visible)
        }

        function test_chain_loads_from_the_listed_files() {
            project.rackFileList = ["Bass.virrack", "Vocal.virrack"]
            const c = createTemporaryObject(rackComponent, root, { trackId: "t1" })
            mouseClick(findChild(c, "loadButton1"))
            compare(project.callsTo("loadRackFromFile")[0].args, ["t1", "/tmp/exports/Vocal.virrack"])
            compare(findChild(c, "messageText").text, "Added 2 effect(s)")
            project.loadResult = -1
            mouseClick(findChild(c, "loadButton0"))
            compare(findChild(c, "messageText").text, "Nothing added — see the status line.")
            project.saveSucceeds = false
            mouseClick(findChild(c, "saveButton"))
            compare(findChild(c, "messageText").text, "Nothing saved — see the status line.")
        }

        function test_kit_save_load_and_question() {
            const c = createTemporaryObject(kitComponent, root, { trackId: "d1" })
            compare(findChild(c, "countText").text, "1 pad(s) with a sound on this rack.")
            mouseClick(findChild(c, "saveButton"))
            compare(project.callsTo("saveKitToFile")[0].args, ["d1", "/tmp/samples/Beat.virkit", ""])
            compare(findChild(c, "messageText").text, "Saved to /tmp/samples/Beat.virkit")
            mouseClick(findChild(c, "saveButton"))
            verify(findChild(c, "confirmRow").visible)
            compare(project.count("saveKitToFile"), 1)
            mouseClick(findChild(c, "loadButton0"))
            compare(project.callsTo("loadKitFromFile")[0].args, ["d1", "/tmp/samples/Beat.virkit"])
            compare(findChild(c, "messageText").text, "Loaded 2 pad(s)")
            project.loadResult = -1
            mouseClick(findChild(c, "loadButton0"))
            compare(findChild(c, "messageText").text, "Nothing loaded — see the status line.")
        }
    }
}
