import QtQuick
import QtTest
import Vireon.App

// The detail strip: tabs, the audio clip row and the log.
Item {
    id: root
    width: 1200
    height: 400

    Component {
        id: stripComponent
        DetailPanel { width: 1200; height: 320 }
    }

    TestCase {
        name: "DetailStrip"
        when: windowShown

        function init() {
            project.reset()
            app.reset()
            app.logTail = "(the log file does not exist yet)"
            project.setTracks([
                project.makeTrack({ id: "t1", name: "Keys",
                                    clipList: [project.makeClip({ id: "m1", name: "Notes" })] }),
                project.makeTrack({ id: "t2", name: "Beat", kind: "audio",
                                    clipList: [project.makeClip({ id: "a1", name: "loop", audio: true,
                                                                  source: "drums/loop.wav", warp: false })] }),
            ])
        }

        function make() {
            const s = createTemporaryObject(stripComponent, root)
            verify(s !== null)
            waitForRendering(s)
            return s
        }

        function clickTab(s, i) {
            const t = findChild(s, "tab" + i)
            mouseClick(t, t.width / 2, t.height / 2)
        }

        function test_tab_click_sets_the_tab_data() {
            return [{ tag: "log", tab: 1 }, { tag: "automation", tab: 2 }, { tag: "instrument", tab: 0 }]
        }
        function test_tab_click_sets_the_tab(data) {
            const s = make()
            if (data.tab === 0)
                s.tab = 1
            clickTab(s, data.tab)
            compare(s.tab, data.tab)
            compare(findChild(s, "playArea").visible, data.tab === 0)
            compare(findChild(s, "logArea").visible, data.tab === 1)
            compare(findChild(s, "automationSlot").visible, data.tab === 2)
            verify(Qt.colorEqual(findChild(findChild(s, "tab" + data.tab), "tabLabel").color, theme.colors.accent2))
            compare(findChild(s, "playArea").activeFocus, data.tab === 0,
                    "back on INSTRUMENT the keys play without a click")
        }

        function test_tab_help() {
            const s = make()
            const t = findChild(s, "tab1")
            mouseMove(t, 5, 5)
            compare(app.helpText, "The flight recorder: what the app has been doing, and where its log file is.")
        }

        function test_audio_clip_row_data() {
            return [
                { tag: "audio clip", track: "t2", clip: "a1", shown: true },
                { tag: "midi clip", track: "t1", clip: "m1", shown: false },
                { tag: "missing clip", track: "t2", clip: "zz", shown: false },
                { tag: "no selection", track: "", clip: "", shown: false },
            ]
        }
        function test_audio_clip_row(data) {
            const s = make()
            s.audioClipTrackId = data.track
            s.audioClipId = data.clip
            compare(findChild(s, "audioClipRow").visible, data.shown)
            if (data.shown)
                compare(findChild(s, "audioClipSource").text, "drums/loop.wav")
            s.tab = 1
            verify(!findChild(s, "audioClipRow").visible, "on the INSTRUMENT tab only")
        }

        function test_warp_switch_follows_undo() {
            const s = make()
            s.audioClipTrackId = "t2"
            s.audioClipId = "a1"
            const sw = findChild(s, "warpSwitch")
            verify(!sw.checked)
            mouseClick(sw, sw.width / 2, sw.height / 2)
            compare(project.callsTo("setClipWarp")[0].args, ["t2", "a1", true])
            verify(sw.checked)
            project.undo()
            verify(!sw.checked)
        }

        function test_log_lines_are_coloured_data() {
            return [
                { tag: "error", line: "2026 ERROR app broke", colour: "error" },
                { tag: "fatal", line: "2026 FATAL app died", colour: "error" },
                { tag: "warning", line: "2026 WARN app odd", colour: "warning" },
                { tag: "info naming WARN", line: "2026 INFO ui says WARN here", colour: "warning" },
                { tag: "breadcrumb", line: "    action: Project > save", colour: "accent2" },
                { tag: "info", line: "2026 INFO app started", colour: "textMuted" },
                { tag: "markup stays text", line: "<b>bold</b>", colour: "textMuted" },
            ]
        }
        function test_log_lines_are_coloured(data) {
            app.logTail = data.line
            const s = make()
            s.tab = 1
            const list = findChild(s, "logList")
            tryCompare(list, "count", 1)
            const row = list.itemAtIndex(0)
            verify(Qt.colorEqual(row.color, theme.colors[data.colour]))
            compare(row.textFormat, Text.PlainText)
        }

        function test_write_test_error_scrolls_to_the_end() {
            const lines = []
            for (let i = 0; i < 200; ++i)
                lines.push("2026 INFO app line " + i)
            app.logTail = lines.join("\n")
            const s = make()
            clickTab(s, 1)
            const button = findChild(s, "writeTestError")
            mouseClick(button, button.width / 2, button.height / 2)
            compare(app.count("writeTestError"), 1)
            const list = findChild(s, "logList")
            tryCompare(list, "count", 203)
            tryVerify(() => list.atYEnd, 1000, "the newest lines show")
            const error = list.itemAtIndex(200)
            verify(error !== null, "the error record is on screen")
            verify(Qt.colorEqual(error.color, theme.colors.error))
            verify(Qt.colorEqual(list.itemAtIndex(201).color, theme.colors.accent2))
        }

        function test_open_log_folder() {
            const s = make()
            s.tab = 1
            const button = findChild(s, "openLogFolder")
            mouseClick(button, button.width / 2, button.height / 2)
            compare(app.count("openLogFolder"), 1)
            compare(findChild(s, "logPath").Accessible.name, "Log file location " + app.logFilePath)
        }
    }
}
