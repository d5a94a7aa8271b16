import QtQuick
import QtTest
import Vireon.App
import "BrowserData.js" as Data

Item {
    id: root
    width: 700
    height: 700

    Component {
        id: panelComponent
        BrowserPanel { width: 320; height: 680 }
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    DropArea {
        id: target
        x: 330
        width: 300
        height: 700
        keys: ["vireon/effect", "vireon/sample"]
        property var dropped: []
        onDropped: (drop) => {
            const s = drop.source
            dropped = dropped.concat([drop.keys.indexOf("vireon/sample") >= 0 ? ["sample", s.fileName]
                                                                               : ["effect", s.deviceId, s.presetName]])
        }
    }

    TestCase {
        name: "BrowserLists"
        when: windowShown

        readonly property var effects: [
            { id: "vireon.delay", name: "Delay", presets: [{ name: "Slap", tags: ["short", "echo"] },
                                                          { name: "Dub Echo", tags: ["long"] }] },
            { id: "vireon.reverb", name: "Reverb", presets: [{ name: "Hall", tags: ["big", "space"] }] },
            { id: "vireon.gate", name: "Gate", presets: [] },
        ]
        readonly property var library: [
            { category: "presets", name: "Dream Lead", key: "dream", tags: ["lead"], files: [], license: "CC0" },
            { category: "kits", name: "Dusty Kit", key: "dusty", tags: ["lofi"], files: [] },
            { category: "one-shots", name: "Snap", key: "snap", tags: ["dry", "percussion"], files: [] },
            { category: "loops", name: "Break", key: "break", tags: ["drums"], files: [] },
            { category: "demo-projects", name: "First Song", key: "first", tags: [], files: [], license: "MIT" },
        ]

        function init() {
            const p = Data.patches()
            instrument.restore()
            instrument.patchNames = p.names
            instrument.patchCategories = p.categories
            project.reset()
            project.catalogue = Data.catalogue()
            project.banks = Data.banks()
            project.effects = effects
            project.sampleFiles = ["Kick.WAV", "snare.wav", "vox take.wav"]
            project.library = library
            app.helpText = ""
            target.dropped = []
        }

        function makePanel(tab) {
            const panel = createTemporaryObject(panelComponent, root)
            panel.tab = tab
            waitForRendering(panel)
            return panel
        }

        function search(panel, text) {
            findChild(panel, "searchField").text = text
            panel.flushSearch()
        }

        function listOf(panel) {
            return findChild(panel, ["instrumentList", "effectList", "sampleList", "contentList"][panel.tab])
        }

        function rowItem(panel, index) {
            const list = listOf(panel)
            // Laid out now: a view whose rows did not move draws no new frame to wait for.
            list.forceLayout()
            list.positionViewAtIndex(index, ListView.Contain)
            return list.itemAtIndex(index)
        }

        function spy(panel, signalName) {
            return createTemporaryObject(spyComponent, root, { target: panel, signalName: signalName })
        }

        function drag(panel, index) {
            const item = rowItem(panel, index)
            const start = item.mapToItem(root, 40, 14)
            mousePress(root, start.x, start.y)
            for (let i = 1; i <= 16; ++i)
                mouseMove(root, start.x + i * 25, start.y)
            mouseRelease(root, start.x + 400, start.y)
            return item
        }

        // ---- effects ----

        function effectSummary(panel) {
            return listOf(panel).rows.map(r => r.kind + ":" + r.name + (r.open ? "+" : ""))
        }

        function test_effect_search_data() {
            return [
                { tag: "none", text: "", rows: ["effect:Delay", "effect:Reverb", "effect:Gate"] },
                { tag: "blank", text: "   ", rows: ["effect:Delay", "effect:Reverb", "effect:Gate"] },
                { tag: "preset name", text: "dub", rows: ["effect:Delay+", "preset:Dub Echo"] },
                { tag: "preset tag", text: "space", rows: ["effect:Reverb+", "preset:Hall"] },
                { tag: "effect name", text: "del", rows: ["effect:Delay+", "preset:Slap", "preset:Dub Echo"] },
                { tag: "fx", text: "FX", rows: ["effect:Delay+", "preset:Slap", "preset:Dub Echo",
                                               "effect:Reverb+", "preset:Hall", "effect:Gate+"] },
                { tag: "nothing", text: "zzz", rows: [] },
            ]
        }
        function test_effect_search(data) {
            const panel = makePanel(1)
            search(panel, data.text)
            compare(effectSummary(panel), data.rows)
            compare(listOf(panel).rows.filter(r => r.kind === "effect" && r.name === "Delay").map(r => r.count),
                    data.rows.indexOf("effect:Delay") >= 0 || data.rows.indexOf("effect:Delay+") >= 0 ? [2] : [])
            verify(findChild(listOf(panel), "emptyText").visible === (data.rows.length === 0))
        }

        function test_effect_fold_and_counts() {
            const panel = makePanel(1)
            compare(findChild(rowItem(panel, 2), "count").text, "0 presets")
            mouseClick(rowItem(panel, 0))
            compare(effectSummary(panel), ["effect:Delay+", "preset:Slap", "preset:Dub Echo", "effect:Reverb", "effect:Gate"])
            mouseClick(rowItem(panel, 4))
            compare(effectSummary(panel).length, 5)
            mouseClick(rowItem(panel, 1))      // a preset: nothing
            compare(effectSummary(panel).length, 5)
            // During a search a click changes the folding, shown afterwards.
            search(panel, "rev")
            mouseClick(rowItem(panel, 0))
            search(panel, "")
            compare(effectSummary(panel)[3], "effect:Reverb+")
        }

        // A fold adds or drops the presets of one effect: the rows after it
        // keep their delegates and records, and the folded row alone reads again.
        function test_an_effect_fold_keeps_the_other_rows() {
            const panel = makePanel(1)
            const reverb = rowItem(panel, 1)
            const gate = rowItem(panel, 2)
            const reads = [reverb, gate].map(item => createTemporaryObject(spyComponent, root,
                                                                           { target: item, signalName: "recordChanged" }))
            mouseClick(rowItem(panel, 0))
            compare(effectSummary(panel), ["effect:Delay+", "preset:Slap", "preset:Dub Echo", "effect:Reverb", "effect:Gate"])
            verify(rowItem(panel, 3) === reverb && rowItem(panel, 4) === gate, "the rows after the fold keep their delegates")
            compare(findChild(rowItem(panel, 1), "rowLabel").text, "Slap")
            mouseClick(rowItem(panel, 0))
            compare(effectSummary(panel), ["effect:Delay", "effect:Reverb", "effect:Gate"])
            verify(rowItem(panel, 1) === reverb && rowItem(panel, 2) === gate)
            compare(reads.map(r => r.count), [0, 0])
            compare(findChild(reverb, "rowLabel").text, "Reverb")
        }

        function test_effect_commits() {
            const panel = makePanel(1)
            search(panel, "delay")
            const requests = spy(panel, "loadEffect")
            mouseDoubleClickSequence(rowItem(panel, 0))
            mouseDoubleClickSequence(rowItem(panel, 2))
            const list = listOf(panel)
            list.forceActiveFocus()
            list.currentIndex = 1
            keyClick(Qt.Key_Enter)
            compare(requests.signalArguments.map(a => Array.from(a)), [["vireon.delay", ""], ["vireon.delay", "Dub Echo"], ["vireon.delay", "Slap"]])
        }

        function test_effect_drag_payloads() {
            const panel = makePanel(1)
            search(panel, "delay")
            drag(panel, 0)
            const item = drag(panel, 1)
            compare(target.dropped, [["effect", "vireon.delay", ""], ["effect", "vireon.delay", "Slap"]])
            const label = findChild(item, "fxProxy")
            compare(label.parent, item)
            verify(!label.visible)
            compare(label.x, 0)
        }

        // ---- samples ----

        function test_sample_names_and_search() {
            const panel = makePanel(2)
            const list = listOf(panel)
            compare(list.rows, ["Kick.WAV", "snare.wav", "vox take.wav"])
            compare(findChild(rowItem(panel, 0), "rowLabel").text, "Kick")
            compare(rowItem(panel, 0).Accessible.name, "Kick.WAV")
            search(panel, "wav")
            compare(list.rows.length, 3)
            search(panel, "  ")
            compare(list.rows.length, 3)
            search(panel, "TAKE")
            compare(list.rows, ["vox take.wav"])
            search(panel, "zzz")
            compare(findChild(list, "samplesEmptyText").text, "Nothing matches.")
            verify(!findChild(list, "showSamplesFolderButton").visible)
        }

        function test_sample_click_only_moves_the_cursor() {
            const panel = makePanel(2)
            const list = listOf(panel)
            const requests = spy(panel, "loadSample")
            mousePress(rowItem(panel, 1))
            compare(list.currentIndex, -1)
            mouseRelease(rowItem(panel, 1))
            compare(list.currentIndex, 1)
            compare(requests.count, 0)
            mouseDoubleClickSequence(rowItem(panel, 0))
            list.forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(requests.signalArguments.map(a => Array.from(a)), [["Kick.WAV"], ["Kick.WAV"]])
            compare(app.helpText, "Enter (or double-click) adds “Kick.WAV” at the playhead, or drag it onto an audio track to put it there.")
        }

        function test_sample_drag_payload() {
            const panel = makePanel(2)
            drag(panel, 0)
            compare(target.dropped, [["sample", "Kick.WAV"]])
        }

        function test_empty_samples_folder() {
            project.sampleFiles = []
            const panel = makePanel(2)
            const list = listOf(panel)
            compare(findChild(list, "samplesEmptyText").text, "No sound files yet. Copy .wav files into the samples folder and they show up here.")
            mouseClick(findChild(list, "showSamplesFolderButton"))
            mouseClick(findChild(list, "refreshSamplesButton"))
            compare(project.count("openSamplesFolder"), 1)
            compare(project.count("refreshSamples"), 2)   // the tab switch and the button
            project.sampleFiles = ["new.wav"]
            compare(list.rows, ["new.wav"])
        }

        // ---- content library ----

        function contentSummary(panel) {
            return listOf(panel).rows.map(r => r.kind === "header" ? r.name + " " + r.count : r.key)
        }

        function test_content_grouping_and_search_data() {
            return [
                { tag: "all", text: "", rows: ["Presets 1", "dream", "Drum kits 1", "dusty", "One-shots 1", "snap",
                                               "Loops 1", "break", "Demo projects 1", "first"] },
                { tag: "tags", text: "DR", rows: ["Presets 1", "dream", "One-shots 1", "snap", "Loops 1", "break"] },
                { tag: "not licences", text: "mit", rows: [] },
            ]
        }
        function test_content_grouping_and_search(data) {
            const panel = makePanel(3)
            search(panel, data.text)
            compare(contentSummary(panel), data.rows)
        }

        function test_content_texts() {
            const panel = makePanel(3)
            compare(findChild(rowItem(panel, 0), "rowLabel").text, "Presets  ·  1")
            compare(findChild(rowItem(panel, 1), "rowLabel").text, "Dream Lead   CC0")
            compare(findChild(rowItem(panel, 3), "rowLabel").text, "Dusty Kit")
            compare(rowItem(panel, 0).Accessible.role, Accessible.Heading)
        }

        function test_content_commits_by_kind() {
            const panel = makePanel(3)
            const names = ["setContentPreset", "loadContentKit", "loadContentSample", "openContentDemo"]
            const spies = names.map(n => spy(panel, n))
            for (const index of [1, 3, 5, 7, 9])
                mouseDoubleClickSequence(rowItem(panel, index))
            compare(spies.map(s => s.signalArguments.map(a => Array.from(a)).map(a => a[0])),
                    [["dream"], ["dusty"], ["snap", "break"], ["first"]])
        }

        function test_content_headers_do_nothing() {
            const panel = makePanel(3)
            const list = listOf(panel)
            mouseClick(rowItem(panel, 0))
            compare(list.currentIndex, -1)
            mouseClick(rowItem(panel, 1))
            compare(list.currentIndex, 1)
            list.forceActiveFocus()
            keyClick(Qt.Key_Up)
            compare(list.currentIndex, 0)
            const requests = spy(panel, "setContentPreset")
            keyClick(Qt.Key_Return)
            compare(requests.count, 0)
            compare(app.helpText, "Presets in the Content Library. The arrows move through the list.")
        }

        function test_content_empty_states() {
            project.library = []
            const panel = makePanel(3)
            compare(findChild(listOf(panel), "emptyText").text,
                    "No Content Library yet. Set one up (a folder with an index.json, e.g. a clone of the Vireon Content Library) and its presets and demo projects show up here.")
            project.library = library
            search(panel, "zzz")
            compare(findChild(listOf(panel), "emptyText").text, "Nothing matches.")
        }
    }
}
