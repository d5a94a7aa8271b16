import QtQuick
import QtTest
import Vireon.App

// The timeline's menus and the track header.
Item {
    id: root
    width: 1200
    height: 600

    Component {
        id: timelineComponent
        TimelineView { width: 1200; height: 600 }
    }
    Component { id: spyComponent; SignalSpy {} }

    TestCase {
        name: "TimelineMenus"
        when: windowShown

        property var t: null

        function init() {
            project.setTracks([
                project.makeTrack({ id: "t1", name: "Lead", instrument: "Modular Bass", muted: true,
                                    deviceList: [{}, {}, {}], clipList: [project.makeClip({ id: "c1", start: 0, length: 4 })] }),
                project.makeTrack({ id: "t2", name: "Loop", kind: "audio",
                                    clipList: [project.makeClip({ id: "c2", start: 4, audio: true, warp: true })] }),
                project.makeTrack({ id: "t3", name: "Keys" }),
            ])
            project.reset()
            project.clipboard = false
            t = createTemporaryObject(timelineComponent, root)
            waitForRendering(t)
        }

        function trigger(menuName, itemName) {
            const menu = findChild(t, menuName)
            const item = findChild(menu, itemName)
            verify(item !== null, itemName)
            item.triggered()
        }

        // A menu's shown lines as text and keys ("—" a separator); a hidden
        // item takes no height.
        function menuLines(m) {
            const out = []
            for (let i = 0; i < m.count; ++i) {
                const it = m.itemAt(i)
                if (it.keys === undefined)
                    out.push("—")
                else if (it.height > 0)
                    out.push(it.keys === "" ? it.text : it.text + " | " + it.keys)
            }
            return out
        }

        function test_menus_show_their_words() {
            compare(menuLines(findChild(t, "clipMenu")),
                    ["Duplicate | Ctrl+D", "Copy | Ctrl+C", "Cut | Ctrl+X", "Paste | Ctrl+V", "Export as .virclip", "Paste .virclip…", "—",
                     "Delete | Delete", "—", "Rename…", "—"])
            compare(menuLines(findChild(t, "newTrackMenu")),
                    ["Instrument / MIDI track | Ctrl+T", "Audio track | Ctrl+Shift+T"])
            compare(findChild(t, "clipPaste").help, "Place the copied clip on this track at the playhead.")
            compare(findChild(t, "clipDuplicate").help,
                    "Copy this clip and place the copy right after it. The copy is selected, so the grid edits the new clip.")
            compare(findChild(t, "newTrackMenu").itemAt(0).help,
                    "A track for notes: give it an instrument, then draw or play notes.")
        }

        function test_paste_follows_the_clipboard() {
            t.showClipMenu("t1", "c1", false, false)
            const paste = findChild(findChild(t, "clipMenu"), "clipPaste")
            verify(!paste.enabled)
            trigger("clipMenu", "clipCopy")
            verify(paste.enabled)
            findChild(t, "clipMenu").close()
        }

        function test_warp_item_only_for_audio() {
            t.showClipMenu("t1", "c1", false, false)
            const warp = findChild(findChild(t, "clipMenu"), "clipWarp")
            verify(!warp.visible)
            findChild(t, "clipMenu").close()
            t.showClipMenu("t2", "c2", true, true)
            verify(warp.visible)
            verify(warp.checked)
            trigger("clipMenu", "clipWarp")
            compare(project.callsTo("setClipWarp")[0].args, ["t2", "c2", false])
            findChild(t, "clipMenu").close()
        }

        function test_duplicate_selects_paste_does_not() {
            const s = createTemporaryObject(spyComponent, root, { target: t, signalName: "clipSelected" })
            t.showClipMenu("t1", "c1", false, false)
            trigger("clipMenu", "clipDuplicate")
            verify(t.selectedClip !== "" && t.selectedClip !== "c1")
            compare(s.count, 1)
            const selected = t.selectedClip
            trigger("clipMenu", "clipCopy")
            trigger("clipMenu", "clipPaste")
            compare(project.count("pasteClip"), 1)
            compare(t.selectedClip, selected)
            findChild(t, "clipMenu").close()
        }

        function test_row_menu_for() {
            t.showRowMenuFor(-1)
            t.showRowMenuFor(3)
            compare(t.selectedTrack, "")
            t.showRowMenuFor(0)
            compare(t.selectedTrack, "t1")
            const menu = findChild(t, "trackMenu")
            tryCompare(menu, "opened", true)
            verify(findChild(menu, "trackMute").checked)
            verify(!findChild(menu, "trackSolo").checked)
            trigger("trackMenu", "trackMute")
            compare(project.callsTo("setTrackMuted")[0].args, ["t1", false])
            menu.close()
        }

        function test_track_rename_focuses_the_name_field() {
            t.showRowMenuFor(2)
            const menu = findChild(t, "trackMenu")
            tryCompare(menu, "opened", true)
            trigger("trackMenu", "trackRename")
            menu.close()
            const field = findChild(findChild(t, "row2"), "nameField")
            tryVerify(() => field.activeFocus)
        }

        function test_instrument_menu_is_built_at_first_opening() {
            const menu = findChild(t, "instrumentMenu")
            compare(menu.count, 2)
            // Keep the pointer (left by earlier cases) off the menu: a line
            // under it takes the highlight whenever a frame delivers the
            // hover, which may fall between the keys below.
            mouseMove(t, -20, -20)
            t.showInstrumentMenu("t3")
            tryCompare(menu, "opened", true)
            compare(menu.count, 8)
            const titles = []
            for (let i = 2; i < 8; ++i)
                titles.push(menu.menuAt(i).title)
            compare(titles, ["Synth", "Bass", "Pad", "Drums", "Sampler", "Fm"])
            const bass = menu.menuAt(3)
            compare(bass.count, 0, "a sub-menu's items are made when it first opens")
            // By the keyboard: down to "Bass", then right into it.
            for (let i = 0; i < 3; ++i)
                keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Right)
            tryCompare(bass, "opened", true)
            compare(bass.count, 1)
            compare(bass.currentIndex, 0)
            bass.close()
            for (let i = 2; i < 8; ++i)
                menu.menuAt(i).open()
            compare(bass.itemAt(0).text, "Bass")
            compare(bass.itemAt(0).help, "Put “Modular Bass” on this track.")
            compare(menu.menuAt(2).itemAt(0).text, "Init", "no category counts as synth")
            compare(menu.menuAt(7).count, 0)
            for (let i = 2; i < 8; ++i)
                menu.menuAt(i).close()
            bass.itemAt(0).triggered()
            compare(project.callsTo("setTrackInstrument")[0].args, ["t3", "Modular Bass"])
            menu.close()
            instrument.patchNames = instrument.patchNames.concat(["Modular Sub"])
            instrument.patchCategories = Object.assign({ "Modular Sub": "bass" }, instrument.patchCategories)
            compare(bass.count, 2)
        }

        function test_new_track_menu() {
            const menu = findChild(t, "newTrackMenu")
            menu.itemAt(1).triggered()
            compare(project.count("addAudioTrack"), 1)
            compare(t.selectedTrack, project.tracks[3].id)
        }

        // ---- header ----

        function header(index) {
            return findChild(findChild(t, "row" + index), "header")
        }

        function test_header_controls_per_kind() {
            const midi = header(0)
            compare(findChild(midi, "instrumentButton").text, "Bass")
            verify(findChild(midi, "instrumentButton").selected)
            compare(findChild(midi, "effectsButton").text, "fx 3")
            verify(findChild(midi, "muteButton").selected)
            verify(findChild(midi, "patternButton").visible)
            const audio = header(1)
            verify(findChild(audio, "audioBadge").visible)
            verify(!findChild(audio, "audioBadge").enabled)
            verify(!findChild(audio, "instrumentButton").visible)
            verify(!findChild(audio, "patternButton").visible)
            compare(findChild(audio, "effectsButton").text, "fx")
            const plain = header(2)
            compare(findChild(plain, "instrumentButton").text, "no sound")
            verify(!findChild(plain, "instrumentButton").selected)
        }

        function test_header_actions() {
            mouseClick(findChild(header(2), "soloButton"))
            compare(project.callsTo("setTrackSolo")[0].args, ["t3", true])
            mouseClick(findChild(header(2), "patternButton"))
            compare(project.callsTo("addPattern")[0].args, ["t3"])
            compare(t.selectedTrack, "t3")
            const s = createTemporaryObject(spyComponent, root, { target: t, signalName: "showEffects" })
            mouseClick(findChild(header(1), "effectsButton"))
            compare(s.count, 1)
            compare(t.selectedTrack, "t2")
        }

        function test_header_volume_is_one_call() {
            const slider = findChild(header(0), "volumeSlider")
            mousePress(slider, 5, 13)
            for (let x = 5; x <= slider.width; x += 5)
                mouseMove(slider, x, 13, -1, Qt.LeftButton)
            compare(project.count("setTrackVolume"), 0)
            mouseRelease(slider, slider.width, 13)
            compare(project.count("setTrackVolume"), 1)
            compare(project.tracks[0].volume, 1.5)
        }

        function test_header_name_field_selects_and_renames() {
            const field = findChild(header(2), "nameField")
            mouseClick(field)
            compare(t.selectedTrack, "t3")
            keyClick(Qt.Key_End)
            keyClick(Qt.Key_2)
            keyClick(Qt.Key_Return)
            compare(project.callsTo("renameTrack")[0].args, ["t3", "Keys2"])
        }

        function test_header_right_click_opens_the_track_menu() {
            mouseClick(header(1), 8, 34, Qt.RightButton)
            compare(t.selectedTrack, "t2")
            compare(t.contextRowTrack, "t2")
            compare(t.contextRowIndex, 1)
            const menu = findChild(t, "trackMenu")
            tryCompare(menu, "opened", true)
            menu.close()
        }
    }
}
