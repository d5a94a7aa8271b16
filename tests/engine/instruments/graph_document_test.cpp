/*
 * Writes graph documents in both text forms, reads them back and compares the results member by
 * member, then feeds the readers damaged or partial input. The "vireon-patch" form is also a valid
 * patch file, while the "vireon-graph" form is not. Most tests pass their text through read(),
 * which runs the text reader and the parsed-object reader side by side and demands the same
 * outcome from both. Two rules recur: a bad entry costs only itself and a warning, and a failed
 * read leaves the target document as it was.
 */
#include "engine/instruments/graph_document.h"
#include "engine/instruments/patch_file.h"
#include "model/document_io.h"
#include "tests/core/temp_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <string>
#include <vector>

namespace vireon::engine {
namespace {

using core::testing::TempFolder;
using nlohmann::json;

// Builds a new document on each call, so a test can compare a possibly altered copy with a fresh
// one. Its values mostly differ from the defaults, so that a member lost on the way shows up. It
// also holds edge cases: a widget without a place (-1, -1), a layout entry without a uuid, one for
// node 3 that the patch does not have, non-ASCII text and an empty note.
GraphDocument full_document() {
    GraphDocument document;
    document.patch.name = "Bell Stack";
    document.patch.voices = 4;
    NodeSpec fm = make_node_spec(0, "vireon.mod.fm", "Bell", {{"ratio_2", 3.5}});
    fm.uuid = "fm-a";
    document.patch.nodes.push_back(fm);
    document.patch.output = 0;
    document.ui.panel_name = "Bells";
    document.ui.widgets = {{"knob", "Bright", "fm-a:ratio_2", 0.0, 1.0, 0.0, 10.0, 20.0},
                           {"segmented", "", "0:algorithm", 0.0, 7.0, 2.0, -1.0, -1.0}};
    document.layout = {{0, 300.5, 80.0, "fm-a"}, {3, -20.0, 0.0, ""}};
    document.layers = {{"Modular Lead", 0.5}, {"Glass Pad", 1.0}};
    document.level = 0.8;
    document.has_level = true;
    document.comments = {{1, 5.0, 6.0, "tune the \xc3\xa9 ratio"}, {4, 0.0, 0.0, ""}};
    document.view_x = -12.5;
    document.view_y = 40.0;
    document.view_zoom = 1.5;
    document.has_view = true;
    return document;
}

// Patches are compared through their JSON text, the other members directly. Numbers must match
// exactly, so a round trip may not lose a digit, and a NaN on either side fails even against
// another NaN.
void expect_same(const GraphDocument& a, const GraphDocument& b) {
    EXPECT_EQ(patch_to_json(a.patch), patch_to_json(b.patch));
    EXPECT_EQ(a.ui, b.ui);
    EXPECT_EQ(a.layout, b.layout);
    EXPECT_EQ(a.layers, b.layers);
    EXPECT_EQ(a.level, b.level);
    EXPECT_EQ(a.has_level, b.has_level);
    EXPECT_EQ(a.comments, b.comments);
    EXPECT_EQ(a.view_x, b.view_x);
    EXPECT_EQ(a.view_y, b.view_y);
    EXPECT_EQ(a.view_zoom, b.view_zoom);
    EXPECT_EQ(a.has_view, b.has_view);
}

// What one read gave. The document starts with defaults, so members absent from the text can be
// checked against them.
struct Read {
    bool ok = false;
    GraphDocument document;
    std::string error;
    std::vector<std::string> warnings;
};

// Text that does not parse skips the second half, as there is no object to hand over. Otherwise
// both readers must agree on success, error and the warnings in their order; the documents are
// compared only if both succeeded.
Read read(const std::string& text) {
    Read r;
    r.ok = read_graph_document(text, r.document, &r.error, &r.warnings);
    // A document already parsed (an instrument's embedded graph) reads the same.
    if (const auto object = model::document_io::parse_document(text, nullptr)) {
        // A separate result, so that nothing left by the first reader can hide a difference in the
        // second.
        Read parsed;
        parsed.ok = read_graph_object(*object, parsed.document, &parsed.error, &parsed.warnings);
        EXPECT_EQ(parsed.ok, r.ok) << text;
        EXPECT_EQ(parsed.error, r.error) << text;
        EXPECT_EQ(parsed.warnings, r.warnings) << text;
        if (parsed.ok && r.ok) expect_same(parsed.document, r.document);
    }
    return r;
}

// A patch document with extra members.
std::string with(const std::string& members) {
    // The members go in after a comma, so they must be a non-empty JSON member list without its
    // braces, such as "level": 2.
    return R"({"format": "vireon-patch", "nodes": [], )" + members + "}";
}

// Null, an array, a string and a number are valid JSON but not objects. Each must give an error
// message and leave the target alone, and the null warning list must be accepted.
TEST(GraphDocument, AnObjectThatIsNotADocumentIsRefused) {
    GraphDocument untouched = full_document();
    for (const json& value : {json(nullptr), json::array(), json("text"), json(3.5)}) {
        std::string error;
        EXPECT_FALSE(read_graph_object(value, untouched, &error, nullptr)) << value.dump();
        EXPECT_FALSE(error.empty());
    }
    expect_same(untouched, full_document());
}

TEST(GraphDocument, BothFormsRoundTripEverything) {
    const GraphDocument full = full_document();
    // read() takes either form without being told which; the "format" member checked further down
    // tells them apart.
    for (const std::string& text : {write_graph_document_json(full), write_graph_document(full)}) {
        const Read r = read(text);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_TRUE(r.warnings.empty());
        expect_same(r.document, full);
    }
    // The object a track keeps is the ZANO text's, read without the text.
    EXPECT_EQ(graph_document_object(full), json::parse(write_graph_document_json(full)));
    GraphDocument fromObject;
    // Passes null for both the error and the warnings, which a caller may do when it needs
    // neither.
    ASSERT_TRUE(read_graph_object(graph_document_object(full), fromObject, nullptr, nullptr));
    expect_same(fromObject, full);
    const json zano = json::parse(write_graph_document_json(full));
    EXPECT_EQ(zano["format"], "vireon-patch");
    const json graph = json::parse(write_graph_document(full));
    EXPECT_EQ(graph["format"], "vireon-graph");
    EXPECT_EQ(graph["format_version"], 1);
}

// Pins the exact text: two-space indent, keys in alphabetical order and a newline at the end. The
// widget's range is written because its default of 0.5 is not the usual 0, and the view is written
// with plain default values because has_view is set. Level, layout and comments are unset or empty
// and so do not appear.
TEST(GraphDocument, WritesTheZanoText) {
    GraphDocument document;
    document.patch.name = "Tiny";
    document.ui.widgets = {{"toggle", "On", "7:loop", 0.0, 1.0, 0.5, 10.0, 2.0}};
    document.layers = {{"Modular Lead", 1.0}};
    document.has_view = true;
    EXPECT_EQ(write_graph_document_json(document), R"({
  "category": "synth",
  "connections": [],
  "format": "vireon-patch",
  "format_version": 1,
  "layers": [
    {
      "gain": 1.0,
      "instrument": "Modular Lead"
    }
  ],
  "name": "Tiny",
  "nodes": [],
  "output": -1,
  "ui": {
    "widgets": [
      {
        "default": 0.5,
        "kind": "toggle",
        "label": "On",
        "max": 1.0,
        "min": 0.0,
        "target": "7:loop",
        "x": 10.0,
        "y": 2.0
      }
    ]
  },
  "view": {
    "x": 0.0,
    "y": 0.0,
    "zoom": 1.0
  }
}
)");
}

// "ui" is written even for an empty panel, while the other optional members are left out when
// there is nothing to keep.
TEST(GraphDocument, DefaultDocumentHasOnlyThePatchAndAnEmptyPanel) {
    const json object = json::parse(write_graph_document_json(GraphDocument{}));
    EXPECT_EQ(object["ui"], json::parse(R"({"widgets": []})"));
    for (const char* absent : {"layout", "layers", "level", "comments", "view"})
        EXPECT_FALSE(object.contains(absent)) << absent;
}

// The range and the place are each written whole or not at all. One value away from min 0, max 1,
// default 0 brings all three out, as with the default of 0.5. A place needs both coordinates: (10,
// -1) and (NaN, 3) are left out, while (0, 0) is a real place and stays.
TEST(GraphDocument, WidgetMembersWrittenOnlyWhenTheyCarrySomething) {
    struct Case {
        FrontPanelWidget widget;
        bool range;
        bool place;
    };
    // JSON has no NaN, so a coordinate like this must be caught before it is written.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {{"knob", "", "a:b", 0.0, 1.0, 0.0, 10.0, 5.0}, false, true},
        {{"knob", "", "a:b", 0.0, 1.0, 0.5, 10.0, -1.0}, true, false},
        {{"knob", "", "a:b", -1.0, 1.0, 0.0, 0.0, 0.0}, true, true},
        {{"knob", "", "a:b", 0.0, 1.0, 0.0, nan, 3.0}, false, false},
    };
    for (const Case& c : cases) {
        const json object = widget_to_json(c.widget);
        EXPECT_EQ(object["label"], "");
        EXPECT_EQ(object.contains("min"), c.range);
        EXPECT_EQ(object.contains("max"), c.range);
        EXPECT_EQ(object.contains("default"), c.range);
        EXPECT_EQ(object.contains("x"), c.place);
        EXPECT_EQ(object.contains("y"), c.place);
    }
}

// Eight entries are refused, and the warnings follow the order of the text. Among the widgets
// these are the unknown kind, the one without a target and the bare 5. In the layout they are 3.0,
// which is a number but not an integer, the string "3", and 9999999999, which does not fit in 32
// bits.
TEST(GraphDocument, SkipsBadEntriesWithWarnings) {
    const Read r = read(with(R"(
        "ui": {"panel_name": "P", "widgets": [{"kind": "dial", "target": "a:b"}, {"kind": "knob"},
               5, {"kind": "fader", "target": "1:level", "x": 10}]},
        "layout": [{"node": 3.0}, {"node": "3"}, {"node": 3, "x": 4}, {"node": 9999999999}],
        "layers": [{"gain": 2}, {"instrument": "Organ"}],
        "comments": [{"id": 2.5}, {"id": 7, "text": "hi"}])"));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.warnings,
              (std::vector<std::string>{
                  "unknown widget kind \"dial\" was skipped",
                  "a front-panel widget needs a \"kind\" and a \"target\" (it was skipped)",
                  "a front-panel widget needs a \"kind\" and a \"target\" (it was skipped)",
                  "a graph-canvas layout entry needs a \"node\" id (it was skipped)",
                  "a graph-canvas layout entry needs a \"node\" id (it was skipped)",
                  "a graph-canvas layout entry needs a \"node\" id (it was skipped)",
                  "a rack layer needs an \"instrument\" name (it was skipped)",
                  "a canvas note needs an \"id\" (it was skipped)",
              }));
    EXPECT_EQ(r.document.ui.panel_name, "P");
    ASSERT_EQ(r.document.ui.widgets.size(), 1u);
    EXPECT_EQ(r.document.ui.widgets[0].x, 10.0);
    // A widget's missing y becomes -1, meaning no place, whereas the layout entry below gets 0 for
    // its missing y.
    EXPECT_EQ(r.document.ui.widgets[0].y, -1.0);
    EXPECT_EQ(r.document.layout, (std::vector<GraphLayoutEntry>{{3, 4.0, 0.0, ""}}));
    EXPECT_EQ(r.document.layers, (std::vector<RackLayer>{{"Organ", 1.0}}));
    EXPECT_EQ(r.document.comments, (std::vector<CanvasNote>{{7, 0.0, 0.0, "hi"}}));

    // The same text without a warning list reads the same document.
    GraphDocument quiet;
    // A null warning list must not change what is skipped: 3.0 is still refused and node 1 kept.
    ASSERT_TRUE(read_graph_document(with(R"("layout": [{"node": 3.0}, {"node": 1}])"), quiet,
                                    nullptr, nullptr));
    EXPECT_EQ(quiet.layout.size(), 1u);
}

// One value of the wrong type in a widget, layout entry, layer, note or the
// view skips that entry with a note; the rest of the document is read (the
// patch loader reads the same file whole).
TEST(GraphDocument, AnEntryWithAValueOfTheWrongTypeIsSkippedWithANote) {
    // Unlike the test above, these entries have what identifies them but carry one value of the
    // wrong type. The entry is dropped whole and not repaired with a default. A bad panel name
    // costs just the name, as the widgets beside it are still read.
    const Read r = read(with(R"(
        "ui": {"panel_name": 3, "widgets": [{"kind": "knob", "target": "0:a", "min": "low"},
               {"kind": "knob", "target": "0:b", "x": 4}]},
        "layout": [{"node": 1, "x": "left"}, {"node": 2, "y": 3}],
        "layers": [{"instrument": "Organ", "gain": "loud"}, {"instrument": "Bells"}],
        "comments": [{"id": 1, "x": [1]}, {"id": 2, "text": "kept"}],
        "view": {"zoom": "close", "x": 3})"));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.warnings, (std::vector<std::string>{
                              "the front panel's name was skipped: \"panel_name\" must be text",
                              "a front-panel widget was skipped: \"min\" must be a number",
                              "a graph-canvas layout entry was skipped: \"x\" must be a number",
                              "a rack layer was skipped: \"gain\" must be a number",
                              "a canvas note was skipped: \"x\" must be a number",
                              "the canvas view was skipped: \"zoom\" must be a number",
                          }));
    EXPECT_EQ(r.document.ui.panel_name, "");
    ASSERT_EQ(r.document.ui.widgets.size(), 1u);
    EXPECT_EQ(r.document.ui.widgets[0].target, "0:b");
    EXPECT_EQ(r.document.layout, (std::vector<GraphLayoutEntry>{{2, 0.0, 3.0, ""}}));
    EXPECT_EQ(r.document.layers, (std::vector<RackLayer>{{"Bells", 1.0}}));
    EXPECT_EQ(r.document.comments, (std::vector<CanvasNote>{{2, 0.0, 0.0, "kept"}}));
    // The view is taken whole or not at all: its x of 3 was valid but is dropped along with the
    // bad zoom.
    EXPECT_FALSE(r.document.has_view);
    EXPECT_EQ(r.document.view_x, 0.0);
}

// A level or view that is itself of the wrong type counts as absent and gives no warning, unlike a
// wrong value inside the view. A level of 0 and an empty view object both count as present, and a
// level of 2 is not clamped. A zoom of -2 falls back to 1 while the x beside it is kept.
TEST(GraphDocument, LevelAndView) {
    struct Case {
        const char* members;
        bool hasLevel;
        double level;
        bool hasView;
        double x, y, zoom;
    };
    const Case cases[] = {
        {R"("level": "loud", "view": 3)", false, 1.0, false, 0.0, 0.0, 1.0},
        {R"("level": 0, "view": {})", true, 0.0, true, 0.0, 0.0, 1.0},
        {R"("level": 2, "view": {"zoom": -2, "x": 5})", true, 2.0, true, 5.0, 0.0, 1.0},
        {R"("view": {"zoom": 0.25, "y": -3})", false, 1.0, true, 0.0, -3.0, 0.25},
    };
    for (const Case& c : cases) {
        const Read r = read(with(c.members));
        ASSERT_TRUE(r.ok) << c.members << r.error;
        EXPECT_TRUE(r.warnings.empty());
        EXPECT_EQ(r.document.has_level, c.hasLevel) << c.members;
        EXPECT_EQ(r.document.level, c.level) << c.members;
        EXPECT_EQ(r.document.has_view, c.hasView) << c.members;
        EXPECT_EQ(r.document.view_x, c.x) << c.members;
        EXPECT_EQ(r.document.view_y, c.y) << c.members;
        EXPECT_EQ(r.document.view_zoom, c.zoom) << c.members;
    }
}

// One text is not JSON at all, the other is JSON of another format. The target starts out full, so
// a reader that cleared or partly filled it before failing would be caught.
TEST(GraphDocument, FailuresLeaveTheDocumentAlone) {
    const std::pair<std::string, std::string> cases[] = {
        {"nope", "the file is not valid JSON"},
        {R"({"format": "vireon-preset", "nodes": []})", "this is not a Vireon patch file"},
    };
    for (const auto& [text, message] : cases) {
        GraphDocument target = full_document();
        std::vector<std::string> warnings;
        std::string error;
        EXPECT_FALSE(read_graph_document(text, target, &error, &warnings)) << text;
        EXPECT_EQ(error, message);
        expect_same(target, full_document());
    }
}

// A patch saved without any graph members must give the same document as a fresh one holding just
// that patch.
TEST(GraphDocument, PlainPatchReadsWithDefaults) {
    const Read r = read(patch_to_json(full_document().patch));
    ASSERT_TRUE(r.ok) << r.error;
    GraphDocument expected;
    expected.patch = full_document().patch;
    expect_same(r.document, expected);
}

// NaN and infinity cannot be stored in JSON, so the writer puts 1.0 in their place. After one read
// the document holds 1.0 itself, and writing it again must give the same text to the byte.
TEST(GraphDocument, WritingIsStableAfterARead) {
    GraphDocument document = full_document();
    document.view_zoom = std::numeric_limits<double>::quiet_NaN(); // written as 1.0
    document.level = std::numeric_limits<double>::infinity();      // written as 1.0
    const std::string first = write_graph_document(document);
    const Read r = read(first);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.document.view_zoom, 1.0);
    EXPECT_EQ(r.document.level, 1.0);
    EXPECT_EQ(write_graph_document(r.document), first);
}

TEST(GraphDocument, FilesOfBothKinds) {
    TempFolder folder;
    const GraphDocument full = full_document();
    std::string error;
    ASSERT_TRUE(save_graph_document(folder / "a.virgraph", full, &error)) << error;
    ASSERT_TRUE(save_graph_document_as_patch(folder / "a.zano", full, &error)) << error;

    // One loader takes both files, telling the forms apart by itself.
    for (const char* name : {"a.virgraph", "a.zano"}) {
        GraphDocument back;
        ASSERT_TRUE(load_graph_document(folder / name, back, &error, nullptr)) << error;
        expect_same(back, full);
    }
    // The ZANO file is a patch file; the graph document is not.
    Patch patch;
    EXPECT_TRUE(load_patch_file(folder / "a.zano", patch, &error, nullptr)) << error;
    EXPECT_EQ(patch_to_json(patch), patch_to_json(full.patch));
    EXPECT_FALSE(load_patch_file(folder / "a.virgraph", patch, &error, nullptr));

    // One path does not exist; the other opens but never ends, so it must be refused before
    // reading and not after. Both report the same error and leave the document alone.
    GraphDocument untouched = full;
    std::vector<std::string> warnings{"earlier"};
    for (const std::filesystem::path& path :
         {folder / "none.zano", std::filesystem::path("/dev/zero")}) {
        EXPECT_FALSE(load_graph_document(path, untouched, &error, &warnings));
        EXPECT_EQ(error, "cannot open " + path.string());
    }
    // The earlier entry must survive two failed loads: the list is neither cleared nor added to.
    EXPECT_EQ(warnings, std::vector<std::string>{"earlier"});
    expect_same(untouched, full);
}

} // namespace
} // namespace vireon::engine
