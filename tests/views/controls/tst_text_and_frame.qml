import QtQuick
import QtQuick.Layouts
import QtTest
import Vireon.App

// The text controls' sizes and the card frame every raised card is drawn by.
Item {
    id: root
    width: 600
    height: 400

    Component {
        id: textsComponent
        Column {
            property alias body: body
            property alias note: note
            property alias mono: mono
            BodyText { id: body; text: "Body" }
            BodyText { id: note; text: "Note"; font.pixelSize: TextSize.note; muted: true }
            MonoText { id: mono; text: "/home/a/b.vsp" }
        }
    }

    Component {
        id: frameComponent
        CardFrame {
            width: 200
            height: 160
            inset: 10
            spacing: 4
            property alias first: first
            property alias second: second
            Rectangle { id: first; Layout.fillWidth: true; implicitHeight: 20 }
            Rectangle { id: second; Layout.fillWidth: true; Layout.fillHeight: true; implicitHeight: 30 }
        }
    }

    TestCase {
        name: "TextAndFrame"
        when: windowShown

        function test_texts_take_the_theme_font_colour_and_scale() {
            const t = createTemporaryObject(textsComponent, root)
            compare([t.body.font.pixelSize, t.note.font.pixelSize], [12, 9])
            compare(t.body.font.family, theme.fontFamily)
            compare(t.body.color, Qt.color(theme.colors.text))
            compare(t.note.color, Qt.color(theme.colors.textMuted))
            compare(t.body.textFormat, Text.PlainText)
            verify(t.mono.font.family !== theme.fontFamily)
        }

        function test_card_frame_insets_its_column_and_stacks_what_it_holds() {
            const card = createTemporaryObject(frameComponent, root)
            tryCompare(card.second, "y", 20 + 4)
            const first = card.first.mapToItem(card, 0, 0)
            compare([first.x, first.y, card.first.width], [10, 10, 180])
            compare(card.second.mapToItem(card, 0, 0).y, 10 + 20 + 4)
            compare(card.contentHeight, 20 + 4 + 30)
            // Only a filling column reaches the card's foot.
            compare(card.second.height, 30)
            card.fill = true
            tryCompare(card.second, "height", 160 - 10 - 34)
        }
    }
}
