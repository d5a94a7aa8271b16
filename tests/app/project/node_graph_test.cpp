/*
 * Tests the graph editor behind a track's custom instrument: modules, cables, notes, view, front
 * panel and files. NodeGraph holds a working document for the open track; open and reload bring in
 * what the track has, and an accepted edit goes back to the track as JSON under the key "zano".
 * Many tests therefore look at both sides, the document in the editor and the text stored on the
 * track. Refused edits must leave the stored text and the change counter alone. Code that changes
 * the track directly, or undoes a step, has to call reload before the graph is looked at again.
 */
#include "app/project/node_graph.h"

#include "app/project/instruments.h"
#include "app/project/presets.h"
#include "engine/instruments/device_registry.h"
#include "model/records.h"
#include "services/render/track_instrument.h"
#include "tests/app/project/feature_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vireon::app::project {
namespace {

using testing::FeatureFolder;

// FeatureFixture is a base class, so editor() and addTrack() are ready before `track` and `graph`
// are built. The constructor body opens the graph last, when both members exist.
class NodeGraphTest : public ::testing::Test, public testing::FeatureFixture {
protected:
    NodeGraphTest() : track(addTrack()) { graph.open(editor(), track); }

    // The config as JSON text, so tests can compare it before and after an edit or search it for a
    // key or uuid.
    std::string stored() { return trackOf(track).instrumentConfig.get().dump(); }
    std::string instrument() { return trackOf(track).instrumentPatch; }
    NodeGraph::Position at(int id) const { return graph.positionOf(id); }
    // Stores `document` as the track's custom instrument named "Stored".
    void store(const engine::GraphDocument& document) {
        (void)set_track_instrument(editor(), track, "Custom: Stored");
        (void)set_track_instrument_config(
            editor(), track, "{\"zano\":" + engine::write_graph_document_json(document) + "}");
        // The two calls above write to the track without going through `graph`, so its document
        // would stay old without this.
        graph.reload(editor());
    }
    void undo() {
        history->undo();
        graph.reload(editor());
    }

    std::string track;
    NodeGraph graph;
};

// ---- Modules and places ----

// New modules land on free places of the grid, also around moved cards.
TEST_F(NodeGraphTest, NewModulesNeverCoverACard) {
    graph.addNode(editor(), "vireon.mod.vco");
    graph.addNode(editor(), "vireon.mod.vcf");
    graph.setNodePosition(editor(), 1, 70.0, 60.0); // over the first grid place's card
    for (int i = 0; i < 6; ++i) graph.addNode(editor(), "vireon.mod.lfo");
    const auto& modules = graph.document().patch.nodes;
    ASSERT_EQ(modules.size(), 8u);
    // The first two overlap by the user's own move; no new card covers any card.
    for (std::size_t a = 0; a < modules.size(); ++a)
        for (std::size_t b = std::max<std::size_t>(a + 1, 2); b < modules.size(); ++b) {
            // b starts at 2, which leaves out the pair 0 and 1: module 1 was put at (70, 60) over
            // module 0 at (60, 40), only 10 and 20 apart. Pairs with a later module are all
            // checked.
            const NodeGraph::Position p = at(modules[a].id), q = at(modules[b].id);
            // Distance on one axis is enough. Neighbours in a grid row are 220 apart, which clears
            // a card's 150 even at the same height.
            const bool apart = std::abs(p.x - q.x) >= 150.0 || std::abs(p.y - q.y) >= 72.0;
            EXPECT_TRUE(apart) << "cards " << a << " and " << b << " overlap";
        }
    std::string vcoName;
    for (const engine::DeviceInfo& info : engine::list_devices())
        if (info.id == "vireon.mod.vco") vcoName = info.name;
    // These two asserts make sure the registry's name is set and differs from the id; otherwise
    // the last check could not tell one from the other.
    ASSERT_NE(vcoName, "");
    ASSERT_NE(vcoName, "vireon.mod.vco");
    EXPECT_EQ(NodeGraph::labelOf(modules[0]), vcoName) << "the module's name, not its id";
}

TEST_F(NodeGraphTest, IdsAreReusedOnlyFromTheTopAndPositionsFollowTheLayoutRule) {
    EXPECT_EQ(graph.addNode(editor(), "vireon.mod.vco"), 0);
    EXPECT_EQ(graph.addNode(editor(), "vireon.mod.vcf"), 1);
    graph.setOutput(editor(), 0);
    EXPECT_EQ(at(0).x, 60.0);
    EXPECT_EQ(at(0).y, 40.0);
    EXPECT_EQ(at(1).x, 280.0);
    EXPECT_EQ(at(1).y, 40.0);
    EXPECT_EQ(graph.addNode(editor(), "vireon.mod.vca"), 2);
    // Ids 0 and 2 remain, so the next is one above the largest, 3, and the gap at 1 stays open.
    // Once 3 itself is removed, 2 is the largest again and 3 is given out a second time.
    graph.removeNode(editor(), 1);
    EXPECT_EQ(graph.addNode(editor(), "vireon.mod.lfo"), 3) << "only the largest id comes back";
    graph.removeNode(editor(), 3);
    EXPECT_EQ(graph.addNode(editor(), "vireon.mod.lfo"), 3);

    // Within 0.4 of its grid place a module stores no layout entry and
    // comes back exactly on the grid.
    graph.setNodePosition(editor(), 0, 300.0, 200.0);
    EXPECT_EQ(at(0).x, 300.0);
    EXPECT_EQ(graph.lastMessage(), "Moved a node");
    graph.setNodePosition(editor(), 0, 60.4, 39.6);
    EXPECT_EQ(at(0).x, 60.0);
    EXPECT_EQ(at(0).y, 40.0);

    // A failure gives -1, since 0 is a valid id; callers must test for a negative value.
    EXPECT_EQ(graph.addNode(editor(), "vireon.no-such"), -1);
    EXPECT_EQ(graph.lastMessage(), "Unknown module \"vireon.no-such\".");
}

TEST_F(NodeGraphTest, KnobsClampAndUnknownKnobsChangeNothing) {
    const int f = graph.addNode(editor(), "vireon.mod.vcf");
    // The cutoff range ends at 20000, so 99999 is stored as 20000 instead of being refused.
    graph.setNodeParameter(editor(), f, "cutoff_hz", 99999.0);
    EXPECT_DOUBLE_EQ(graph.knobValue(f, "cutoff_hz"), 20000.0);
    // Two misses follow, a knob the module lacks and a module that does not exist; neither may
    // count as a change.
    const int before = changes;
    graph.setNodeParameter(editor(), f, "no_such_knob", 1.0);
    graph.setNodeParameter(editor(), 42, "cutoff_hz", 1.0);
    EXPECT_EQ(changes, before);
    EXPECT_DOUBLE_EQ(graph.knobValue(f, "mode"), 0.0);
    // Reading from a missing module gives 0.0, the same as a real knob standing at zero.
    EXPECT_DOUBLE_EQ(graph.knobValue(42, "mode"), 0.0);
    const std::vector<NodeGraph::Knob> knobs = graph.knobs(f);
    ASSERT_FALSE(knobs.empty());
    const auto cutoff = std::find_if(knobs.begin(), knobs.end(),
                                     [](const NodeGraph::Knob& k) { return k.key == "cutoff_hz"; });
    ASSERT_NE(cutoff, knobs.end());
    // The value follows the edit while the default stays where the device put it.
    EXPECT_EQ(cutoff->value, 20000.0);
    EXPECT_EQ(cutoff->def, 1000.0);
    EXPECT_TRUE(graph.knobs(42).empty());
}

TEST_F(NodeGraphTest, StoredModulesWithoutUuidsGetThemInTheEditor) {
    engine::GraphDocument document;
    document.patch.nodes = {engine::make_node_spec(0, "vireon.mod.vco", "Osc", {})};
    store(document);
    ASSERT_EQ(graph.document().patch.nodes.size(), 1u);
    const std::string uuid = graph.document().patch.nodes[0].uuid;
    EXPECT_FALSE(uuid.empty());
    EXPECT_EQ(graph.instrumentName(), "Stored");
    // Opening a track must not change it, so the new uuid lives in the editor's document alone.
    // The next edit, here a rename, writes the document and the uuid with it.
    EXPECT_EQ(stored().find(uuid), std::string::npos);
    graph.renameNode(editor(), 0, "Lead osc");
    EXPECT_NE(stored().find(uuid), std::string::npos);
}

// ---- Turning the track's instrument into a graph ----

// The edit keeps what the track played: the graph it stores builds the same
// modules, knob values and cables as the instrument before it, plus the new
// module.
TEST_F(NodeGraphTest, AnEditKeepsThePlayedKnobsOfPresetsAndRacks) {
    // A case brings its own way of putting an instrument on the track, because a preset, a turned
    // knob and a rack go through different calls.
    struct Case {
        const char* name;
        std::function<void()> put;
    };
    const std::vector<Case> cases{
        {"factory preset",
         [&] { (void)set_instrument_preset(editor(), track, "Modular Lead", "Soft Lead"); }},
        {"knob turned on the play card",
         [&] {
             (void)set_track_instrument(editor(), track, "Modular Pad");
             (void)set_instrument_parameter(editor(), track, "cutoff_hz", 2222.0, "");
         }},
        {"Instrument Rack",
         [&] { (void)set_track_instrument(editor(), track, "Instrument Rack"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        (void)set_track_instrument(editor(), track, "");
        c.put();
        // Taken before the edit, because the edit renames the track's instrument to "Custom: "
        // plus this name.
        const std::string played_name = instrument();
        engine::Patch played;
        // Built with the track's stored config, so the comparison covers turned knobs such as the
        // cutoff of 2222 and not just the defaults of the modules.
        ASSERT_TRUE(services::build_track_instrument(
            played_name, trackOf(track).instrumentConfig.get(), {}, played));
        graph.reload(editor());
        EXPECT_EQ(graph.instrumentName(), "") << "not custom before an edit";
        // This first edit turns the instrument into a custom one; the reload before it did not.
        ASSERT_GE(graph.addNode(editor(), "vireon.mod.keyboard"), 0) << graph.lastMessage();
        EXPECT_EQ(instrument(), "Custom: " + played_name);
        EXPECT_EQ(graph.instrumentName(), played_name);
        engine::Patch kept;
        ASSERT_TRUE(services::build_track_instrument(
            instrument(), trackOf(track).instrumentConfig.get(), {}, kept));
        // Asserted before the loop, which indexes both lists. The new module comes last, so the
        // old ones keep their index.
        ASSERT_EQ(kept.nodes.size(), played.nodes.size() + 1);
        for (std::size_t i = 0; i < played.nodes.size(); ++i) {
            EXPECT_EQ(kept.nodes[i].device, played.nodes[i].device) << i;
            EXPECT_EQ(kept.nodes[i].knobs, played.nodes[i].knobs) << played.nodes[i].device;
        }
        // Cables and output refer to modules by id, so they would differ if the conversion had
        // numbered the modules anew.
        EXPECT_EQ(kept.cables, played.cables);
        EXPECT_EQ(kept.output, played.output);
        EXPECT_EQ(graph.lastMessage(), "") << "the graph still builds";
    }
}

// A Sampler or a Drum Rack cannot become a graph: an edit is refused with the
// reason and the track keeps its instrument; a new instrument still replaces it.
TEST_F(NodeGraphTest, ASampleInstrumentIsKeptAndTheEditRefused) {
    for (const std::string held : {"Sampler", "Drum Rack"}) {
        SCOPED_TRACE(held);
        (void)set_track_instrument(editor(), track, held);
        graph.reload(editor());
        const std::string config = stored();
        // This local holds `changes` and hides the fixture's own `steps`; the cable refusal test
        // does the same.
        const int steps = changes;
        EXPECT_EQ(graph.addNode(editor(), "vireon.mod.vco"), -1);
        EXPECT_EQ(graph.addComment(editor(), 10, 10), -1);
        EXPECT_EQ(instrument(), held);
        EXPECT_EQ(stored(), config);
        EXPECT_EQ(changes, steps);
        EXPECT_TRUE(graph.document().patch.nodes.empty());
        EXPECT_NE(graph.lastMessage().find("sound files"), std::string::npos)
            << graph.lastMessage();

        graph.newInstrument(editor(), "Mine");
        EXPECT_EQ(instrument(), "Custom: Mine");
        // The refusal ends with the sample instrument: once a custom one is in its place, modules
        // can be added.
        EXPECT_GE(graph.addNode(editor(), "vireon.mod.vco"), 0);
    }
}

// ---- Cables and output ----

TEST_F(NodeGraphTest, CableRefusalsCarryTheBuildersTextsAndStoreNothing) {
    const int a = graph.addNode(editor(), "vireon.mod.vco");
    const int b = graph.addNode(editor(), "vireon.mod.vca");
    ASSERT_TRUE(graph.connectNodes(editor(), a, b, 0));
    const std::string before = stored();
    const int steps = changes;

    // Tried against the one cable from a to b at slot 0: a module wired to itself, the same cable
    // again, and slot 16. The document is checked along with the stored text, because a refused
    // cable left in the editor would be stored by the next edit.
    for (const auto& [from, to, slot] : {std::array{a, a, 0}, {a, b, 0}, {a, b, 16}}) {
        EXPECT_FALSE(graph.connectNodes(editor(), from, to, slot));
        EXPECT_FALSE(graph.lastMessage().empty()) << from << "->" << to << ":" << slot;
        EXPECT_EQ(stored(), before);
        EXPECT_EQ(graph.document().patch.cables.size(), 1u);
    }
    EXPECT_EQ(changes, steps);
    EXPECT_FALSE(graph.connectNodes(editor(), a, 42, 0));
    EXPECT_EQ(graph.lastMessage(), "Cannot wire: module missing.");
}

TEST_F(NodeGraphTest, GraphsWithoutAnOutputSayWhyUntilOneIsChosen) {
    const int a = graph.addNode(editor(), "vireon.mod.vco");
    // The module was added; the message only says that the patch cannot be built yet. A filled
    // lastMessage is therefore no sign that the call failed.
    EXPECT_EQ(graph.lastMessage(), "the patch has no valid output module");
    graph.setOutput(editor(), a);
    EXPECT_TRUE(graph.lastMessage().empty());
    EXPECT_EQ(graph.outputNodeId(), a);
    graph.removeNode(editor(), a);
    // Removing the output module clears the choice too, so the id of a module that is gone does
    // not stay behind.
    EXPECT_EQ(graph.outputNodeId(), -1);
}

TEST_F(NodeGraphTest, DisconnectRemovesExactlyOneCable) {
    const int a = graph.addNode(editor(), "vireon.mod.keyboard");
    const int b = graph.addNode(editor(), "vireon.mod.vco");
    const int c = graph.addNode(editor(), "vireon.mod.vca");
    graph.setOutput(editor(), c);
    ASSERT_TRUE(graph.connectNodes(editor(), a, b, 0));
    ASSERT_TRUE(graph.connectNodes(editor(), b, c, 0));
    ASSERT_TRUE(graph.connectNodes(editor(), a, c, 1));
    // Here `steps` is the fixture's counter, not a local.
    const int before = steps;
    EXPECT_TRUE(graph.disconnectNodes(editor(), b, c, 0));
    EXPECT_EQ(steps, before + 1);
    EXPECT_EQ(graph.document().patch.cables, (std::vector<engine::Cable>{{a, b, 0}, {a, c, 1}}));
    EXPECT_TRUE(graph.disconnectNodes(editor(), b, c, 0)) << "a missing cable is not an error";
    EXPECT_EQ(steps, before + 1);
    // One undo must bring the cable back. Had the second, empty disconnect left a step of its own,
    // this would undo that one and two cables would remain.
    undo();
    EXPECT_EQ(graph.document().patch.cables.size(), 3u);
}

// ---- Notes and view ----

TEST_F(NodeGraphTest, NoteIdsComeBackOnlyFromTheTop) {
    // The ids run 0, 1, 2. Removing 2 frees it because it was the largest; removing 1 leaves a gap
    // below 2, so the next note gets 3.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(graph.addComment(editor(), i * 10, 0), i);
    graph.removeComment(editor(), 2);
    EXPECT_EQ(graph.addComment(editor(), 0, 0), 2) << "the largest id is free again";
    graph.removeComment(editor(), 1);
    EXPECT_EQ(graph.addComment(editor(), 0, 0), 3);
    const int before = changes;
    graph.removeComment(editor(), 1);
    EXPECT_EQ(changes, before) << "a note already gone adds no step";

    graph.setCommentText(editor(), 3, "filter goes here");
    graph.moveComment(editor(), 3, 7, 8);
    const std::vector<engine::CanvasNote>& notes = graph.document().comments;
    // Notes 0, 2 and 3 remain, with the newest at the back.
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes.back().id, 3);
    EXPECT_EQ(notes.back().text, "filter goes here");
    EXPECT_EQ(notes.back().x, 7.0);
    EXPECT_EQ(notes.back().y, 8.0);
}

// Where the person looks is kept per track, clamped, and goes into the
// track only with the next edit of its graph.
TEST_F(NodeGraphTest, TheViewIsKeptPerTrackAndStoredWithTheNextEdit) {
    // The zoom asked for and the zoom kept: the limits are 0.4 and 2.5. The last row, 1.5, lies
    // between them and is the value the rest of the test expects to find again.
    struct Zoom {
        double asked;
        double kept;
    };
    const int start = changes;
    for (const Zoom zoom : {Zoom{5.0, 2.5}, Zoom{0.1, 0.4}, Zoom{1.5, 1.5}}) {
        graph.setView(-40, 25, zoom.asked);
        EXPECT_DOUBLE_EQ(graph.document().view_zoom, zoom.kept);
    }
    EXPECT_EQ(changes, start);
    const std::string other = addTrack();
    graph.open(editor(), other);
    // A track not looked at before starts at 1.0 and does not take over the 1.5 of the track just
    // left.
    EXPECT_DOUBLE_EQ(graph.document().view_zoom, 1.0);
    graph.open(editor(), track);
    EXPECT_DOUBLE_EQ(graph.document().view_x, -40);
    EXPECT_DOUBLE_EQ(graph.document().view_zoom, 1.5);
    EXPECT_EQ(stored().find("\"view\""), std::string::npos);
    // addNode runs first, as setOutput needs its id. Either edit would carry the waiting view into
    // the track.
    graph.setOutput(editor(), graph.addNode(editor(), "vireon.mod.vco"));
    const auto view = nlohmann::json::parse(stored())["zano"]["view"];
    EXPECT_EQ(view, (nlohmann::json{{"x", -40.0}, {"y", 25.0}, {"zoom", 1.5}}));
}

// ---- Front panel ----

TEST_F(NodeGraphTest, PanelKindsFollowTheKnob) {
    const int lfo = graph.addNode(editor(), "vireon.mod.lfo");
    const int vcf = graph.addNode(editor(), "vireon.mod.vcf");
    // The order of these four calls matters, as the controls are read back by index, with
    // cutoff_hz at 2.
    ASSERT_TRUE(graph.addPanelControl(editor(), lfo, "bipolar", ""));  // toggle
    ASSERT_TRUE(graph.addPanelControl(editor(), lfo, "waveform", "")); // stepped 0..4
    ASSERT_TRUE(graph.addPanelControl(editor(), vcf, "cutoff_hz", "dial"));
    ASSERT_TRUE(graph.addPanelControl(editor(), vcf, "resonance", "fader"));
    std::vector<std::string> kinds;
    for (const NodeGraph::PanelControl& control : graph.panelControls())
        kinds.push_back(control.kind);
    // A "dial" comes back as "knob", while "fader" is kept as asked.
    EXPECT_EQ(kinds, (std::vector<std::string>{"toggle", "knob", "knob", "fader"}));

    const NodeGraph::PanelControl cutoff = graph.panelControls().at(2);
    // Range and default come from the module's own knob; the call that added the control gave
    // neither.
    EXPECT_EQ(cutoff.min, 20.0);
    EXPECT_EQ(cutoff.max, 20000.0);
    EXPECT_EQ(cutoff.def, 1000.0);
    EXPECT_EQ(cutoff.nodeId, vcf);

    // A knob may appear once per module, so the second control for this cutoff is refused. An
    // unknown knob and the missing module 42 are refused as well.
    EXPECT_FALSE(graph.addPanelControl(editor(), vcf, "cutoff_hz", ""));
    EXPECT_EQ(graph.lastMessage(), "That knob is already on the front panel.");
    EXPECT_FALSE(graph.addPanelControl(editor(), vcf, "no_such_knob", ""));
    EXPECT_FALSE(graph.addPanelControl(editor(), 42, "cutoff_hz", ""));

    graph.movePanelControl(editor(), 2, 0);
    EXPECT_EQ(graph.panelControls().at(0).knobKey, "cutoff_hz");
    // With four controls on the panel these calls do nothing: a move to the same place, a removal
    // at index 9 and a position for index -1. None may count as a change.
    const int before = changes;
    graph.movePanelControl(editor(), 1, 1);
    graph.removePanelControl(editor(), 9);
    graph.setPanelControlPosition(editor(), -1, 0, 0);
    EXPECT_EQ(changes, before);
}

// A panel control carries its knob's unit and kind and its module's name,
// numbered where modules share one.
TEST_F(NodeGraphTest, PanelControlsNameTheirModuleAndUnit) {
    const int lfo = graph.addNode(editor(), "vireon.mod.lfo");
    const int first = graph.addNode(editor(), "vireon.mod.vco");
    const int second = graph.addNode(editor(), "vireon.mod.vco");
    ASSERT_TRUE(graph.addPanelControl(editor(), first, "coarse", ""));
    ASSERT_TRUE(graph.addPanelControl(editor(), second, "coarse", ""));
    // Takes whichever knob the LFO lists first, so its unit is compared below with that knob's
    // unit and not with a fixed text.
    ASSERT_TRUE(graph.addPanelControl(editor(), lfo, graph.knobs(lfo).front().key, ""));
    const std::vector<NodeGraph::PanelControl> controls = graph.panelControls();
    ASSERT_EQ(controls.size(), 3u);
    // The oscillators share a name and are numbered in the order they were added; the single LFO
    // gets no number.
    EXPECT_EQ(controls[0].module, "Oscillator 1");
    EXPECT_EQ(controls[1].module, "Oscillator 2");
    EXPECT_EQ(controls[2].module, "LFO");
    EXPECT_EQ(controls[0].unit, "st");
    EXPECT_EQ(controls[0].knobKind, engine::KnobKind::Continuous);
    EXPECT_EQ(controls[2].unit, graph.knobs(lfo).front().unit);
}

// A stepped knob's values carry the names its description gives them, in
// the knob popover and on the front panel; a sentence or a note number is
// no name.
TEST_F(NodeGraphTest, SteppedKnobsNameTheirValuesAsTheDescriptionDoes) {
    using Names = KnobValueNames;
    struct Case {
        const char* description;
        double min, max;
        Names names;
    };
    // Names come from pairs of a whole number and a text, and a remark in parentheses is cut off:
    // "sine (pure)" gives "sine". The rows without names mark the limits: a pair inside
    // parentheses, a sentence after the sign, a digit glued to a letter, a fraction, and 9 in a
    // range of 0 to 4. A value without a pair stays nameless, like 2 in the low-pass row.
    const Case cases[] = {
        {"The shape of the tone: 0 = sine (pure), 1 = triangle (soft), 2 = saw (bright, buzzy), "
         "3 = square (hollow).",
         0, 3, {{0, "sine"}, {1, "triangle"}, {2, "saw"}, {3, "square"}}},
        {"Which voice number this keyboard answers to. -1 = every key. The polyphonic player",
         -1, 15, {{-1, "every key"}}},
        {"0 = sine, 1 = triangle, 2 = saw, 3 = square, 4 = random steps (sample and hold).", 0, 4,
         {{0, "sine"}, {1, "triangle"}, {2, "saw"}, {3, "square"}, {4, "random steps"}}},
        {"0 = low-pass (removes high pitches), 1 = high-pass", 0, 2, {{0, "low-pass"}, {1, "high-pass"}}},
        {"-1 = this keyboard answers to every key. A number from 0 to 127", -1, 127, {}},
        {"Pads sharing a group (1 to 16) silence each other (0 = not in a group).", 0, 16, {}},
        {"The key (60 = middle C).", 0, 127, {}},
        {"x2 = double, 0.5 = half, 9 = out of range", 0, 4, {}},
        {"", 0, 3, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(knob_value_names(c.description, c.min, c.max), c.names) << c.description;

    const int keys = graph.addNode(editor(), "vireon.mod.keyboard");
    const int vco = graph.addNode(editor(), "vireon.mod.vco");
    // Finds a knob by key and returns a copy, which stays valid after the list it came from is
    // gone. An unknown key gives a default Knob.
    const auto knob = [&](int id, const std::string& key) {
        for (const NodeGraph::Knob& k : graph.knobs(id))
            if (k.key == key) return k;
        return NodeGraph::Knob{};
    };
    EXPECT_EQ(knob(vco, "waveform").names, (Names{{0, "sine"}, {1, "triangle"}, {2, "saw"}, {3, "square"}}));
    EXPECT_EQ(knob(keys, "voice").names, (Names{{-1, "every key"}}));
    EXPECT_EQ(knob(keys, "output").names, (Names{{0, "pitch"}, {1, "gate"}, {2, "velocity"}}));
    EXPECT_TRUE(knob(vco, "coarse").names.empty()) << "a continuous knob names no value";
    ASSERT_TRUE(graph.addPanelControl(editor(), vco, "waveform", ""));
    ASSERT_EQ(graph.panelControls().size(), 1u);
    EXPECT_EQ(graph.panelControls().front().names, knob(vco, "waveform").names);
}

TEST_F(NodeGraphTest, PanelTargetsResolveByUuidOrWholeNumber) {
    engine::GraphDocument document;
    document.patch.nodes = {engine::make_node_spec(3, "vireon.mod.vcf", "Filter", {}),
                            engine::make_node_spec(4, "vireon.mod.vcf", "Other", {})};
    // Module 4 gets a uuid to be found by, while module 3 is addressed by its number.
    document.patch.nodes[1].uuid = "filter-b";
    // A target has the form module:knob, and the first two are good. The others fail on an unknown
    // uuid, a number with a letter behind it, a missing knob or module part, a missing colon, an
    // unknown knob, or 7, which is no module's id.
    for (const char* target :
         {"3:cutoff_hz", "filter-b:resonance", "abc:cutoff_hz", "3x:cutoff_hz",
          "abc:", "3:", ":cutoff_hz", "3cutoff_hz", "3:no_such_knob", "7:cutoff_hz"})
        document.ui.widgets.push_back({"knob", "", target, 0.0, 1.0, 0.0, -1.0, -1.0});
    store(document);
    const std::vector<NodeGraph::PanelControl> controls = graph.panelControls();
    // Targets that lead nowhere are left out, and the good ones keep their order.
    ASSERT_EQ(controls.size(), 2u);
    EXPECT_EQ(controls.at(0).nodeId, 3);
    EXPECT_EQ(controls.at(0).label, "cutoff_hz");
    EXPECT_EQ(controls.at(1).nodeId, 4);
}

TEST_F(NodeGraphTest, AutoBuildMakesOneControlPerKnobInOneStep) {
    const int start = steps;
    EXPECT_EQ(graph.buildPanel(editor()), 0);
    EXPECT_EQ(steps, start) << "nothing to add, nothing stored";
    const int lfo = graph.addNode(editor(), "vireon.mod.lfo");
    // Read after addNode, so the one step counted below belongs to buildPanel alone, however many
    // knobs the LFO has.
    const int before = steps;
    const int made = graph.buildPanel(editor());
    EXPECT_EQ(made, static_cast<int>(graph.knobs(lfo).size()));
    EXPECT_EQ(steps, before + 1);
    EXPECT_EQ(static_cast<int>(graph.panelControls().size()), made);
    graph.removeNode(editor(), lfo);
    EXPECT_TRUE(graph.panelControls().empty()) << "controls of a removed module drop out";
}

// ---- Files ----

TEST_F(NodeGraphTest, InstrumentFilesAreNamedSafelyAndStayInTheInstrumentsFolder) {
    const FeatureFolder data;
    const std::string folder = data.file("instruments");
    graph.newInstrument(editor(), "../../evil/Lead: one");
    EXPECT_EQ(graph.instrumentName(), "../../evil/Lead: one");
    graph.setOutput(editor(), graph.addNode(editor(), "vireon.mod.vco"));
    EXPECT_EQ(graph.instrumentFilePath("", ".zano"), "");
    // The instrument keeps its name as typed; just the file name is changed. Dots, slashes and the
    // colon become underscores and the space stays, so "../../" gives six underscores, followed by
    // "evil_Lead_ one".
    const std::string path = graph.instrumentFilePath(folder, ".zano");
    EXPECT_EQ(path, folder + "/______evil_Lead_ one.zano");
    ASSERT_TRUE(graph.saveZano(path, folder)) << graph.lastMessage();
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_TRUE(graph.loadFile(editor(), path)) << "loads what was saved";
    EXPECT_EQ(graph.lastMessage(), "Loaded " + path + ".");

    // A name made of spaces leaves nothing to call the file by, so it becomes "Untitled".
    graph.newInstrument(editor(), "  ");
    EXPECT_EQ(graph.instrumentFilePath(folder, ".virgraph"), folder + "/Untitled.virgraph");
    graph.newInstrument(editor(), "");
    EXPECT_EQ(graph.instrumentFilePath(folder, ".virgraph"), folder + "/My Instrument.virgraph");

    // The link lies in the instruments folder but points out of it, so comparing path texts is not
    // enough to refuse it. Its target does not exist yet.
    std::filesystem::create_symlink(data.file("elsewhere.zano"), folder + "/linked.zano");
    // Three ways out of the folder: a path beside it, one that climbs with "..", and the link.
    for (const std::string& outside :
         {data.file("outside.zano"), folder + "/../outside.virgraph", folder + "/linked.zano"}) {
        SCOPED_TRACE(outside);
        EXPECT_FALSE(graph.saveZano(outside, folder));
        EXPECT_EQ(graph.lastMessage(),
                  "Custom instruments are saved in the instruments folder only.");
        EXPECT_FALSE(graph.saveGraph(outside, folder));
    }
    EXPECT_FALSE(std::filesystem::exists(data.file("outside.zano")));
    EXPECT_FALSE(std::filesystem::exists(data.file("outside.virgraph")));
    // Had a save followed the link, this file would now exist.
    EXPECT_FALSE(std::filesystem::exists(data.file("elsewhere.zano")));
}

} // namespace
} // namespace vireon::app::project
