import QtQuick
import QtTest
import Vireon.App

// Automation curves under the track rows.
Item {
    id: root
    width: 1200
    height: 600

    Component {
        id: timelineComponent
        TimelineView { width: 1200; height: 600 }
    }

    TestCase {
        name: "TimelineAutomation"
        when: windowShown

        property var t: null

        function lane(points) {
            return { target: "device", deviceId: "d1", key: "mix", name: "Mix", deviceName: "Delay",
                     min: 0, max: 1, points: points }
        }

        function init() {
            project.setTracks([project.makeTrack({ id: "t1", name: "Lead" }), project.makeTrack({ id: "t2" })])
            project.setAutomation({ t1: [lane([{ beat: 2, value: 0 }, { beat: 4, value: 1 }, { beat: 6, value: 0.5 }])] })
            project.reset()
            t = createTemporaryObject(timelineComponent, root)
            waitForRendering(t)
        }

        function strip() {
            return findChild(findChild(t, "row0"), "automationLane0")
        }
        // A corner's place in the strip's coordinates (24-pixel strip).
        function cornerAt(beat, value) {
            return { x: beat * t.ppb, y: 24 - value * 17 - 3.5 }
        }

        function test_only_tracks_with_curves_have_a_strip() {
            verify(strip() !== null)
            compare(findChild(findChild(t, "row1"), "automationLane0"), null)
            compare(strip().y, 68 - 24 - 1)
            compare(strip().Accessible.name, "Mix on Delay moves over time: 3 corners")
        }

        function test_drag_is_chained_moves_without_a_rebuild() {
            const s = strip()
            const p = cornerAt(4, 1)
            mousePress(s, p.x, p.y)
            mouseMove(s, p.x + 7, p.y + 3, -1, Qt.LeftButton)
            mouseMove(s, p.x + 14, p.y + 3, -1, Qt.LeftButton)
            const moves = project.callsTo("moveAutomationPoint")
            compare(moves.length, 2)
            compare(moves[0].args[3], 4)
            compare(moves[1].args[3], moves[0].args[4], "each move starts where the last one left it")
            compare(moves[1].args[4], 4.5)
            verify(strip() === s, "the lane survives the drag")
            mouseRelease(s, p.x + 14, p.y + 3)
            compare(s.dragBeat, -1)
        }

        // A corner dragged past its neighbour stops short of it instead of
        // replacing it.
        function test_corner_stays_between_its_neighbours() {
            const s = strip()
            const p = cornerAt(4, 1)
            mousePress(s, p.x, p.y)
            mouseMove(s, p.x + 20, p.y, -1, Qt.LeftButton)
            mouseMove(s, p.x + 4 * t.ppb, p.y, -1, Qt.LeftButton)
            const last = project.callsTo("moveAutomationPoint").pop()
            verify(last.args[4] < 6 && last.args[4] > 4, "before the next corner at 6: " + last.args[4])
            mouseMove(s, 0, p.y, -1, Qt.LeftButton)
            const back = project.callsTo("moveAutomationPoint").pop()
            verify(back.args[4] > 2, "after the previous corner at 2: " + back.args[4])
            mouseRelease(s, 0, p.y)
            compare(project.automationLaneAt("t1", 0).points.length, 3, "no corner swallowed")
        }

        function test_click_adds_and_right_click_removes() {
            const s = strip()
            mouseClick(s, 10 * t.ppb, 12)
            const add = project.callsTo("setAutomationPoint")
            compare(add.length, 1)
            compare(add[0].args.slice(0, 4), ["t1", "d1", "mix", 10])
            compare(add[0].args[5], "device")
            const p = cornerAt(2, 0)
            mouseClick(s, p.x + 8, p.y, Qt.RightButton)
            compare(project.callsTo("removeAutomationPoint")[0].args.slice(3, 5), [2, "device"])
        }

        function test_hit_radius() {
            const s = strip()
            const p = cornerAt(6, 0.5)
            mousePress(s, p.x + 10, p.y)
            compare(project.count("setAutomationPoint"), 1, "10 px away adds a corner")
            mouseRelease(s, p.x + 10, p.y)
            project.setAutomation({ t1: [lane([{ beat: 2, value: 0 }, { beat: 4, value: 1 }, { beat: 6, value: 0.5 }])] })
            mousePress(s, p.x + 9, p.y)
            compare(project.count("setAutomationPoint"), 1, "9 px away grabs the corner")
            compare(s.dragBeat, 6)
            mouseRelease(s, p.x + 9, p.y)
        }

        function test_removing_the_last_corner_removes_the_strip() {
            project.setAutomation({ t1: [lane([{ beat: 2, value: 0.5 }])] })
            const p = cornerAt(2, 0.5)
            mouseClick(strip(), p.x, p.y, Qt.RightButton)
            compare(strip(), null)
        }

        function test_curve_pixels() {
            project.setAutomation({ t1: [lane([{ beat: 2, value: 1 }])] })
            const s = strip()
            waitForRendering(s)
            tryVerify(() => {
                const img = grabImage(root)
                const q = s.mapToItem(root, 20 * t.ppb, 3.5)
                return Qt.colorEqual(img.pixel(Math.round(q.x), Math.floor(q.y)), theme.colors.accent)
            }, 3000, "one corner holds its value across the whole strip")
        }
    }
}
