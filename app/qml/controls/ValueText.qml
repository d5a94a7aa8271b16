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

    // The text of a knob's value: the one rule of every card, the knob
    // popover and the front panel. `k` describes the knob: its unit and,
    // where known, its range (`min`, `max`) and kind.
    // - a stepped value reads as the name the module gives it (`names`, from
    //   value to name), where it gives one;
    // - a switch (or a step from 0 to 1) reads on or off; "note" a note name; "group" a choke group
    //   (0 is none); "s" 0 means off;
    // - "%" up to 1 (or with no range) is a share: 0.25 reads 25 %;
    // - else the number with as many decimals as the range wants (none above
    //   200, one above 20, else two; none for a stepped knob), halves away
    //   from zero, and the unit ("x" and ":1" written on to the number);
    //   without a range, two decimals for "x" and "s", else none, halves up.
    function knobText(k, v) {
        const unit = String(k.unit || "").trim()
        const kind = knobKind(k)
        const ranged = k.min !== undefined && k.max !== undefined
        // A stepped value its module names ("sine", "every key").
        if (kind === "stepped" && k.names) {
            const name = k.names[String(Math.sign(v) * Math.floor(Math.abs(v) + 0.5))]
            if (name !== undefined)
                return name
        }
        // A step between 0 and 1 is a switch too.
        if (kind === "toggle" || (kind === "stepped" && ranged && k.min === 0 && k.max === 1))
            return v >= 0.5 ? qsTr("on") : qsTr("off")
        switch (unit) {
        case "note":
            return noteName(Math.round(v))
        case "group": {
            const group = Math.round(v)
            return group === 0 ? qsTr("off") : qsTr("Group %1").arg(group)
        }
        case "s":
            if (v === 0)
                return qsTr("off")
            break
        case "%":
            if (!ranged || k.max <= 1.0)
                return percent(v)
            break
        }
        let number
        if (ranged) {
            const range = k.max - k.min
            const decimals = kind === "stepped" ? 0 : range > 200 ? 0 : range > 20 ? 1 : 2
            const scale = Math.pow(10, decimals)
            const rounded = Math.sign(v) * Math.floor(Math.abs(v) * scale + 0.5) / scale
            number = (rounded === 0 ? 0 : rounded).toFixed(decimals)
        } else {
            number = unit === "x" || unit === "s" ? v.toFixed(2) : String(whole(v))
        }
        if (unit === "")
            return number
        if (unit === "x" || unit.startsWith(":"))
            return number + unit.replace(/\s+/g, "")
        return number + " " + unit
    }

    // A card's own rows of a module's knobs (key, label, help) with the unit,
    // the range and the default the module's knob table gives each key. A
    // key the table does not name is an error (the view tests stop on it);
    // the card still shows it as a plain 0..1 knob.
    function moduleKnobs(rows, table) {
        const byKey = {}
        for (const knob of table || [])
            byKey[knob.key] = knob
        return rows.map(row => {
            let knob = byKey[row.key]
            if (!knob) {
                console.error("a knob the module's table does not name: " + row.key)
                knob = { unit: "", min: 0, max: 1, def: 0 }
            }
            return Object.assign({ unit: knob.unit || "", min: knob.min, max: knob.max, def: knob.def }, row)
        })
    }

    // The rule above for an instrument card that knows only the unit.
    function instrumentKnobText(unit, v) {
        return knobText({ unit: unit }, v)
    }

    // The rule above for an effect knob's description.
    function effectKnobText(k, v) {
        return knobText(k, v)
    }

    // A knob description's kind: "toggle", "stepped" or "continuous" (also
    // for a description without one).
    function knobKind(k) {
        const kind = k ? k.kind : undefined
        return kind === "toggle" || kind === "stepped" ? kind : "continuous"
    }
}
