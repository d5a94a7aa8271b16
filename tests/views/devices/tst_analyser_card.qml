import QtQuick
import QtTest
import Vireon.App

// The analyser card: floor values, band bars, loudness, correlation colours.
Item {
    id: root
    width: 400
    height: 700

    Component {
        id: cardComponent
        AnalyserCard { width: 320; height: 700 }
    }

    TestCase {
        name: "AnalyserCard"
        when: windowShown

        readonly property var floorLoud: ({ peak_db: -120, true_peak_db: -120, rms_db: -120, lufs: -120, clipped: false })
        readonly property var plainStereo: ({ correlation: 1, width_db: 0, peak_db: -120, mono: false })

        function init() {
            project.setReadings([], floorLoud, plainStereo)
            app.helpText = ""
        }
        function make() {
            const c = createTemporaryObject(cardComponent, root)
            verify(c !== null)
            waitForRendering(c)
            return c
        }

        function test_floor_values() {
            const c = make()
            verify(findChild(c, "spectrumEmpty").visible)
            for (const name of ["peakValue", "truePeakValue", "averageValue", "perceivedValue"])
                compare(findChild(c, name).text, "—", name)
            verify(!findChild(c, "clipWarning").visible)
            compare(findChild(c, "correlationValue").text, "1.00")
            verify(Qt.colorEqual(findChild(c, "correlationValue").color, theme.colors.text))
            compare(findChild(c, "widthValue").text, "0.0 dB")
        }

        function test_db_text_data() {
            return [
                { tag: "floor", v: -120, text: "—" },
                { tag: "at -119", v: -119, text: "—" },
                { tag: "just above", v: -118.9, text: "-118.9 dB" },
                { tag: "rounded", v: -42.46, text: "-42.5 dB" },
            ]
        }
        function test_db_text(data) {
            compare(make().dbText(data.v), data.text)
        }

        function test_band_heights_data() {
            return [
                { tag: "below floor", db: -80, h: 1 },
                { tag: "at floor", db: -60, h: 1 },
                { tag: "half", db: -30, h: 32 },
                { tag: "full", db: 0, h: 64 },
                { tag: "over", db: 6, h: 64 },
            ]
        }
        function test_band_heights(data) {
            project.setReadings([{ low_hz: 20, high_hz: 40, level_db: data.db }], floorLoud, plainStereo)
            const c = make()
            const band = findChild(c, "band0")
            compare(band.height, 64)
            compare(findChild(band, "bar").height, data.h)
        }

        function test_band_help_text() {
            const bands = []
            for (let i = 0; i < 48; ++i)
                bands.push({ low_hz: i === 0 ? 20 : 23.2 * i, high_hz: 23.2 * (i + 1), level_db: i === 0 ? -42.46 : -20 })
            const c = make()
            project.setReadings(bands, floorLoud, plainStereo)
            waitForRendering(c)
            const band = findChild(c, "band0")
            compare(band.x, 0)
            mouseMove(band, 0.5, band.height / 2)
            compare(app.helpText, "20–23 Hz — -42.5 dB")
            mouseMove(c, c.width - 10, c.height - 10)
            compare(app.helpText, "")
        }

        function test_correlation_colours_data() {
            return [
                { tag: "negative", r: -0.1, role: "error", text: "-0.10" },
                { tag: "low", r: 0.29, role: "warning", text: "0.29" },
                { tag: "fine", r: 0.3, role: "text", text: "0.30" },
            ]
        }
        function test_correlation_colours(data) {
            project.setReadings([], floorLoud, { correlation: data.r, width_db: 3.04, peak_db: -6, mono: false })
            const c = make()
            compare(findChild(c, "correlationValue").text, data.text)
            verify(Qt.colorEqual(findChild(c, "correlationValue").color, theme.colors[data.role]))
            compare(findChild(c, "widthValue").text, "3.0 dB")
        }

        function test_mono_render() {
            project.setReadings([], floorLoud, { correlation: 1, width_db: 0, peak_db: -6, mono: true })
            const c = make()
            compare(findChild(c, "correlationValue").text, "mono render")
            compare(findChild(c, "widthValue").text, "—")
        }

        function test_loudness_and_the_clip_warning() {
            const c = make()
            project.setReadings([], { peak_db: -0.04, true_peak_db: 0.3, rms_db: -12.26, lufs: -9.95, clipped: true }, plainStereo)
            compare(findChild(c, "peakValue").text, "0.0 dB")
            compare(findChild(c, "truePeakValue").text, "0.3 dB")
            compare(findChild(c, "averageValue").text, "-12.3 dB")
            compare(findChild(c, "perceivedValue").text, "-9.9 LUFS")
            verify(findChild(c, "clipWarning").visible)
            project.setReadings([], { peak_db: -3, true_peak_db: -3, rms_db: -12, lufs: -14, clipped: 1 }, plainStereo)
            verify(!findChild(c, "clipWarning").visible, "only the boolean true warns")
        }
    }
}
