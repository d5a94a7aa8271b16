#include "app/node_controller.h"
#include "engine/instruments/device_registry.h"
#include "services/analysis/pitch_tracking.h"
#include "services/render/track_instrument.h"
#include "tests/app/creative_fixture.h"
#include "tests/support/signal_log.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <vector>

namespace vireon::testing {
namespace {

using app::NodeController;

class NodeTest : public CreativeFixture {
protected:
    NodeTest() : node(*project, *audio, logger) {
        track = project->addTrack();
        node.openTrack(track);
    }
    ~NodeTest() override = default;

    static QByteArray bytesOf(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QVariantMap nodeAt(int index) const { return node.nodes().value(index).toMap(); }
    QString storedConfig() const {
        return QString::fromStdString(project->findTrack(track)->instrumentConfig.get().dump());
    }
    // Stores `document` as the track's custom instrument named "Stored".
    void store(const engine::GraphDocument& document) {
        project->setTrackInstrument(track, "Custom: Stored");
        project->setTrackInstrumentConfig(
            track, "{\"zano\":" +
                       QString::fromStdString(engine::write_graph_document_json(document)) + "}");
    }
    // keyboard (pitch) -> VCO -> VCA <- keyboard (gate); the VCA is the output.
    void buildVoice() {
        const int pitch = node.addNode("vireon.mod.keyboard");
        const int gate = node.addNode("vireon.mod.keyboard");
        node.setNodeParameter(gate, "output", 1.0);
        const int osc = node.addNode("vireon.mod.vco");
        const int amp = node.addNode("vireon.mod.vca");
        node.setOutput(amp);
        ASSERT_TRUE(node.connectNodes(pitch, osc, 0)) << node.lastMessage().toStdString();
        ASSERT_TRUE(node.connectNodes(osc, amp, 0)) << node.lastMessage().toStdString();
        ASSERT_TRUE(node.connectNodes(gate, amp, 1)) << node.lastMessage().toStdString();
        ASSERT_TRUE(node.lastMessage().isEmpty()) << node.lastMessage().toStdString();
    }

    NodeController node;
    QString track;
};

// ---- The graph ----

TEST_F(NodeTest, AFirstModuleMakesTheTrackCustomInTwoStepsAndUndoMovesTheEditor) {
    const int before = undoDepth();
    SignalLog log(&node);
    EXPECT_EQ(node.addNode("vireon.mod.vco"), 0);
    EXPECT_EQ(undoDepth(), before + 2);
    EXPECT_EQ(project->trackInstrument(track), "Custom: ");
    EXPECT_EQ(project->undoText(), "Set instrument settings");
    EXPECT_GE(log.count("graphChanged"), 1);
    EXPECT_TRUE(storedConfig().contains("vireon.mod.vco"));
    ASSERT_EQ(node.nodes().size(), 1);

    project->undo();
    EXPECT_TRUE(node.nodes().isEmpty()) << "the editor shows what the track stores";
    project->undo();
    EXPECT_TRUE(node.instrumentName().isEmpty());
    project->redo();
    project->redo();
    EXPECT_EQ(node.nodes().size(), 1);
}

// New modules land on free places of the grid, also around moved cards.
TEST_F(NodeTest, NewModulesNeverCoverACard) {
    node.addNode("vireon.mod.vco");
    node.addNode("vireon.mod.vcf");
    node.setNodePosition(1, 70.0, 60.0); // over the first grid place's card
    for (int i = 0; i < 6; ++i) node.addNode("vireon.mod.lfo");
    const QVariantList cards = node.nodes();
    ASSERT_EQ(cards.size(), 8);
    // The first two overlap by the user's own move; no new card covers any card.
    for (int a = 0; a < cards.size(); ++a)
        for (int b = std::max(a + 1, 2); b < cards.size(); ++b) {
            const QVariantMap p = cards[a].toMap(), q = cards[b].toMap();
            const bool apart = std::abs(p["x"].toDouble() - q["x"].toDouble()) >= 150.0 ||
                               std::abs(p["y"].toDouble() - q["y"].toDouble()) >= 72.0;
            EXPECT_TRUE(apart) << "cards " << a << " and " << b << " overlap";
        }
    std::string vcoName;
    for (const engine::DeviceInfo& info : engine::list_devices())
        if (info.id == "vireon.mod.vco") vcoName = info.name;
    ASSERT_NE(vcoName, "");
    ASSERT_NE(vcoName, "vireon.mod.vco");
    EXPECT_EQ(nodeAt(0).value("label").toString().toStdString(), vcoName)
        << "the module's name, not its id";
}

// A built-in instrument opens as its own graph; the first edit keeps it
// playing under a custom instrument of the same name.
TEST_F(NodeTest, AnEditOfABuiltInInstrumentKeepsItsSound) {
    project->setTrackInstrument(track, "Modular Lead");
    node.refresh();
    const QVariantList before = node.nodes();
    ASSERT_FALSE(before.isEmpty());
    const int output = node.outputNodeId();
    EXPECT_GE(output, 0);
    EXPECT_TRUE(node.instrumentName().isEmpty()) << "not custom before an edit";

    SignalLog log(&node);
    node.addNode("vireon.mod.keyboard");
    EXPECT_EQ(log.count("trackChanged"), 1) << "the toolbar hears of the new name";
    EXPECT_EQ(project->trackInstrument(track), "Custom: Modular Lead");
    EXPECT_EQ(node.instrumentName(), "Modular Lead");
    EXPECT_EQ(node.nodes().size(), before.size() + 1);
    EXPECT_EQ(node.outputNodeId(), output);
    EXPECT_EQ(node.lastMessage(), "") << "the graph still builds";
}

// The edit keeps what the track played: the graph it stores builds the same
// modules, knob values and cables as the instrument before it, plus the new
// module.
TEST_F(NodeTest, AnEditKeepsThePlayedKnobsOfPresetsAndRacks) {
    struct Case {
        const char* name;
        std::function<void()> put;
    };
    const std::vector<Case> cases{
        {"factory preset",
         [&] { project->setInstrumentPreset(track, "Modular Lead", "Soft Lead"); }},
        {"knob turned on the play card",
         [&] {
             project->setTrackInstrument(track, "Modular Pad");
             project->setInstrumentParameter(track, "cutoff_hz", 2222.0);
         }},
        {"Instrument Rack", [&] { project->setTrackInstrument(track, "Instrument Rack"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        project->setTrackInstrument(track, "");
        c.put();
        const model::Track* before = project->findTrack(track);
        const std::string instrument = before->instrumentPatch;
        engine::Patch played;
        ASSERT_TRUE(services::build_track_instrument(instrument, before->instrumentConfig.get(), {},
                                                     played));
        node.refresh();
        ASSERT_GE(node.addNode("vireon.mod.keyboard"), 0) << node.lastMessage().toStdString();
        EXPECT_EQ(project->trackInstrument(track).toStdString(), "Custom: " + instrument);
        const model::Track* after = project->findTrack(track);
        engine::Patch stored;
        ASSERT_TRUE(services::build_track_instrument(after->instrumentPatch,
                                                     after->instrumentConfig.get(), {}, stored));
        ASSERT_EQ(stored.nodes.size(), played.nodes.size() + 1);
        for (std::size_t i = 0; i < played.nodes.size(); ++i) {
            EXPECT_EQ(stored.nodes[i].device, played.nodes[i].device) << i;
            EXPECT_EQ(stored.nodes[i].knobs, played.nodes[i].knobs) << played.nodes[i].device;
        }
        EXPECT_EQ(stored.cables, played.cables);
        EXPECT_EQ(stored.output, played.output);
        EXPECT_EQ(node.lastMessage(), "");
    }
}

// A Sampler or a Drum Rack cannot become a graph: an edit is refused with the
// reason and the track keeps its instrument; a new instrument still replaces it.
TEST_F(NodeTest, ASampleInstrumentIsKeptAndTheEditRefused) {
    for (const QString instrument : {QStringLiteral("Sampler"), QStringLiteral("Drum Rack")}) {
        SCOPED_TRACE(instrument.toStdString());
        project->setTrackInstrument(track, instrument);
        node.refresh();
        const QString config = storedConfig();
        const int steps = undoDepth();
        EXPECT_EQ(node.addNode("vireon.mod.vco"), -1);
        EXPECT_EQ(node.addComment(10, 10), -1);
        EXPECT_EQ(project->trackInstrument(track), instrument);
        EXPECT_EQ(storedConfig(), config);
        EXPECT_EQ(undoDepth(), steps);
        EXPECT_TRUE(node.nodes().isEmpty());
        EXPECT_TRUE(node.lastMessage().contains("sound files")) << node.lastMessage().toStdString();

        node.newInstrument("Mine");
        EXPECT_EQ(project->trackInstrument(track), "Custom: Mine");
        EXPECT_GE(node.addNode("vireon.mod.vco"), 0);
    }
}

TEST_F(NodeTest, AnEqualCommitMakesNoStepButStillReports) {
    node.setOutput(node.addNode("vireon.mod.vco"));
    node.setView(10, 20, 1.5);
    const int before = undoDepth();
    SignalLog log(&node);
    node.setView(10, 20, 1.5);
    EXPECT_EQ(log.count("graphChanged"), 1);
    EXPECT_EQ(node.lastMessage(), "Moved the canvas");
    EXPECT_EQ(undoDepth(), before);
}

TEST_F(NodeTest, IdsAreReusedOnlyFromTheTopAndPositionsFollowTheLayoutRule) {
    EXPECT_EQ(node.addNode("vireon.mod.vco"), 0);
    EXPECT_EQ(node.addNode("vireon.mod.vcf"), 1);
    node.setOutput(0);
    EXPECT_EQ(nodeAt(0).value("x").toDouble(), 60.0);
    EXPECT_EQ(nodeAt(0).value("y").toDouble(), 40.0);
    EXPECT_EQ(nodeAt(1).value("x").toDouble(), 280.0);
    EXPECT_EQ(nodeAt(1).value("y").toDouble(), 40.0);
    EXPECT_EQ(node.addNode("vireon.mod.vca"), 2);
    node.removeNode(1);
    EXPECT_EQ(node.addNode("vireon.mod.lfo"), 3) << "only the largest id comes back";
    node.removeNode(3);
    EXPECT_EQ(node.addNode("vireon.mod.lfo"), 3);

    // Within 0.4 of its grid place a module stores no layout entry and
    // comes back exactly on the grid.
    node.setNodePosition(0, 300.0, 200.0);
    EXPECT_EQ(nodeAt(0).value("x").toDouble(), 300.0);
    EXPECT_EQ(node.lastMessage(), "Moved a node");
    node.setNodePosition(0, 60.4, 39.6);
    EXPECT_EQ(nodeAt(0).value("x").toDouble(), 60.0);
    EXPECT_EQ(nodeAt(0).value("y").toDouble(), 40.0);

    EXPECT_EQ(node.addNode("vireon.no-such"), -1);
    EXPECT_EQ(node.lastMessage(), "Unknown module \"vireon.no-such\".");
}

TEST_F(NodeTest, CableRefusalsCarryTheBuildersTextsAndStoreNothing) {
    const int a = node.addNode("vireon.mod.vco");
    const int b = node.addNode("vireon.mod.vca");
    ASSERT_TRUE(node.connectNodes(a, b, 0));
    const QString stored = storedConfig();
    const int before = undoDepth();

    for (const auto& [from, to, slot] : {std::array{a, a, 0}, {a, b, 0}, {a, b, 16}}) {
        EXPECT_FALSE(node.connectNodes(from, to, slot));
        EXPECT_FALSE(node.lastMessage().isEmpty()) << from << "->" << to << ":" << slot;
        EXPECT_EQ(storedConfig(), stored);
        EXPECT_EQ(node.connections().size(), 1);
    }
    EXPECT_EQ(undoDepth(), before);
    EXPECT_FALSE(node.connectNodes(a, 42, 0));
    EXPECT_EQ(node.lastMessage(), "Cannot wire: module missing.");
}

TEST_F(NodeTest, GraphsWithoutAnOutputSayWhyUntilOneIsChosen) {
    const int a = node.addNode("vireon.mod.vco");
    EXPECT_EQ(node.lastMessage(), "the patch has no valid output module");
    node.setOutput(a);
    EXPECT_TRUE(node.lastMessage().isEmpty());
    EXPECT_EQ(node.outputNodeId(), a);
    node.removeNode(a);
    EXPECT_EQ(node.outputNodeId(), -1);
}

TEST_F(NodeTest, DisconnectRemovesExactlyOneCable) {
    const int a = node.addNode("vireon.mod.keyboard");
    const int b = node.addNode("vireon.mod.vco");
    const int c = node.addNode("vireon.mod.vca");
    node.setOutput(c);
    ASSERT_TRUE(node.connectNodes(a, b, 0));
    ASSERT_TRUE(node.connectNodes(b, c, 0));
    ASSERT_TRUE(node.connectNodes(a, c, 1));
    const int before = undoDepth();
    EXPECT_TRUE(node.disconnectNodes(b, c, 0));
    EXPECT_EQ(undoDepth(), before + 1);
    EXPECT_EQ(node.connections(), (QVariantList{QVariantMap{{"from", a}, {"to", b}, {"slot", 0}},
                                                QVariantMap{{"from", a}, {"to", c}, {"slot", 1}}}));
    EXPECT_TRUE(node.disconnectNodes(b, c, 0)) << "a missing cable is not an error";
    EXPECT_EQ(undoDepth(), before + 1);
    project->undo();
    EXPECT_EQ(node.connections().size(), 3);
}

TEST_F(NodeTest, OpeningAnotherTrackAnnouncesItsGraph) {
    node.addNode("vireon.mod.vco");
    const QString other = project->addTrack();
    SignalLog log(&node);
    node.openTrack(other);
    EXPECT_EQ(log.count("trackChanged"), 1);
    EXPECT_EQ(log.count("graphChanged"), 1) << "views rebuild from the new track's lists";
    EXPECT_TRUE(node.nodes().isEmpty());
    node.openTrack(other);
    EXPECT_EQ(log.count("graphChanged"), 1) << "the same track again does nothing";
}

TEST_F(NodeTest, RemovingAModuleAndOneUndoBringsBackItsCablesAndOutput) {
    const int a = node.addNode("vireon.mod.keyboard");
    const int b = node.addNode("vireon.mod.vco");
    node.setOutput(b);
    ASSERT_TRUE(node.connectNodes(a, b, 0));
    node.setNodePosition(b, 300, 200);
    const QVariantList cables = node.connections();
    const QVariantList modules = node.nodes();
    const int before = undoDepth();
    node.removeNode(b);
    EXPECT_EQ(undoDepth(), before + 1);
    EXPECT_TRUE(node.connections().isEmpty());
    EXPECT_EQ(node.outputNodeId(), -1);
    project->undo();
    EXPECT_EQ(node.connections(), cables);
    EXPECT_EQ(node.outputNodeId(), b);
    EXPECT_EQ(node.nodes(), modules);
}

TEST_F(NodeTest, TheCanvasViewIsKeptWithoutAnUndoStepOrAnUnsavedMark) {
    const int osc = node.addNode("vireon.mod.vco");
    node.setOutput(osc);
    ASSERT_TRUE(project->saveAs("Canvas view"));
    ASSERT_FALSE(project->dirty());
    const int before = undoDepth();
    SignalLog log(&node);
    node.setView(-40, 25, 1.5);
    EXPECT_EQ(log.count("graphChanged"), 1);
    EXPECT_EQ(node.lastMessage(), "Moved the canvas");
    EXPECT_EQ(undoDepth(), before);
    EXPECT_FALSE(project->dirty());
    EXPECT_DOUBLE_EQ(node.viewX(), -40);

    // Other edits, undo and a visit to another track keep it.
    project->addTrack();
    const QString other = project->addTrack();
    node.openTrack(other);
    EXPECT_DOUBLE_EQ(node.viewZoom(), 1.0);
    node.openTrack(track);
    EXPECT_DOUBLE_EQ(node.viewX(), -40);
    EXPECT_DOUBLE_EQ(node.viewY(), 25);
    EXPECT_DOUBLE_EQ(node.viewZoom(), 1.5);

    // The next edit of the graph stores it with the instrument.
    EXPECT_FALSE(storedConfig().contains("\"view\""));
    node.setNodePosition(osc, 90, 90);
    const auto stored = nlohmann::json::parse(storedConfig().toStdString());
    EXPECT_EQ(stored["zano"]["view"], (nlohmann::json{{"x", -40.0}, {"y", 25.0}, {"zoom", 1.5}}));
}

TEST_F(NodeTest, NoteIdsComeBackOnlyFromTheTop) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(node.addComment(i * 10, 0), i);
    node.removeComment(2);
    EXPECT_EQ(node.addComment(0, 0), 2) << "the largest id is free again";
    node.removeComment(1);
    EXPECT_EQ(node.addComment(0, 0), 3);
    const int before = undoDepth();
    node.removeComment(1);
    EXPECT_EQ(undoDepth(), before) << "a note already gone adds no step";
}

TEST_F(NodeTest, KnobsClampAndUnknownKnobsChangeNothing) {
    const int f = node.addNode("vireon.mod.vcf");
    node.setNodeParameter(f, "cutoff_hz", 99999.0);
    EXPECT_DOUBLE_EQ(node.nodeKnobValue(f, "cutoff_hz"), 20000.0);
    const int before = undoDepth();
    node.setNodeParameter(f, "no_such_knob", 1.0);
    node.setNodeParameter(42, "cutoff_hz", 1.0);
    EXPECT_EQ(undoDepth(), before);
    EXPECT_DOUBLE_EQ(node.nodeKnobValue(f, "mode"), 0.0);
    EXPECT_DOUBLE_EQ(node.nodeKnobValue(42, "mode"), 0.0);
    const QVariantList knobs = node.knobList(QString::number(f));
    ASSERT_FALSE(knobs.isEmpty());
    EXPECT_TRUE(node.knobList("x1").isEmpty());
}

TEST_F(NodeTest, ViewZoomIsClampedAndNotesAreNumbered) {
    node.setView(0, 0, 5);
    EXPECT_DOUBLE_EQ(node.viewZoom(), 2.5);
    node.setView(0, 0, 0.1);
    EXPECT_DOUBLE_EQ(node.viewZoom(), 0.4);
    EXPECT_EQ(node.addComment(1, 2), 0);
    EXPECT_EQ(node.addComment(3, 4), 1);
    node.setCommentText(1, "filter goes here");
    node.removeComment(0);
    EXPECT_EQ(node.comments(),
              (QVariantList{
                  QVariantMap{{"id", 1}, {"x", 3.0}, {"y", 4.0}, {"text", "filter goes here"}}}));
    EXPECT_EQ(node.addComment(0, 0), 2);
}

TEST_F(NodeTest, StoredModulesWithoutUuidsGetThemInTheEditor) {
    engine::GraphDocument document;
    document.patch.nodes = {engine::make_node_spec(0, "vireon.mod.vco", "Osc", {})};
    store(document);
    ASSERT_EQ(node.nodes().size(), 1);
    EXPECT_FALSE(nodeAt(0).value("uuid").toString().isEmpty());
    EXPECT_EQ(node.instrumentName(), "Stored");
    EXPECT_FALSE(storedConfig().contains(nodeAt(0).value("uuid").toString()));
    node.renameNode(0, "Lead osc");
    EXPECT_TRUE(storedConfig().contains(nodeAt(0).value("uuid").toString()));
}

// ---- Front panel ----

TEST_F(NodeTest, PanelKindsFollowTheKnob) {
    const int lfo = node.addNode("vireon.mod.lfo");
    const int vcf = node.addNode("vireon.mod.vcf");
    ASSERT_TRUE(node.addUiWidget(lfo, "bipolar"));  // toggle
    ASSERT_TRUE(node.addUiWidget(lfo, "waveform")); // stepped 0..4
    ASSERT_TRUE(node.addUiWidget(vcf, "cutoff_hz", "dial"));
    ASSERT_TRUE(node.addUiWidget(vcf, "resonance", "fader"));
    QStringList kinds;
    for (const QVariant& widget : node.uiWidgets())
        kinds << widget.toMap().value("kind").toString();
    EXPECT_EQ(kinds, (QStringList{"toggle", "knob", "knob", "fader"}));

    const QVariantMap cutoff = node.uiWidgets().at(2).toMap();
    EXPECT_EQ(cutoff.value("min").toDouble(), 20.0);
    EXPECT_EQ(cutoff.value("max").toDouble(), 20000.0);
    EXPECT_EQ(cutoff.value("def").toDouble(), 1000.0);
    EXPECT_EQ(cutoff.value("nodeId").toInt(), vcf);

    EXPECT_FALSE(node.addUiWidget(vcf, "cutoff_hz"));
    EXPECT_EQ(node.lastMessage(), "That knob is already on the front panel.");
    EXPECT_FALSE(node.addUiWidget(vcf, "no_such_knob"));
    EXPECT_FALSE(node.addUiWidget(42, "cutoff_hz"));

    node.moveUiWidget(2, 0);
    EXPECT_EQ(node.uiWidgets().at(0).toMap().value("knobKey").toString(), "cutoff_hz");
    const int before = undoDepth();
    node.moveUiWidget(1, 1);
    node.removeUiWidget(9);
    node.setUiWidgetPosition(-1, 0, 0);
    EXPECT_EQ(undoDepth(), before);
}

TEST_F(NodeTest, PanelTargetsResolveByUuidOrWholeNumber) {
    engine::GraphDocument document;
    document.patch.nodes = {engine::make_node_spec(3, "vireon.mod.vcf", "Filter", {}),
                            engine::make_node_spec(4, "vireon.mod.vcf", "Other", {})};
    document.patch.nodes[1].uuid = "filter-b";
    for (const char* target :
         {"3:cutoff_hz", "filter-b:resonance", "abc:cutoff_hz", "3x:cutoff_hz",
          "abc:", "3:", ":cutoff_hz", "3cutoff_hz", "3:no_such_knob", "7:cutoff_hz"})
        document.ui.widgets.push_back({"knob", "", target, 0.0, 1.0, 0.0, -1.0, -1.0});
    store(document);
    const QVariantList widgets = node.uiWidgets();
    ASSERT_EQ(widgets.size(), 2);
    EXPECT_EQ(widgets.at(0).toMap().value("nodeId").toInt(), 3);
    EXPECT_EQ(widgets.at(0).toMap().value("label").toString(), "cutoff_hz");
    EXPECT_EQ(widgets.at(1).toMap().value("nodeId").toInt(), 4);
}

TEST_F(NodeTest, AutoBuildMakesOneControlPerKnobInOneStep) {
    const int start = undoDepth();
    EXPECT_EQ(node.autoBuildUi(), 0);
    EXPECT_EQ(undoDepth(), start) << "nothing to add, nothing stored";
    const int lfo = node.addNode("vireon.mod.lfo");
    const int before = undoDepth();
    const int made = node.autoBuildUi();
    EXPECT_EQ(made, static_cast<int>(node.knobList(QString::number(lfo)).size()));
    EXPECT_EQ(undoDepth(), before + 1);
    EXPECT_EQ(node.uiWidgets().size(), made);
    node.removeNode(lfo);
    EXPECT_TRUE(node.uiWidgets().isEmpty()) << "controls of a removed module drop out";
}

// ---- Audition ----

class AuditionTest : public NodeTest {
protected:
    // Renders `blocks` blocks; the left channel of them.
    std::vector<float> render(int blocks) {
        std::vector<float> left;
        const int channels = backend->openedSettings().channels;
        for (int i = 0; i < blocks; ++i) {
            backend->renderBlocks(1);
            for (std::size_t at = 0; at < backend->lastBlock.size();
                 at += static_cast<std::size_t>(channels))
                left.push_back(backend->lastBlock[at]);
        }
        return left;
    }
    static float peak(const std::vector<float>& samples) {
        float loudest = 0.0f;
        for (const float x : samples) loudest = std::max(loudest, std::fabs(x));
        return loudest;
    }
    int rate() const { return static_cast<int>(backend->openedSettings().sampleRate); }
};

TEST_F(AuditionTest, TheEditedGraphIsHeardAtTheKeysPitchAndStopsOnRelease) {
    buildVoice();
    ASSERT_TRUE(audio->ensureOutputRunning());
    const int before = undoDepth();
    SignalLog log(&node);
    node.auditionKey(69, true); // builds the graph first
    EXPECT_EQ(node.lastMessage(), "Audition: the graph is playing. Add a keyboard module and "
                                  "the output node to hear it.");
    node.waitForAudition();
    render(8); // the hand-over and its crossfade
    const std::vector<float> held = render(16);
    ASSERT_GT(peak(held), 0.05f);
    const double hz = services::estimate_pitch(held.data(), held.size(), rate());
    EXPECT_NEAR(12.0 * std::log2(hz / 440.0), 0.0, 0.3) << hz << " Hz";

    node.auditionKey(69, false);
    render(8);
    EXPECT_LT(peak(render(8)), 1e-3f);
    EXPECT_EQ(log.count("graphChanged"), 0);
    EXPECT_EQ(undoDepth(), before) << "listening changes nothing in the project";

    node.auditionKey(72, true);
    render(8);
    ASSERT_GT(peak(render(8)), 0.05f);
    node.audition(false);
    render(8);
    EXPECT_LT(peak(render(8)), 1e-3f);

    // Leaving the graph for another track releases what it was playing.
    node.auditionKey(64, true);
    render(8);
    ASSERT_GT(peak(render(8)), 0.05f);
    node.openTrack(project->addTrack());
    render(8);
    EXPECT_LT(peak(render(8)), 1e-3f);
}

TEST_F(AuditionTest, AGraphThatCannotBuildIsNotInstalled) {
    ASSERT_TRUE(audio->ensureOutputRunning());
    node.audition(true);
    EXPECT_FALSE(node.lastMessage().isEmpty());
    EXPECT_FALSE(node.lastMessage().startsWith("Audition:")) << node.lastMessage().toStdString();
    EXPECT_FALSE(node.auditionPending()) << "nothing to build";
    node.waitForAudition();
    EXPECT_FALSE(node.auditionHost().is_ready());
}

TEST_F(AuditionTest, AnEditHeardWhileListeningGoesInOnlyWhenCollected) {
    buildVoice();
    ASSERT_TRUE(audio->ensureOutputRunning());
    node.audition(true);
    node.waitForAudition();
    ASSERT_TRUE(node.auditionHost().is_ready());
    node.auditionKey(69, true);
    render(8);
    const float loud = peak(render(8));
    ASSERT_GT(loud, 0.05f);
    node.auditionKey(69, false);

    // The call returns with the build under way; the engine keeps the graph
    // it has until the new one is handed over.
    node.setNodeParameter(3, "level", 0.5);
    node.audition(true);
    EXPECT_TRUE(node.auditionPending());
    EXPECT_FALSE(node.auditionHost().is_ready());
    EXPECT_EQ(node.lastMessage(), "Audition: the graph is playing. Add a keyboard module and "
                                  "the output node to hear it.");
    render(8);
    node.waitForAudition();
    EXPECT_FALSE(node.auditionPending());
    ASSERT_TRUE(node.auditionHost().is_ready());
    node.auditionKey(69, true);
    render(8);
    EXPECT_NEAR(peak(render(8)), loud * 0.5f, loud * 0.1f) << "the edited level is heard";
}

TEST_F(AuditionTest, KeysPressedWhileTheGraphIsBuiltSoundOnceItIsIn) {
    buildVoice();
    ASSERT_TRUE(audio->ensureOutputRunning());
    node.auditionKey(60, true);
    node.auditionKey(60, false); // a tap, as the accessible press does
    node.auditionKey(69, true);
    ASSERT_TRUE(node.auditionPending());
    node.waitForAudition();
    render(8);
    const std::vector<float> held = render(16);
    ASSERT_GT(peak(held), 0.05f);
    const double hz = services::estimate_pitch(held.data(), held.size(), rate());
    EXPECT_NEAR(12.0 * std::log2(hz / 440.0), 0.0, 0.3) << hz << " Hz: only the held key sounds";
    node.auditionKey(69, false);
    render(8);
    EXPECT_LT(peak(render(8)), 1e-3f);
}

TEST_F(AuditionTest, ABuildOvertakenByStoppingOrLeavingIsNeverInstalled) {
    buildVoice();
    ASSERT_TRUE(audio->ensureOutputRunning());
    node.audition(true);
    node.auditionKey(69, true);
    node.audition(false);
    node.waitForAudition();
    EXPECT_FALSE(node.auditionHost().is_ready()) << "stopped before the graph was in";
    EXPECT_LT(peak(render(16)), 1e-3f);

    node.auditionKey(69, true);
    node.openTrack(project->addTrack());
    node.waitForAudition();
    EXPECT_FALSE(node.auditionHost().is_ready()) << "left before the graph was in";
    EXPECT_LT(peak(render(16)), 1e-3f);
}

// ---- Files ----

TEST_F(NodeTest, ZanoAndGraphFilesRoundTripByteForByte) {
    buildVoice();
    node.autoBuildUi();
    node.addComment(5, 6);
    node.setView(12, 34, 1.25);
    node.setNodePosition(3, 500, 300);

    const QString zano = node.instrumentFilePath(".zano");
    const QString graph = node.instrumentFilePath(".virgraph");
    ASSERT_TRUE(node.saveAsZano(zano)) << node.lastMessage().toStdString();
    EXPECT_EQ(node.lastMessage(), QString("Saved %1.").arg(zano));
    ASSERT_TRUE(node.saveGraph(graph)) << node.lastMessage().toStdString();
    EXPECT_EQ(node.lastMessage(), QString("Saved graph to %1.").arg(graph));
    const QByteArray zanoBytes = bytesOf(zano);
    const QByteArray graphBytes = bytesOf(graph);
    ASSERT_FALSE(zanoBytes.isEmpty());
    const QVariantList widgets = node.uiWidgets();
    const QVariantList modules = node.nodes();

    // Onto a fresh track: the graph document brings the canvas back too.
    track = project->addTrack();
    node.openTrack(track);
    ASSERT_TRUE(node.loadGraph(graph)) << node.lastMessage().toStdString();
    EXPECT_EQ(node.nodes(), modules);
    EXPECT_EQ(node.uiWidgets(), widgets);
    ASSERT_TRUE(node.saveGraph(graph));
    EXPECT_EQ(bytesOf(graph), graphBytes);

    track = project->addTrack();
    node.openTrack(track);
    ASSERT_TRUE(node.loadZano(zano));
    EXPECT_EQ(node.lastMessage(), QString("Loaded %1.").arg(zano));
    EXPECT_EQ(nodeAt(3).value("x").toDouble(), 720.0) << "a ZANO file keeps no canvas layout";
    EXPECT_EQ(nodeAt(3).value("y").toDouble(), 40.0);
    EXPECT_EQ(node.uiWidgets(), widgets);
    ASSERT_TRUE(node.saveAsZano(zano));
    EXPECT_EQ(bytesOf(zano), zanoBytes);
}

TEST_F(NodeTest, InstrumentFilesAreNamedSafelyAndStayInTheInstrumentsFolder) {
    node.newInstrument("../../evil/Lead: one");
    EXPECT_EQ(node.instrumentName(), "../../evil/Lead: one");
    const QString path = node.instrumentFilePath(".zano");
    EXPECT_EQ(path, project->instrumentsFolder() + "/______evil_Lead_ one.zano");
    ASSERT_TRUE(node.saveAsZano(path)) << node.lastMessage().toStdString();
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_TRUE(node.instrumentFileExists(".zano"));
    EXPECT_FALSE(node.instrumentFileExists(".virgraph"));
    EXPECT_TRUE(node.loadZano(node.instrumentFilePath(".zano"))) << "loads what was saved";

    const QString outside = data.folder("outside.zano");
    EXPECT_FALSE(node.saveAsZano(outside));
    EXPECT_FALSE(node.saveGraph(project->instrumentsFolder() + "/../outside.virgraph"));
    EXPECT_FALSE(QFile::exists(outside));
    EXPECT_FALSE(QFile::exists(data.folder("outside.virgraph")));
    EXPECT_FALSE(node.lastMessage().isEmpty());
}

TEST_F(NodeTest, NewInstrumentEmptiesTheGraphButKeepsThePanel) {
    const int start = undoDepth();
    EXPECT_FALSE(node.loadZano(data.folder("missing.zano")));
    EXPECT_FALSE(node.lastMessage().isEmpty());
    EXPECT_EQ(undoDepth(), start);

    node.newInstrument("");
    EXPECT_EQ(project->trackInstrument(track), "Custom: My Instrument");
    EXPECT_EQ(node.instrumentName(), "My Instrument");
    const int vcf = node.addNode("vireon.mod.vcf");
    node.addUiWidget(vcf, "cutoff_hz");
    node.addComment(1, 1);
    node.newInstrument("Bass");
    EXPECT_TRUE(node.nodes().isEmpty());
    EXPECT_EQ(node.comments().size(), 1);
    EXPECT_TRUE(node.uiWidgets().isEmpty()) << "its control points at a module that is gone";
    EXPECT_EQ(node.instrumentName(), "Bass");
    EXPECT_EQ(project->trackInstrument(track), "Custom: My Instrument");
}

// The cards as the canvas draws them, without the uuids a built-in
// instrument's modules get afresh on every read.
QVariantList cardsWithoutUuids(const QVariantList& cards) {
    QVariantList list;
    for (const QVariant& card : cards) {
        QVariantMap map = card.toMap();
        map.remove("uuid");
        list.append(map);
    }
    return list;
}

// Undoing a move gives back the graph as it was before it; undoing on walks
// back through the conversion to the built-in instrument, and the editor's
// instrument name follows every step.
TEST_F(NodeTest, UndoAfterAFirstEditWalksBackToTheBuiltInInstrument) {
    project->setTrackInstrument(track, "Modular Lead");
    node.refresh();
    const QString factoryConfig = storedConfig();
    const QVariantList factoryCards = cardsWithoutUuids(node.nodes());
    const QVariantList factoryCables = node.connections();
    ASSERT_FALSE(factoryCards.isEmpty());

    ASSERT_GE(node.addNode("vireon.mod.keyboard"), 0);
    const QString addedConfig = storedConfig();
    const QVariantList addedCards = node.nodes();
    const int output = node.outputNodeId();
    const QVariantMap first = nodeAt(0);
    node.setNodePosition(first["id"].toInt(), first["x"].toDouble() + 8.0, first["y"].toDouble());
    const QString movedConfig = storedConfig();
    ASSERT_NE(movedConfig, addedConfig);

    SignalLog log(&node);
    project->undo();
    EXPECT_EQ(project->trackInstrument(track), "Custom: Modular Lead");
    EXPECT_EQ(storedConfig(), addedConfig);
    EXPECT_EQ(node.nodes(), addedCards) << "same modules, knobs and places";
    EXPECT_EQ(node.connections(), factoryCables);
    EXPECT_EQ(node.outputNodeId(), output);
    EXPECT_EQ(node.instrumentName(), "Modular Lead");
    EXPECT_EQ(log.count("trackChanged"), 0) << "the name did not change";

    // The conversion is two steps: first the graph goes, then the name.
    project->undo();
    EXPECT_EQ(project->trackInstrument(track), "Custom: Modular Lead");
    EXPECT_TRUE(node.nodes().isEmpty());
    project->undo();
    EXPECT_EQ(project->trackInstrument(track), "Modular Lead");
    EXPECT_EQ(storedConfig(), factoryConfig);
    EXPECT_EQ(cardsWithoutUuids(node.nodes()), factoryCards);
    EXPECT_EQ(node.connections(), factoryCables);
    EXPECT_EQ(node.outputNodeId(), output);
    EXPECT_TRUE(node.instrumentName().isEmpty());
    EXPECT_EQ(log.count("trackChanged"), 1) << "the toolbar's \"Custom instrument\" label goes";

    log.clear();
    project->redo();
    project->redo();
    EXPECT_EQ(node.instrumentName(), "Modular Lead");
    EXPECT_EQ(log.count("trackChanged"), 1);
    project->redo();
    EXPECT_EQ(storedConfig(), movedConfig);
}

} // namespace
} // namespace vireon::testing
