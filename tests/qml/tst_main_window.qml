import QtQuick
import QtTest

// The main window on the real controllers: the recovery prompt left by an
// interrupted run, views, actions, MIDI actions and the quit flow.
TestCase {
    id: test
    name: "MainWindow"

    property var window: null

    function find(name) {
        return findChild(window.contentItem.parent, name) || findChild(window, name)
    }

    function initTestCase() {
        const component = Qt.createComponent("qrc:/Vireon/App/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        window = component.createObject(null)
        verify(window !== null)
        tryCompare(window, "active", true)
    }

    function cleanupTestCase() {
        app.scriptedQuit = true
        window.allowClose = true
        window.destroy()
    }

    function resetProject() {
        // A dirty project asks for a second "new" within a few seconds.
        project.newProject()
        if (project.tracks.length > 0 || project.dirty)
            project.newProject()
        window.setView("timeline")
        app.helpText = ""
    }

    // Runs first: the prompt opens at start because recovery is pending.
    function test_a_recovery_dialog_three_choices() {
        const dialog = find("recoveryDialog")
        verify(dialog !== null)
        verify(dialog.visible)
        verify(project.recoveryAvailable())
        verify(project.recoveryQuestionOpen()) // the remote doors edit nothing meanwhile

        // Modal: a click on the view switcher below does not reach it.
        const switcher = find("viewSwitcher")
        const before = window.currentView()
        mouseClick(switcher)
        compare(window.currentView(), before)

        // Escape keeps everything as it is.
        keyClick(Qt.Key_Escape)
        verify(!dialog.visible)
        verify(project.recoveryAvailable())
        verify(!project.recoveryQuestionOpen())
        compare(project.name === "Rescued", false)

        dialog.open()
        mouseClick(findChild(dialog, "recover"))
        verify(!dialog.visible)
        compare(project.name, "Rescued")

        dialog.open()
        mouseClick(findChild(dialog, "discard"))
        verify(!dialog.visible)
        verify(!project.recoveryAvailable())
    }

    function test_view_priority_cycle_and_codes() {
        resetProject()
        window.showSession = true
        window.showMixer = true
        compare(window.currentView(), "mixer")
        window.showNode = true
        compare(window.currentView(), "node")
        window.setView("timeline")
        compare(window.currentView(), "timeline")
        const seen = []
        for (let i = 0; i < 4; ++i) {
            window.cycleView()
            seen.push(window.currentView())
        }
        compare(seen, ["session", "mixer", "node", "timeline"])
        for (const row of [[7, "timeline"], [-1, "timeline"], [1, "session"], [2, "mixer"],
                           [3, "node"], [0, "timeline"]]) {
            window.setViewFromCode(row[0])
            compare(window.currentView(), row[1], "code " + row[0])
        }
        window.setView("mixer")
        compare(window.activeViewCode(), 2)
        compare(shortcuts.activeContext(), "mixer")
        window.setView("node")
        compare(shortcuts.activeContext(), "timeline")
        window.setView("session")
        window.setView("mixer")
        verify(!window.showSession)
        window.setView("timeline")
    }

    function test_view_switcher_double_click_moves_two_views() {
        resetProject()
        const switcher = find("viewSwitcher")
        mouseDoubleClickSequence(switcher)
        compare(window.currentView(), "mixer")
        window.setView("timeline")
    }

    function test_run_action_runs_the_twenty_one_ids() {
        resetProject()
        compare(window.implementedActions.length, 21)
        compare(window.viewOwnedActions.length, 6)
        // Only the window's own ids run, never a name every object has.
        for (const id of ["edit.split_at_cursor", "constructor", "toString", ""])
            verify(!window.runAction(id), id)

        const tracksBefore = project.tracks.length
        verify(window.runAction("tracks.new_midi"))
        compare(project.tracks.length, tracksBefore + 1)
        compare(window.selectedTrackId(), project.tracks[project.tracks.length - 1].id)
        verify(window.runAction("tracks.new_audio"))
        compare(project.trackModel.kindOf(window.selectedTrackId()), "audio")
        verify(window.runAction("edit.undo"))
        compare(project.tracks.length, tracksBefore + 1)
        verify(window.runAction("edit.redo"))
        compare(project.tracks.length, tracksBefore + 2)

        const loop = transport.loopEnabled
        verify(window.runAction("transport.loop_toggle"))
        compare(transport.loopEnabled, !loop)
        verify(window.runAction("transport.loop_toggle"))

        const browser = window.showBrowser
        verify(window.runAction("view.toggle_browser"))
        compare(window.showBrowser, !browser)
        verify(window.runAction("view.toggle_browser"))
        verify(window.runAction("view.toggle_detail"))
        verify(!window.showDetail)
        verify(window.runAction("view.toggle_detail"))

        verify(window.runAction("view.next"))
        compare(window.currentView(), "session")
        verify(window.runAction("view.switch_clip_launcher_timeline"))
        compare(window.currentView(), "timeline")
        verify(window.runAction("view.switch_clip_launcher_timeline"))
        compare(window.currentView(), "session")
        verify(window.runAction("view.toggle_mixer"))
        compare(window.currentView(), "mixer")
        verify(window.runAction("view.toggle_mixer"))
        compare(window.currentView(), "timeline")
        verify(window.runAction("view.toggle_node"))
        compare(window.currentView(), "node")
        verify(window.runAction("view.toggle_node"))
        compare(window.currentView(), "timeline")

        // Views and overlays still missing leave these without an effect, never an error.
        for (const id of ["view.zoom_in", "view.zoom_out"])
            verify(window.runAction(id), id)

        // The settings sheet opens over the window; closed again, it leaves the window to the next test.
        verify(window.runAction("app.settings"))
        const sheet = find("settingsPanel")
        verify(sheet !== null && sheet.visible)
        sheet.close()

        // The palette opens over the window; closed again, it leaves the window to the next test.
        verify(window.runAction("app.command_palette"))
        const palette = find("commandPalette")
        verify(palette.visible)
        palette.close()

        verify(window.runAction("transport.play_stop"))
        verify(window.runAction("transport.play_stop"))
        transport.setStartBeat(6)
        verify(window.runAction("transport.play_stop"))
        verify(window.runAction("transport.back_to_start"))
        verify(!transport.playing)
        compare(transport.startBeat, 0)

        verify(window.runAction("project.save_as"))
        const saveAs = find("saveAsDialog")
        verify(saveAs.visible)
        compare(find("saveAsField").text, project.name)
        compare(find("saveAsField").selectedText, project.name)
        keyClick(Qt.Key_Escape)
        keyClick(Qt.Key_Escape)
        tryCompare(saveAs, "visible", false)

        verify(project.dirty)
        verify(window.runAction("app.quit"))
        const quit = find("quitDialog")
        verify(quit.visible)
        mouseClick(findChild(quit, "cancel"))
        verify(!quit.visible)
        verify(!window.allowClose)

        verify(window.runAction("project.new"))
        verify(window.runAction("project.new"))
        compare(project.tracks.length, 0)
        verify(window.runAction("project.save"))

        verify(!window.runAction("no.such.action"))
        verify(!window.runAction("edit.delete"))
    }

    // The keymap's bindings run through runAction; typing in a text box
    // keeps the keys for the text.
    function test_live_shortcuts_follow_the_keymap() {
        resetProject()
        window.requestActivate()
        tryCompare(window, "active", true)
        window.contentItem.forceActiveFocus()
        project.addTrack()
        compare(project.tracks.length, 1)
        keyClick(Qt.Key_Z, Qt.ControlModifier)
        compare(project.tracks.length, 0)

        // Rebinding undo takes effect at once; the old key does nothing.
        project.addTrack()
        shortcuts.unbind("edit.undo", "Ctrl+Z")
        shortcuts.bind("edit.undo", "Ctrl+Shift+U", true)
        keyClick(Qt.Key_Z, Qt.ControlModifier)
        compare(project.tracks.length, 1)
        keyClick(Qt.Key_U, Qt.ControlModifier | Qt.ShiftModifier)
        compare(project.tracks.length, 0)
        shortcuts.reset("edit.undo")

        // While a text field has the keyboard, Ctrl+Z is the field's own.
        project.addTrack()
        window.openSaveAs()
        verify(window.typing)
        keyClick(Qt.Key_Z, Qt.ControlModifier)
        compare(project.tracks.length, 1)
        keyClick(Qt.Key_Escape)
        keyClick(Qt.Key_Escape)
        tryCompare(find("saveAsDialog"), "visible", false)
    }

    function test_palette_says_not_available_yet() {
        app.helpText = ""
        window.runPaletteAction("edit.delete")
        compare(app.helpText, "\"edit.delete\" is not available yet.")
        app.helpText = ""
        window.runPaletteAction("view.toggle_detail")
        compare(app.helpText, "")
        window.runPaletteAction("view.toggle_detail")
    }

    function test_midi_actions_data() {
        return [
            { tag: "view.session", view: "session" },
            { tag: "view.mixer", view: "mixer" },
            { tag: "view.timeline", view: "timeline" },
            { tag: "view.next", view: "session" },
        ]
    }

    function test_midi_actions(data) {
        window.setView("timeline")
        window.runMidiAction(data.tag)
        compare(window.currentView(), data.view)
        window.setView("timeline")
    }

    function test_midi_action_toggles() {
        resetProject()
        const metronome = transport.metronome
        window.runMidiAction("transport.metronome")
        compare(transport.metronome, !metronome)
        window.runMidiAction("transport.metronome")
        const loop = transport.loopEnabled
        window.runMidiAction("transport.loop")
        compare(transport.loopEnabled, !loop)
        window.runMidiAction("transport.loop")

        window.runMidiAction("track.add")
        compare(project.tracks.length, 1)
        compare(window.selectedTrackId(), project.tracks[0].id)
        window.runMidiAction("project.undo")
        compare(project.tracks.length, 0)
        window.runMidiAction("project.redo")
        compare(project.tracks.length, 1)
        // The undo took the selected track away, and the timeline let go of it.
        compare(window.selectedTrackId(), "")
        window.selectTrack(project.tracks[0].id)

        // Record on the selected track; the next trigger stops.
        window.runMidiAction("transport.record")
        verify(project.recording)
        verify(project.trackInstrument(window.selectedTrackId()) !== "")
        window.runMidiAction("transport.record")
        verify(!project.recording)

        const view = window.currentView()
        window.runMidiAction("no.such")
        compare(window.currentView(), view)
        compare(project.tracks.length, 1)
    }

    function test_close_with_unsaved_changes_asks() {
        resetProject()
        project.addTrack()
        verify(project.dirty)
        app.scriptedQuit = false
        window.close()
        verify(window.visible)
        const quit = find("quitDialog")
        verify(quit.visible)
        // A click on the backdrop cancels; a second close asks again.
        mouseClick(find("quitDialog"), 5, 5)
        verify(!quit.visible)
        window.close()
        verify(quit.visible)
        keyClick(Qt.Key_Escape)
        verify(!quit.visible)
        verify(window.visible)
    }

    // Applying the theme is the program's answer to the settings.
    function test_pick_theme_built_in_and_own() {
        window.pickTheme("light")
        compare(settings.value("appearance.theme"), "light")
        compare(settings.value("appearance.custom_theme"), "")
        compare(theme.currentId, "light")
        window.pickTheme("dark")
        compare(theme.currentId, "dark")
        // A custom id that is not installed falls back to the built-in choice.
        settings.setValue("appearance.custom_theme", "gone")
        compare(theme.currentId, "dark")
        settings.setValue("appearance.custom_theme", "")
    }

    function test_help_strip_follows_its_setting() {
        const strip = find("helpStrip")
        verify(strip.visible)
        compare(strip.height, 40)
        app.helpText = ""
        compare(find("helpText").text, "Point at anything to see what it does.")
        app.helpText = "<b>plain</b>"
        compare(find("helpText").text, "<b>plain</b>")
        compare(find("helpText").textFormat, Text.PlainText)
        settings.setValue("appearance.show_help_strip", false)
        verify(!strip.visible)
        compare(strip.height, 0)
        settings.setValue("appearance.show_help_strip", true)
        verify(strip.visible)
        app.helpText = ""
    }

    function test_report_bug_attachments() {
        window.openReportBug()
        const dialog = find("reportBugDialog")
        verify(dialog.visible)
        const path = find("reportPath")
        path.text = "  /tmp/a.virproj "
        mouseClick(find("reportAdd"))
        compare(path.text, "")
        path.text = "/tmp/a.virproj"
        mouseClick(find("reportAdd"))
        // Only blanks: nothing happens.
        path.text = "   "
        mouseClick(find("reportAdd"))
        compare(window.reportBugFiles, ["/tmp/a.virproj"])
        compare(path.text, "   ")
        path.text = ""
        // No endpoint in this build: Send stays off.
        find("reportTitle").text = "Loop goes silent"
        find("reportDescription").text = "After the second pass."
        verify(!find("reportSend").enabled)
        window.sendBugReport()
        compare(window.reportBugStatus, "This build has no bug endpoint configured.")
        verify(!window.reportBugStatusOk)
        keyClick(Qt.Key_Escape)
        verify(!dialog.visible)
    }

    function test_own_patch_from_the_browser_goes_on_the_track() {
        resetProject()
        verify(instrument.saveCurrentPatchAs("Browser Own Patch"))
        verify(instrument.userPatchNames.indexOf("Browser Own Patch") >= 0)
        window.loadInstrument("Browser Own Patch")
        const id = window.selectedTrackId()
        verify(id !== "")
        compare(project.trackInstrument(id), "Custom: Browser Own Patch")
        verify(instrument.removeUserPatch("Browser Own Patch"))
        resetProject()
    }

    // The browser's requests: which track each one lands on, and the
    // grid-clip step that follows.
    function test_browser_requests_pick_their_track_data() {
        return [
            { tag: "instrument, none selected: a new MIDI track", call: "instrument", selected: "", target: "new", clips: 1 },
            { tag: "instrument on the selected track", call: "instrument", selected: "m1", target: "m1", clips: 1 },
            { tag: "preset, none selected: the last track", call: "preset", selected: "", target: "m2", clips: 1 },
            { tag: "preset on the selected track", call: "preset", selected: "m1", target: "m1", clips: 1 },
            { tag: "effect, none selected: the last track", call: "effect", selected: "", target: "m2", clips: 0 },
            { tag: "sample, none selected: the last audio track", call: "sample", selected: "", target: "a1", clips: 0 },
            { tag: "sample, no audio track: a new one", call: "sample", selected: "", target: "newAudio", clips: 0, noAudio: true },
            { tag: "sample on the selected track", call: "sample", selected: "m1", target: "m1", clips: 0 },
        ]
    }
    function test_browser_requests_pick_their_track(data) {
        resetProject()
        const ids = { m1: project.addTrack() }
        if (!data.noAudio)
            ids.a1 = project.addAudioTrack()
        ids.m2 = project.addTrack()
        const before = project.tracks.map(t => t.id)
        window.selectTrack(data.selected === "" ? "" : ids[data.selected])
        window.selectClip("")
        switch (data.call) {
        case "instrument": window.loadInstrument("Modular Bass"); break
        case "preset": window.loadInstrumentPreset("Modular Bass", "Default"); break
        case "effect": window.loadEffect("vireon.delay", ""); break
        case "sample": window.loadSample("nothing here.wav"); break
        }
        const added = project.tracks.map(t => t.id).filter(id => before.indexOf(id) < 0)
        let target = ids[data.target]
        if (data.target === "new" || data.target === "newAudio") {
            compare(added.length, 1)
            target = added[0]
            compare(project.trackModel.kindOf(target), data.target === "new" ? "midi" : "audio")
        } else {
            compare(added.length, 0)
        }
        compare(window.selectedTrackId(), target)
        const clips = window.clipsOf(window.trackRecord(target))
        compare(clips.length, data.clips)
        if (data.clips > 0) {
            // A one-bar clip at the start, selected for the step grid.
            compare([clips[0].start, clips[0].length], [0, 4])
            compare(window.selectedClipId(), clips[0].id)
        }
        if (data.call === "instrument" || data.call === "preset")
            compare(project.trackInstrument(target), "Modular Bass")
        resetProject()
    }

    function test_grid_clip_step() {
        resetProject()
        const midi = project.addTrack()
        const first = project.addEmptyClip(midi, 0, 4)
        const second = project.addEmptyClip(midi, 8, 4)
        const other = project.addTrack()
        const elsewhere = project.addEmptyClip(other, 0, 4)
        const audio = project.addAudioTrack()
        // The selected clip stays when it belongs to the track.
        window.selectClip(second)
        window.ensureGridClip(midi)
        compare(window.selectedClipId(), second)
        // Else the track's first clip is taken, and no clip is added.
        window.selectClip(elsewhere)
        window.ensureGridClip(midi)
        compare(window.selectedClipId(), first)
        compare(window.clipsOf(window.trackRecord(midi)).length, 2)
        // An audio track gets no clip, and the selection stays.
        window.ensureGridClip(audio)
        compare(window.clipsOf(window.trackRecord(audio)).length, 0)
        compare(window.selectedClipId(), first)
        resetProject()
    }

    // The live instrument plays the selected track's instrument, and takes
    // another one set on that track at once.
    function test_live_instrument_follows_the_selected_track() {
        resetProject()
        const lead = project.addTrack()
        const bass = project.addTrack()
        project.setTrackInstrument(lead, "Modular Lead")
        project.setTrackInstrument(bass, "Modular Bass")
        window.selectTrack(bass)
        tryCompare(instrument, "patchName", "Modular Bass")
        window.selectTrack(lead)
        tryCompare(instrument, "patchName", "Modular Lead")
        project.setTrackInstrument(lead, "Modular Bass")
        tryCompare(instrument, "patchName", "Modular Bass")
        resetProject()
    }

    // A clip dragged by the pointer onto the track below moves there; a note
    // clip dragged onto an audio track is refused and stays. The pointer's
    // points are the window's: the clip follows the pointer while dragged.
    function test_clip_dragged_onto_another_track() {
        resetProject()
        const first = project.addTrack()
        project.addTrack()
        project.addAudioTrack()
        const clip = project.addEmptyClip(first, 0, 4)
        const clipsOn = (at) => (project.trackModel.get(at).clipList || []).map(c => c.id)
        const root = window.contentItem
        const rowHeight = find("timeline").rowHeight
        const dragDown = () => {
            let item = null
            tryVerify(() => { item = findChild(find("timeline"), "clip_" + clip); return item !== null && item.width > 0 })
            const from = item.mapToItem(root, 10, item.height / 2)
            mousePress(root, from.x, from.y)
            for (let step = 1; step <= 8; ++step)
                mouseMove(root, from.x, from.y + rowHeight * step / 8, -1, Qt.LeftButton)
            mouseRelease(root, from.x, from.y + rowHeight)
        }
        dragDown()
        tryVerify(() => clipsOn(1).indexOf(clip) >= 0)
        compare(clipsOn(0).length, 0)

        dragDown()
        wait(50)
        verify(clipsOn(1).indexOf(clip) >= 0, "a note clip stays off an audio track")
        compare(clipsOn(2).length, 0)
        resetProject()
    }

    // The detail strip shows the selected audio clip's sound, read from its
    // clip row, and follows a warp switched on; a note clip shows none.
    function test_detail_strip_reads_the_selected_audio_clip() {
        resetProject()
        const audio = project.addAudioTrack()
        const clip = project.addAudioClip(audio, "Kick.wav", 0)
        verify(clip !== "")
        const midi = project.addTrack()
        const notes = project.addEmptyClip(midi, 0, 4)
        window.selectTrack(audio)
        window.selectClip(clip)
        tryVerify(() => find("audioClipRow") !== null && find("audioClipRow").visible)
        const row = find("audioClipRow")
        compare(find("audioClipSource").text, "Kick.wav")
        verify(!find("warpSwitch").checked)
        project.setClipWarp(audio, clip, true)
        tryCompare(find("warpSwitch"), "checked", true)
        window.selectTrack(midi)
        window.selectClip(notes)
        tryVerify(() => !row.visible)
        resetProject()
    }

    // The step grid in the play card: the track's name stays readable beside
    // the key controls, also when the grid was laid out before the track had one.
    function test_step_grid_header_in_the_play_card() {
        resetProject()
        const drums = project.addTrack()
        project.setTrackInstrument(drums, "Modular Drums")
        project.addPattern(drums)
        const bass = project.addTrack()
        project.renameTrack(bass, "Bass line")
        project.setTrackInstrument(bass, "Modular Bass")
        project.addPattern(bass)
        window.showSynthGridDemo()
        const grid = find("gridScreen")
        verify(grid !== null)
        tryVerify(() => grid.visible && findChild(grid, "trackName").text === "Bass line", 3000)
        waitForRendering(grid)
        const name = findChild(grid, "trackName")
        verify(name.width >= 40, "name width " + name.width)
        const length = findChild(grid, "noteLength")
        verify(length.mapToItem(grid, 0, 0).x + length.width <= grid.width + 0.5)
        window.showInstrumentView("keys")
        resetProject()
    }

    function test_bank_preset_refusal_reaches_the_browser() {
        resetProject()
        window.loadBankPreset("missing.virpresetbank", "Modular Lead", "Nothing")
        verify(project.bankReason() !== "")
        if (window.browserView)
            compare(window.browserView.bankMessage, project.bankReason())
        resetProject()
    }

    function test_missing_views_leave_empty_places() {
        // Views that are not part of the module yet: no item and no error.
        verify(window.timelineView === null || typeof window.timelineView === "object")
        window.showSamplesDemo()
        window.showMixerDemo()
        window.showNodeDemo()
        window.showClipMenuDemo()
        window.showTrackMenuDemo()
        window.openMenu(9)
        window.startAuditionDemo()
        window.setView("timeline")
    }
    Component { id: rowSpy; SignalSpy { signalName: "modelDataChanged" } }

    // A note added to one track re-reads that clip only: every row keeps
    // its item and its track's data, the track's whole row counts the note.
    function test_one_note_edit_rereads_only_its_row() {
        resetProject()
        const ids = [project.addTrack(), project.addTrack(), project.addTrack()]
        const clip = project.addEmptyClip(ids[1], 0, 4)
        verify(clip !== "")
        const rows = []
        tryVerify(() => {
            const timeline = find("timeline")
            for (let i = 0; i < 3; ++i)
                rows[i] = timeline ? findChild(timeline, "row" + i) : null
            return rows.every(r => r !== null)
        })
        for (let i = 0; i < 3; ++i)
            compare(rows[i].trackId, ids[i])
        const spies = rows.map(r => rowSpy.createObject(test, { target: r }))
        const clipItem = findChild(rows[1], "clip_" + clip)
        verify(clipItem !== null)
        const clipSpy = rowSpy.createObject(test, { target: clipItem })

        verify(project.addNote(ids[1], clip, 60, 100, 0, 1) !== "")
        verify(clipSpy.count >= 1)
        compare(project.trackModel.get(1).notes, 1)
        for (let i = 0; i < 3; ++i) {
            compare(spies[i].count, 0, "row " + i + " kept its track's data")
            verify(findChild(find("timeline"), "row" + i) === rows[i], "row " + i + " kept its item")
        }
        verify(findChild(rows[1], "clip_" + clip) === clipItem, "the clip kept its item")
        spies.forEach(s => s.destroy())
        clipSpy.destroy()
    }
}
