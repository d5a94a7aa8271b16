import QtQuick
import QtTest
import Vireon.App

// The settings sheet against the fake registry: pages, search, the advanced
// switch, the restart notice, device look-ups and the ways it closes.
Item {
    id: root
    width: 1100
    height: 760

    Component {
        id: sheetComponent
        SettingsPanel { anchors.fill: parent }
    }

    TestCase {
        name: "SettingsSheet"
        when: windowShown

        property var sheet: null

        function init() {
            settings.clearValues()
            settings.reset()
            audio.reset()
            midi.reset()
            app.helpText = ""
            sheet = createTemporaryObject(sheetComponent, root)
        }

        function rowIds() {
            return sheet.rows.map(r => r.id)
        }
        function typeSearch(text) {
            const input = findChild(sheet, "searchInput")
            input.forceActiveFocus()
            input.text = text
        }
        function shown(name) {
            const item = findChild(sheet, name)
            return item !== null && item.visible
        }
        function click(name) {
            const item = findChild(sheet, name)
            verify(item !== null, name)
            mouseClick(item)
        }

        function test_instrument_page_sections_do_not_overlap() {
            sheet.openPage("instrument")
            const patches = findChild(sheet, "patchFilesSection")
            const installed = findChild(sheet, "instrumentsSection")
            tryVerify(() => patches.item !== null && installed.item !== null)
            waitForRendering(sheet)
            // The patches keep their whole height and scroll in the list above.
            compare(patches.height, patches.item.implicitHeight)
            const list = findChild(sheet, "rowsList")
            const listBottom = list.mapToItem(sheet, 0, list.height).y
            verify(listBottom <= installed.mapToItem(sheet, 0, 0).y,
                   listBottom + " > " + installed.mapToItem(sheet, 0, 0).y)
        }

        function test_pages_list_their_rows_data() {
            return [
                { tag: "appearance", page: "appearance", advanced: false,
                  ids: ["appearance.theme", "appearance.ui_scale", "appearance.reduce_motion",
                        "appearance.show_help_strip"] },
                { tag: "audio", page: "audio", advanced: false,
                  ids: ["audio.sample_rate", "audio.buffer_size", "audio.exclusive", "audio.engine"] },
                { tag: "api", page: "api", advanced: false, ids: ["api.enabled"] },
                { tag: "api advanced", page: "api", advanced: true, ids: ["api.enabled", "api.port", "api.osc.port"] },
                { tag: "logging", page: "logging", advanced: false, ids: [] },
                { tag: "logging advanced", page: "logging", advanced: true, ids: ["logging.level"] },
                { tag: "shortcuts", page: "shortcuts", advanced: false, ids: [] },
                { tag: "about", page: "about", advanced: true, ids: [] },
                { tag: "unknown page", page: "nowhere", advanced: false, ids: [] },
            ]
        }
        function test_pages_list_their_rows(data) {
            sheet.showAdvanced = data.advanced
            sheet.openPage(data.page)
            compare(rowIds(), data.ids)
        }

        function test_titles_empty_texts_and_switch_data() {
            return [
                { tag: "appearance", page: "appearance", title: "Appearance", empty: "", footer: false },
                { tag: "logging", page: "logging", title: "Logging", empty: "Nothing here yet.", footer: true },
                { tag: "bug", page: "bug", title: "Bug report", empty: "Nothing here yet.", footer: false },
                { tag: "midi", page: "midi", title: "MIDI", empty: "", footer: false },
                { tag: "instrument", page: "instrument", title: "Instrument", empty: "", footer: false },
                { tag: "export", page: "export", title: "Export", empty: "", footer: true },
                { tag: "shortcuts", page: "shortcuts", title: "Keys & Shortcuts", empty: "", footer: false },
                { tag: "about", page: "about", title: "About Vireon Sound System", empty: "", footer: false },
                { tag: "unknown", page: "nowhere", title: "", empty: "Nothing here yet.", footer: false },
            ]
        }
        function test_titles_empty_texts_and_switch(data) {
            sheet.openPage(data.page)
            compare(findChild(sheet, "pageTitle").text, data.title)
            compare(sheet.emptyText, data.empty)
            compare(shown("emptyText") && sheet.emptyText !== "", data.empty !== "")
            compare(shown("footer"), data.footer)
        }

        function test_logging_switch_replaces_the_empty_text() {
            sheet.openPage("logging")
            verify(shown("emptyText"))
            mouseClick(findChild(sheet, "advancedToggle"))
            verify(sheet.showAdvanced)
            compare(rowIds(), ["logging.level"])
            verify(!shown("emptyText"))
        }

        function test_empty_name_keeps_the_last_page_and_switch() {
            sheet.openPage("")
            compare(sheet.page, "appearance")
            compare(findChild(sheet, "pageTitle").text, "Appearance")
            sheet.openPage("export")
            sheet.showAdvanced = true
            keyClick(Qt.Key_Escape)
            verify(!sheet.visible)
            sheet.openPage("")
            verify(sheet.visible)
            compare(sheet.page, "export")
            verify(sheet.showAdvanced)
            verify(rowIds().indexOf("export.normalise_peak_db") >= 0)
        }

        function test_device_lookups_follow_the_page() {
            sheet.openPage("audio")
            compare(audio.count("refreshDevices"), 1)
            compare(midi.count("refreshDevices"), 0)
            click("rail-midi")
            compare(midi.count("refreshDevices"), 1)
            compare(audio.count("refreshDevices"), 1)
            typeSearch("rate")
            compare(audio.count("refreshDevices") + midi.count("refreshDevices"), 2)
            sheet.close()
            audio.reset()
            midi.reset()
            sheet.openPage("appearance")
            compare(audio.count("refreshDevices") + midi.count("refreshDevices"), 0)
        }

        function test_search_spans_pages() {
            sheet.openPage("appearance")
            typeSearch("sample rate")
            verify(sheet.searching)
            compare(rowIds(), ["audio.sample_rate", "export.sample_rate"])
            compare(findChild(sheet, "pageTitle").text, "Search results")
            verify(!findChild(sheet, "rail-appearance").selected)
            verify(!shown("themeFilesSection"))
            compare(findChild(sheet, "rowsList").count, 2)
        }

        function test_search_by_help_and_case() {
            sheet.openPage("appearance")
            typeSearch("LOCALHOST")
            compare(rowIds(), [])
            sheet.showAdvanced = true
            compare(rowIds(), ["api.port", "api.osc.port"])
            typeSearch("api")
            compare(rowIds(), ["api.enabled", "api.port"])
        }

        function test_osc_needs_the_advanced_switch() {
            sheet.openPage("audio")
            typeSearch("osc")
            compare(rowIds(), [])
            compare(sheet.emptyText, "No settings match that word.")
            verify(shown("emptyText"))
            sheet.showAdvanced = true
            compare(rowIds(), ["api.osc.port"])
            verify(!shown("emptyText") || sheet.emptyText === "")
        }

        function test_blank_search_is_no_search() {
            sheet.openPage("project")
            const searches = settings.lookups.search
            typeSearch("   ")
            verify(!sheet.searching)
            compare(findChild(sheet, "pageTitle").text, "Project")
            compare(rowIds(), ["project.auto_save", "project.backup_count"])
            compare(settings.lookups.search, searches)
        }

        function test_rail_click_ends_a_search() {
            sheet.openPage("audio")
            typeSearch("rate")
            click("rail-audio")
            compare(findChild(sheet, "searchInput").text, "")
            verify(!sheet.searching)
            compare(sheet.page, "audio")
            verify(findChild(sheet, "rail-audio").selected)
            click("rail-project")
            compare(sheet.page, "project")
        }

        function test_sections_per_page() {
            sheet.openPage("shortcuts")
            verify(shown("shortcutsSection"))
            verify(!shown("rowsList"))
            verify(findChild(sheet, "row-tracks.rename") !== null)
            sheet.openPage("about")
            verify(shown("aboutPage"))
            verify(!shown("rowsList"))
            compare(findChild(sheet, "versionText").text, "Version 1.0.0")
            compare(findChild(sheet, "settingsFileText").text, "Settings file: /tmp/vireon-test/settings.json")
            sheet.openPage("audio")
            verify(!shown("aboutPage"))
            verify(!shown("shortcutsSection"))
        }

        function test_restart_notice_is_sticky() {
            sheet.openPage("appearance")
            verify(!shown("restartNotice"))
            settings.setValue("appearance.ui_scale", 125)
            verify(shown("restartNotice"))
            settings.setValue("appearance.ui_scale", 100)
            verify(shown("restartNotice"))
            compare(findChild(sheet, "restartNotice").text, "Restart Vireon to apply all changes")
        }

        function test_rows_rebuild_after_a_change() {
            sheet.openPage("appearance")
            const before = settings.lookups.entries
            settings.setValue("appearance.reduce_motion", true)
            verify(settings.lookups.entries > before)
            compare(sheet.rows[2].value, true)
            compare(sheet.rows[2].isDefault, false)
        }

        function test_escape_in_search_closes_and_empties() {
            sheet.openPage("audio")
            typeSearch("rate")
            keyClick(Qt.Key_Escape)
            verify(!sheet.visible)
            compare(findChild(sheet, "searchInput").text, "")
        }

        function test_backdrop_closes_card_does_not() {
            sheet.openPage("appearance")
            const card = findChild(sheet, "card")
            mouseClick(card, card.width - 20, card.height - 10)
            verify(sheet.visible)
            mouseClick(sheet, 8, 8)
            verify(!sheet.visible)
            sheet.openPage("")
            click("closeButton")
            verify(!sheet.visible)
        }

        function test_search_focus_writes_help() {
            sheet.openPage("appearance")
            findChild(sheet, "searchInput").forceActiveFocus()
            compare(app.helpText, "Type a word to find a setting on any page.")
        }

        function test_card_size_follows_the_host() {
            sheet.openPage("appearance")
            const card = findChild(sheet, "card")
            compare(card.width, 1000)
            compare(card.height, 660)
            root.width = 700
            root.height = 500
            compare(card.width, 652)
            compare(card.height, 452)
            root.width = 1100
            root.height = 760
        }
    }
}
