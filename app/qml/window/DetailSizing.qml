import QtQuick

// How high the detail strip opens in each centre view: the height the person
// dragged there, else what the centre view leaves over. The timeline (and the
// session view in its place) keeps four whole track rows where the strip
// keeps `roomy`, else three down to the strip's minimum (a 1280x720 screen);
// the mixer keeps the strips' faders, buttons and sends. The strip never opens
// below `minimum` nor above `openMost`; what its screens cannot show then,
// they scroll.
QtObject {
    // The height of the split that the strip shares with the centre view.
    required property real splitHeight
    readonly property real room: splitHeight - 6
    property var timeline: null
    property var mixer: null
    property var nodeView: null
    property var detail: null

    // Heights the person dragged, by view.
    property var dragged: ({})
    readonly property int minimum: 200
    readonly property int openMost: 420
    // Below this the instrument screen would scroll more than it shows.
    readonly property int roomy: 280

    function keep(view, height) {
        const heights = Object.assign({}, dragged)
        heights[view] = height
        dragged = heights
    }

    function fit(h) {
        return Math.max(minimum, Math.min(openMost, Math.round(h)))
    }

    function heightFor(view) {
        if (dragged[view] !== undefined)
            return dragged[view]
        if (view === "mixer")
            return fit(room - (mixer && mixer.heightWanted > 0 ? mixer.heightWanted : 440))
        // The node editor's canvas shares the room evenly with the strip, and
        // takes more of it, down to the strip's minimum, where its cards need it.
        if (view === "node") {
            const even = Math.max(260, splitHeight * 0.5)
            return fit(nodeView && nodeView.heightWanted > 0 ? Math.min(even, room - nodeView.heightWanted) : even)
        }
        if (!timeline)
            return fit(310)
        const four = room - timeline.heightForRows(4)
        if (four >= roomy)
            return fit(four)
        const three = room - timeline.heightForRows(3)
        // The step grid keeps four whole rows: on a short window the
        // Timeline's third row gives it the room it lacks.
        const grid = detail && detail.gridWanted > 0 ? detail.gridWanted : 0
        const two = room - timeline.heightForRows(2)
        if (grid > three && three >= minimum)
            return fit(Math.min(grid, two))
        if (three >= minimum)
            return fit(three)
        return fit(two)
    }
}
