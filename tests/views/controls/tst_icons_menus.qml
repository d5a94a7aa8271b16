import QtQuick
import QtTest
import Vireon.App

// CategoryIcon pictures and the flat menus.
Item {
    id: root
    width: 700
    height: 500

    Component { id: iconComponent; CategoryIcon {} }
    Component {
        id: menuComponent
        FlatMenu {
            property alias plain: plain
            property alias shortcut: shortcut
            property alias dimmed: dimmed
            property alias longItem: longItem
            property alias metronome: metronome
            FlatMenuItem { id: plain; objectName: "plain"; text: "Rename"; help: "Renames the clip." }
            FlatMenuItem { id: shortcut; objectName: "shortcut"; text: "Rename"; keys: "Ctrl+Shift+S" }
            FlatMenuSeparator {}
            FlatMenuItem { id: dimmed; objectName: "dimmed"; text: "Paste"; keys: "Ctrl+V"; enabled: false }
            FlatMenuItem { id: longItem; objectName: "longItem"; text: "Undo Move mix automation point of the whole song"; keys: "Ctrl+Z" }
            FlatMenuItem { id: metronome; objectName: "metronome"; text: "Metronome"; checkable: true; checked: transport.metronome }
        }
    }

    TestCase {
        name: "IconsAndMenus"
        when: windowShown

        function colourAt(img, x, y) {
            return Qt.color(img.pixel(x, y))
        }
        function isInk(c) {
            return c.r < 0.6 && c.g < 0.6 && c.b < 0.6
        }
        function pictureOf(category, x) {
            const icon = createTemporaryObject(iconComponent, root, { x: x, y: 0, size: 40, category: category, color: "black" })
            waitForRendering(icon)
            return icon
        }

        function test_unknown_name_draws_a_dot() {
            pictureOf("no such picture", 0)
            pictureOf("", 50)
            tryVerify(() => {
                const img = grabImage(root)
                return isInk(colourAt(img, 20, 20)) && !isInk(colourAt(img, 20, 12))
                    && !isInk(colourAt(img, 3, 3)) && isInk(colourAt(img, 70, 20))
            }, 3000, "a dot of radius 3 units in the middle and nothing else")
        }

        function test_up_and_octup_are_one_picture() {
            pictureOf("up", 0)
            pictureOf("octup", 50)
            pictureOf("down", 100)
            tryVerify(() => isInk(colourAt(grabImage(root), 20, 20)), 3000)
            const img = grabImage(root)
            for (let y = 0; y < 40; y += 3) {
                for (let x = 0; x < 40; x += 3)
                    compare(img.pixel(x, y), img.pixel(x + 50, y), "at " + x + "," + y)
            }
            // The down arrow is another picture: its shaft ends above the up arrow's top.
            verify(isInk(colourAt(img, 20, 9)))
            verify(isInk(colourAt(img, 12, 17)) && !isInk(colourAt(img, 112, 17)))
        }

        function test_theme_change_repaints() {
            const icon = createTemporaryObject(iconComponent, root, { x: 0, y: 0, size: 40, category: "stop" })
            tryVerify(() => Qt.colorEqual(grabImage(root).pixel(20, 20), theme.colors.text), 3000)
            const old = theme.colors.text
            theme.setColors({ text: "#ff0000" })
            tryVerify(() => Qt.colorEqual(grabImage(root).pixel(20, 20), "#ff0000"), 3000)
            theme.setColors({ text: old })
        }

        function test_menu_item_widths_and_looks() {
            const menu = createTemporaryObject(menuComponent, root)
            menu.popup(root, 10, 10)
            tryCompare(menu, "opened", true)
            // At least the width asked for; the long item widens it.
            compare(menu.width, Math.max(290, Math.ceil(menu.longItem.neededWidth) + menu.leftPadding
                                                  + menu.rightPadding))
            verify(menu.width > 290)
            const plainContent = menu.plain.contentItem
            const label = findChild(menu.plain, "label")
            compare(plainContent.implicitWidth, label.implicitWidth)
            const keysText = findChild(menu.shortcut, "keys")
            compare(menu.shortcut.contentItem.implicitWidth,
                    findChild(menu.shortcut, "label").implicitWidth + 36 + keysText.implicitWidth)
            compare(menu.plain.leftPadding, 28)
            verify(!findChild(menu.plain, "indicator").visible, "plain items have no indicator")

            const dimLabel = findChild(menu.dimmed, "label")
            compare(dimLabel.color, Qt.color(theme.colors.textMuted))
            compare(dimLabel.opacity, 0.55)
            compare(menu.plain.Accessible.name, "Rename")
            menu.close()
        }

        // A menu grows to its longest label: the label shows whole, a gap
        // short of its keys; a host's narrower width gives way to it.
        function test_long_label_shows_whole_before_its_shortcut() {
            const menu = createTemporaryObject(menuComponent, root, { preferredWidth: 220 })
            menu.popup(root, 10, 10)
            tryCompare(menu, "opened", true)
            const item = menu.longItem
            const label = findChild(item, "label")
            const keys = findChild(item, "keys")
            verify(!label.truncated, "the label is whole")
            compare(label.width, label.implicitWidth)
            verify(label.x + label.width <= keys.x - 12,
                   "label ends at " + (label.x + label.width) + ", keys start at " + keys.x)
            menu.close()
        }

        function test_checked_item_follows_the_model() {
            const menu = createTemporaryObject(menuComponent, root)
            menu.popup(root, 10, 10)
            tryCompare(menu, "opened", true)
            const dot = findChild(menu.metronome, "checkDot")
            verify(findChild(menu.metronome, "indicator").visible)
            verify(!dot.visible)
            transport.setMetronome(true)
            verify(dot.visible)
            transport.setMetronome(false)
            verify(!dot.visible)
            menu.close()
        }

        function test_highlight_writes_and_clears_help() {
            const menu = createTemporaryObject(menuComponent, root)
            menu.popup(root, 10, 10)
            tryCompare(menu, "opened", true)
            app.helpText = ""
            menu.plain.highlighted = true
            compare(app.helpText, "Renames the clip.")
            // A wash of the accent: the menu itself is surfaceRaised, so that colour showed nothing.
            const lit = findChild(menu.plain, "highlight").color
            verify(!Qt.colorEqual(lit, theme.colors.surfaceRaised))
            verify(Qt.colorEqual(lit, Qt.rgba(Qt.color(theme.colors.accent).r, Qt.color(theme.colors.accent).g,
                                              Qt.color(theme.colors.accent).b, 0.28)))
            menu.plain.highlighted = false
            compare(app.helpText, "")
            menu.dimmed.highlighted = true
            compare(findChild(menu.dimmed, "highlight").color, Qt.color("transparent"))
            menu.close()
        }
    }
}
