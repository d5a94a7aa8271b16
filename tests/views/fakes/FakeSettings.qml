import QtQml

// `settings`: motion is reduced in tests so that looks change at once.
FakeBase {
    property int revision: 0
    property bool reduceMotion: true
    property bool showHelpStrip: true
    property var values: ({})

    signal valueChanged(string id)

    function setValue(id, v) {
        note("setValue", [id, v])
        const next = Object.assign({}, values)
        next[id] = v
        values = next
        if (id === "appearance.reduce_motion")
            reduceMotion = !!v
        revision += 1
        valueChanged(id)
        return true
    }
    function value(id) {
        return values[id]
    }
}
