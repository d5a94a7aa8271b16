import QtQuick
import QtTest
import Vireon.App

// One setting row per type: its control, what it shows, what one gesture
// sends, the reset link and the help strip.
Item {
    id: root
    width: 800
    height: 400

    Component {
        id: rowComponent
        SettingRow { width: 760 }
    }

    TestCase {
        name: "SettingRow"
        when: windowShown

        function init() {
            settings.clearValues()
            settings.reset()
            app.helpText = ""
        }

        function entryOf(id) {
            return settings.entries(settings.definitions.find(d => d.id === id).category, true)
                           .find(e => e.id === id)
        }
        function makeRow(id, changes) {
            const e = Object.assign({}, entryOf(id), changes || {})
            const r = createTemporaryObject(rowComponent, root, { entry: e })
            waitForRendering(r)
            settings.reset()
            return r
        }

        function test_control_per_type_data() {
            return [
                { tag: "boolean", id: "appearance.reduce_motion", control: "toggle" },
                { tag: "integer", id: "appearance.ui_scale", control: "slider" },
                { tag: "real", id: "export.normalise_peak_db", control: "slider" },
                { tag: "choice", id: "audio.sample_rate", control: "choices" },
                { tag: "text", id: "export.enabled_variants", control: "textBox" },
            ]
        }
        function test_control_per_type(data) {
            const r = makeRow(data.id)
            verify(findChild(r, data.control) !== null, data.control)
        }

        function test_unknown_type_is_a_text_box() {
            const r = makeRow("export.enabled_variants", { type: "colour", value: "teal" })
            compare(findChild(r, "textInput").text, "teal")
            const bare = createTemporaryObject(rowComponent, root, { entry: { id: "x", label: "X", value: "v" } })
            compare(findChild(bare, "textInput").text, "v")
        }

        function test_wide_layout_above_four_choices_data() {
            return [
                { tag: "theme (5)", id: "appearance.theme", wide: true },
                { tag: "buffer (6)", id: "audio.buffer_size", wide: true },
                { tag: "sample rate (3)", id: "audio.sample_rate", wide: false },
                { tag: "switch", id: "audio.exclusive", wide: false },
            ]
        }
        function test_wide_layout_above_four_choices(data) {
            const r = makeRow(data.id)
            compare(r.wide, data.wide)
            const control = findChild(r, "control")
            const help = findChild(r, "help")
            const controlTop = control.mapToItem(r, 0, 0).y
            const helpBottom = help.mapToItem(r, 0, help.height).y
            if (data.wide)
                verify(controlTop >= helpBottom, "control under the text")
            else
                verify(control.mapToItem(r, 0, 0).x > help.mapToItem(r, help.width, 0).x - 1,
                       "control beside the text")
        }

        function test_slider_steps_by_range_width_data() {
            return [
                { tag: "ui scale", id: "appearance.ui_scale", step: 5 },
                { tag: "peak", id: "export.normalise_peak_db", step: 1 },
                { tag: "backups", id: "project.backup_count", step: 1 },
                { tag: "port", id: "api.port", step: 5 },
            ]
        }
        function test_slider_steps_by_range_width(data) {
            compare(findChild(makeRow(data.id), "slider").stepSize, data.step)
        }

        function test_arrow_key_commits_one_step() {
            const r = makeRow("appearance.ui_scale")
            const slider = findChild(r, "slider")
            slider.forceActiveFocus()
            keyClick(Qt.Key_Right)
            compare(settings.callsTo("setValue").map(c => c.args), [["appearance.ui_scale", 105]])
        }

        function test_one_set_value_per_drag() {
            const r = makeRow("appearance.ui_scale")
            const slider = findChild(r, "slider")
            const y = slider.height / 2
            mousePress(slider, 20, y)
            for (let x = 30; x <= 160; x += 10)
                mouseMove(slider, x, y)
            compare(settings.count("setValue"), 0)
            const dragged = slider.value
            verify(dragged > 100)
            compare(findChild(r, "number").text, String(Math.round(dragged)))
            mouseRelease(slider, 160, y)
            compare(settings.count("setValue"), 1)
            compare(settings.callsTo("setValue")[0].args[0], "appearance.ui_scale")
            compare(settings.callsTo("setValue")[0].args[1], slider.value)
        }

        function test_numbers_shown_data() {
            return [
                { tag: "integer rounds", id: "appearance.ui_scale", value: 137.4, shown: "137" },
                { tag: "integer half up", id: "appearance.ui_scale", value: 137.5, shown: "138" },
                { tag: "real keeps one decimal", id: "export.normalise_peak_db", value: -3.6, shown: "-3.6" },
                { tag: "real whole", id: "export.normalise_peak_db", value: -1, shown: "-1.0" },
                { tag: "real rounds to tenths", id: "export.normalise_peak_db", value: -0.04, shown: "0.0" },
            ]
        }
        function test_numbers_shown(data) {
            const r = makeRow(data.id, { value: data.value })
            compare(findChild(r, "number").text, data.shown)
        }

        function test_real_slider_shows_the_decimal_while_dragging() {
            const r = makeRow("export.normalise_peak_db", { value: -3.6 })
            const slider = findChild(r, "slider")
            slider.value = -12.34
            compare(findChild(r, "number").text, "-12.3")
        }

        function test_toggle_sends_the_requested_state_only() {
            const r = makeRow("audio.exclusive")
            const toggle = findChild(r, "toggle")
            mouseClick(toggle)
            compare(settings.callsTo("setValue").map(c => c.args), [["audio.exclusive", true]])
            verify(!toggle.checked, "shows the entry until the rows are rebuilt")
        }

        function test_choice_sends_the_pick() {
            const r = makeRow("audio.sample_rate")
            verify(findChild(r, "segment1").selected)
            mouseClick(findChild(r, "segment2"))
            compare(settings.callsTo("setValue").map(c => c.args), [["audio.sample_rate", "96000"]])
            verify(findChild(r, "segment1").selected)
        }

        function test_text_commits_on_enter_only() {
            const r = makeRow("export.enabled_variants")
            const input = findChild(r, "textInput")
            input.forceActiveFocus()
            input.selectAll()
            keyClick("f")
            keyClick("l")
            compare(settings.count("setValue"), 0)
            keyClick(Qt.Key_Return)
            compare(settings.callsTo("setValue").map(c => c.args), [["export.enabled_variants", "fl"]])
        }

        function test_reset_link() {
            const atDefault = makeRow("appearance.reduce_motion")
            verify(!findChild(atDefault, "resetLink").visible)
            const changed = makeRow("appearance.reduce_motion", { value: true, isDefault: false })
            const link = findChild(changed, "resetLink")
            verify(link.visible)
            compare(link.Accessible.name, "Reset Reduce motion to its default value")
            mouseClick(link)
            compare(settings.callsTo("resetToDefault").map(c => c.args), [["appearance.reduce_motion"]])
        }

        function test_hover_writes_help() {
            const r = makeRow("appearance.reduce_motion")
            mouseMove(r, 30, r.height / 2)
            compare(app.helpText, "Turns off fades and animations.")
            mouseMove(root, 790, 390)
            compare(app.helpText, "")
        }
    }
}
