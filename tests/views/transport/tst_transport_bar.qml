import QtQuick
import QtTest
import Vireon.App

// The transport bar: one call per gesture, the typed tempo and loop bounds,
// the counter, the beat lights and the status light.
Item {
    id: root
    width: 1500
    height: 120

    Component {
        id: barComponent
        TransportBar { width: 1500; height: 48 }
    }
    Component { id: spyComponent; SignalSpy {} }

    TestCase {
        name: "TransportBar"
        when: windowShown

        function init() {
            transport.reset()
            transport.tempo = 120
            transport.playing = false
            transport.beat = 0
            transport.positionBeats = 0
            transport.metronome = false
            transport.loopEnabled = false
            transport.loopStart = 0
            transport.loopEnd = 16
            audio.problem = false
            audio.engineRunning = false
            audio.status = "Stopped"
            audio.cpuPercent = 0
            project.recording = false
            session.playingCount = 0
            settings.reduceMotion = true
            app.helpText = ""
        }

        function make() {
            const bar = createTemporaryObject(barComponent, root)
            verify(bar !== null)
            waitForRendering(bar)
            return bar
        }

        function centre(bar, name) {
            const item = findChild(bar, name)
            verify(item !== null, name)
            return item
        }

        function click(bar, name) {
            const item = centre(bar, name)
            mouseClick(item, item.width / 2, item.height / 2)
        }

        function test_buttons_data() {
            return [
                { tag: "minus", item: "tempoDown", call: "nudgeTempo", args: [-1] },
                { tag: "plus", item: "tempoUp", call: "nudgeTempo", args: [1] },
                { tag: "tap", item: "tapButton", call: "tap", args: [] },
                { tag: "play", item: "playButton", call: "togglePlay", args: [] },
                { tag: "loop on", item: "loopButton", call: "setLoopEnabled", args: [true] },
                { tag: "metronome on", item: "metronomeSwitch", call: "setMetronome", args: [true] },
            ]
        }
        function test_buttons(data) {
            const bar = make()
            click(bar, data.item)
            compare(transport.count(data.call), 1)
            compare(transport.callsTo(data.call)[0].args, data.args)
        }

        function test_plus_three_times() {
            const bar = make()
            for (let i = 0; i < 3; ++i)
                click(bar, "tempoUp")
            compare(transport.tempo, 123)
            compare(transport.count("commitTempo"), 3)
            compare(findChild(bar, "tempoText").text, "123.0")
        }

        function test_record_only_announces() {
            const bar = make()
            const spy = createTemporaryObject(spyComponent, root, { target: bar, signalName: "recordPressed" })
            click(bar, "recordButton")
            compare(spy.count, 1)
            compare(project.calls.length, 0, "the window decides what records")
        }

        function test_wheel_data() {
            return [
                { tag: "up", dx: 0, dy: 120, step: 1 },
                { tag: "tiny up", dx: 0, dy: 1, step: 1 },
                { tag: "down", dx: 0, dy: -360, step: -1 },
                { tag: "horizontal counts as down", dx: 120, dy: 0, step: -1 },
            ]
        }
        function test_wheel(data) {
            const bar = make()
            const box = centre(bar, "tempoBox")
            mouseWheel(box, 40, 16, data.dx, data.dy)
            compare(transport.callsTo("nudgeTempo").map(c => c.args[0]), [data.step])
        }

        function test_five_notches_up() {
            const bar = make()
            const box = centre(bar, "tempoBox")
            for (let i = 0; i < 5; ++i)
                mouseWheel(box, 40, 16, 0, 120)
            compare(transport.tempo, 125)
        }

        function openEditor(bar) {
            const box = centre(bar, "tempoBox")
            mouseDoubleClickSequence(box, 40, 16)
            verify(box.editing)
            const editor = findChild(bar, "tempoEditor")
            verify(editor.activeFocus)
            compare(editor.selectedText, "120.0")
            return editor
        }

        function test_typed_tempo_data() {
            return [
                { tag: "comma", typed: "98,5", tempo: 98.5, set: 1 },
                { tag: "point", typed: "140", tempo: 140, set: 1 },
                { tag: "trailing letters", typed: "101bpm", tempo: 101, set: 1 },
                { tag: "letters only", typed: "abc", tempo: 120, set: 0 },
                { tag: "below range", typed: "-5", tempo: 20, set: 1 },
                { tag: "above range", typed: "500", tempo: 300, set: 1 },
            ]
        }
        function test_typed_tempo(data) {
            const bar = make()
            const editor = openEditor(bar)
            keyClick(Qt.Key_Backspace)
            for (const ch of data.typed)
                keyClick(ch)
            keyClick(Qt.Key_Return)
            compare(transport.count("setTempo"), data.set)
            compare(transport.count("commitTempo"), data.set)
            compare(transport.tempo, data.tempo)
            verify(!centre(bar, "tempoBox").editing, "the editor closes")
            verify(!editor.activeFocus)
            compare(findChild(bar, "tempoText").text, data.tempo.toFixed(1))
        }

        function test_escape_restores() {
            const bar = make()
            const editor = openEditor(bar)
            keyClick(Qt.Key_Backspace)
            keyClick("9")
            keyClick("0")
            keyClick(Qt.Key_Escape)
            verify(!centre(bar, "tempoBox").editing)
            compare(transport.count("setTempo"), 0)
            compare(transport.tempo, 120)
            compare(editor.text, "120.0")
        }

        function test_unchanged_return_applies_nothing() {
            const bar = make()
            openEditor(bar)
            keyClick(Qt.Key_Return)
            verify(!centre(bar, "tempoBox").editing)
            compare(transport.count("setTempo"), 0)
        }

        function test_tempo_editor_by_keyboard() {
            const bar = make()
            const box = centre(bar, "tempoBox")
            box.forceActiveFocus()
            keyClick(Qt.Key_Return)
            verify(box.editing)
            const editor = findChild(bar, "tempoEditor")
            verify(editor.activeFocus)
            keyClick("9")
            keyClick("9")
            keyClick(Qt.Key_Return)
            compare(transport.tempo, 99)
            verify(!box.editing)
        }

        function test_wheel_off_while_editing() {
            const bar = make()
            openEditor(bar)
            mouseWheel(centre(bar, "tempoBox"), 40, 16, 0, 120)
            compare(transport.count("nudgeTempo"), 0)
        }

        function typeInto(field, text) {
            field.forceActiveFocus()
            field.selectAll()
            keyClick(Qt.Key_Backspace)
            for (const ch of text)
                keyClick(ch)
            keyClick(Qt.Key_Return)
        }

        function test_loop_fields_data() {
            return [
                { tag: "start 3", field: "loopStartField", text: "3", range: [8, 16] },
                { tag: "start past the end", field: "loopStartField", text: "5", range: [16, 20] },
                { tag: "start with beat and sixteenth", field: "loopStartField", text: "3.2.3", range: [9.5, 16] },
                { tag: "end 5", field: "loopEndField", text: "5", range: [0, 16] },
                { tag: "end before start", field: "loopEndField", text: "1", range: [0, 4] },
                { tag: "end 2.1", field: "loopEndField", text: "2.1", range: [0, 4] },
                { tag: "unreadable 4.0", field: "loopStartField", text: "4.0", range: null },
                { tag: "unreadable 0.1", field: "loopStartField", text: "0.1", range: null },
                { tag: "unreadable 2.5", field: "loopEndField", text: "2.5", range: null },
                { tag: "unreadable 2.1.1.1", field: "loopEndField", text: "2.1.1.1", range: null },
                { tag: "unreadable trailing point", field: "loopEndField", text: "3.", range: null },
                { tag: "unreadable letters", field: "loopStartField", text: "x", range: null },
            ]
        }
        function test_loop_fields(data) {
            const bar = make()
            const field = findChild(bar, data.field)
            typeInto(field, data.text)
            const calls = transport.callsTo("setLoopRange")
            if (data.range === null) {
                compare(calls.length, 0)
                compare(field.text, data.field === "loopStartField" ? "1.1.1" : "5.1.1",
                        "the field shows the true bound again")
                return
            }
            compare(calls.length, 1)
            compare(calls[0].args, data.range)
            verify(transport.loopEnabled)
            compare(field.text, transport.textForBeats(data.field === "loopStartField" ? transport.loopStart
                                                                                        : transport.loopEnd))
        }

        function test_loop_sequence_from_the_edge_cases() {
            const bar = make()
            const start = findChild(bar, "loopStartField")
            const end = findChild(bar, "loopEndField")
            typeInto(start, "3")
            compare([transport.loopStart, transport.loopEnd], [8, 16])
            typeInto(end, "5")
            compare([transport.loopStart, transport.loopEnd], [8, 16])
            typeInto(end, "2")
            compare([transport.loopStart, transport.loopEnd], [4, 12])
            compare(start.text, "2.1.1")
            compare(end.text, "4.1.1")
        }

        function test_second_enter_does_nothing() {
            const bar = make()
            const start = findChild(bar, "loopStartField")
            typeInto(start, "3")
            compare(transport.count("setLoopRange"), 1)
            start.forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(transport.count("setLoopRange"), 1)
            compare(start.text, "3.1.1")
        }

        function test_focused_field_keeps_typing() {
            const bar = make()
            const start = findChild(bar, "loopStartField")
            const end = findChild(bar, "loopEndField")
            start.forceActiveFocus()
            start.selectAll()
            keyClick("7")
            transport.setLoopRange(4, 12)
            compare(start.text, "7", "what is typed stays")
            compare(end.text, "4.1.1", "the other field follows")
        }

        function test_counter_and_beat_lights_data() {
            return [
                { tag: "start", beats: 0, beat: 0, text: "1.1.1", lit: [] },
                { tag: "6.75 beats", beats: 6.75, beat: 3, text: "2.3.4", lit: [3] },
                { tag: "first beat", beats: 16, beat: 1, text: "5.1.1", lit: [1] },
            ]
        }
        function test_counter_and_beat_lights(data) {
            const bar = make()
            transport.positionBeats = data.beats
            transport.beat = data.beat
            compare(findChild(bar, "counterText").text, data.text)
            for (let i = 1; i <= 4; ++i) {
                const light = findChild(bar, "beatLight" + i)
                const lit = data.lit.indexOf(i) >= 0
                compare(light.lit, lit, "light " + i)
                compare(Qt.colorEqual(light.color, "transparent"), !lit)
                if (lit)
                    verify(Qt.colorEqual(light.color, i === 1 ? theme.colors.accent : theme.colors.accent2))
            }
        }

        function test_counter_colour() {
            const bar = make()
            const text = findChild(bar, "counterText")
            verify(Qt.colorEqual(text.color, theme.colors.textMuted))
            transport.playing = true
            verify(Qt.colorEqual(text.color, theme.colors.accent2))
        }

        function test_status_light_data() {
            return [
                { tag: "closed idle card is empty", problem: false, running: false, status: "Stopped",
                  recording: false, playing: false, session: 0, colour: "transparent" },
                { tag: "open idle card is empty", problem: false, running: true, status: "Running",
                  recording: false, playing: false, session: 0, colour: "transparent" },
                { tag: "playing", problem: false, running: true, status: "Running",
                  recording: false, playing: true, session: 0, colour: "success" },
                { tag: "session clips playing", problem: false, running: true, status: "Running",
                  recording: false, playing: false, session: 2, colour: "success" },
                { tag: "problem", problem: true, running: false, status: "Could not open",
                  recording: false, playing: false, session: 0, colour: "error" },
                { tag: "recording wins over playing", problem: false, running: true, status: "Running",
                  recording: true, playing: true, session: 0, colour: "error" },
            ]
        }
        function test_status_light(data) {
            audio.problem = data.problem
            audio.engineRunning = data.running
            audio.status = data.status
            project.recording = data.recording
            transport.playing = data.playing
            session.playingCount = data.session
            const bar = make()
            const dot = findChild(bar, "ledDot")
            const expected = data.colour === "transparent" ? "transparent" : theme.colors[data.colour]
            verify(Qt.colorEqual(dot.color, expected), String(dot.color))
            const meaning = data.colour === "error" ? "A problem: the sound engine is busy or has an error."
                          : data.colour === "success" ? "Playing — the song clock is running."
                          : "Stopped — nothing is playing."
            compare(bar.ledMeaning, meaning)
        }

        function test_fades_follow_reduce_motion() {
            transport.playing = true
            project.recording = true
            const bar = make()
            const dot = findChild(bar, "ledDot")
            const record = findChild(bar, "recordDot")
            verify(!findChild(bar, "ledFade").running, "steady while motion is reduced")
            verify(!findChild(bar, "recordFade").running)
            compare(dot.opacity, 1)
            compare(record.opacity, 1)
            settings.reduceMotion = false
            verify(findChild(bar, "ledFade").running)
            verify(findChild(bar, "recordFade").running)
            tryVerify(() => dot.opacity < 0.95, 1000)
            settings.reduceMotion = true
            compare(dot.opacity, 1, "back to a steady light at once")
            compare(record.opacity, 1)
        }

        function test_engine_line_data() {
            return [
                { tag: "closed", running: false, cpu: 0, text: "Sound card closed", colour: "textMuted" },
                { tag: "running", running: true, cpu: 12.34, text: "Engine  12.3 %", colour: "textMuted" },
                { tag: "busy", running: true, cpu: 85, text: "Engine  85.0 %", colour: "warning" },
            ]
        }
        function test_engine_line(data) {
            audio.engineRunning = data.running
            audio.cpuPercent = data.cpu
            const bar = make()
            const line = findChild(bar, "engineLine")
            compare(line.text, data.text)
            verify(Qt.colorEqual(line.color, theme.colors[data.colour]))
        }

        function test_metronome_note() {
            const bar = make()
            const note = findChild(bar, "metronomeNote")
            const layout = findChild(bar, "metronomeSwitch").parent.parent
            const loopField = findChild(bar, "loopStartField")
            waitForItemPolished(layout)
            const loopX = loopField.mapToItem(bar, 0, 0).x
            compare(note.opacity, 0)
            transport.metronome = true
            compare(note.opacity, 1)
            // The note keeps its room either way: the loop fields stay put.
            waitForItemPolished(layout)
            compare(loopField.mapToItem(bar, 0, 0).x, loopX)
            transport.playing = true
            compare(note.opacity, 0)
        }

        // At the window's least width every field stays inside the bar, the
        // note keeps its room under its label, and an engine line with no
        // room to be read whole stands aside.
        function test_narrow_bar_keeps_the_loop_fields() {
            const bar = make()
            bar.width = 940
            const note = findChild(bar, "metronomeNote")
            waitForItemPolished(findChild(bar, "metronomeSwitch").parent.parent)
            for (const name of ["loopStartField", "loopEndField", "loopButton", "metronomeSwitch"]) {
                const item = findChild(bar, name)
                const right = item.mapToItem(bar, item.width, 0).x
                verify(right <= bar.width - 3 * theme.spacing, name + " ends at " + right)
            }
            const label = note.parent.children[0]
            verify(note.mapToItem(bar, 0, 0).y > label.mapToItem(bar, 0, 0).y)
            const line = findChild(bar, "engineLine")
            compare(line.opacity, line.truncated ? 0 : 1)
            bar.width = 1500
            waitForItemPolished(findChild(bar, "metronomeSwitch").parent.parent)
            verify(!line.truncated)
            compare(line.opacity, 1)
        }

        function test_help_texts() {
            const bar = make()
            const box = centre(bar, "tempoBox")
            mouseMove(box, 10, 10)
            compare(app.helpText, "The tempo in beats per minute. Double-click it to type a value, or turn the mouse wheel over it to change it.")
            const led = centre(bar, "statusLed")
            mouseMove(led, 8, 16)
            compare(app.helpText, bar.ledHelp)
            mouseMove(root, 5, 110)
            compare(app.helpText, "")
        }
    }
}
