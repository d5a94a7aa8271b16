import QtQuick
import QtTest
import Vireon.App

// The bundle card (pack, list newest first, right-click inspects, opening
// only through "Open" and a guarded confirmation) and the version explorer.
Item {
    id: root
    width: 900
    height: 900

    Component {
        id: bundleComponent
        BundleCard { width: 420 }
    }
    Component {
        id: versionComponent
        VersionExplorer { width: 380 }
    }

    TestCase {
        name: "BundlesAndVersions"
        when: windowShown

        property double nowMs: 100000
        function fakeClock() { return nowMs }

        function init() {
            project.bundleList = ["Old.virz"]
            project.packWorks = true
            project.dirty = false
            project.bundleArmed = ""
            project.versionList = []
            project.versionsWork = true
            project.reset()
        }

        function test_empty_folder() {
            project.bundleList = []
            const c = createTemporaryObject(bundleComponent, root)
            verify(findChild(c, "noBundlesText").visible)
            verify(!findChild(c, "bundleList").visible)
            compare(findChild(c, "hintText").text, "Bundles appear here once you pack one.")
        }

        // The hint tells how to use the list while one shows, never that bundles will appear.
        function test_hint_follows_the_list() {
            const c = createTemporaryObject(bundleComponent, root)
            compare(c.selected, "")
            compare(findChild(c, "hintText").text, "Click a bundle to choose it, then Open; right-click to see what is inside.")
            project.bundleList = []
            c.bundleRevision++
            compare(c.bundles, [])
            compare(findChild(c, "hintText").text, "Bundles appear here once you pack one.")
        }

        function test_pack_lists_newest_first() {
            const c = createTemporaryObject(bundleComponent, root)
            mouseClick(findChild(c, "packButton"))
            compare(project.callsTo("packProject")[0].args, [""])
            compare(c.message, "Packed — see the status line for where.")
            compare(c.bundles, ["Song.virz", "Old.virz"])
            project.packWorks = false
            c.pack()
            compare(c.message, "Nothing packed — see the status line.")
        }

        function test_seven_bundles_scroll() {
            project.bundleList = ["1", "2", "3", "4", "5", "6", "7"].map(n => n + ".virz")
            const c = createTemporaryObject(bundleComponent, root)
            tryCompare(findChild(c, "bundleList"), "height", 130)
        }

        function test_right_click_only_inspects() {
            const c = createTemporaryObject(bundleComponent, root)
            waitForRendering(c)
            mouseClick(findChild(c, "bundle-0"), 10, 10, Qt.RightButton)
            compare(c.selected, "Old.virz")
            compare(c.message, "Old.virz — 3 sound(s) inside.")
            compare(project.count("openBundle"), 0)
        }

        function test_left_click_only_selects() {
            const c = createTemporaryObject(bundleComponent, root)
            waitForRendering(c)
            mouseClick(findChild(c, "bundle-0"))
            mouseDoubleClickSequence(findChild(c, "bundle-0"))
            compare(c.selected, "Old.virz")
            compare(project.count("openBundle"), 0, "a click on a row never replaces the project")
            compare(findChild(c, "hintText").text, "Click a bundle to choose it, then Open; right-click to see what is inside.")
            mouseClick(findChild(c, "openBundleButton"))
            compare(project.callsTo("openBundle").map(x => x.args), [["Old.virz"]])
            compare(c.message, "Opened Old.virz")
        }

        function test_unsaved_changes_need_the_separate_confirmation() {
            project.dirty = true
            const c = createTemporaryObject(bundleComponent, root)
            c.clockMs = nowMs
            waitForRendering(c)
            mouseClick(findChild(c, "bundle-0"))
            mouseClick(findChild(c, "openBundleButton"))
            mouseClick(findChild(c, "openBundleButton"))
            waitForItemPolished(findChild(c, "discardRow"))
            compare(project.count("openBundle"), 0, "Open twice never opens")
            verify(findChild(c, "discardRow").visible)
            mouseClick(findChild(c, "discardButton"))
            compare(project.count("openBundle"), 0, "a confirmation within 500 ms is ignored")
            nowMs += 600
            c.clockMs = nowMs
            mouseClick(findChild(c, "discardButton"))
            verify(project.count("openBundle") >= 1)
            verify(!project.dirty)
            compare(c.message, "Opened Old.virz")
            verify(!findChild(c, "discardRow").visible)
        }

        function test_keeping_changes_opens_nothing() {
            project.dirty = true
            const c = createTemporaryObject(bundleComponent, root)
            c.clockMs = nowMs
            c.pick("Old.virz", false)
            c.openSelected()
            waitForItemPolished(findChild(c, "discardRow"))
            mouseClick(findChild(c, "keepButton"))
            nowMs += 600
            c.clockMs = nowMs
            c.confirmDiscard()
            compare(project.count("openBundle"), 0)
            verify(project.dirty)
        }

        function test_versions_save_and_restore() {
            const v = createTemporaryObject(versionComponent, root)
            verify(findChild(v, "noVersionsText").visible)
            mouseClick(findChild(v, "saveVersionButton"))
            compare(v.message, "Saved — see the status line for the version.")
            compare(v.versions.length, 1)
            waitForRendering(v)
            compare(findChild(findChild(v, "version-0"), "stampText").text, v.versions[0].stamp + "  (latest)")
            const old = v.versions[0].stamp
            mouseClick(findChild(findChild(v, "version-0"), "restoreButton"))
            compare(project.callsTo("restoreVersion")[0].args, [old])
            compare(v.message, "Restored " + old)
            compare(v.versions.length, 2, "the state left is kept as the newest version")
            tryCompare(findChild(findChild(v, "version-0"), "stampText"), "text", "2026-12-14 12-00-00  (latest)")
            compare(findChild(findChild(v, "version-1"), "stampText").text, old)
        }

        // WCAG contrast of two opaque colours.
        function contrast(a, b) {
            const lum = (c) => {
                const ch = (v) => v <= 0.04045 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4)
                return 0.2126 * ch(c.r) + 0.7152 * ch(c.g) + 0.0722 * ch(c.b)
            }
            const la = lum(Qt.color(a)), lb = lum(Qt.color(b))
            return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05)
        }
        function over(top, under) {
            const t = Qt.color(top), u = Qt.color(under)
            return Qt.rgba(t.r * t.a + u.r * (1 - t.a), t.g * t.a + u.g * (1 - t.a),
                           t.b * t.a + u.b * (1 - t.a), 1)
        }

        // Every row's size reads on its fill, the latest row's wash included,
        // in a dark and a light theme.
        function test_version_sizes_readable_data() {
            return [
                { tag: "dark", colors: {} },
                { tag: "light", colors: { surface: "#FFFFFF", text: "#1B1D2E", textMuted: "#5B6080",
                                          selection: "#0A8F8A" } },
            ]
        }
        function test_version_sizes_readable(data) {
            const old = theme.colors
            theme.setColors(data.colors)
            try {
                project.versionList = [0, 1].map(n => ({ stamp: "s" + n, size: "12.5 KB" }))
                const v = createTemporaryObject(versionComponent, root)
                waitForRendering(v)
                for (let i = 0; i < 2; ++i) {
                    const row = findChild(v, "version-" + i)
                    const fill = over(row.color, theme.colors.surface)
                    const size = findChild(row, "sizeText")
                    verify(contrast(size.color, fill) >= 4.5, size.color + " on " + fill)
                }
            } finally {
                theme.colors = old
            }
        }

        function test_versions_failures_and_height() {
            project.versionsWork = false
            const v = createTemporaryObject(versionComponent, root)
            v.saveVersion()
            compare(v.message, "Nothing saved — see the status line.")
            v.restore("gone")
            compare(v.message, "Nothing restored — see the status line.")
            project.versionList = [0, 1, 2, 3, 4, 5, 6, 7].map(n => ({ stamp: "s" + n, size: "1.0 KB" }))
            tryCompare(findChild(v, "versionList"), "height", 180)
        }
    }
}
