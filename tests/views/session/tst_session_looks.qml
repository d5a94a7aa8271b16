import QtQuick
import QtTest
import Vireon.App

// The session grid with empty, stopped, queued and playing cells, as a picture.
Item {
    id: root
    width: 1000
    height: 420

    Rectangle {
        anchors.fill: parent
        color: theme.colors.background
    }

    Component {
        id: viewComponent
        SessionView { width: 1000; height: 420 }
    }

    TestCase {
        name: "SessionLooks"
        when: windowShown

        function test_cells_in_every_state() {
            const c = (id, name, state, notes, audio) => ({ state: state, info: { id: id, name: name, notes: notes,
                                                                                    audio: audio === true } })
            session.setGrid([{ id: "t1", name: "Drums" }, { id: "t2", name: "Bass" },
                             { id: "t3", name: "Lead" }, { id: "t4", name: "Vocals" }],
                            [[c("a", "Beat A", "playing", 16), c("b", "Beat B", "stopped", 12), c("c", "Fill", "stopped", 9)],
                             [c("d", "Bass 1", "stopped", 8), c("e", "Bass 2", "queued", 6)],
                             [c("f", "Hook", "stopped", 14), c("g", "Lead 2", "stopped", 0), c("h", "Solo", "playing", 22)],
                             [c("i", "take-1.wav", "playing", 0, true)]])
            const v = createTemporaryObject(viewComponent, root)
            v.focusTrack = 1
            v.focusScene = 2
            waitForRendering(v)
            wait(50)
            grabImage(root).save(looksFolder + "/session-states.png")
        }
    }
}
