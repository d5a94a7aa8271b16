import QtQuick
import QtTest
import Vireon.App

// The groove tool against the fake controller: the argument order, bars,
// the preview clock driven tick by tick, status messages, and a preview
// that stops when the card is hidden or destroyed.
Item {
    id: root
    width: 500
    height: 700

    Component {
        id: cardComponent
        PulsorCard { width: 420; height: 600; expanded: true; autoClock: false }
    }

    TestCase {
        name: "PulsorCard"
        when: windowShown

        property var card: null

        function init() {
            pulsor.clips = [{ id: "c1", name: "Beat", kind: "midi", trackId: "t1" },
                            { id: "c2", name: "Vox", kind: "audio", trackId: "t2" }]
            pulsor.tracks = [{ id: "t1", name: "Drums" }, { id: "t3", name: "Keys" }]
            pulsor.generateAnswer = { ok: true, message: "grooved Beat into a 1-bar clip" }
            pulsor.auditionAnswer = { ok: true, message: "", events: [] }
            pulsor.reset()
            project.tempo = 120
            project.tracks = [{ id: "t1", name: "Drums", instrument: "Drum Rack" },
                              { id: "t3", name: "Keys", instrument: "Init" }]
            keyScale.scaleId = "major"
            keyScale.scaleRoot = 2
            instrument.restore()
            instrument.reset()
            card = createTemporaryObject(cardComponent, root, { targetTrack: "t1" })
            waitForRendering(card)
        }

        function hits(list) {
            return list.map(h => ({ pitch: h[0], velocity: 100, startBeats: h[1], lengthBeats: h[2] }))
        }
        function ticks(n) {
            for (let i = 0; i < n; ++i)
                card.auditionStep()
        }

        function test_refresh_picks_first_clip_and_template() {
            compare(card.sourceId, "c1")
            compare(card.templateId, "dance")
            compare(card.clipLabel(), "Beat")
            compare(card.targetLabel(), "Drums")
            card.sourceId = "c2"
            compare(card.clipLabel(), "Vox (audio)")
            card.refresh()
            compare(card.sourceId, "c2", "a pick that still exists is kept")
            pulsor.clips = []
            card.refresh()
            compare(card.sourceId, "c2")
            card.sourceId = ""
            compare(card.clipLabel(), "Pick a source clip…")
            card.targetTrack = ""
            card.refresh()
            compare(card.status, "Pick a target MIDI track, then Generate.")
            compare(card.targetLabel(), "Pick a MIDI track…")
        }

        function test_generate_argument_order_and_seed() {
            card.generator = "shuffle"
            card.bars = 3
            card.seed = 77
            mouseClick(findChild(card, "generateButton"))
            compare(pulsor.callsTo("generate")[0].args, ["c1", "t1", "shuffle", "dance", 3, 77, "major", 2])
            compare(card.status, "grooved Beat into a 1-bar clip")
            compare(card.seed, 0, "a success puts the seed back")
            pulsor.generateAnswer = { ok: false, message: "" }
            card.doGenerate()
            compare(card.status, "Pick a target MIDI track, then Generate.")
        }

        function test_random_uses_a_seed_then_zero() {
            pulsor.generateAnswer = { ok: true, message: "added a dance 1-bar groove to the track" }
            mouseClick(findChild(card, "randomButton"))
            const seed = pulsor.callsTo("generate")[0].args[5]
            verify(seed >= 0 && seed <= 999999)
            compare(card.seed, 0)
            card.doGenerate()
            compare(pulsor.callsTo("generate")[1].args[5], 0)
        }

        function test_bars_stay_within_1_to_16() {
            const less = findChild(card, "barsLess")
            const more = findChild(card, "barsMore")
            mouseClick(less)
            compare(card.bars, 1)
            for (let i = 0; i < 20; ++i)
                mouseClick(more)
            compare(card.bars, 16)
            compare(findChild(card, "barsText").text, "16")
        }

        function test_tempo_feel_row_only_for_template() {
            verify(!findChild(card, "tempoFeelRow").visible)
            mouseClick(findChild(findChild(card, "feel"), "segment4"))
            compare(card.generator, "template")
            verify(findChild(card, "tempoFeelRow").visible)
            compare(card.templateLabel(), "Dance")
        }

        function test_audition_argument_order() {
            pulsor.auditionAnswer = { ok: true, events: hits([[36, 0, 1]]) }
            card.bars = 2
            mouseClick(findChild(card, "listenButton"))
            compare(pulsor.callsTo("audition")[0].args, ["c1", "t1", "copy", "dance", 2, 0, "major", 2])
            verify(card.auditioning)
            compare(card.status, "Listening…")
            verify(findChild(card, "listenButton").selected)
        }

        function test_preview_ticks_data() {
            return [
                { tag: "120 bpm, one bar", tempo: 120, bars: 1, total: 100 },
                { tag: "90 bpm, one bar", tempo: 90, bars: 1, total: 134 },
                { tag: "tempo floor 40", tempo: 20, bars: 1, total: 300 },
                { tag: "120 bpm, 16 bars", tempo: 120, bars: 16, total: 1600 },
            ]
        }
        function test_preview_ticks(data) {
            project.tempo = data.tempo
            card.bars = data.bars
            pulsor.auditionAnswer = { ok: true, events: hits([[36, 0, 0.5]]) }
            card.startAudition()
            compare(card.auditionTotalTicks, data.total)
            ticks(data.total - 1)
            verify(card.auditioning)
            ticks(1)
            verify(!card.auditioning)
            verify(instrument.count("releaseAll") >= 1)
        }

        function test_hits_sound_and_lift_on_their_ticks() {
            // At 120 bpm a beat is 500 ms, 25 ticks.
            pulsor.auditionAnswer = { ok: true, events: hits([[36, 0, 0.5], [38, 1, 0.5], [36, 1, 2]]) }
            card.startAudition()
            ticks(1)
            compare(instrument.callsTo("padDown").map(c => c.args[0]), [36])
            ticks(11)
            compare(instrument.count("padUp"), 0)
            ticks(1) // 260 ms: the first note ends at 250
            compare(instrument.callsTo("padUp").map(c => c.args[0]), [36])
            ticks(11)
            compare(instrument.count("padDown"), 1)
            ticks(1) // 500 ms: both hits on beat 1
            compare(instrument.callsTo("padDown").map(c => c.args[0]), [36, 38, 36])
            compare(card.auditionActive[36], 1500, "the later hit's end")
        }

        function test_listen_twice_stops_and_releases() {
            pulsor.auditionAnswer = { ok: true, events: hits([[36, 0, 4], [40, 0, 4]]) }
            card.startAudition()
            ticks(3)
            compare(instrument.activeNotes.length, 2)
            mouseClick(findChild(card, "listenButton"))
            verify(!card.auditioning)
            compare(instrument.count("releaseAll"), 1)
            compare(instrument.activeNotes, [])
            compare(card.status, "")
            compare(pulsor.count("audition"), 1)
        }

        function test_audition_refusals_data() {
            return [
                { tag: "no target", target: "", answer: { ok: true, events: [] },
                  status: "Pick a target MIDI track, then Listen.", asked: 0 },
                { tag: "refused with message", target: "t1", answer: { ok: false, message: "pick a source clip first" },
                  status: "pick a source clip first", asked: 1 },
                { tag: "refused silently", target: "t1", answer: { ok: false, message: "" },
                  status: "Nothing to audition.", asked: 1 },
                { tag: "no hits", target: "t1", answer: { ok: true, events: [] },
                  status: "No hits to play — pick a source or a feel first.", asked: 1 },
            ]
        }
        function test_audition_refusals(data) {
            card.targetTrack = data.target
            pulsor.auditionAnswer = data.answer
            card.startAudition()
            compare(card.status, data.status)
            compare(pulsor.count("audition"), data.asked)
            verify(!card.auditioning)
            compare(instrument.count("selectPatch"), 0)
        }

        function test_listen_selects_the_target_instrument_once() {
            pulsor.auditionAnswer = { ok: true, events: hits([[36, 0, 1]]) }
            card.startAudition()
            compare(instrument.callsTo("selectPatch").map(c => c.args), [["Drum Rack"]])
            card.stopAudition()
            card.startAudition()
            compare(instrument.count("selectPatch"), 1, "already the live patch")
        }

        function test_hiding_the_card_stops_the_preview() {
            pulsor.auditionAnswer = { ok: true, events: hits([[36, 0, 4]]) }
            card.startAudition()
            ticks(2)
            compare(instrument.activeNotes, [36])
            card.visible = false
            verify(!card.auditioning)
            compare(instrument.count("releaseAll"), 1)
            compare(instrument.activeNotes, [])
        }

        function test_hiding_the_host_stops_the_preview() {
            const host = createTemporaryObject(hostComponent, root)
            const inner = host.children[0]
            pulsor.auditionAnswer = { ok: true, events: hits([[36, 0, 4]]) }
            inner.startAudition()
            inner.auditionStep()
            host.visible = false
            verify(!inner.auditioning)
            compare(instrument.count("releaseAll"), 1)
        }

        function test_destroying_the_card_releases_every_note() {
            const other = cardComponent.createObject(root, { targetTrack: "t1" })
            pulsor.auditionAnswer = { ok: true, events: hits([[36, 0, 4], [43, 0, 4]]) }
            other.startAudition()
            other.auditionStep()
            compare(instrument.activeNotes.length, 2)
            other.destroy()
            wait(0)
            compare(instrument.count("releaseAll"), 1)
            compare(instrument.activeNotes, [])
        }

        function test_source_menu_clears_status_into_menu_does_not() {
            card.targetTrack = ""
            card.refresh()
            const menu = findChild(card, "targetMenu")
            findChild(card, "targetButton").clicked()
            menu.itemAt(1).triggered()
            compare(card.targetTrack, "t3")
            compare(card.status, "Pick a target MIDI track, then Generate.")
            const sources = findChild(card, "sourceMenu")
            compare(sources.count, 0, "a menu makes its items when first opened")
            findChild(card, "sourceButton").clicked()
            compare(sources.count, 2)
            compare(sources.itemAt(1).text, "Vox  (audio…)")
            sources.itemAt(1).triggered()
            compare(card.sourceId, "c2")
            compare(card.status, "")
        }

        // An edit that leaves the lists as they were reads none of them.
        function test_an_edit_reads_the_lists_only_when_they_changed() {
            pulsor.reset()
            project.projectChanged()
            compare(pulsor.count("sourceClips"), 0)
            pulsor.clips = [{ id: "c3", name: "Fill", kind: "midi", trackId: "t1" }]
            project.projectChanged()
            compare(pulsor.count("sourceClips"), 1)
            compare(card.sourceId, "c3")
        }

        // Every clip of a pattern is named "Pattern": the track tells them apart.
        function test_source_menu_names_each_clip_with_its_track() {
            pulsor.clips = [{ id: "p1", name: "Pattern", kind: "midi", trackId: "t1", trackName: "Drums" },
                            { id: "p2", name: "Pattern", kind: "midi", trackId: "t3", trackName: "Keys" },
                            { id: "p3", name: "Take", kind: "audio", trackId: "t2", trackName: "Vox" }]
            card.refresh()
            const sources = findChild(card, "sourceMenu")
            findChild(card, "sourceButton").clicked()
            compare([0, 1, 2].map(i => sources.itemAt(i).text),
                    ["Drums — Pattern", "Keys — Pattern", "Vox — Take  (audio…)"])
            sources.close()
        }

        function test_folded_height() {
            card.expanded = false
            const header = findChild(card, "header")
            compare(card.wantedHeight, theme.spacing * 2 + header.implicitHeight)
            verify(!findChild(card, "body").visible)
            mouseClick(findChild(card, "headerArea"))
            verify(card.expanded)
            verify(card.wantedHeight > theme.spacing * 3 + header.implicitHeight + 100)
        }
    }

    Component {
        id: hostComponent
        Item {
            PulsorCard { width: 420; height: 600; expanded: true; autoClock: false; targetTrack: "t1" }
        }
    }
}
