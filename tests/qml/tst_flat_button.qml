import QtQuick
import QtTest
import Vireon.App

// FlatButton: sizes, looks, focus ring and the help strip.
Item {
    id: root
    width: 600
    height: 300

    Component {
        id: buttonComponent
        FlatButton {}
    }
    Component {
        id: fieldComponent
        FlatTextField {}
    }

    TestCase {
        name: "FlatButton"
        when: windowShown

        function make(props) {
            const b = createTemporaryObject(buttonComponent, root, props)
            verify(b !== null)
            return b
        }

        function part(button, name) {
            return findChild(button, name)
        }

        function test_sizes_data() {
            return [
                { tag: "short text", props: { text: "OK" }, width: 84 },
                { tag: "icon only", props: { text: "Play", iconOnly: true }, width: 32 },
            ]
        }

        function test_sizes(data) {
            const b = make(data.props)
            compare(b.implicitHeight, 36)
            compare(b.implicitWidth, data.width)
        }

        function test_long_text_grows() {
            const b = make({ text: "A rather long label that does not fit in eighty pixels" })
            const label = part(b, "label")
            compare(b.implicitWidth, label.implicitWidth + 32)
            verify(b.implicitWidth > 84)
            const withIcon = make({ text: b.text, iconName: "synth" })
            compare(withIcon.implicitWidth, part(withIcon, "label").implicitWidth + 32 + 22)
        }

        function test_icon_only_is_named_but_shows_no_text() {
            const b = make({ text: "Play", iconOnly: true, help: "Starts playing." })
            compare(part(b, "label").text, "")
            compare(b.Accessible.name, "Play")
            compare(b.Accessible.description, "Starts playing.")
        }

        function test_looks() {
            const ghost = make({ text: "Ghost" })
            const fillOf = (b) => part(b, "background").color
            compare(fillOf(ghost), Qt.color("transparent"))
            compare(part(ghost, "background").border.width, 1)
            compare(part(ghost, "background").border.color, Qt.color(theme.colors.border))

            const selected = make({ text: "On", selected: true })
            compare(part(selected, "background").border.color, Qt.color(theme.colors.accent))
            tryCompare(part(selected, "background"), "color", Qt.color(theme.colors.surfaceRaised))

            const primary = make({ text: "Go", primary: true })
            compare(part(primary, "background").border.width, 0)
            tryCompare(part(primary, "background"), "color", Qt.color(theme.colors.accent))
            compare(part(primary, "label").color, Qt.color(theme.colors.onAccent))
        }

        function test_primary_pressed_darkens_and_hover_lightens() {
            settings.setValue("appearance.reduce_motion", true)
            const b = make({ text: "Go", primary: true, x: 10, y: 10 })
            const fill = part(b, "background")
            mouseMove(b, 20, 10)
            tryCompare(b, "hovered", true)
            compare(fill.color, Qt.lighter(theme.colors.accent, 1.12))
            mousePress(b, 20, 10)
            compare(fill.color, Qt.darker(theme.colors.accent, 1.2))
            mouseRelease(b, 20, 10)
            compare(fill.color, Qt.lighter(theme.colors.accent, 1.12))
            mouseMove(root, 590, 290)
            settings.setValue("appearance.reduce_motion", false)
        }

        function test_help_strip_follows_the_pointer() {
            const b = make({ text: "Save", help: "Saves the project.", x: 10, y: 60 })
            const quiet = make({ text: "Quiet", x: 200, y: 60 })
            app.helpText = ""
            mouseMove(b, 10, 10)
            tryCompare(app, "helpText", "Saves the project.")
            mouseMove(quiet, 10, 10)
            tryCompare(app, "helpText", "")
            mouseMove(root, 590, 290)
        }

        function test_focus_ring_only_for_the_keyboard() {
            const first = make({ text: "One", x: 10, y: 120, help: "First." })
            const second = make({ text: "Two", x: 120, y: 120, help: "Second." })
            const ring = part(second, "focusRing")
            first.forceActiveFocus()
            mouseClick(second)
            verify(first.activeFocus, "a click leaves the keyboard where it was")
            verify(!second.activeFocus)
            compare(ring.border.width, 0)
            app.helpText = ""
            keyClick(Qt.Key_Tab)
            verify(second.activeFocus)
            compare(ring.border.width, 2)
            compare(ring.border.color, Qt.color(theme.colors.accent2))
            compare(app.helpText, "Second.")
            mouseMove(root, 590, 290)
        }

        function test_a_click_ends_the_edit_of_a_text_box() {
            const field = createTemporaryObject(fieldComponent, root, { x: 10, y: 200 })
            const b = make({ text: "Use", x: 240, y: 200 })
            let seen = ""
            b.clicked.connect(() => { seen = field.committedText })
            field.forceActiveFocus()
            for (const ch of "abc")
                keyClick(ch)
            mouseClick(b)
            compare(seen, "abc", "the box announced its text before the click")
            verify(!field.activeFocus)
            verify(!b.activeFocus)
        }
    }
}
