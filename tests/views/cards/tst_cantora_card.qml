import QtQuick
import QtTest
import Vireon.App

// The voice card against the fake controllers: listening, guards, chords and
// the progression cursor, the clip it writes to, the microphone closing with
// the card, and the live-play modes.
Item {
    id: root
    width: 500
    height: 1100

    Component {
        id: cardComponent
        CantoraCard { width: 420; height: 1050; expanded: true }
    }

    TestCase {
        name: "CantoraCard"
        when: windowShown

        property var card: null

        function init() {
            cantora.listening = false
            cantora.notes = []
            cantora.takeNotes = []
            cantora.micWorks = true
            cantora.record = false
            cantora.livePitch = -1
            cantora.chordAnswer = { ok: true, message: "" }
            cantora.reset()
            keyScale.scaleId = "major"
            keyScale.scaleRoot = 0
            transport.tempo = 120
            instrument.chordQuality = ""
            instrument.scaleLock = false
            instrument.hold = false
            instrument.strum = false
            instrument.humanizeLive = false
            instrument.strumStepMs = 25
            instrument.reset()
            project.tracks = [{ id: "t1", name: "Lead", kind: "midi", clipList: [{ id: "c1" }, { id: "c2" }] },
                              { id: "t2", name: "Bass", kind: "midi", clipList: [{ id: "c9" }] }]
            card = createTemporaryObject(cardComponent, root, { trackId: "t1", clipId: "c1" })
            waitForRendering(card)
        }

        function sing(pitches) {
            cantora.takeNotes = pitches.map(p => ({ pitch: p }))
            card.doListen()
            card.doListen()
        }

        // The open card names itself once, in its header.
        function test_the_title_shows_once() {
            let titles = 0
            const walk = (item) => {
                if (item.visible === false)
                    return
                if (item.text === "CANTORA · voice to MIDI")
                    ++titles
                for (let i = 0; i < item.children.length; ++i)
                    walk(item.children[i])
            }
            walk(card)
            compare(titles, 1)
        }

        function test_listen_and_stop_status() {
            mouseClick(findChild(card, "listenButton"))
            verify(cantora.listening)
            verify(cantora.record)
            compare(card.status, "Sing into the microphone…")
            compare(findChild(card, "listenButton").text, "Stop")
            cantora.takeNotes = [{ pitch: 60 }, { pitch: 62 }, { pitch: 64 }]
            mouseClick(findChild(card, "listenButton"))
            compare(card.status, "3 notes gathered — press Write to clip.")
            compare(findChild(card, "notesText").text, "Notes: 3")
            card.doListen()
            cantora.takeNotes = []
            card.doListen()
            compare(card.status, "")
            compare(findChild(card, "notesText").text, "Notes: 0")
        }

        function test_microphone_refused() {
            cantora.micWorks = false
            card.doListen()
            compare(card.status, "Could not open the microphone — check Settings > Audio.")
            compare(findChild(card, "listenButton").text, "Listen")
        }

        function test_live_note_names_data() {
            return [
                { tag: "C#4", pitch: 61, shown: "Now: C#4" },
                { tag: "A4", pitch: 69, shown: "Now: A4" },
                { tag: "C-1", pitch: 0, shown: "Now: C-1" },
                { tag: "none", pitch: -1, shown: "Now: " },
            ]
        }
        function test_live_note_names(data) {
            cantora.livePitch = data.pitch
            compare(findChild(card, "nowText").text, data.shown)
        }

        function test_guards_before_calls_data() {
            return [
                { tag: "write notes", act: "doWrite", status: "Nothing sung yet — press Listen and sing first." },
                { tag: "name chord", act: "doNameChord", status: "Nothing sung yet — sing a chord (a few notes), then Name chord." },
                { tag: "write chord", act: "doWriteChord", status: "Name a chord first, then Write chord." },
            ]
        }
        function test_guards_before_calls(data) {
            card[data.act]()
            compare(card.status, data.status)
            compare(cantora.calls.length, 0)
        }

        function test_clip_guards() {
            card.clipId = ""
            card.doWhatKey()
            compare(card.status, "Pick a MIDI clip to read a key from first.")
            card.namedRoot = 0
            card.doWriteChord()
            compare(card.status, "Pick a MIDI clip to write the chord into first.")
            compare(cantora.calls.length, 0)
        }

        function test_name_chord_in_c_major() {
            sing([60, 64, 67])
            mouseClick(findChild(card, "nameChordButton"))
            compare(cantora.callsTo("chordFromPitches")[0].args, [[60, 64, 67]])
            compare(card.chordName, "C major")
            compare(card.nextList.map(e => e.name), ["G major", "F major", "A minor"])
            compare(findChild(card, "suggestion-0").text, "G major  (V · dominant)")
            compare(findChild(card, "suggestion-2").help, "A likely next chord in the current key.")
            compare(card.status, "Heard C major; next in C major: G major (V)  →  F major (IV)  →  A minor (vi)")
            verify(findChild(card, "explainText").visible)
            compare(findChild(card, "nextText").text, "Next in key: G major (V)  →  F major (IV)  →  A minor (vi)")
        }

        function test_name_chord_without_key() {
            keyScale.scaleId = ""
            sing([60, 64, 67])
            card.doNameChord()
            compare(card.chordName, "C major")
            verify(!findChild(card, "explainText").visible)
            verify(!findChild(card, "nextText").visible)
            compare(card.nextList.length, 0)
        }

        function test_cursor_moves_four_per_chord() {
            sing([60, 64, 67])
            card.doNameChord()
            card.doWriteChord()
            compare(card.status, "C major at beat 0.")
            card.doWriteChord()
            compare(card.status, "C major at beat 4.")
            const writes = cantora.callsTo("addChordToClip").map(c => c.args)
            compare(writes[0], ["t1", "c1", 0, "major", 0, 4.0, 60, "block", 0, false])
            compare(writes[1][4], 4)
            cantora.chordAnswer = { ok: false, message: "" }
            card.doWriteChord()
            compare(card.status, "Could not write the chord.")
            compare(card.writeBeat, 8, "a failed write leaves the cursor")
        }

        function test_suggestion_is_written_next() {
            sing([60, 64, 67])
            card.doNameChord()
            waitForItemPolished(card)
            waitForRendering(card)
            mouseClick(findChild(card, "suggestion-1"))
            compare(card.chordName, "F major")
            compare(card.explainText, "F major moves away from home.")
            compare(card.status, "Chose F major — Write chord puts it on the clip.")
            card.doWriteChord()
            compare(cantora.callsTo("addChordToClip")[0].args.slice(2, 4), [5, "major"])
        }

        function test_selected_clip_of_the_track_is_used() {
            card.selectedClip = "c2"
            sing([60, 64, 67])
            card.doWrite()
            compare(cantora.callsTo("commitToClip")[0].args, ["t1", "c2", "major", 0])
            card.doWhatKey()
            compare(cantora.callsTo("keyOfClip")[0].args, ["t1", "c2"])
            compare(card.status, "This clip is in C major — 7 of 8 notes in key.")
        }

        function test_selected_clip_of_another_track_is_not_used() {
            card.selectedClip = "c9"
            sing([60])
            card.doWrite()
            compare(cantora.callsTo("commitToClip")[0].args[1], "c1")
        }

        function test_cursor_resets_on_a_new_clip() {
            sing([60, 64, 67])
            card.doNameChord()
            card.doWriteChord()
            card.doWriteChord()
            compare(card.writeBeat, 8)
            card.selectedClip = "c2"
            compare(card.writeBeat, 0)
            card.doWriteChord()
            const last = cantora.callsTo("addChordToClip").pop().args
            compare(last[1], "c2")
            compare(last[4], 0)
            card.clipId = "c9"
            card.trackId = "t2"
            compare(card.writeBeat, 0)
        }

        function test_hiding_the_card_closes_the_microphone() {
            cantora.takeNotes = [{ pitch: 60 }]
            card.doListen()
            verify(cantora.listening)
            card.visible = false
            verify(!cantora.listening)
            compare(cantora.count("stopListening"), 1)
            compare(card.status, "1 notes gathered — press Write to clip.")
        }

        function test_folding_the_card_closes_the_microphone() {
            card.doListen()
            mouseClick(findChild(card, "headerArea"))
            verify(!card.expanded)
            verify(!cantora.listening)
        }

        function test_hiding_the_host_closes_the_microphone() {
            const host = createTemporaryObject(hostComponent, root)
            const inner = host.children[0]
            inner.doListen()
            verify(cantora.listening)
            host.visible = false
            verify(!cantora.listening)
        }

        function test_inversion_pick() {
            mouseClick(findChild(findChild(card, "inversion"), "segment1"))
            compare(instrument.callsTo("setChordInversion").map(c => c.args), [[1]])
            compare(card.status, "Inversion 1 — the third is on the bottom.")
            card.doPickInversion("0")
            compare(card.status, "Root position — the chord's own note is the bass.")
        }

        function test_humanize_text_width() {
            compare(findChild(card, "humanizeText").text, "every note exactly on the beat")
            mouseClick(findChild(card, "humanizeButton"))
            compare(findChild(card, "humanizeText").text, "a hair early/late, a little softer/louder")
            verify(findChild(card, "humanizeText").width <= 300)
        }

        function test_folded_height() {
            card.expanded = false
            compare(card.wantedHeight, theme.spacing * 2 + findChild(card, "header").implicitHeight)
        }

        // ---- live-play modes ----

        function test_perf_text_all_off() {
            compare(findChild(card, "perfLine").text, "one key = one note")
            compare(findChild(card, "strumLine").text, "a played chord starts all together")
        }

        function test_perf_text_every_mode() {
            instrument.scaleLock = true
            instrument.hold = true
            instrument.strum = true
            instrument.humanizeLive = true
            card.strumSpeed = "tempo"
            compare(card.perfText(),
                    "one key = one note · locked to C major · notes ring on · strummed (at tempo) · humanized")
            compare(findChild(card, "strumLine").text, "a played chord rolls in, note by note")
            instrument.chordQuality = "minor"
            card.inversion = "1"
            compare(findChild(card, "perfLine").text.indexOf("one key = a minor chord (1st inversion)"), 0)
            keyScale.scaleRoot = 6
            verify(findChild(card, "perfLine").text.indexOf("locked to F# major") > 0)
        }

        function test_play_chords_takes_the_named_quality() {
            mouseClick(findChild(card, "chordsButton"))
            compare(instrument.callsTo("setChordQuality").map(c => c.args), [["major"]])
            compare(card.status, "Chord mode on: one key plays a major chord.")
            verify(findChild(card, "chordsButton").selected)
            card.namedQuality = "minor"
            card.doToggleChords()
            compare(card.status, "Chord mode off — one note per key.")
            card.doToggleChords()
            compare(instrument.callsTo("setChordQuality").map(c => c.args), [["major"], [""], ["minor"]])
        }

        function test_scale_lock_needs_a_key() {
            keyScale.scaleId = ""
            card.doToggleScaleLock()
            compare(card.status, "Pick a key and scale on the step grid first, then scale lock knows what to snap to.")
            compare(instrument.count("setScaleLock"), 0)
            keyScale.scaleId = "minor"
            keyScale.scaleRoot = 9
            card.doToggleScaleLock()
            compare(instrument.callsTo("setScaleLock")[0].args, [true, 9, "minor"])
            compare(card.status, "Scale lock on: every note you play snaps into A minor.")
            card.doToggleScaleLock()
            compare(card.status, "Scale lock off — the keys play exactly what you press.")
        }

        function test_switches_read_back_data() {
            return [
                { tag: "hold", act: "doToggleHold", setter: "setHold",
                  on: "Hold on: let go of the keys and the chord keeps ringing — the next chord you play lets it go.",
                  off: "Hold off — notes stop when you let go." },
                { tag: "strum", act: "doToggleStrum", setter: "setStrum",
                  on: "Strum on: a played chord rolls in, note by note.",
                  off: "Strum off — a played chord starts all together." },
                { tag: "humanize live", act: "doToggleHumanizeLive", setter: "setHumanizeLive",
                  on: "Live humanize on: what you play is nudged a hair — a played chord's upper notes arrive slightly apart and no two notes hit at the same strength.",
                  off: "Live humanize off — every note you play sounds exactly as you played it." },
            ]
        }
        function test_switches_read_back(data) {
            card[data.act]()
            compare(card.status, data.on)
            card[data.act]()
            compare(card.status, data.off)
            compare(instrument.callsTo(data.setter).map(c => c.args), [[true], [false]])
        }

        function test_strum_step_data() {
            return [
                { tag: "120 bpm", tempo: 120, step: 63 },
                { tag: "125 bpm", tempo: 125, step: 60 },
                { tag: "150 bpm", tempo: 150, step: 50 },
                { tag: "100 bpm", tempo: 100, step: 75 },
                { tag: "300 bpm", tempo: 300, step: 25 },
                { tag: "no tempo", tempo: 0, step: 63 },
            ]
        }
        function test_strum_step(data) {
            transport.tempo = data.tempo
            card.strumSpeed = "tempo"
            compare(card.strumStepMs(), data.step)
            card.strumSpeed = "fast"
            compare(card.strumStepMs(), 25)
        }

        function test_status_shows_the_step_the_instrument_uses_data() {
            return [
                { tag: "120 bpm is held to 60", tempo: 120, sent: 63,
                  status: "Strum at the tempo: the tones arrive a thirty-second note apart (60 ms at 120 bpm)." },
                { tag: "150 bpm", tempo: 150, sent: 50,
                  status: "Strum at the tempo: the tones arrive a thirty-second note apart (50 ms at 150 bpm)." },
            ]
        }
        function test_status_shows_the_step_the_instrument_uses(data) {
            transport.tempo = data.tempo
            mouseClick(findChild(findChild(card, "strumSpeed"), "segment1"))
            compare(instrument.callsTo("setStrumStepMs").map(c => c.args), [[data.sent]])
            compare(card.status, data.status)
        }

        function test_tempo_follow() {
            card.strumSpeed = "tempo"
            card.applyStrumSpeed()
            const status = card.status
            transport.tempo = 100
            compare(instrument.callsTo("setStrumStepMs").pop().args, [75])
            compare(card.status, status)
            card.strumSpeed = "fast"
            card.applyStrumSpeed()
            compare(card.status, "Strum speed: Fast — the tones arrive 25 ms apart, whatever the tempo.")
            const sent = instrument.count("setStrumStepMs")
            transport.tempo = 90
            compare(instrument.count("setStrumStepMs"), sent)
        }
    }

    Component {
        id: hostComponent
        Item {
            CantoraCard { width: 420; height: 900; expanded: true; trackId: "t1"; clipId: "c1" }
        }
    }
}
