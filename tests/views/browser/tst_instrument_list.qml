import QtQuick
import QtTest
import Vireon.App
import "BrowserData.js" as Data

Item {
    id: root
    width: 700
    height: 900

    Component {
        id: panelComponent
        BrowserPanel { width: 320; height: 880 }
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    // A drop target beside the panel, as the play card or the timeline.
    DropArea {
        id: target
        x: 330
        y: 0
        width: 300
        height: 900
        keys: ["vireon/instrument"]
        property var dropped: []
        onDropped: (drop) => { dropped = dropped.concat([drop.source.patchName]) }
    }

    TestCase {
        name: "InstrumentList"
        when: windowShown

        function init() {
            const p = Data.patches()
            instrument.restore()
            instrument.patchNames = p.names
            instrument.patchCategories = p.categories
            project.reset()
            project.catalogue = Data.catalogue()
            project.banks = Data.banks()
            project.bankSaveRefusal = ""
            project.bankRemoveRefusal = ""
            app.reset()
            app.steps = []
            app.helpText = ""
            target.dropped = []
        }

        function makePanel() {
            const panel = createTemporaryObject(panelComponent, root)
            waitForRendering(panel)
            return panel
        }

        function tab(panel) {
            return findChild(panel, "instrumentTab")
        }

        function rowsOf(panel) {
            return tab(panel).rows
        }

        function summary(panel) {
            return rowsOf(panel).map(r => r.kind + ":" + r.name + (r.open ? "+" : ""))
        }

        function search(panel, text) {
            findChild(panel, "searchField").text = text
            panel.flushSearch()
        }

        function rowItem(panel, index) {
            const list = findChild(panel, "instrumentList")
            // Laid out now: a view whose rows did not move draws no new frame to wait for.
            list.forceLayout()
            list.positionViewAtIndex(index, ListView.Contain)
            return list.itemAtIndex(index)
        }

        function spy(panel, signalName) {
            return createTemporaryObject(spyComponent, root, { target: panel, signalName: signalName })
        }

        function test_start_shows_the_headers_and_reads_no_bank() {
            const panel = makePanel()
            compare(rowsOf(panel).map(r => r.name + " " + r.count),
                    ["synth 2", "bass 2", "pad 2", "drums 3", "sampler 1", "fm 1", "rack 1", "weird 1"])
            verify(rowsOf(panel).every(r => r.kind === "header" && !r.open))
            compare(project.count("presetBanks"), 0)
            compare(findChild(rowItem(panel, 0), "rowLabel").text, "SYNTH")
        }

        function test_header_click_folds_and_unfolds() {
            const panel = makePanel()
            mouseClick(rowItem(panel, 1))
            compare(summary(panel).slice(0, 4), ["header:synth", "header:bass+", "item:Modular Bass", "item:Sub Bass"])
            compare(project.count("presetBanks"), 0)
            mouseClick(rowItem(panel, 1))
            compare(rowsOf(panel).length, 8)
            // A double-click folds once and asks for nothing.
            const requests = spy(panel, "loadInstrument")
            mouseDoubleClickSequence(rowItem(panel, 1))
            compare(summary(panel)[1], "header:bass+")
            compare(requests.count, 0)
        }

        function test_own_patch_sits_after_the_built_in_ones() {
            const panel = makePanel()
            mouseClick(rowItem(panel, 2))
            compare(summary(panel).slice(2, 5), ["header:pad+", "item:Sweep Pad", "item:My Drone"])
            mouseClick(rowItem(panel, 4))
            compare(summary(panel).slice(4, 6), ["item:My Drone+", "header:drums"])
        }

        function test_click_plays_marks_and_unfolds_an_instrument() {
            const panel = makePanel()
            mouseClick(rowItem(panel, 0))
            mouseClick(rowItem(panel, 1))
            compare(instrument.callsTo("selectPatch").map(c => c.args[0]), ["Modular Lead"])
            compare(app.steps, ["picked instrument Modular Lead"])
            compare(summary(panel).slice(1, 6),
                    ["item:Modular Lead+", "preset:Default", "preset:Modular Lead Bright", "bank:Mine", "item:Arc Lead"])
            compare(project.count("presetBanks"), 1)
            const item = rowItem(panel, 1)
            verify(item.marked)
            compare(findChild(item, "rowLabel").text, "Lead")
            compare(item.Accessible.name, "Modular Lead, synth")
            // The bank folds open by its header.
            mouseClick(rowItem(panel, 4))
            compare(summary(panel).slice(4, 7), ["bank:Mine+", "preset:Soft", "preset:Hard"])
        }

        function test_dr_opens_the_drums() {
            const panel = makePanel()
            search(panel, "dr")
            compare(summary(panel), [
                "header:pad+", "item:My Drone+",
                "header:drums+", "item:Modular Drums+", "preset:Default", "preset:Modular Drums Bright",
                "item:Boom Kit+", "preset:Default", "preset:Boom Kit Bright", "bank:Live+", "preset:Roomy",
                "item:Drum Rack+", "preset:Default"])
            compare(project.count("presetBanks"), 1)
        }

        function test_blank_search_is_none() {
            const panel = makePanel()
            search(panel, "   ")
            compare(rowsOf(panel).length, 8)
            compare(project.count("presetBanks"), 0)
            search(panel, "zzz")
            compare(rowsOf(panel).length, 0)
            verify(findChild(findChild(panel, "instrumentList"), "emptyText").visible)
        }

        function test_click_during_a_search_shows_after_it() {
            const panel = makePanel()
            search(panel, "boom")
            mouseClick(rowItem(panel, 1))
            compare(instrument.callsTo("selectPatch").map(c => c.args[0]), ["Boom Kit"])
            compare(summary(panel)[1], "item:Boom Kit+")
            search(panel, "")
            mouseClick(rowItem(panel, 3))
            compare(summary(panel).slice(3, 8), ["header:drums+", "item:Modular Drums", "item:Boom Kit+", "preset:Default", "preset:Boom Kit Bright"])
        }

        function test_commits_carry_full_names_data() {
            return [
                { tag: "instrument", search: "modular lead", index: 1, signal: "loadInstrument", args: ["Modular Lead"] },
                { tag: "factory preset", search: "modular lead", index: 3, signal: "loadInstrumentPreset",
                  args: ["Modular Lead", "Modular Lead Bright"] },
                { tag: "bank preset", search: "modular lead", index: 6, signal: "loadBankPreset",
                  args: ["Lead - Mine.virpresetbank", "Modular Lead", "Hard"] },
            ]
        }
        function test_commits_carry_full_names(data) {
            const panel = makePanel()
            search(panel, data.search)
            const requests = spy(panel, data.signal)
            mouseDoubleClickSequence(rowItem(panel, data.index))
            compare(requests.count, 1)
            compare(Array.from(requests.signalArguments[0]), data.args)
            // Return on the cursor row does the same.
            const list = findChild(panel, "instrumentList")
            list.forceActiveFocus()
            list.currentIndex = data.index
            keyClick(Qt.Key_Return)
            keyClick(Qt.Key_Enter)
            compare(requests.count, 3)
        }

        function test_enter_on_headers_does_nothing() {
            const panel = makePanel()
            search(panel, "modular lead")
            const list = findChild(panel, "instrumentList")
            list.forceActiveFocus()
            let count = 0
            for (const name of ["loadInstrument", "loadInstrumentPreset", "loadBankPreset"])
                panel[name].connect(() => ++count)
            for (const index of [0, 4]) {       // the category header, the bank header
                list.currentIndex = index
                keyClick(Qt.Key_Return)
            }
            compare(count, 0)
        }

        function test_keyboard_cursor_ring_and_help() {
            const panel = makePanel()
            const list = findChild(panel, "instrumentList")
            list.forceActiveFocus()
            compare(app.helpText, "")
            keyClick(Qt.Key_Down)
            compare(list.currentIndex, 0)
            compare(app.helpText, "Click to fold or unfold the synth instruments. With the keyboard: the arrows move, Enter puts the highlighted sound on a track.")
            for (let i = 0; i < 20; ++i)
                keyClick(Qt.Key_Down)
            compare(list.currentIndex, 7)
            keyClick(Qt.Key_Up)
            compare(list.currentIndex, 6)
            compare(findChild(list, "cursorRing").border.width, 2)
            findChild(panel, "searchField").forceActiveFocus()
            compare(findChild(list, "cursorRing").border.width, 0)
            compare(app.helpText, "")
        }

        function test_bank_save_data() {
            return [
                { tag: "saved", refusal: "", text: "Live set", message: "Saved the bank “Live set”." },
                { tag: "refused", refusal: "this track has no instrument", text: "x", message: "this track has no instrument" },
                { tag: "blanks", refusal: "", text: "   ", message: "Saved the bank “   ”." },
            ]
        }
        function test_bank_save(data) {
            const panel = makePanel()
            panel.selectedTrack = "t1"
            project.bankSaveRefusal = data.refusal
            mouseClick(findChild(panel, "saveBankButton"))
            verify(panel.saveBankOpen)
            const field = findChild(panel, "bankNameField")
            field.forceActiveFocus()
            field.text = data.text
            keyClick(Qt.Key_Return)
            compare(project.callsTo("saveInstrumentPresetBank").map(c => c.args), [["t1", data.text]])
            compare(panel.bankMessage, data.message)
            verify(!panel.saveBankOpen)
            compare(findChild(panel, "bankMessage").text, data.message)
        }

        function test_save_tool_twice_closes_without_saving() {
            const panel = makePanel()
            const tool = findChild(panel, "saveBankButton")
            mouseClick(tool)
            verify(panel.saveBankOpen)
            waitForRendering(panel)
            mouseClick(tool)
            verify(!panel.saveBankOpen)
            compare(project.count("saveInstrumentPresetBank"), 0)
        }

        function test_import_and_folder() {
            const panel = makePanel()
            mouseClick(findChild(panel, "importBanksButton"))
            compare(panel.bankMessage, "No preset-bank files in the presets folder yet. Put a .virpresetbank file there, then import again.")
            mouseClick(findChild(panel, "presetsFolderButton"))
            compare(project.count("openPresetsFolder"), 1)
        }

        // "Remove", then "Yes" once the double-click guard has passed.
        function removeBankAt(panel, row) {
            const remove = findChild(rowItem(panel, row), "removeBankButton")
            remove.clockMs = 1000
            mouseClick(findChild(remove, "removeButton"))
            remove.clockMs = 2000
            waitForRendering(panel)   // the question is laid out before the second click
            mouseClick(findChild(remove, "removeYes"))
        }

        function test_one_click_removes_no_bank() {
            const panel = makePanel()
            search(panel, "modular lead")
            const remove = findChild(rowItem(panel, 4), "removeBankButton")
            mouseClick(findChild(remove, "removeButton"))
            compare(project.count("removePresetBank"), 0)
            verify(findChild(remove, "removeQuestion").visible)
            waitForRendering(panel)
            const no = findChild(remove, "removeNo")
            verify(no.mapToItem(panel, no.width, 0).x <= panel.width)
            mouseClick(findChild(remove, "removeNo"))
            compare(project.count("removePresetBank"), 0)
            compare(summary(panel)[4], "bank:Mine+")
        }

        function test_bank_remove() {
            const panel = makePanel()
            search(panel, "modular lead")
            project.bankRemoveRefusal = "could not delete Lead - Mine.virpresetbank"
            removeBankAt(panel, 4)
            compare(panel.bankMessage, "could not delete Lead - Mine.virpresetbank")
            compare(summary(panel)[4], "bank:Mine+")
            // Success forgets the bank's folding and reads the folder again.
            search(panel, "")
            tab(panel).bankOpen = { "Modular Lead|Lead - Mine.virpresetbank": true }
            search(panel, "modular lead")
            project.bankRemoveRefusal = ""
            project.banks = { "Modular Lead": [Data.banks()["Modular Lead"][0]] }
            const reads = project.count("presetBanks")
            removeBankAt(panel, 4)
            compare(project.callsTo("removePresetBank").map(c => c.args[0]),
                    ["Lead - Mine.virpresetbank", "Lead - Mine.virpresetbank"])
            compare(tab(panel).bankOpen, {})
            verify(project.count("presetBanks") > reads)
            compare(summary(panel).length, 4)
            compare(panel.bankMessage, "could not delete Lead - Mine.virpresetbank")
        }

        function test_drag_carries_the_full_name() {
            const panel = makePanel()
            search(panel, "modular lead")
            const item = rowItem(panel, 1)
            const start = item.mapToItem(root, 40, 15)
            mousePress(root, start.x, start.y)
            for (let i = 1; i <= 16; ++i)
                mouseMove(root, start.x + i * 25, start.y)
            mouseRelease(root, start.x + 400, start.y)
            compare(target.dropped, ["Modular Lead"])
            // A drag is no click: nothing played.
            compare(instrument.count("selectPatch"), 0)
        }

        function test_headers_do_not_drag() {
            const panel = makePanel()
            const item = rowItem(panel, 0)
            const start = item.mapToItem(root, 40, 15)
            mousePress(root, start.x, start.y)
            for (let i = 1; i <= 16; ++i)
                mouseMove(root, start.x + i * 25, start.y)
            mouseRelease(root, start.x + 400, start.y)
            compare(target.dropped, [])
        }
    }
}
