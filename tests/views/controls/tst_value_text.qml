import QtQuick
import QtTest
import Vireon.App

// The shared value texts: note names, knob texts by unit, knob kinds.
TestCase {
    name: "ValueText"

    function test_note_names_data() {
        return [
            { tag: "middle C", pitch: 60, text: "C4" },
            { tag: "lowest", pitch: 0, text: "C-1" },
            { tag: "highest", pitch: 127, text: "G9" },
            { tag: "sharp", pitch: 61, text: "C#4" },
            { tag: "below 0", pitch: -1, text: "B-2" },
        ]
    }
    function test_note_names(data) {
        compare(ValueText.noteName(data.pitch), data.text)
    }

    // A stepped value reads as the name its module gives it; a value it
    // does not name, or a knob that is not stepped, reads as before.
    function test_named_stepped_values_data() {
        const wave = { unit: "", kind: "stepped", min: 0, max: 3, names: { "0": "sine", "2": "saw" } }
        const voice = { unit: "", kind: "stepped", min: -1, max: 15, names: { "-1": "every key" } }
        return [
            { tag: "wave", k: wave, v: 2, text: "saw" },
            { tag: "wave between steps", k: wave, v: 1.6, text: "saw" },
            { tag: "wave unnamed", k: wave, v: 1, text: "1" },
            { tag: "voice every key", k: voice, v: -1, text: "every key" },
            { tag: "voice three", k: voice, v: 3, text: "3" },
            { tag: "continuous ignores names", k: { unit: "", min: 0, max: 3, names: { "2": "saw" } }, v: 2, text: "2.00" },
        ]
    }
    function test_named_stepped_values(data) {
        compare(ValueText.knobText(data.k, data.v), data.text)
    }

    function test_instrument_knob_text_data() {
        return [
            { tag: "share", unit: "%", v: 0.805, text: "81 %" },
            { tag: "share above 1", unit: "%", v: 1.5, text: "150 %" },
            { tag: "ratio", unit: "x", v: 1.5, text: "1.50x" },
            { tag: "cents", unit: "ct", v: -12.4, text: "-12 ct" },
            { tag: "milliseconds", unit: "ms", v: 79.5, text: "80 ms" },
            { tag: "seconds off", unit: "s", v: 0, text: "off" },
            { tag: "seconds", unit: "s", v: 1.5, text: "1.50 s" },
            { tag: "note", unit: "note", v: 60.4, text: "C4" },
            { tag: "no group", unit: "group", v: 0.4, text: "off" },
            { tag: "group", unit: "group", v: 2.4, text: "Group 2" },
            { tag: "no unit", unit: "", v: 3.5, text: "4" },
        ]
    }
    function test_instrument_knob_text(data) {
        compare(ValueText.instrumentKnobText(data.unit, data.v), data.text)
    }

    function test_effect_knob_text_data() {
        return [
            { tag: "share", k: { unit: "%", min: 0, max: 1 }, v: 0.25, text: "25 %" },
            { tag: "percent", k: { unit: "%", min: 0, max: 100 }, v: 50, text: "50.0 %" },
            { tag: "wide range", k: { unit: "Hz", min: 20, max: 20000 }, v: 1000, text: "1000 Hz" },
            { tag: "decibels", k: { unit: "dB", min: -24, max: 24 }, v: -3.45, text: "-3.5 dB" },
            { tag: "no unit", k: { unit: "", min: 0, max: 10 }, v: 2.5, text: "2.50" },
            { tag: "no minus nought", k: { unit: "dB", min: -24, max: 24 }, v: -0.01, text: "0.0 dB" },
        ]
    }
    function test_effect_knob_text(data) {
        compare(ValueText.effectKnobText(data.k, data.v), data.text)
    }

    // One rule for every knob: each unit the devices use, at a value in
    // its range, with its kind.
    function test_knob_text_over_every_unit_data() {
        return [
            { tag: "share", k: { unit: "%", min: 0, max: 1 }, v: 0.805, text: "81 %" },
            { tag: "percent", k: { unit: "%", min: 0, max: 100 }, v: 12.5, text: "12.5 %" },
            { tag: "decibels", k: { unit: "dB", min: -60, max: 12 }, v: -6.04, text: "-6.0 dB" },
            { tag: "hertz", k: { unit: "Hz", min: 20, max: 20000 }, v: 10000, text: "10000 Hz" },
            { tag: "milliseconds", k: { unit: "ms", min: 0, max: 2000 }, v: 12.5, text: "13 ms" },
            { tag: "seconds", k: { unit: "s", min: 0, max: 180 }, v: 1.25, text: "1.3 s" },
            { tag: "seconds off", k: { unit: "s", min: 0, max: 180 }, v: 0, text: "off" },
            { tag: "times", k: { unit: "x", min: 0.25, max: 16 }, v: 2, text: "2.00x" },
            { tag: "stepped times", k: { unit: "x", min: 1, max: 4, kind: "stepped" }, v: 2, text: "2x" },
            { tag: "cents", k: { unit: "ct", min: -100, max: 100 }, v: -12.34, text: "-12.3 ct" },
            { tag: "semitones", k: { unit: "st", min: -48, max: 48 }, v: 7, text: "7.0 st" },
            { tag: "stepped semitones", k: { unit: "st", min: -48, max: 48, kind: "stepped" }, v: 7, text: "7 st" },
            { tag: "octaves", k: { unit: "oct", min: 0, max: 4 }, v: 1.5, text: "1.50 oct" },
            { tag: "bits", k: { unit: "bit", min: 2, max: 16 }, v: 8, text: "8.00 bit" },
            { tag: "per second", k: { unit: "/s", min: 1, max: 200 }, v: 30, text: "30.0 /s" },
            { tag: "ratio spaced", k: { unit: " : 1", min: 1, max: 20 }, v: 4, text: "4.00:1" },
            { tag: "ratio", k: { unit: ":1", min: 1, max: 20 }, v: 4, text: "4.00:1" },
            { tag: "note", k: { unit: "note", min: 0, max: 127 }, v: 61, text: "C#4" },
            { tag: "group", k: { unit: "group", min: 0, max: 8 }, v: 2, text: "Group 2" },
            { tag: "no group", k: { unit: "group", min: 0, max: 8 }, v: 0, text: "off" },
            { tag: "no unit", k: { unit: "", min: 0, max: 1 }, v: 0.2, text: "0.20" },
            { tag: "stepped", k: { unit: "", min: -1, max: 15, kind: "stepped" }, v: -1, text: "-1" },
            { tag: "stepped switch", k: { unit: "", min: 0, max: 1, kind: "stepped" }, v: 1, text: "on" },
            { tag: "switch", k: { unit: "", min: 0, max: 1, kind: "toggle" }, v: 0, text: "off" },
            { tag: "switch text", k: { unit: "", min: 0, max: 1, kind: "toggle" }, v: 0.7, text: "on" },
        ]
    }
    function test_knob_text_over_every_unit(data) {
        compare(ValueText.knobText(data.k, data.v), data.text)
    }

    function test_knob_kinds_data() {
        return [
            { tag: "switch", kind: "toggle", name: "toggle" },
            { tag: "stepped", kind: "stepped", name: "stepped" },
            { tag: "continuous", kind: "continuous", name: "continuous" },
            { tag: "none", kind: undefined, name: "continuous" },
        ]
    }
    function test_knob_kinds(data) {
        compare(ValueText.knobKind({ kind: data.kind }), data.name)
    }
}
