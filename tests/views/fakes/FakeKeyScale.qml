import QtQml

// `keyScale`: the shared key and scale, with a short scale catalogue.
FakeBase {
    property int scaleRoot: 0
    property string scaleId: ""
    readonly property var allScales: [
        { id: "major", name: "Major (Ionian)", intervals: [0, 2, 4, 5, 7, 9, 11, 12] },
        { id: "minor", name: "Natural minor (Aeolian)", intervals: [0, 2, 3, 5, 7, 8, 10, 12] },
        { id: "minor_pentatonic", name: "Minor pentatonic", intervals: [0, 3, 5, 7, 10, 12] },
        { id: "blues", name: "Blues", intervals: [0, 3, 5, 6, 7, 10, 12] },
        { id: "chromatic", name: "Chromatic (all notes)", intervals: [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12] }
    ]

    signal scaleChanged()
    onScaleRootChanged: scaleChanged()
    onScaleIdChanged: scaleChanged()

    function scales() {
        return allScales
    }
    // Every pitch passes while no known scale applies, as in the controller.
    function pitchInScale(pitch, id, root) {
        const useId = id === undefined || id === "" ? scaleId : id
        const s = allScales.find(e => e.id === useId)
        if (!s)
            return true
        const r = root === undefined || root < 0 ? scaleRoot : root
        return s.intervals.indexOf((((pitch - r) % 12) + 12) % 12) >= 0
    }
}
