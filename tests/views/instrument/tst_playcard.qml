import QtQuick
import QtTest
import Vireon.App

Item {
    id: root
    width: 1200
    height: 320

    Component {
        id: cardComponent
        PlayCard { width: 1200; height: 300 }
    }

    // A drag source like the browser's rows.
    Component {
        id: dragComponent
        Item {
            width: 20
            height: 20
            property string patchName: ""
            property string deviceId: ""
            property string presetName: ""
            Drag.hotSpot.x: 10
            Drag.hotSpot.y: 10
        }
    }

    Item {
        id: elsewhere
        activeFocusOnTab: true
        width: 10
        height: 10
    }

    TestCase {
        name: "PlayCard"
        when: windowShown

        function init() {
            instrument.restore()
            transport.reset()
            transport.playing = false
            project.reset()
            project.setTracks([])
            app.reset()
            app.steps = []
            app.helpText = ""
            midi.connected = false
        }

        function makeCard() {
            const card = createTemporaryObject(cardComponent, root)
            card.forceActiveFocus()
            waitForRendering(card)
            return card
        }

        function ev(key, fields) {
            return Object.assign({ key: key, modifiers: Qt.NoModifier, isAutoRepeat: false, accepted: false }, fields || {})
        }

        function noteCalls() {
            return instrument.calls.filter(c => ["keyDown", "keyUp", "padDown", "padUp"].indexOf(c.name) >= 0)
                                   .map(c => c.name + " " + c.args[0])
        }

        // ---- key grammar ----

        function test_letters_play_semitones_data() {
            return [
                { tag: "A", key: Qt.Key_A, semitone: 0 },
                { tag: "W", key: Qt.Key_W, semitone: 1 },
                { tag: "K", key: Qt.Key_K, semitone: 12 },
                { tag: "O", key: Qt.Key_O, semitone: 13 },
                { tag: "semicolon", key: Qt.Key_Semicolon, semitone: 16 },
            ]
        }
        function test_letters_play_semitones(data) {
            makeCard()
            keyPress(data.key)
            keyRelease(data.key)
            compare(noteCalls(), ["keyDown " + data.semitone, "keyUp " + data.semitone])
        }

        function test_shift_plays_the_same_note() {
            makeCard()
            keyPress(Qt.Key_A, Qt.ShiftModifier)
            keyRelease(Qt.Key_A, Qt.ShiftModifier)
            compare(noteCalls(), ["keyDown 0", "keyUp 0"])
        }

        function test_ctrl_alt_meta_are_left_to_the_window_data() {
            return [
                { tag: "Ctrl+S", key: Qt.Key_S, mods: Qt.ControlModifier },
                { tag: "Alt+A", key: Qt.Key_A, mods: Qt.AltModifier },
                { tag: "Meta+X", key: Qt.Key_X, mods: Qt.MetaModifier },
                { tag: "Ctrl+Space", key: Qt.Key_Space, mods: Qt.ControlModifier },
            ]
        }
        function test_ctrl_alt_meta_are_left_to_the_window(data) {
            const card = makeCard()
            const press = ev(data.key, { modifiers: data.mods })
            card.pressKey(press)
            verify(!press.accepted)
            compare(instrument.calls.length, 0)
            compare(transport.count("togglePlay"), 0)
        }

        function test_auto_repeat_is_swallowed() {
            const card = makeCard()
            // A held letter: one note; a held X: one octave step; a held Space: one toggle.
            for (const key of [Qt.Key_A, Qt.Key_X, Qt.Key_Space]) {
                const first = ev(key)
                card.pressKey(first)
                verify(first.accepted)
                for (let i = 0; i < 5; ++i) {
                    const repeat = ev(key, { isAutoRepeat: true })
                    card.pressKey(repeat)
                    verify(repeat.accepted)
                    card.releaseKey(ev(key, { isAutoRepeat: true }))
                }
            }
            card.releaseKey(ev(Qt.Key_A))
            compare(noteCalls(), ["keyDown 0", "keyUp 0"])
            compare(instrument.count("shiftOctave"), 1)
            compare(instrument.octave, 5)
            compare(transport.count("togglePlay"), 1)
        }

        function test_z_and_x_move_the_octave() {
            makeCard()
            keyClick(Qt.Key_Z)
            keyClick(Qt.Key_Z)
            compare(instrument.octave, 2)
            keyClick(Qt.Key_X)
            compare(instrument.octave, 3)
            compare(instrument.callsTo("shiftOctave").map(c => c.args[0]), [-1, -1, 1])
        }

        function test_space_works_with_computer_keys_off() {
            const card = makeCard()
            card.computerKeys = false
            const a = ev(Qt.Key_A)
            card.pressKey(a)
            verify(!a.accepted)
            const x = ev(Qt.Key_X)
            card.pressKey(x)
            verify(!x.accepted)
            const space = ev(Qt.Key_Space)
            card.pressKey(space)
            verify(space.accepted)
            compare(transport.count("togglePlay"), 1)
            compare(instrument.calls.length, 0)
        }

        function test_release_ends_the_note_after_the_switch_went_off() {
            const card = makeCard()
            keyPress(Qt.Key_A)
            mouseClick(findChild(card, "computerKeysButton"))
            verify(!card.computerKeys)
            keyRelease(Qt.Key_A)
            compare(noteCalls(), ["keyDown 0", "keyUp 0"])
        }

        function test_release_ends_the_note_after_the_octave_moved() {
            makeCard()
            keyPress(Qt.Key_A)
            keyClick(Qt.Key_X)
            keyRelease(Qt.Key_A)
            compare(noteCalls(), ["keyDown 0", "keyUp 0"])
            compare(instrument.pressedKeys, [])
        }

        function test_keys_hit_pads_with_a_kit() {
            const card = makeCard()
            instrument.setPatch("Modular Drums", "drums", { "36": "Kick", "38": "Snare", "39": "Clap" })
            verify(card.padMode)
            verify(card.keysHitPads)
            for (const key of [Qt.Key_A, Qt.Key_S, Qt.Key_E])
                keyClick(key)
            compare(noteCalls(), ["padDown 36", "padUp 36", "padDown 38", "padUp 38", "padDown 39", "padUp 39"])
            instrument.reset()
            instrument.setPatch("Modular Lead", "synth")
            verify(!card.padMode)
            keyClick(Qt.Key_A)
            compare(noteCalls(), ["keyDown 0", "keyUp 0"])
        }

        function test_pads_by_hand_for_a_synth_still_play_keys() {
            const card = makeCard()
            mouseClick(findChild(card, "padsButton"))
            verify(card.padMode)
            verify(!card.keysHitPads)
            keyClick(Qt.Key_A)
            compare(noteCalls(), ["keyDown 0", "keyUp 0"])
        }

        // ---- held keys always end (mended) ----

        function test_held_key_ends_through_its_own_path_data() {
            return [
                { tag: "keys to pads", category: "drums", clickPads: true, expected: ["keyDown 0", "keyUp 0"] },
                { tag: "pads to keys", category: "drums", startPads: true, clickKeys: true,
                  expected: ["padDown 36", "padUp 36"] },
                { tag: "patch change to a synth", category: "drums", startPads: true, patch: "synth",
                  expected: ["padDown 36", "padUp 36"] },
            ]
        }
        function test_held_key_ends_through_its_own_path(data) {
            const card = makeCard()
            instrument.setPatch("Kit", data.category, { "36": "Kick" })
            card.padMode = !!data.startPads
            keyPress(Qt.Key_A)
            if (data.clickPads)
                mouseClick(findChild(card, "padsButton"))
            if (data.clickKeys)
                mouseClick(findChild(card, "keysButton"))
            if (data.patch)
                instrument.setPatch("Lead", data.patch)
            keyRelease(Qt.Key_A)
            compare(noteCalls(), data.expected)
            compare(instrument.pressedKeys, [])
        }

        function test_held_key_ends_when_a_modifier_went_down() {
            const card = makeCard()
            keyPress(Qt.Key_A)
            keyPress(Qt.Key_Control, Qt.ControlModifier)
            keyRelease(Qt.Key_A, Qt.ControlModifier)
            keyRelease(Qt.Key_Control)
            compare(noteCalls(), ["keyDown 0", "keyUp 0"])
        }

        function test_ctrl_release_of_an_unheld_key_does_nothing() {
            const card = makeCard()
            const release = ev(Qt.Key_S, { modifiers: Qt.ControlModifier })
            card.releaseKey(release)
            verify(!release.accepted)
            compare(instrument.calls.length, 0)
        }

        function test_losing_focus_releases_held_keys() {
            const card = makeCard()
            instrument.setPatch("Kit", "drums", { "36": "Kick" })
            keyPress(Qt.Key_D)
            card.padMode = false
            keyPress(Qt.Key_A)
            elsewhere.forceActiveFocus()
            compare(noteCalls().sort(), ["keyDown 0", "keyUp 0", "padDown 40", "padUp 40"])
            compare(instrument.pressedKeys, [])
            keyRelease(Qt.Key_A)
            keyRelease(Qt.Key_D)
            compare(noteCalls().length, 4)
        }

        // ---- layout and buttons ----

        function test_view_buttons_switch_the_right_column() {
            const card = makeCard()
            const keysRow = findChild(card, "keysRow")
            const footer = findChild(card, "footer")
            verify(findChild(card, "pianoKeys").visible)
            mouseClick(findChild(card, "gridViewButton"))
            compare(card.view, "grid")
            verify(!keysRow.visible)
            verify(!footer.visible)
            verify(!findChild(card, "pianoKeys").visible)
            verify(card.activeFocus)
            mouseClick(findChild(card, "fxViewButton"))
            compare(card.view, "fx")
            verify(findChild(card, "devicesSlot").visible)
            mouseClick(findChild(card, "keysViewButton"))
            compare(card.view, "keys")
            verify(keysRow.visible && footer.visible)
        }

        // The left column is narrower beside the effects. A view shown
        // takes its final width from the start, and the view hidden keeps
        // its own: neither is laid out at the other's width on the way.
        function test_a_view_shown_takes_its_own_width_at_once() {
            const card = makeCard()
            const place = findChild(card, "viewPlace")
            const slots = { grid: findChild(card, "stepSlot"), fx: findChild(card, "devicesSlot") }
            const widths = { grid: [], fx: [] }
            for (const name in slots) {
                const slot = slots[name]
                const list = widths[name]
                slot.widthChanged.connect(() => list.push(slot.width))
            }
            const placeWidth = {}
            for (const view of ["grid", "fx", "grid", "fx"]) {
                widths.grid.length = 0
                widths.fx.length = 0
                card.view = view
                waitForRendering(card)
                placeWidth[view] = place.width
                compare(slots[view].width, place.width, view)
                const other = view === "grid" ? "fx" : "grid"
                compare(widths[other], [], other + " hidden")
                verify(widths[view].every(w => w === place.width), view + ": " + widths[view])
            }
            verify(placeWidth.grid < placeWidth.fx, "the effects have the wider place")
        }

        // The hidden effects view takes the track when it is shown: a
        // track chosen while the keys or the step grid show makes no
        // effect card of that track. Shown, it takes a new track once the
        // host's turn has passed, unless the host switched the view away
        // in that turn (a clip chosen on the effects page).
        function test_hidden_effects_view_takes_the_track_when_shown() {
            project.setTracks([project.makeTrack({ id: "t1", name: "Lead" }),
                               project.makeTrack({ id: "t2", name: "Bass" })])
            const card = makeCard()
            const devices = findChild(card, "devicesSlot").item
            verify(devices !== null)
            card.view = "grid"
            card.fxTrackId = "t1"
            wait(0)
            compare(devices.trackId, "")
            card.view = "fx"
            compare(devices.trackId, "t1")
            card.fxTrackId = "t2"
            tryCompare(devices, "trackId", "t2")
            card.fxTrackId = "t1"
            Qt.callLater(() => { card.view = "grid" })
            wait(0)
            wait(0)
            compare(card.view, "grid")
            compare(devices.trackId, "t2")
            card.view = "fx"
            compare(devices.trackId, "t1")
        }

        // A hidden view keeps the size it was shown at: the step grid does not
        // lay out its cells again for a width it is not shown at (the effects
        // view's, which takes more of the card), nor the effects their cards
        // for the grid's. Shown, a view takes its place's size in the same turn.
        function test_hidden_views_keep_their_size_and_take_the_place_when_shown() {
            const card = makeCard()
            const place = findChild(card, "viewPlace")
            const grid = findChild(card, "stepSlot")
            const effects = findChild(card, "devicesSlot")
            card.view = "grid"
            waitForRendering(card)
            compare([grid.width, grid.height], [place.width, place.height])
            const gridSize = [grid.width, grid.height]
            card.view = "fx"
            card.width += 120
            waitForRendering(card)
            compare([effects.width, effects.height], [place.width, place.height])
            verify(place.width !== gridSize[0])
            compare([grid.width, grid.height], gridSize)
            const effectsSize = [effects.width, effects.height]
            card.view = "grid"
            compare([grid.width, grid.height], [place.width, place.height])
            card.width -= 120
            waitForRendering(card)
            compare([grid.width, grid.height], gridSize)
            compare([effects.width, effects.height], effectsSize)
        }

        // Escape gives up a sound knob's MIDI learn, armed from the card or
        // in map mode; without one waiting it is left to the window.
        function test_escape_ends_midi_learn() {
            const card = makeCard()
            card.forceActiveFocus()
            instrument.learnControl("brightness")
            keyClick(Qt.Key_Escape)
            compare(instrument.learning, "")
            compare(instrument.callsTo("cancelLearn").length, 1)
            midi.armTarget("instrument:volume")
            keyClick(Qt.Key_Escape)
            compare(midi.learningAction, "")
            compare(instrument.callsTo("cancelLearn").length, 1)
            verify(!card.ownsKey({ key: Qt.Key_Escape, modifiers: Qt.NoModifier }))
        }

        // The right column's long footer and the pads must not squeeze the
        // patch name and the knob names out of the left column.
        function test_left_column_keeps_its_width_data() {
            return [
                { tag: "keys", name: "Modular Lead", category: "synth", view: "keys" },
                { tag: "pads", name: "Modular Drums", category: "drums", view: "keys" },
                { tag: "grid", name: "Modular Lead", category: "synth", view: "grid" },
                { tag: "fx", name: "Modular Lead", category: "synth", view: "fx" },
            ]
        }
        function test_left_column_keeps_its_width(data) {
            const card = makeCard()
            instrument.setPatch(data.name, data.category, {})
            card.view = data.view
            waitForRendering(card)
            const left = findChild(card, "leftColumn")
            // The FX view gives its row of cards all the column can spare.
            compare(left.width, data.view === "fx" ? card.leftMinimum : 500)
            const name = findChild(card, "patchName")
            verify(!name.truncated, name.text)
            const knobs = findChild(card, "soundKnobs")
            for (const key of ["volume", "brightness", "resonance", "attack", "release", "expression"]) {
                const knobName = findChild(findChild(knobs, "knob_" + key), "name")
                verify(!knobName.truncated, knobName.text)
            }
        }

        function test_octave_text_and_buttons() {
            const card = makeCard()
            const text = findChild(card, "octaveText")
            compare(text.text, "C4")
            mouseClick(findChild(card, "octaveDownButton"))
            mouseClick(findChild(card, "octaveDownButton"))
            compare(text.text, "C2")
            for (let i = 0; i < 3; ++i)
                mouseClick(findChild(card, "octaveDownButton"))
            compare(text.text, "C1")
            verify(card.activeFocus)
        }

        function test_midi_button_follows_the_connection() {
            const card = makeCard()
            const button = findChild(card, "midiButton")
            compare(button.text, "MIDI keyboard…")
            verify(!button.selected)
            midi.connected = true
            compare(button.text, "MIDI: connected")
            verify(button.selected)
            let asked = 0
            card.openMidiSettings.connect(() => ++asked)
            mouseClick(button)
            compare(asked, 1)
        }

        function test_switches_write_the_controller() {
            const card = makeCard()
            const chords = findChild(card, "chordsSwitch")
            verify(chords.checked)
            mouseClick(chords)
            compare(instrument.chords, false)
            verify(!chords.checked)
            mouseClick(findChild(card, "echoSwitch"))
            compare(instrument.effects, true)
            verify(card.activeFocus)
        }

        function test_footer_shows_the_problem() {
            const card = makeCard()
            const footer = findChild(card, "footer")
            verify(footer.text.startsWith("Computer keyboard: A W S E D F T G Y H U J K"))
            instrument.message = "The sound card could not be opened."
            instrument.problem = true
            compare(footer.text, "The sound card could not be opened.")
            compare(footer.color, theme.colors.error)
        }

        function test_descriptions() {
            const card = makeCard()
            compare(Object.keys(card.descriptions).length, 261)
            const description = findChild(card, "description")
            const cases = [
                ["Modular Lead", "A bright saw-wave lead. A filter opens with every key press and closes again."],
                ["Sampler", card.descriptions["Sampler"]],
                ["Drum Rack", "Sixteen pads, each with its own sound file (keys 36 to 51). Drop sounds on the pads in the FX view."],
                ["Square Lead", ""],
                ["My Own Patch", ""],
                ["Bolt Bass", ""],
                ["Bolt-Bass", card.descriptions["Bolt-Bass"]],
            ]
            for (const [name, sentence] of cases) {
                instrument.setPatch(name, "synth")
                compare(description.text, sentence, name)
                verify(description.text !== "undefined")
            }
            verify(card.descriptions["Sampler"].length > 42)
            const sentences = Object.values(card.descriptions)
            compare(new Set(sentences).size, 261)
            for (const s of sentences) {
                verify(s.length >= 42 && s.length <= 166, s)
                verify(s.endsWith("."), s)
            }
        }

        // ---- drops ----

        function test_instrument_drop_plays_and_puts_on_the_track_data() {
            return [
                { tag: "no track", track: "", name: "Modular Bass", sets: [], loads: [] },
                { tag: "factory", track: "t1", name: "Modular Bass", sets: [["t1", "Modular Bass"]], loads: [] },
                { tag: "own patch", track: "t1", name: "Mine", sets: [], loads: [["t1", "/patches/Mine.virpatch"]] },
            ]
        }
        function test_instrument_drop_plays_and_puts_on_the_track(data) {
            const card = makeCard()
            instrument.userPatches = { "Mine": "/patches/Mine.virpatch" }
            card.dropTrackId = data.track
            const source = createTemporaryObject(dragComponent, root, { patchName: data.name })
            source.Drag.keys = ["vireon/instrument"]
            source.x = 100
            source.y = 100
            source.Drag.active = true
            source.Drag.drop()
            source.Drag.active = false
            compare(instrument.callsTo("selectPatch").map(c => c.args[0]), [data.name])
            compare(project.callsTo("setTrackInstrument").map(c => c.args), data.sets)
            compare(project.callsTo("loadPatchFileIntoTrack").map(c => c.args), data.loads)
            verify(card.activeFocus)
        }

        function test_effect_drop_adds_to_the_track_data() {
            return [
                { tag: "named track", tracks: [{ id: "t1", name: "Lead" }], step: "Added vireon.delay to “Lead”'s effects" },
                { tag: "missing track", tracks: [], step: "Added vireon.delay to “the selected track”'s effects" },
            ]
        }
        function test_effect_drop_adds_to_the_track(data) {
            project.setTracks(data.tracks.map(t => project.makeTrack(t)))
            const card = makeCard()
            card.fxTrackId = "t1"
            const source = createTemporaryObject(dragComponent, root, { deviceId: "vireon.delay", presetName: "Slap" })
            source.Drag.keys = ["vireon/effect"]
            source.x = 100
            source.y = 100
            source.Drag.active = true
            verify(findChild(card, "effectDropHighlight").visible)
            compare(app.helpText, "Release to add this effect to the track's chain.")
            source.Drag.drop()
            source.Drag.active = false
            compare(project.callsTo("addDevice").map(c => c.args), [["t1", "vireon.delay", "Slap"]])
            compare(app.steps, [data.step])
            compare(app.helpText, "")
            verify(card.activeFocus)
        }

        function test_effect_drag_without_a_track_does_nothing() {
            const card = makeCard()
            const source = createTemporaryObject(dragComponent, root, { deviceId: "vireon.delay" })
            source.Drag.keys = ["vireon/effect"]
            source.x = 100
            source.y = 100
            source.Drag.active = true
            verify(!findChild(card, "effectDropHighlight").visible)
            source.Drag.drop()
            source.Drag.active = false
            compare(project.count("addDevice"), 0)
        }
    }
}
