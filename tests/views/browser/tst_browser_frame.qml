import QtQuick
import QtTest
import Vireon.App
import "BrowserData.js" as Data

Item {
    id: root
    width: 320
    height: 700

    Component {
        id: panelComponent
        BrowserPanel { width: 300; height: 680 }
    }

    TestCase {
        name: "BrowserFrame"
        when: windowShown

        function init() {
            const p = Data.patches()
            instrument.restore()
            instrument.patchNames = p.names
            instrument.patchCategories = p.categories
            project.reset()
            project.catalogue = Data.catalogue()
            project.banks = Data.banks()
            project.effects = [{ id: "vireon.delay", name: "Delay", presets: [{ name: "Slap", tags: ["short"] }] }]
            project.sampleFiles = ["kick.wav"]
            project.library = [{ category: "presets", name: "Dream", key: "dream", tags: [], files: [] }]
            project.name = "Song"
            project.dirty = false
            project.message = ""
            project.problem = false
            app.helpText = ""
        }

        function makePanel() {
            const panel = createTemporaryObject(panelComponent, root)
            waitForRendering(panel)
            return panel
        }

        function type(panel, text) {
            const field = findChild(panel, "searchField")
            field.text = text
        }

        function test_unsaved_marks_follow_dirty() {
            const panel = makePanel()
            verify(!findChild(panel, "unsavedText").visible)
            verify(!findChild(panel, "unsavedMark").visible)
            project.dirty = true
            verify(findChild(panel, "unsavedText").visible)
            verify(findChild(panel, "unsavedMark").visible)
            compare(findChild(panel, "unsavedMark").Accessible.name, "unsaved changes")
            project.dirty = false
            verify(!findChild(panel, "unsavedText").visible)
        }

        function test_status_line() {
            const panel = makePanel()
            const line = findChild(panel, "statusLine")
            verify(!line.visible)
            project.message = "Saved."
            verify(line.visible)
            compare(line.color, theme.colors.textMuted)
            project.problem = true
            compare(line.color, theme.colors.warning)
            project.message = "word ".repeat(200)
            waitForRendering(line)
            compare(line.lineCount, 3)
            verify(line.truncated)
        }

        function test_placeholder_per_tab_data() {
            return [
                { tag: "instruments", tab: 0, text: "Search instruments" },
                { tag: "effects", tab: 1, text: "Search effects and presets" },
                { tag: "samples", tab: 2, text: "Search samples" },
                { tag: "library", tab: 3, text: "Search samples" },
            ]
        }
        function test_placeholder_per_tab(data) {
            const panel = makePanel()
            mouseClick(findChild(panel, "tab_" + data.tab))
            compare(panel.tab, data.tab)
            compare(findChild(panel, "searchField").placeholderText, data.text)
        }

        function test_samples_tab_reads_the_folder_each_time() {
            const panel = makePanel()
            mouseClick(findChild(panel, "tab_2"))
            compare(project.count("refreshSamples"), 1)
            panel.tab = 0
            panel.tab = 2
            compare(project.count("refreshSamples"), 2)
        }

        // Every tab shows its whole label inside the column, with room on
        // both sides; a column too narrow for that scrolls the chosen tab
        // into view instead of cutting it.
        function test_tabs_fit_or_scroll_data() {
            return [
                { tag: "default column", width: 290, scrolls: false },
                { tag: "wide column", width: 420, scrolls: false },
                { tag: "narrowest column", width: 200, scrolls: true },
            ]
        }
        function test_tabs_fit_or_scroll(data) {
            const panel = createTemporaryObject(panelComponent, root, { width: data.width })
            waitForRendering(panel)
            const strip = findChild(panel, "tabStrip")
            compare(strip.interactive, data.scrolls)
            for (let i = 0; i < 4; ++i) {
                panel.tab = i
                const tab = findChild(panel, "tab_" + i)
                const label = findChild(tab, "tabLabel")
                verify(label.contentWidth + 6 <= tab.width,
                       "tab " + i + ": " + label.contentWidth + " in " + tab.width)
                const left = tab.mapToItem(strip, 0, 0).x
                verify(left >= -0.5 && left + tab.width <= strip.width + 0.5,
                       "tab " + i + " at " + left + " in " + strip.width)
                const inPanel = tab.mapToItem(panel, 0, 0).x
                verify(inPanel + tab.width <= panel.width - 8, "tab " + i + " ends at the panel's edge")
            }
        }

        function test_tabs_write_their_help() {
            const panel = makePanel()
            const tab = findChild(panel, "tab_1")
            mouseMove(tab, 5, 5)
            compare(app.helpText, "Effects (with presets) to put on any track.")
            mouseMove(panel, 150, 600)
            compare(app.helpText, "")
        }

        function test_rename_commits_on_enter() {
            const panel = makePanel()
            const field = findChild(panel, "nameField")
            compare(field.text, "Song")
            field.forceActiveFocus()
            field.selectAll()
            keyClick(Qt.Key_N)
            keyClick(Qt.Key_E)
            keyClick(Qt.Key_W)
            keyClick(Qt.Key_Return)
            compare(project.callsTo("renameProject").map(c => c.args[0]), ["new"])
            compare(project.name, "new")
        }

        function test_open_bank_save_empties_the_field() {
            const panel = makePanel()
            panel.openBankSave()
            const field = findChild(panel, "bankNameField")
            verify(field.visible)
            field.text = "half typed"
            panel.openBankSave()
            verify(panel.saveBankOpen)
            compare(field.text, "")
        }

        // ---- the search (mended: settled, and only the shown list) ----

        function test_typing_waits_for_the_pause() {
            const panel = makePanel()
            const timer = findChild(panel, "searchTimer")
            compare(timer.interval, 150)
            project.reset()
            type(panel, "d")
            type(panel, "dr")
            verify(timer.running)
            compare(panel.query, "")
            compare(project.count("instrumentCatalogue"), 0)
            compare(project.count("presetBanks"), 0)
            panel.flushSearch()
            compare(panel.query, "dr")
            compare(project.count("presetBanks"), 1)
        }

        function test_the_pause_applies_the_search() {
            const panel = makePanel()
            type(panel, "  DR ")
            tryCompare(panel, "query", "dr", 2000)
        }

        function test_only_the_shown_list_rebuilds() {
            const panel = makePanel()
            project.reset()
            type(panel, "dr")
            panel.flushSearch()
            compare(project.count("presetBanks"), 1)
            compare(project.count("effectCatalogue"), 0)
            compare(project.count("contentLibrary"), 0)
            // A hidden list catches up when its tab is shown; the library is
            // read as the tab shows, and typing only filters what was read.
            panel.tab = 3
            compare(project.count("contentLibrary"), 1)
            type(panel, "dre")
            panel.flushSearch()
            compare(project.count("contentLibrary"), 1)
            panel.tab = 0
            panel.tab = 3
            compare(project.count("contentLibrary"), 2)
            compare(project.count("presetBanks"), 1)
        }

        // The banks are read when rows first show them and again after a
        // bank action, never on every keystroke.
        function test_banks_are_read_once_until_a_bank_action() {
            const panel = makePanel()
            project.reset()
            for (const text of ["d", "dr", "dru", "drum"]) {
                type(panel, text)
                panel.flushSearch()
            }
            compare(project.count("presetBanks"), 1)
            compare(findChild(panel, "instrumentTab").rows.filter(r => r.kind === "bank").map(r => r.name), ["Live"])
            type(panel, "")
            panel.flushSearch()
            type(panel, "boom")
            panel.flushSearch()
            compare(project.count("presetBanks"), 1)
            // An import may have brought new bank files: the folder is read again.
            mouseClick(findChild(panel, "importBanksButton"))
            compare(project.count("presetBanks"), 2)
        }

        function test_search_stays_across_tabs() {
            const panel = makePanel()
            type(panel, "slap")
            panel.flushSearch()
            panel.tab = 1
            compare(findChild(panel, "searchField").text, "slap")
            const rows = findChild(panel, "effectList").rows
            compare(rows.map(r => r.name), ["Delay", "Slap"])
        }

        function test_narrow_column_keeps_the_fields() {
            const panel = makePanel()
            panel.width = 60
            waitForRendering(panel)
            verify(findChild(panel, "searchField").width >= 40)
            verify(findChild(panel, "nameField").width >= 40)
            verify(panel.clip)
        }
    }
}
