pragma Singleton
import QtQuick

// The texts the views show for numbers: note names and the value under a
// turned knob. The instrument cards name a knob's text by its unit, the
// effect cards by its unit and range.
QtObject {
    readonly property var pitchClassNames: ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]

    // "C" to "B" for any whole pitch, negative ones included.
    function pitchClassName(pitch) {
        return pitchClassNames[((pitch % 12) + 12) % 12]
    }

    // The pitch class and its octave, middle C (60) being "C4".
    function noteName(pitch) {
        return pitchClassName(pitch) + (Math.floor(pitch / 12) - 1)
    }

    // Halves round upwards.
    function whole(v) {
        return Math.floor(v + 0.5)
    }

    function percent(v) {
        return whole(v * 100) + " %"
    }

    // An instrument knob's text by its unit: "%" a share (0.8 reads 80 %),
    // "x" a ratio with two decimals, "s" seconds with two decimals where 0
    // means "off", "note" a note name, "group" a choke group (0 is none);
    // any other unit the whole number and the unit.
    function instrumentKnobText(unit, v) {
        switch (unit) {
        case "%":
            return percent(v)
        case "x":
            return v.toFixed(2) + "x"
        case "s":
            return v === 0 ? "off" : v.toFixed(2) + " s"
        case "note":
            return noteName(Math.round(v))
        case "group": {
            const group = Math.round(v)
            return group === 0 ? qsTr("off") : qsTr("Group %1").arg(group)
        }
        default:
            return whole(v) + (unit !== "" ? " " + unit : "")
        }
    }

    // An effect knob's text: a share up to 1 as a percentage, else as many
    // decimals as the range wants (none above 200, one above 20, else two)
    // and the unit.
    function effectKnobText(k, v) {
        const unit = k.unit || ""
        if (unit === "%" && k.max <= 1.0)
            return percent(v)
        const range = k.max - k.min
        const decimals = range > 200 ? 0 : range > 20 ? 1 : 2
        const scale = Math.pow(10, decimals)
        const rounded = Math.sign(v) * Math.floor(Math.abs(v) * scale + 0.5) / scale
        const number = (rounded === 0 ? 0 : rounded).toFixed(decimals)
        return unit !== "" ? number + " " + unit : number
    }

    // A knob description's kind as text: the device tables give it as a
    // number (0 continuous, 1 stepped, 2 on/off), the parameter rows as text.
    function knobKind(k) {
        const kind = k ? k.kind : undefined
        if (kind === 2 || kind === "toggle")
            return "toggle"
        if (kind === 1 || kind === "stepped")
            return "stepped"
        return "continuous"
    }
}
