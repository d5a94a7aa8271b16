// The audit's rules on small windows that break one rule each, and on their
// mended twins that break none.
#include "tests/layout/item_audit.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vireon::testing {
namespace {

// One fixture and its verdict. All three members point at string literals, so a copied case stays
// valid for the whole run.
struct RuleCase {
    // Becomes the last part of the test's name, so GoogleTest needs it unique and made of letters,
    // digits and underscores only.
    const char* name;
    // Pasted between the braces of a white Window that imports QtQuick and QtQuick.Controls, so
    // several sibling items may stand side by side.
    const char* body;     // items of a 300x200 window
    // Compared with LayoutFinding::rule letter for letter. A fixture may give several findings,
    // but each must carry this one rule.
    const char* expected; // the rule it breaks, "" for none
};

// GoogleTest prints a parameter through this operator, so a failure shows the case's name instead
// of the struct's raw bytes.
std::ostream& operator<<(std::ostream& out, const RuleCase& c) {
    return out << c.name;
}

// Several cases differ from a neighbour in one respect only, so keep such pairs in step. A
// ScrollBar 100 wide with size 0.5 stands for 100 / 0.5 = 200 of content, and position 0.2 means
// 40 of it is scrolled off: the content runs from -40 to 160, which holds an area at 80 to 140 but
// not one at 170 to 230. #888888 on white is about 3.5:1, enough for large text (3:1) but not for
// small (4.5:1). In the last case the wash turns black into a light grey, where #cccccc falls from
// about 13:1 to 1.3:1.
const RuleCase kRuleCases[] = {
    {"buttons_apart", R"(Row { spacing: 4; Button { width: 60 } Button { width: 60 } })", ""},
    {"buttons_on_each_other", R"(Button { width: 60 } Button { x: 40; width: 60 })", "overlap"},
    {"rows_on_each_other",
     R"(Row { Button { width: 60 } } Row { x: 30; y: 10; Button { width: 60 } })", "overlap"},
    {"click_catcher_behind_buttons",
     R"(MouseArea { anchors.fill: parent } Button { x: 10; width: 60 })", ""},
    {"knob_past_the_window_edge", R"(Button { x: 260; width: 60 })", "outside"},
    {"button_cut_by_its_panel",
     R"(Item { width: 100; height: 40; clip: true; Button { y: 20; height: 40 } })", "outside"},
    {"button_below_a_scroll_area",
     R"(Flickable { width: 100; height: 40; contentHeight: 200
                    Button { y: 120; height: 40 } })",
     ""},
    {"button_below_a_still_area",
     R"(Flickable { width: 100; height: 40; contentHeight: 200; interactive: false
                    Button { y: 120; height: 40 } })",
     "outside"},
    {"clip_past_a_lane_with_its_own_bar",
     R"(Item { width: 100; height: 40; clip: true; MouseArea { x: 80; width: 60; height: 40 } }
        ScrollBar { y: 40; width: 100; orientation: Qt.Horizontal; size: 0.5; position: 0.2
                    policy: ScrollBar.AlwaysOn })",
     ""},
    {"clip_past_the_end_of_what_the_bar_scrolls",
     R"(Item { width: 100; height: 40; clip: true; MouseArea { x: 170; width: 60; height: 40 } }
        ScrollBar { y: 40; width: 100; orientation: Qt.Horizontal; size: 0.5; position: 0.2
                    policy: ScrollBar.AlwaysOn })",
     "outside"},
    {"clip_past_a_lane_whose_bar_lies_elsewhere",
     R"(Item { width: 100; height: 40; clip: true; MouseArea { x: 80; width: 60; height: 40 } }
        ScrollBar { x: 150; y: 40; width: 100; orientation: Qt.Horizontal; size: 0.5
                    policy: ScrollBar.AlwaysOn })",
     "outside"},
    {"button_in_a_page_that_scrolls_in_a_card_that_scrolls",
     R"(Flickable { width: 100; height: 60; contentWidth: 300
                    ScrollBar.horizontal: ScrollBar { policy: ScrollBar.AlwaysOn }
          Flickable { x: 150; width: 90; height: 50; contentWidth: 400
                      ScrollBar.horizontal: ScrollBar { policy: ScrollBar.AlwaysOn }
                      Button { x: 200; width: 80; height: 30 } } })",
     ""},
    {"button_in_a_page_that_scrolls_in_a_still_card",
     R"(Item { width: 100; height: 60; clip: true
          Flickable { x: 50; width: 90; height: 50; contentWidth: 400
                      ScrollBar.horizontal: ScrollBar { policy: ScrollBar.AlwaysOn }
                      Button { x: 200; width: 80; height: 30 } } })",
     "outside"},
    {"long_text_in_a_narrow_box", R"(Text { width: 40; text: "A long label that is cut" })",
     "cut text"},
    {"long_text_elided",
     R"(Text { width: 40; elide: Text.ElideRight; text: "A long label that is cut" })",
     "cut text"},
    {"short_text_that_may_elide",
     R"(Text { width: 200; elide: Text.ElideRight; text: "A label that fits" })", ""},
    {"wrapped_text_past_its_last_line",
     R"(Text { width: 60; wrapMode: Text.WordWrap; maximumLineCount: 1
               text: "A long label over lines" })",
     "cut text"},
    {"row_pinned_over_a_heading",
     R"(Text { y: 20; text: "Saved setups" }
        Rectangle { y: 16; width: 300; height: 30; color: "#dddddd" })",
     "covered text"},
    {"text_over_text",
     R"(Text { text: "Saved setups" } Text { x: 20; text: "Show more" })", "covered text"},
    {"heading_above_its_pinned_row",
     R"(Text { y: 0; text: "Saved setups" }
        Rectangle { y: 24; width: 300; height: 30; color: "#dddddd" })",
     ""},
    {"text_on_its_own_fill_and_under_a_faint_wash",
     R"(Rectangle { width: 200; height: 40; color: "#eeeeee"
          Text { text: "clear"; color: "#222222"; font.pixelSize: 13 }
          Rectangle { anchors.fill: parent; color: "#000000"; opacity: 0.1 } })",
     ""},
    {"sheet_over_the_view",
     R"(Text { y: 20; text: "Saved setups" }
        Rectangle { anchors.fill: parent; color: "#80000000" })",
     ""},
    {"menu_label_elided",
     R"(MenuItem { width: 60; contentItem: Text { elide: Text.ElideRight
                                                  text: "A long label that is cut" } })",
     "cut text"},
    {"menu_label_whole",
     R"(MenuItem { width: 260; contentItem: Text { elide: Text.ElideRight; text: "Short" } })", ""},
    {"grey_on_grey",
     R"(Rectangle { width: 200; height: 40; color: "#888888"
                    Text { text: "faint"; color: "#aaaaaa"; font.pixelSize: 13 } })",
     "contrast"},
    {"dark_on_light",
     R"(Rectangle { width: 200; height: 40; color: "#eeeeee"
                    Text { text: "clear"; color: "#222222"; font.pixelSize: 13 } })",
     ""},
    {"large_text_needs_less",
     R"(Rectangle { width: 200; height: 40; color: "#ffffff"
                    Text { text: "Title"; color: "#888888"; font.pixelSize: 26 } })",
     ""},
    {"small_text_same_colours",
     R"(Rectangle { width: 200; height: 40; color: "#ffffff"
                    Text { text: "note"; color: "#888888"; font.pixelSize: 12 } })",
     "contrast"},
    {"scroll_bar_with_room",
     R"(ScrollBar { x: 200; height: 150; orientation: Qt.Vertical; size: 0.3
                    policy: ScrollBar.AlwaysOn })",
     ""},
    {"scroll_bar_too_short_for_its_handle",
     R"(ScrollBar { x: 200; height: 10; orientation: Qt.Vertical; size: 0.5
                    policy: ScrollBar.AlwaysOn })",
     "scroll bar"},
    {"scroll_bar_across_a_narrow_gap",
     R"(ScrollBar { y: 150; width: 10; orientation: Qt.Horizontal; size: 0.5
                    policy: ScrollBar.AlwaysOn })",
     "scroll bar"},
    {"translucent_wash_counts",
     R"(Rectangle { width: 200; height: 40; color: "#000000"
          Rectangle { anchors.fill: parent; color: "#ffffff"; opacity: 0.9 }
          Text { text: "washed"; color: "#cccccc"; font.pixelSize: 13 } })",
     "contrast"},
};

// The parameterised tests register as Rules/AuditRules, so the plain TESTs below that use the name
// AuditRules form a suite of their own.
class AuditRules : public ::testing::TestWithParam<RuleCase> {};

// Builds the case's window from source text, draws it once and audits it. Each case gets its own
// engine, so nothing carries over from one to the next.
TEST_P(AuditRules, FindsWhatTheFixtureBreaks) {
    QQmlEngine engine;
    QQmlComponent component(&engine);
    const QByteArray source = QByteArray("import QtQuick\nimport QtQuick.Controls\n"
                                         "Window { width: 300; height: 200; color: \"#ffffff\"\n") +
                              GetParam().body + "\n}\n";
    // The QML comes from the string; the URL serves as the base for relative names and as the file
    // name in error messages.
    component.setData(source, QUrl(QStringLiteral("qrc:/fixture.qml")));
    // The caller owns what create() returns. Declared after the engine and the component, the
    // window is destroyed before both of them.
    std::unique_ptr<QObject> root(component.create());
    // create() returns null when the body has a QML error, and errorString() then says where.
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    ASSERT_NE(window, nullptr);
    // A QML Window starts hidden, so it is shown first; the grab then draws a frame, which runs
    // the pending layout of rows and texts before anything is measured.
    window->show();
    (void)window->grabWindow();

    // The defaults matter here: no allowances, and wholeTexts on, without which the elided and
    // covered texts would not be reported.
    const std::vector<LayoutFinding> findings = audit_window(window);
    // Collects every finding, so one failed check prints the whole list and not just the finding
    // that differed.
    std::string all;
    for (const LayoutFinding& f : findings) all += describe(f).toStdString() + "\n";
    const QString expected = QString::fromLatin1(GetParam().expected);
    if (expected.isEmpty()) {
        EXPECT_TRUE(findings.empty()) << all;
    } else {
        // Needed before the loop: with no findings the loop would check nothing and the test would
        // pass.
        ASSERT_FALSE(findings.empty()) << "nothing found";
        for (const LayoutFinding& f : findings) EXPECT_EQ(f.rule, expected) << all;
    }
}

// Gives names such as Rules/AuditRules.FindsWhatTheFixtureBreaks/buttons_apart, which a test
// filter can pick out.
INSTANTIATE_TEST_SUITE_P(Rules, AuditRules, ::testing::ValuesIn(kRuleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The settle wait's measure: an item at another place or size, or a row laid
// out again, reads as a change; a hidden item does not count.
TEST(AuditRules, GeometryChangesWhenAnItemMovesOnly) {
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(
        "import QtQuick\nWindow { width: 300; height: 200\n"
        "Row { objectName: \"row\"; Rectangle { width: 40; height: 10 }\n"
        "      Rectangle { objectName: \"second\"; width: 40; height: 10 } }\n"
        "Rectangle { objectName: \"hidden\"; visible: false; width: 5; height: 5 } }\n",
        QUrl(QStringLiteral("qrc:/geometry.qml")));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    ASSERT_NE(window, nullptr);
    (void)window->grabWindow();
    // The baseline after one drawn frame: the row has no spacing, so its second rectangle stands
    // at x 40 and the row is 80 wide.
    const std::vector<long> first = layout_geometry(window);
    // With no change in between, two readings must be equal; a wait for stillness that compares
    // readings depends on this.
    EXPECT_EQ(layout_geometry(window), first);
    // Moves from 0 to 50, but the item is invisible and so must leave the reading as it was.
    window->findChild<QQuickItem*>(QStringLiteral("hidden"))->setX(50);
    EXPECT_EQ(layout_geometry(window), first);
    // Moves the rectangle from 40 to 0, on top of the first. No frame is drawn before the next
    // reading, so it catches the item out of its place.
    window->findChild<QQuickItem*>(QStringLiteral("second"))->setX(0); // until the row lays out
    const std::vector<long> unlaid = layout_geometry(window);
    EXPECT_NE(unlaid, first);
    // A new width makes the row position its children again at the next frame, which a changed x
    // alone does not.
    window->findChild<QQuickItem*>(QStringLiteral("second"))->setWidth(60);
    (void)window->grabWindow(); // the row lays out again: 100 wide, its second item at 40
    const std::vector<long> laid = layout_geometry(window);
    // The second rectangle is back at 40 after standing at 0, and is 60 wide instead of 40.
    EXPECT_NE(laid, unlaid);
    // Its x is 40 as in the baseline, so here the difference comes from sizes alone: the rectangle
    // 60 instead of 40, the row 100 instead of 80.
    EXPECT_NE(laid, first);
}

TEST(AuditRules, ContrastRatioMatchesTheStandard) {
    // The top of the range: white has luminance 1 and black 0, so (1 + 0.05) / (0 + 0.05) = 21.
    EXPECT_NEAR(contrast_ratio(0x000000, 0xffffff), 21.0, 1e-9);
    // A mid grey tests the colour curve, which black and white cannot: its luminance is about
    // 0.184, and 1.05 / 0.234 gives 4.48, just short of the 4.5 asked of small text.
    EXPECT_NEAR(contrast_ratio(0x777777, 0xffffff), 4.48, 0.01);
    // Equal colours give the lowest ratio, 1, whatever their luminance.
    EXPECT_NEAR(contrast_ratio(0x336699, 0x336699), 1.0, 1e-9);
}

} // namespace
} // namespace vireon::testing
