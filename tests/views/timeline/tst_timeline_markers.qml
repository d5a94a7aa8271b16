import QtQuick
import QtTest
import Vireon.App

// Tempo and time-signature markers in the ruler and the chart.
Item {
    id: root
    width: 1200
    height: 600

    Component {
        id: timelineComponent
        TimelineView { width: 1200; height: 600 }
    }
    Component { id: spyComponent; SignalSpy {} }

    TestCase {
        name: "TimelineMarkers"
        when: windowShown

        property var t: null

        function init() {
            project.setTracks([project.makeTrack({ id: "t1" })])
            project.reset()
            transport.reset()
            t = createTemporaryObject(timelineComponent, root)
            t.chartVisible = true
            waitForRendering(t)
        }

        function ruler() {
            return findChild(t, "ruler")
        }
        function lanes() {
            return findChild(t, "chartLanes")
        }

        function test_new_project_shows_120_and_4_4() {
            verify(findChild(t, "tempoMarker0") !== null)
            verify(findChild(t, "metreMarker0") !== null)
            // Right-clicks on the first changes remove nothing.
            mouseClick(lanes(), 0, 8, Qt.RightButton)
            mouseClick(lanes(), 0, t.laneH + 8, Qt.RightButton)
            compare(project.tempoChanges.length, 1)
            compare(project.metreChanges.length, 1)
        }

        function test_denominator_cycle_data() {
            return [
                { tag: "4 up", den: 4, up: true, next: 8 },
                { tag: "8 up", den: 8, up: true, next: 16 },
                { tag: "16 up", den: 16, up: true, next: 2 },
                { tag: "2 up", den: 2, up: true, next: 4 },
                { tag: "4 down", den: 4, up: false, next: 8 },
                { tag: "16 down", den: 16, up: false, next: 16 },
                { tag: "3 down", den: 3, up: false, next: 16 },
            ]
        }
        function test_denominator_cycle(data) {
            compare(t.nextDenominator(data.den, data.up), data.next)
        }

        function test_wheel_over_markers() {
            mouseWheel(ruler(), 0, 30, 0, 120)
            compare(project.metreChanges[0].denominator, 8)
            mouseWheel(ruler(), 0, 30, 0, 120)
            mouseWheel(ruler(), 0, 30, 0, 120)
            compare(project.metreChanges[0].denominator, 2)
            mouseWheel(ruler(), 2, 8, 0, 120)
            compare(project.tempoChanges[0].bpm, 121)
            mouseWheel(lanes(), 2, 8, 0, -120)
            compare(project.tempoChanges[0].bpm, 120)
            compare(t.ppb, 28, "the marker takes the wheel, the ruler does not zoom")
            compare(transport.count("setStartBeat"), 0)
        }

        function test_chart_click_adds_never_at_zero() {
            mouseClick(lanes(), 3, 8)
            compare(project.calls.length, 0, "a click on the first marker adds nothing")
            mouseClick(lanes(), 10, 8)
            compare(project.callsTo("setTempoMarker")[0].args, [240, 120], "never at beat 0")
            project.reset()
            mouseClick(lanes(), 28 * 3, 8)
            compare(project.callsTo("setTempoMarker")[0].args, [2880, 120])
            mouseClick(lanes(), 28 * 3, t.laneH + 8)
            compare(project.callsTo("setTimeSignatureMarker")[0].args, [2880, 4, 4])
        }

        // A drag moves the change (no trail of copies), across the rebuilds
        // of the marker delegates, and the first change never moves.
        function test_drag_moves_the_change() {
            project.setTimeSignatureMarker(2 * 960, 7, 8)
            project.reset()
            const x0 = 2 * 28
            mousePress(ruler(), x0, 30)
            for (let b = 2; b <= 6; ++b)
                mouseMove(ruler(), b * 28, 30, -1, Qt.LeftButton)
            mouseMove(ruler(), 3 * 28, 30, -1, Qt.LeftButton)
            mouseRelease(ruler(), 3 * 28, 30)
            compare(project.metreChanges.map(c => c.tick), [0, 2880])
            compare(project.metreChanges[1].numerator, 7)
            compare(project.metreChanges[1].denominator, 8)
            compare(transport.count("setStartBeat"), 0, "a marker press is not a ruler click")
        }

        function test_first_change_never_moves() {
            mousePress(ruler(), 1, 8)
            mouseMove(ruler(), 60, 8, -1, Qt.LeftButton)
            mouseMove(ruler(), 120, 8, -1, Qt.LeftButton)
            mouseRelease(ruler(), 120, 8)
            compare(project.tempoChanges.map(c => c.tick), [0])
            compare(project.count("setTempoMarker"), 0)
        }

        function test_chart_right_click_removes() {
            project.setTempoMarker(4 * 960, 90)
            mouseClick(lanes(), 4 * 28, 8, Qt.RightButton)
            compare(project.callsTo("removeTempoMarker")[0].args, [3840])
            compare(project.tempoChanges.length, 1)
        }

        function test_tempo_line_is_stepped() {
            project.setTempoMarker(8 * 960, 300)
            const line = findChild(t, "tempoLine")
            waitForRendering(line)
            tryVerify(() => {
                const img = grabImage(root)
                // Between the changes the line stays at 120 bpm; after the
                // second it runs at 300.
                const h = t.laneH
                const y120 = h - 3 - (100 / 280) * (h - 6)
                const mid = line.mapToItem(root, 4 * 28, y120)
                const late = line.mapToItem(root, 12 * 28, 3)
                const ramp = line.mapToItem(root, 4 * 28, (y120 + 3) / 2)
                // Any of the three pixels around the point, the strokes being antialiased.
                const accent = (p) => {
                    const want = Qt.color(theme.colors.accent2)
                    for (let dy = -1; dy <= 1; ++dy) {
                        const c = Qt.color(img.pixel(Math.round(p.x), Math.round(p.y) + dy))
                        if (Math.abs(c.r - want.r) < 0.2 && Math.abs(c.g - want.g) < 0.2 && Math.abs(c.b - want.b) < 0.2)
                            return true
                    }
                    return false
                }
                return accent(mid) && accent(late) && !accent(ramp)
            }, 3000)
        }

        // The line is drawn again for a tempo change, not for other edits,
        // and a hidden chart draws once it is shown.
        function test_tempo_line_draws_for_tempo_changes_only() {
            const line = findChild(t, "tempoLine")
            waitForRendering(t)
            const spy = createTemporaryObject(spyComponent, root, { target: line, signalName: "painted" })
            project.changed()
            waitForRendering(t)
            compare(spy.count, 0, "an edit that keeps the tempo")
            t.chartVisible = false
            project.setTempoMarker(8 * 960, 90)
            waitForRendering(t)
            compare(spy.count, 0, "hidden")
            t.chartVisible = true
            tryVerify(() => spy.count === 1, 2000, "shown again")
        }

        function test_hidden_chart_takes_no_space() {
            t.chartVisible = false
            compare(findChild(t, "chart").height, 0)
            verify(!findChild(t, "chart").visible)
        }
    }
}
