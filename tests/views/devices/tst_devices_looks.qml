import QtQuick
import QtTest
import Vireon.App

// The FX view as pictures: no track, and a track with a six- and a
// seven-knob effect.
Item {
    id: root
    width: 1100
    height: 420

    Rectangle {
        anchors.fill: parent
        color: theme.colors.background
    }

    Component {
        id: panelComponent
        DevicesPanel { width: 1100; height: 420 }
    }

    TestCase {
        name: "DevicesLooks"
        when: windowShown

        function knobRows(names, unit, min, max) {
            return names.map((n, i) => ({ key: "k" + i, name: n, unit: unit, min: min, max: max,
                                          def: (min + max) / 2, kind: "continuous", help: "" }))
        }

        function test_no_track() {
            project.setTracks([])
            const p = createTemporaryObject(panelComponent, root, { trackId: "" })
            waitForRendering(p)
            grabImage(root).save(looksFolder + "/devices-no-track.png")
        }

        function test_six_and_seven_knobs() {
            project.knobTables = {
                "vireon.delay": knobRows(["Time", "Feedback", "Mix", "Tone", "Width", "Ping-pong"], "%", 0, 1),
                "vireon.eq": knobRows(["Low", "Low mid", "Mid", "High mid", "High", "Low cut", "High cut"], "dB", -24, 24),
            }
            project.setTracks([project.makeTrack({ id: "t1", name: "Vocal", kind: "audio", deviceList: [
                { id: "x1", deviceId: "vireon.delay", name: "Delay - Slapback", enabled: true, values: { k0: 0.25 } },
                { id: "x2", deviceId: "vireon.eq", name: "EQ", enabled: false, values: { k2: -3.5 } }] })])
            midi.ccMap = { "device:t1:x1:k1": 74 }
            const p = createTemporaryObject(panelComponent, root, { trackId: "t1" })
            waitForRendering(p)
            const page = findChild(p, "fxPage")
            page.contentX = page.contentWidth - page.width
            wait(50)
            grabImage(root).save(looksFolder + "/devices-six-and-seven-knobs.png")
            midi.ccMap = ({})
        }

        function test_master_with_the_analyser() {
            const bands = []
            for (let i = 0; i < 48; ++i)
                bands.push({ low_hz: 20 * Math.pow(1000, i / 48), high_hz: 20 * Math.pow(1000, (i + 1) / 48),
                             level_db: -12 - 30 * Math.abs(Math.sin(i / 7)) })
            project.setReadings(bands, { peak_db: -0.8, true_peak_db: -0.4, rms_db: -12.3, lufs: -10.2, clipped: false },
                                { correlation: 0.22, width_db: 6.5, peak_db: -0.8, mono: false })
            project.templateList = [{ id: "glue", name: "Gentle glue", description: "", steps: [] },
                                    { id: "loud", name: "Loud and clear", description: "", steps: [] }]
            project.masterChainState = [
                { id: "m1", device_id: "vireon.eq", name: "EQ", enabled: true, parameters: {}, sidechainSource: "" },
                { id: "m2", device_id: "vireon.limiter", name: "Limiter", enabled: false, parameters: {}, sidechainSource: "" }]
            project.masterKnobs = { m1: [{ deviceId: "m1", key: "low", name: "Low", unit: "dB", min: -24, max: 24, help: "", value: 2 }] }
            project.referenceFileList = ["Pro mix.wav"]
            project.setTracks([project.makeTrack({ id: "t1", name: "Mix bus", kind: "audio",
                deviceList: [{ id: "x1", deviceId: "vireon.delay", name: "Delay", enabled: true, values: {} }] })])
            const p = createTemporaryObject(panelComponent, root, { trackId: "t1", demoMastering: true })
            waitForRendering(p)
            wait(50)
            grabImage(root).save(looksFolder + "/devices-master-analyser.png")
            project.setReadings([], { peak_db: -120, true_peak_db: -120, rms_db: -120, lufs: -120, clipped: false },
                                { correlation: 1, width_db: 0, peak_db: -120, mono: false })
            project.masterChainState = []
        }

        function test_drum_rack_with_filled_pads() {
            project.setTracks([project.makeTrack({ id: "d1", name: "Beat", instrument: "Drum Rack", instrumentConfig: {
                pads: [{ note: 36, sample: "Kick.wav", gain: 1.2 }, { note: 38, sample: "Snare tight.wav", choke: 0 },
                       { note: 42, sample: "Closed hat.wav", choke: 1 }, { note: 46, sample: "Open hat.wav", choke: 1 },
                       { note: 49, sample: "Crash long tail.wav" }] } })])
            instrument.activeNotes = [42]
            const p = createTemporaryObject(panelComponent, root, { trackId: "d1" })
            waitForRendering(p)
            wait(50)
            grabImage(root).save(looksFolder + "/devices-drum-rack.png")
            instrument.activeNotes = []
        }

        function test_the_sampler() {
            project.setTracks([project.makeTrack({ id: "s1", name: "Keys", instrument: "Sampler",
                instrumentConfig: { sample: "Grand piano C4.wav", root_note: 60, loop: true } })])
            const p = createTemporaryObject(panelComponent, root, { trackId: "s1" })
            waitForRendering(p)
            wait(50)
            grabImage(root).save(looksFolder + "/devices-sampler.png")
        }
    }
}
