import QtQuick
import QtTest
import Vireon.App

// The export section (variant switches, setups) and the theme files section
// against the fakes; removals need the second step.
Item {
    id: root
    width: 900
    height: 900

    Component {
        id: exportComponent
        ExportSection { width: 860 }
    }
    Component {
        id: themeComponent
        ThemeFilesSection { width: 860 }
    }

    TestCase {
        name: "ExportAndThemeSections"
        when: windowShown

        function init() {
            settings.clearValues()
            settings.reset()
            project.setupList = []
            project.setupSaveRefusal = ""
            project.reset()
            theme.userThemeIds = []
            theme.themeIds = ["dark", "light"]
            theme.importFiles = []
            theme.fileMessage = ""
            theme.reset()
            app.helpText = ""
        }

        // A clock the two-step removal reads; tests move it on.
        property double nowMs: 10000
        function armedClock() { return nowMs }
        function removeInTwoSteps(remover) {
            remover.clockMs = nowMs
            mouseClick(findChild(remover, "removeButton"))
            waitForItemPolished(remover)
            nowMs += 600
            remover.clockMs = nowMs
            mouseClick(findChild(remover, "removeYes"))
        }

        function test_fresh_settings_enable_only_the_default() {
            settings.values = { "export.enabled_variants": "wav-pcm16-48k" }
            const s = createTemporaryObject(exportComponent, root)
            compare(s.variants.map(v => v.id), ["wav-pcm16-48k", "wav-pcm24-48k", "flac-pcm16-44.1k", "ogg-medium-48k"])
            compare(s.variants[2].label, "FLAC 16-bit 44.1 kHz")
            compare(s.variants.map(v => s.isEnabled(v.id)), [true, false, false, false])
        }

        // Opus and MP3 are offered as export formats: the note calls them lossy, not missing.
        function test_format_note_names_every_offered_format() {
            const s = createTemporaryObject(exportComponent, root)
            const note = findChild(s, "formatNote").text
            for (const name of ["WAV", "AIFF", "FLAC", "Vorbis", "Opus", "MP3"])
                verify(note.indexOf(name) >= 0, name)
            compare(note.indexOf("not written"), -1)
        }

        function test_toggle_keeps_catalogue_order_and_drops_unknown_ids() {
            settings.values = { "export.enabled_variants": "ogg-medium-48k, wav-pcm16-48k,gone-id" }
            const s = createTemporaryObject(exportComponent, root)
            const cell = findChild(s, "variant-wav-pcm24-48k")
            mouseClick(findChild(cell, "variantToggle"))
            compare(settings.callsTo("setValue").pop().args,
                    ["export.enabled_variants", "wav-pcm16-48k,ogg-medium-48k,wav-pcm24-48k"])
            compare(app.helpText, "Bulk export will now write “WAV 24-bit 48 kHz” too.")
            verify(findChild(cell, "variantToggle").checked)
        }

        function test_switching_off_the_last_stores_empty_text() {
            settings.values = { "export.enabled_variants": "wav-pcm16-48k" }
            const s = createTemporaryObject(exportComponent, root)
            s.toggle("wav-pcm16-48k", false)
            compare(settings.value("export.enabled_variants"), "")
            compare(app.helpText, "Bulk export will skip “WAV 16-bit 48 kHz”.")
        }

        function test_setup_save_apply_remove() {
            const s = createTemporaryObject(exportComponent, root)
            const box = findChild(s, "setupName")
            const save = findChild(s, "saveSetupButton")
            box.text = "   "
            verify(!save.enabled)
            box.text = "  Club master "
            verify(save.enabled)
            mouseClick(save)
            compare(project.callsTo("saveExportSetup")[0].args, ["  Club master "])
            compare(app.helpText, "Saved the export setup “Club master”.")
            compare(box.text, "")
            const row = findChild(s, "setup-Club master")
            verify(row !== null, "listed at once")
            mouseClick(findChild(row, "applyButton"))
            compare(project.callsTo("applyExportSetup")[0].args, ["Club master"])
            compare(app.helpText, "Applied “Club master”.")
            removeInTwoSteps(findChild(row, "removeSetup"))
            compare(project.callsTo("removeExportSetup")[0].args, ["Club master"])
            compare(findChild(s, "setup-Club master"), null)
        }

        function test_refused_save_keeps_the_name() {
            project.setupSaveRefusal = "Nothing to save yet: change an export setting first, then save the setup."
            const s = createTemporaryObject(exportComponent, root)
            findChild(s, "setupName").text = "Loud"
            mouseClick(findChild(s, "saveSetupButton"))
            compare(app.helpText, "Nothing to save yet: change an export setting first, then save the setup.")
            compare(findChild(s, "setupName").text, "Loud")
        }

        function test_setup_removal_needs_the_second_step() {
            project.setupList = [{ name: "Club", values: 4 }]
            const s = createTemporaryObject(exportComponent, root)
            const remover = findChild(findChild(s, "setup-Club"), "removeSetup")
            remover.clockMs = nowMs
            mouseClick(findChild(remover, "removeButton"))
            waitForItemPolished(remover)
            compare(project.count("removeExportSetup"), 0, "one click asks only")
            verify(findChild(remover, "removeQuestion").visible)
            compare(findChild(remover, "removeQuestion").text, "Remove?")
            mouseClick(findChild(remover, "removeYes"))
            compare(project.count("removeExportSetup"), 0, "a second click within 500 ms never confirms")
            mouseClick(findChild(remover, "removeNo"))
            verify(!remover.armed)
            removeInTwoSteps(remover)
            compare(project.count("removeExportSetup"), 1)
        }

        function test_theme_section_lists_and_imports() {
            theme.importFiles = ["dark.json", "sunset.json"]
            theme.userThemeIds = ["sunset"]
            theme.themeIds = ["dark", "light", "sunset"]
            const s = createTemporaryObject(themeComponent, root)
            verify(theme.count("refreshImportFiles") >= 1)
            verify(!findChild(s, "emptyFolderText").visible)
            mouseClick(findChild(findChild(s, "file-sunset.json"), "importButton"))
            compare(theme.callsTo("importTheme")[0].args, ["sunset.json"])
            verify(findChild(s, "theme-sunset") !== null)
            compare(findChild(s, "theme-dark"), null)
            mouseClick(findChild(s, "exportThemeButton"))
            compare(theme.callsTo("exportTheme")[0].args, ["dark"])
        }

        function test_theme_removal_clears_the_custom_theme_first() {
            theme.userThemeIds = ["sunset"]
            theme.themeIds = ["dark", "light", "sunset"]
            settings.values = { "appearance.custom_theme": "sunset" }
            const s = createTemporaryObject(themeComponent, root)
            const remover = findChild(findChild(s, "theme-sunset"), "removeTheme")
            remover.clockMs = nowMs
            mouseClick(findChild(remover, "removeButton"))
            waitForItemPolished(remover)
            compare(theme.count("removeTheme"), 0)
            nowMs += 600
            remover.clockMs = nowMs
            mouseClick(findChild(remover, "removeYes"))
            compare(settings.callsTo("setValue")[0].args, ["appearance.custom_theme", ""])
            compare(theme.callsTo("removeTheme")[0].args, ["sunset"])
            tryCompare(findChild(s, "fileMessage"), "text", "Removed the theme “sunset”.")
        }

        function test_theme_message_colour() {
            const s = createTemporaryObject(themeComponent, root)
            verify(!findChild(s, "fileMessage").visible)
            theme.fileMessage = "Vireon could not create the export folder."
            theme.fileProblem = true
            verify(findChild(s, "fileMessage").visible)
            compare(String(findChild(s, "fileMessage").color), String(Qt.color(theme.colors.warning)))
        }
    }
}
