/*
 * Drives the node editor's controller as its views do and checks what comes back. An edit goes
 * through the controller into the track's stored instrument, undo and redo move that stored state,
 * and the editor's lists and row models are read again and compared. For listening, a key or an
 * audition call starts a build, waitForAudition brings the result in, and blocks rendered by the
 * test backend show what is heard. The fixture shares one project and one open track, so baselines
 * such as the undo depth are taken just before the step under test.
 */
#include "app/node_controller.h"
#include "engine/instruments/device_registry.h"
#include "services/analysis/pitch_tracking.h"
#include "services/render/track_instrument.h"
#include "tests/app/creative_fixture.h"
#include "tests/support/signal_log.h"

#include <QDir>
#include <QFile>
#include <QMap>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

namespace vireon::testing {
namespace {

using app::NodeController;

class NodeTest : public CreativeFixture {
protected:
    // The track is opened here because edits go to the open track; each test body starts with an
    // empty graph on it.
    NodeTest() : node(*project, *audio, logger) {
        track = project->addTrack();
        node.openTrack(track);
    }
    ~NodeTest() override = default;

    // A file that cannot be opened reads as empty, so callers check for content before they
    // compare two results.
    static QByteArray bytesOf(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Takes a position in the list, not a module id. A position past the end gives an empty map,
    // whose values then fail the caller's checks.
    QVariantMap nodeAt(int index) const { return node.nodes().value(index).toMap(); }
    // Reads the project's copy, not the editor's, which shows what an edit really stored. The
    // member track must name a track the project has.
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
        // In an empty graph the modules get the ids 0 to 3 in the order added, and tests rely on
        // that: 2 is the VCO, 3 the VCA.
        const int pitch = node.addNode("vireon.mod.keyboard");
        const int gate = node.addNode("vireon.mod.keyboard");
        // Both keyboards are the same device; this parameter makes the second one give the gate
        // instead of the pitch.
        node.setNodeParameter(gate, "output", 1.0);
        const int osc = node.addNode("vireon.mod.vco");
        const int amp = node.addNode("vireon.mod.vca");
        node.setOutput(amp);
        // A failed ASSERT in a helper leaves the helper, not the test, so the message is printed
        // here, where the cause is known.
        ASSERT_TRUE(node.connectNodes(pitch, osc, 0)) << node.lastMessage().toStdString();
        ASSERT_TRUE(node.connectNodes(osc, amp, 0)) << node.lastMessage().toStdString();
        ASSERT_TRUE(node.connectNodes(gate, amp, 1)) << node.lastMessage().toStdString();
        // An empty message after the last cable means the finished graph builds.
        ASSERT_TRUE(node.lastMessage().isEmpty()) << node.lastMessage().toStdString();
    }

    NodeController node;
    QString track;
};

// ---- The graph ----

TEST_F(NodeTest, AFirstModuleMakesTheTrackCustomInOneStepAndUndoMovesTheEditor) {
    // Creating the track may have left steps of its own, so depths are compared with this count
    // and not with zero.
    const int before = undoDepth();
    SignalLog log(&node);
    EXPECT_EQ(node.addNode("vireon.mod.vco"), 0);
    EXPECT_EQ(undoDepth(), before + 1);
    // The prefix with nothing after it marks a custom instrument that has no name yet.
    EXPECT_EQ(project->trackInstrument(track), "Custom: ");
    EXPECT_EQ(project->undoText(), "Add module");
    EXPECT_GE(log.count("graphChanged"), 1);
    EXPECT_TRUE(storedConfig().contains("vireon.mod.vco"));
    ASSERT_EQ(node.nodes().size(), 1);

    // One undo must take back both the module and the custom name, since they were made in one
    // step.
    project->undo();
    EXPECT_TRUE(node.nodes().isEmpty()) << "the editor shows what the track stores";
    EXPECT_TRUE(node.instrumentName().isEmpty());
    project->redo();
    EXPECT_EQ(node.nodes().size(), 1);
}

// A built-in instrument opens as its own graph; the first edit keeps it
// playing under a custom instrument of the same name.
TEST_F(NodeTest, AnEditOfABuiltInInstrumentKeepsItsSound) {
    project->setTrackInstrument(track, "Modular Lead");
    // Makes the editor read the instrument set behind its back before the lists are kept as the
    // baseline.
    node.refresh();
    const QVariantList before = node.nodes();
    ASSERT_FALSE(before.isEmpty());
    const int output = node.outputNodeId();
    // An id of -1 would mean no output, so the built-in graph arrives with one chosen.
    EXPECT_GE(output, 0);
    EXPECT_TRUE(node.instrumentName().isEmpty()) << "not custom before an edit";

    SignalLog log(&node);
    // The new module gets no cable, so neither the output nor the sound of the graph changes with
    // it.
    node.addNode("vireon.mod.keyboard");
    EXPECT_EQ(log.count("trackChanged"), 1) << "the toolbar hears of the new name";
    EXPECT_EQ(project->trackInstrument(track), "Custom: Modular Lead");
    EXPECT_EQ(node.instrumentName(), "Modular Lead");
    EXPECT_EQ(node.nodes().size(), before.size() + 1);
    EXPECT_EQ(node.outputNodeId(), output);
    EXPECT_EQ(node.lastMessage(), "") << "the graph still builds";
}

TEST_F(NodeTest, AnEqualCommitMakesNoStepButStillReports) {
    node.setOutput(node.addNode("vireon.mod.vco"));
    node.setView(10, 20, 1.5);
    const int before = undoDepth();
    SignalLog log(&node);
    // The same three values again: views still get their signal and the user still gets a message,
    // though nothing differs.
    node.setView(10, 20, 1.5);
    EXPECT_EQ(log.count("graphChanged"), 1);
    EXPECT_EQ(node.lastMessage(), "Moved the canvas");
    EXPECT_EQ(undoDepth(), before);
}

TEST_F(NodeTest, OpeningAnotherTrackAnnouncesItsGraph) {
    node.addNode("vireon.mod.vco");
    const QString other = project->addTrack();
    SignalLog log(&node);
    node.openTrack(other);
    EXPECT_EQ(log.count("trackChanged"), 1);
    EXPECT_EQ(log.count("graphChanged"), 1) << "views rebuild from the new track's lists";
    EXPECT_TRUE(node.nodes().isEmpty());
    // The log keeps adding up, so a count that is still 1 means this second call sent nothing.
    node.openTrack(other);
    EXPECT_EQ(log.count("graphChanged"), 1) << "the same track again does nothing";
}

TEST_F(NodeTest, RemovingAModuleAndOneUndoBringsBackItsCablesAndOutput) {
    const int a = node.addNode("vireon.mod.keyboard");
    const int b = node.addNode("vireon.mod.vco");
    node.setOutput(b);
    ASSERT_TRUE(node.connectNodes(a, b, 0));
    // Moves the module off its default place so that the comparison after undo also proves the
    // position comes back.
    node.setNodePosition(b, 300, 200);
    const QVariantList cables = node.connections();
    const QVariantList modules = node.nodes();
    const int before = undoDepth();
    // Takes the cable from the keyboard and the choice of output along, all within the one undo
    // step.
    node.removeNode(b);
    EXPECT_EQ(undoDepth(), before + 1);
    EXPECT_TRUE(node.connections().isEmpty());
    // -1 stands for no output chosen.
    EXPECT_EQ(node.outputNodeId(), -1);
    project->undo();
    EXPECT_EQ(node.connections(), cables);
    EXPECT_EQ(node.outputNodeId(), b);
    // Whole cards are compared, so the id, uuid, position and parameters must all return as they
    // were.
    EXPECT_EQ(node.nodes(), modules);
}

TEST_F(NodeTest, TheCanvasViewIsKeptWithoutAnUndoStepOrAnUnsavedMark) {
    const int osc = node.addNode("vireon.mod.vco");
    node.setOutput(osc);
    // Saving clears the unsaved mark left by the edits above; without it the later check on dirty
    // could not tell anything.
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
    // A track whose canvas was never moved starts at zoom 1.0, so the first track's 1.5 has not
    // leaked over.
    EXPECT_DOUBLE_EQ(node.viewZoom(), 1.0);
    node.openTrack(track);
    // The view comes back although the stored config does not hold it yet, as checked below; until
    // a graph edit it is kept apart from the instrument.
    EXPECT_DOUBLE_EQ(node.viewX(), -40);
    EXPECT_DOUBLE_EQ(node.viewY(), 25);
    EXPECT_DOUBLE_EQ(node.viewZoom(), 1.5);

    // The next edit of the graph stores it with the instrument.
    EXPECT_FALSE(storedConfig().contains("\"view\""));
    // Any edit that writes the graph would do; a move is the smallest, and the view goes out with
    // the document.
    node.setNodePosition(osc, 90, 90);
    const auto stored = nlohmann::json::parse(storedConfig().toStdString());
    EXPECT_EQ(stored["zano"]["view"], (nlohmann::json{{"x", -40.0}, {"y", 25.0}, {"zoom", 1.5}}));
}

// ---- The lists the views read ----

// The graph's modules, knobs and panel controls reach the views under the
// names they read, with the feature's values.
TEST_F(NodeTest, TheListsCarryTheGraphsValuesUnderTheViewsNames) {
    const int vcf = node.addNode("vireon.mod.vcf");
    // Set before the panel control is added, so the control has to pick up the current value,
    // 2500, and not the default of 1000.
    node.setNodeParameter(vcf, "cutoff_hz", 2500.0);
    ASSERT_TRUE(node.addUiWidget(vcf, "cutoff_hz"));
    node.setUiWidgetPosition(0, 12.0, 34.0);

    const QVariantMap card = nodeAt(0);
    EXPECT_EQ(card.value("id").toInt(), vcf);
    EXPECT_EQ(card.value("device").toString(), "vireon.mod.vcf");
    EXPECT_FALSE(card.value("uuid").toString().isEmpty());
    // A module that was never moved sits at the default place, x 60 for the first.
    EXPECT_EQ(card.value("x").toDouble(), 60.0);
    EXPECT_EQ(card.value("parameters").toMap().value("cutoff_hz").toDouble(), 2500.0);

    // Stays empty if the knob is not in the list; its minimum then reads as 0 and fails the check
    // against 20.
    QVariantMap cutoff;
    for (const QVariant& knob : node.knobList(QString::number(vcf)))
        if (knob.toMap().value("key") == "cutoff_hz") cutoff = knob.toMap();
    EXPECT_EQ(cutoff.value("min").toDouble(), 20.0);
    EXPECT_EQ(cutoff.value("max").toDouble(), 20000.0);
    EXPECT_EQ(cutoff.value("def").toDouble(), 1000.0);
    EXPECT_EQ(cutoff.value("value").toDouble(), 2500.0);
    EXPECT_EQ(cutoff.value("kind").toString(), "continuous");
    EXPECT_FALSE(cutoff.value("name").toString().isEmpty());
    EXPECT_FALSE(cutoff.value("help").toString().isEmpty());
    // Modules are named by their id as text here, and text that is no id gives an empty list.
    EXPECT_TRUE(node.knobList("x1").isEmpty());
    EXPECT_DOUBLE_EQ(node.nodeKnobValue(vcf, "cutoff_hz"), 2500.0);

    // Compares the complete map, so a key added, dropped or renamed fails here; a view reads these
    // names as they stand.
    EXPECT_EQ(node.uiWidgets(),
              (QVariantList{QVariantMap{{"kind", "knob"},
                                        {"label", cutoff.value("name")},
                                        {"nodeId", vcf},
                                        {"knobKey", "cutoff_hz"},
                                        {"module", "Filter"},
                                        {"unit", cutoff.value("unit")},
                                        {"knobKind", "continuous"},
                                        {"min", 20.0},
                                        {"max", 20000.0},
                                        {"def", 1000.0},
                                        {"value", 2500.0},
                                        {"x", 12.0},
                                        {"y", 34.0},
                                        {"names", QVariantMap{}}}}));
    // A stepped knob carries the names of its values.
    QVariantMap mode;
    for (const QVariant& knob : node.knobList(QString::number(vcf)))
        if (knob.toMap().value("key") == "mode") mode = knob.toMap();
    // The keys are the knob's values written as text, so value 1 shows as "high-pass".
    EXPECT_EQ(mode.value("names").toMap(),
              (QVariantMap{{"0", "low-pass"}, {"1", "high-pass"}, {"2", "band-pass"}}));
    EXPECT_TRUE(cutoff.value("names").toMap().isEmpty());
    // Comments have ids of their own, starting at 0 although the graph already holds module 0.
    EXPECT_EQ(node.addComment(3, 4), 0);
    node.setCommentText(0, "filter goes here");
    EXPECT_EQ(node.comments(),
              (QVariantList{
                  QVariantMap{{"id", 0}, {"x", 3.0}, {"y", 4.0}, {"text", "filter goes here"}}}));
}

// What the rows told a view: "+row", "-row", "~row" (changed) or "reset".
class RowLog {
public:
    // Connecting also makes the log count as a view: rows that are followed are updated at each
    // edit, while rows nobody follows wait until they are read.
    explicit RowLog(app::MapRowModel* rows) {
        // Notes the first row of the range, so three rows inserted together at 4 would show as a
        // single "+4".
        QObject::connect(rows, &QAbstractItemModel::rowsInserted,
                         [this](const QModelIndex&, int first, int) {
                             told.append(QStringLiteral("+%1").arg(first));
                         });
        QObject::connect(rows, &QAbstractItemModel::rowsRemoved,
                         [this](const QModelIndex&, int first, int) {
                             told.append(QStringLiteral("-%1").arg(first));
                         });
        // Likewise one entry for each signal, carrying the top row of the changed range.
        QObject::connect(rows, &QAbstractItemModel::dataChanged,
                         [this](const QModelIndex& at, const QModelIndex&) {
                             told.append(QStringLiteral("~%1").arg(at.row()));
                         });
        QObject::connect(rows, &QAbstractItemModel::modelReset,
                         [this] { told.append(QStringLiteral("reset")); });
    }
    // Hands out the entries and empties the log, so each check sees what was told since the one
    // before.
    QStringList take() { return std::exchange(told, {}); }
    QStringList told;
};

// Every device the add menus offer is one the palette lists under the same
// category and that adds a module; the menus' words are the view's.
TEST_F(NodeTest, TheAddMenusOfferPaletteDevicesThatAdd) {
    // Device id to category as the palette has it, the reference for the menu rows below.
    QVariantMap categories;
    for (const QVariant& device : node.palette())
        categories.insert(device.toMap().value("id").toString(), device.toMap().value("category"));
    auto* rows = node.paletteRows();
    // 33 is the 9 modular devices and 24 effects counted further down; a device added to the menus
    // changes both places.
    ASSERT_EQ(rows->count(), 33);
    QMap<QString, int> perCategory;
    for (int i = 0; i < rows->count(); ++i) {
        const QVariantMap row = rows->get(i);
        const QString id = row.value("id").toString();
        EXPECT_EQ(row.value("category"), categories.value(id)) << id.toStdString();
        EXPECT_TRUE(row.value("help").toString().endsWith('.')) << id.toStdString();
        perCategory[row.value("category").toString()]++;
        // All of them go into the same graph, which is why it holds 33 modules after the loop.
        EXPECT_GE(node.addNode(id), 0) << id.toStdString() << ": " << node.lastMessage().toStdString();
    }
    EXPECT_EQ(perCategory, (QMap<QString, int>{{"Modular", 9}, {"Effect", 24}}));
    EXPECT_EQ(node.nodes().size(), 33);
    // The cards name each module's device as the palette does.
    QVariantMap names;
    for (const QVariant& device : node.palette())
        names.insert(device.toMap().value("id").toString(), device.toMap().value("name"));
    for (int i = 0; i < node.nodeRows()->count(); ++i) {
        const QVariantMap card = node.nodeRows()->get(i);
        EXPECT_EQ(card.value("deviceName"), names.value(card.value("device").toString()));
    }

    const std::pair<const char*, const char*> words[] = {
        {"vireon.mod.vca", "Amplifier"}, {"vireon.pingpong", "Ping-Pong Delay"},
        {"vireon.bitcrusher", "Bitcrusher"}, {"vireon.octave", "Octaver"}};
    // Looks rows up by id, so the order of the menu is free to change while the words are not.
    for (const auto& [id, name] : words)
        EXPECT_EQ(rows->get(rows->indexOf(id)).value("name").toString(), name) << id;
}

TEST_F(NodeTest, AnEditTellsTheRowsItChangedOnly) {
    buildVoice();
    const auto rowsOf = [](app::MapRowModel* rows) {
        QVariantList list;
        for (int i = 0; i < rows->count(); ++i) list.append(rows->get(i));
        return list;
    };
    // Reading the rows here brings them up to date before the logs are attached, so the logs start
    // from the finished voice.
    ASSERT_EQ(rowsOf(node.nodeRows()), NodeController::moduleRows(node.nodes()));
    ASSERT_EQ(node.cableRows()->count(), 3);
    RowLog modules(node.nodeRows()), cables(node.cableRows()), notes(node.commentRows());

    // The voice fills rows 0 to 3, so the LFO becomes row 4 and nothing else is told.
    const int lfo = node.addNode("vireon.mod.lfo");
    EXPECT_EQ(modules.take(), QStringList{"+4"});
    node.setNodePosition(2, 400.0, 300.0);
    EXPECT_EQ(modules.take(), QStringList{"~2"});
    EXPECT_EQ(node.nodeRows()->get(2).value("x").toDouble(), 400.0);
    // Runs the LFO into the VCO's input 1; the voice has three cables, so the new one is row 3.
    ASSERT_TRUE(node.connectNodes(lfo, 2, 1)) << node.lastMessage().toStdString();
    EXPECT_EQ(cables.take(), QStringList{"+3"});
    EXPECT_EQ(node.cableRows()->get(3).value("from").toInt(), lfo);
    node.addComment(5, 6);
    EXPECT_EQ(notes.take(), QStringList{"+0"});
    EXPECT_EQ(modules.take(), QStringList{}) << "a cable or a note leaves the modules untold";
    RowLog controls(node.uiWidgetRows());
    ASSERT_TRUE(node.addUiWidget(lfo, "rate_hz"));
    EXPECT_EQ(controls.take(), QStringList{"+0"});
    // The knob shows on the module's card and on its panel control, so one edit tells both lists.
    node.setNodeParameter(lfo, "rate_hz", 3.0);
    EXPECT_EQ(controls.take(), QStringList{"~0"});
    EXPECT_EQ(node.uiWidgetRows()->get(0).value("value").toDouble(), 3.0);
    EXPECT_EQ(modules.take(), QStringList{"~4"});
    // The six edits were: add the LFO, move the VCO, cable, note, control, knob. These two undos
    // take back the knob (control row changed) and then the control (row removed); the card
    // changed once, with the knob.
    project->undo();
    project->undo();
    EXPECT_EQ(controls.take(), (QStringList{"~0", "-0"}));
    EXPECT_EQ(modules.take(), QStringList{"~4"});

    // Undo walks back one row at a time, as the track stores it.
    project->undo();
    EXPECT_EQ(notes.take(), QStringList{"-0"});
    project->undo();
    EXPECT_EQ(cables.take(), QStringList{"-3"});
    // Puts the VCO back where it was; the next undo removes the LFO, the first of the six edits.
    project->undo();
    EXPECT_EQ(modules.take(), QStringList{"~2"});
    project->undo();
    EXPECT_EQ(modules.take(), QStringList{"-4"});
    // After all the single-row changes the rows must still equal a list built from scratch.
    EXPECT_EQ(rowsOf(node.nodeRows()), NodeController::moduleRows(node.nodes()));

    // An edit of another track tells no row.
    const QString other = project->addTrack();
    // Changes the project without touching the open graph, so the followed rows must stay quiet.
    project->renameTrack(other, "Elsewhere");
    EXPECT_EQ(modules.take(), QStringList{});
    EXPECT_EQ(cables.take(), QStringList{});
    EXPECT_EQ(notes.take(), QStringList{});

    // Another track's graph replaces the rows.
    node.openTrack(other);
    EXPECT_EQ(node.nodeRows()->count(), 0);
    EXPECT_EQ(node.cableRows()->count(), 0);
}

TEST_F(NodeTest, RowsNoViewFollowsAreBroughtUpWhenRead) {
    buildVoice();
    // Keeps the model's pointer, so its rows can be looked at without asking the controller for
    // them again.
    app::MapRowModel* rows = node.nodeRows();
    ASSERT_EQ(rows->count(), 4);
    node.addNode("vireon.mod.lfo");
    EXPECT_EQ(rows->count(), 4) << "rows no view follows are left as they were";
    // Asking the controller for the rows is what brings them up to date.
    EXPECT_EQ(node.nodeRows()->count(), 5);
    EXPECT_EQ(node.nodeRows()->get(4), NodeController::moduleRows(node.nodes()).value(4).toMap());
    EXPECT_EQ(node.cableRows()->count(), 3);
}

// ---- Audition ----

class AuditionTest : public NodeTest {
protected:
    // Renders `blocks` blocks; the left channel of them.
    std::vector<float> render(int blocks) {
        std::vector<float> left;
        // Samples of the channels lie interleaved, so every channels-th one is the left: with two
        // channels the indexes are 0, 2, 4. The output must be open before this is called, as the
        // number comes from the opened card.
        const int channels = backend->openedSettings().channels;
        for (int i = 0; i < blocks; ++i) {
            // One block at a time, because lastBlock has to be read before the next block is
            // rendered.
            backend->renderBlocks(1);
            for (std::size_t at = 0; at < backend->lastBlock.size();
                 at += static_cast<std::size_t>(channels))
                left.push_back(backend->lastBlock[at]);
        }
        return left;
    }
    // Uses the absolute value, so a negative swing counts as loud; no samples at all give 0.
    static float peak(const std::vector<float>& samples) {
        float loudest = 0.0f;
        for (const float x : samples) loudest = std::max(loudest, std::fabs(x));
        return loudest;
    }
    // The rate the card was opened with, which the pitch estimate needs to turn samples into Hz.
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
    // Pressing the key has only started the build; without this wait nothing would be in the
    // engine to render.
    node.waitForAudition();
    render(8); // the hand-over and its crossfade
    const std::vector<float> held = render(16);
    ASSERT_GT(peak(held), 0.05f);
    const double hz = services::estimate_pitch(held.data(), held.size(), rate());
    // Distance in semitones from A at 440 Hz, which is key 69. The limit is 0.3 of one: 445 Hz is
    // 0.20 away and passes, 450 Hz is 0.39 away and fails.
    EXPECT_NEAR(12.0 * std::log2(hz / 440.0), 0.0, 0.3) << hz << " Hz";

    node.auditionKey(69, false);
    // Lets the released note die away before the silence is measured over the next blocks.
    render(8);
    EXPECT_LT(peak(render(8)), 1e-3f);
    EXPECT_EQ(log.count("graphChanged"), 0);
    EXPECT_EQ(undoDepth(), before) << "listening changes nothing in the project";

    // No wait this time: the graph built for the first key is still in and plays at once.
    node.auditionKey(72, true);
    render(8);
    ASSERT_GT(peak(render(8)), 0.05f);
    // Key 72 is still down, so stopping the audition has to release it.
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

TEST_F(AuditionTest, AKeyAfterTheIdleCloseOpensTheSoundCardAgain) {
    buildVoice();
    ASSERT_TRUE(audio->ensureOutputRunning());
    node.auditionKey(69, true);
    node.waitForAudition();
    node.auditionKey(69, false);
    // A minute without a note closes the card.
    clock.advance(61000);
    // Moving the clock alone closes nothing; the idle time is looked at on this tick, which the
    // test calls by hand. 61000 ms is just over the minute.
    audio->onStatsTick();
    ASSERT_FALSE(audio->engineRunning());

    // The key press itself must reopen the card, before any block is rendered.
    node.auditionKey(69, true);
    EXPECT_TRUE(audio->engineRunning());
    EXPECT_EQ(node.lastMessage(), "Audition: the graph is playing. Add a keyboard module and "
                                  "the output node to hear it.");
    node.waitForAudition();
    render(8);
    EXPECT_GT(peak(render(8)), 0.05f);
    node.auditionKey(69, false);
}

TEST_F(AuditionTest, AGraphThatCannotBuildIsNotInstalled) {
    ASSERT_TRUE(audio->ensureOutputRunning());
    // The track has no modules, so there is no graph to build and the message gives the reason
    // instead of the playing text.
    node.audition(true);
    EXPECT_FALSE(node.lastMessage().isEmpty());
    EXPECT_FALSE(node.lastMessage().startsWith("Audition:")) << node.lastMessage().toStdString();
    EXPECT_FALSE(node.auditionPending()) << "nothing to build";
    // With nothing pending the wait must simply return.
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
    // The loudness at the VCA's default level, the yardstick for the edited graph at the end.
    const float loud = peak(render(8));
    ASSERT_GT(loud, 0.05f);
    node.auditionKey(69, false);

    // The call returns with the build under way; the engine keeps the graph
    // it has until the new one is handed over.
    node.setNodeParameter(3, "level", 0.5);
    node.audition(true);
    // No event loop runs in between, so the result stays uncollected even if the worker has
    // already finished; the check does not depend on timing.
    EXPECT_TRUE(node.auditionPending());
    // Not ready means the newest graph is not in yet, although the one before it is still in the
    // engine.
    EXPECT_FALSE(node.auditionHost().is_ready());
    EXPECT_EQ(node.lastMessage(), "Audition: the graph is playing. Add a keyboard module and "
                                  "the output node to hear it.");
    render(8);
    node.waitForAudition();
    EXPECT_FALSE(node.auditionPending());
    ASSERT_TRUE(node.auditionHost().is_ready());
    node.auditionKey(69, true);
    render(8);
    // Half the level should give half the peak: if loud is 0.4, values from 0.16 to 0.24 pass, and
    // the unedited graph at 0.4 does not.
    EXPECT_NEAR(peak(render(8)), loud * 0.5f, loud * 0.1f) << "the edited level is heard";
}

TEST_F(AuditionTest, KeysPressedWhileTheGraphIsBuiltSoundOnceItIsIn) {
    buildVoice();
    ASSERT_TRUE(audio->ensureOutputRunning());
    node.auditionKey(60, true);
    node.auditionKey(60, false); // a tap, as the accessible press does
    node.auditionKey(69, true);
    // Makes sure that all three key calls came before the graph was in; otherwise the test would
    // prove nothing about waiting keys.
    ASSERT_TRUE(node.auditionPending());
    node.waitForAudition();
    render(8);
    const std::vector<float> held = render(16);
    ASSERT_GT(peak(held), 0.05f);
    const double hz = services::estimate_pitch(held.data(), held.size(), rate());
    // Key 60 lies 9 semitones below 69, so hearing the tapped key instead would give about -9
    // here.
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
    // Lets the overtaken build end; its result has to be dropped, because the audition was stopped
    // after it began.
    node.waitForAudition();
    EXPECT_FALSE(node.auditionHost().is_ready()) << "stopped before the graph was in";
    EXPECT_LT(peak(render(16)), 1e-3f);

    // The second way to overtake a build: this key starts one, and opening another track leaves it
    // behind.
    node.auditionKey(69, true);
    node.openTrack(project->addTrack());
    node.waitForAudition();
    EXPECT_FALSE(node.auditionHost().is_ready()) << "left before the graph was in";
    EXPECT_LT(peak(render(16)), 1e-3f);
}

// ---- Files ----

TEST_F(NodeTest, ZanoAndGraphFilesRoundTripByteForByte) {
    buildVoice();
    // Panel, comment, view and a moved module put something in every part of the document, so a
    // part lost on the way shows up in the comparisons.
    node.autoBuildUi();
    node.addComment(5, 6);
    node.setView(12, 34, 1.25);
    node.setNodePosition(3, 500, 300);

    const QString zano = node.instrumentFilePath(".zano");
    const QString graph = node.instrumentFilePath(".virgraph");
    // Checked before saving, so that the later true result comes from the save and not from a file
    // already there.
    EXPECT_FALSE(node.instrumentFileExists(".zano"));
    ASSERT_TRUE(node.saveAsZano(zano)) << node.lastMessage().toStdString();
    EXPECT_EQ(node.lastMessage(), QString("Saved %1.").arg(zano));
    EXPECT_TRUE(node.instrumentFileExists(".zano"));
    EXPECT_FALSE(node.instrumentFileExists(".virgraph"));
    // The instrument has no name of its own, so the file gets a default one in the project's
    // instruments folder.
    EXPECT_EQ(zano, project->instrumentsFolder() + "/my-instrument.zano");
    ASSERT_TRUE(node.saveGraph(graph)) << node.lastMessage().toStdString();
    EXPECT_EQ(node.lastMessage(), QString("Saved graph to %1.").arg(graph));
    const QByteArray zanoBytes = bytesOf(zano);
    const QByteArray graphBytes = bytesOf(graph);
    // Two unreadable files would compare as equal, both empty, so the content is checked first.
    ASSERT_FALSE(zanoBytes.isEmpty());
    // Taken while the first track is open, since after the switch the lists belong to another
    // graph.
    const QVariantList widgets = node.uiWidgets();
    const QVariantList modules = node.nodes();

    // Onto a fresh track: the graph document brings the canvas back too.
    track = project->addTrack();
    node.openTrack(track);
    ASSERT_TRUE(node.loadGraph(graph)) << node.lastMessage().toStdString();
    // The modules' uuids are part of this comparison, so loading must keep them and not make new
    // ones.
    EXPECT_EQ(node.nodes(), modules);
    EXPECT_EQ(node.uiWidgets(), widgets);
    // Writes over the file that was just loaded; the same bytes show that loading lost or
    // reordered nothing.
    ASSERT_TRUE(node.saveGraph(graph));
    EXPECT_EQ(bytesOf(graph), graphBytes);

    track = project->addTrack();
    node.openTrack(track);
    ASSERT_TRUE(node.loadZano(zano));
    EXPECT_EQ(node.lastMessage(), QString("Loaded %1.").arg(zano));
    // The module was at 500, 300 when saved and comes back at its default place, 720, 40.
    EXPECT_EQ(nodeAt(3).value("x").toDouble(), 720.0) << "a ZANO file keeps no canvas layout";
    EXPECT_EQ(nodeAt(3).value("y").toDouble(), 40.0);
    EXPECT_EQ(node.uiWidgets(), widgets);
    ASSERT_TRUE(node.saveAsZano(zano));
    EXPECT_EQ(bytesOf(zano), zanoBytes);
}

TEST_F(NodeTest, NewInstrumentEmptiesTheGraphButKeepsThePanel) {
    const int start = undoDepth();
    // A load that fails gives a reason and leaves the track and its undo steps alone.
    EXPECT_FALSE(node.loadZano(data.folder("missing.zano")));
    EXPECT_FALSE(node.lastMessage().isEmpty());
    EXPECT_EQ(undoDepth(), start);

    // An empty name is replaced by a default one, and the track turns custom even before it has a
    // module.
    node.newInstrument("");
    EXPECT_EQ(project->trackInstrument(track), "Custom: My Instrument");
    EXPECT_EQ(node.instrumentName(), "My Instrument");
    const int vcf = node.addNode("vireon.mod.vcf");
    node.addUiWidget(vcf, "cutoff_hz");
    node.addComment(1, 1);
    // Modules go, the comment stays, and the control bound to the removed filter is no longer
    // listed.
    node.newInstrument("Bass");
    EXPECT_TRUE(node.nodes().isEmpty());
    EXPECT_EQ(node.comments().size(), 1);
    EXPECT_TRUE(node.uiWidgets().isEmpty()) << "its control points at a module that is gone";
    EXPECT_EQ(node.instrumentName(), "Bass");
    // The track was custom already and keeps the name from the first call; the new one shows in
    // the editor's instrument name.
    EXPECT_EQ(project->trackInstrument(track), "Custom: My Instrument");
}

// The cards as the canvas draws them, without the uuids a built-in
// instrument's modules get afresh on every read.
QVariantList cardsWithoutUuids(const QVariantList& cards) {
    QVariantList list;
    for (const QVariant& card : cards) {
        QVariantMap map = card.toMap();
        // Works on a copy of the card and drops this one key, so ids, places and parameters still
        // take part in the comparison.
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
    // Kept with the uuids, unlike the built-in cards: once custom, the graph is stored in the
    // track and its uuids stay the same between reads.
    const QVariantList addedCards = node.nodes();
    const int output = node.outputNodeId();
    const QVariantMap first = nodeAt(0);
    // Any change of place will do; 8 to the right makes sure the stored text differs.
    node.setNodePosition(first["id"].toInt(), first["x"].toDouble() + 8.0, first["y"].toDouble());
    const QString movedConfig = storedConfig();
    // If the move had stored nothing, the first undo would already take back the added module and
    // every check below would be one step off.
    ASSERT_NE(movedConfig, addedConfig);

    SignalLog log(&node);
    project->undo();
    EXPECT_EQ(project->trackInstrument(track), "Custom: Modular Lead");
    EXPECT_EQ(storedConfig(), addedConfig);
    EXPECT_EQ(node.nodes(), addedCards) << "same modules, knobs and places";
    // The added keyboard has no cables, so the connections still match those of the built-in
    // instrument.
    EXPECT_EQ(node.connections(), factoryCables);
    EXPECT_EQ(node.outputNodeId(), output);
    EXPECT_EQ(node.instrumentName(), "Modular Lead");
    EXPECT_EQ(log.count("trackChanged"), 0) << "the name did not change";

    // The conversion and the first edit are one step: no undo leaves the
    // track naming a custom instrument without its graph.
    EXPECT_EQ(project->undoText(), "Add module");
    project->undo();
    EXPECT_EQ(project->trackInstrument(track), "Modular Lead");
    EXPECT_EQ(storedConfig(), factoryConfig);
    // Back on the built-in instrument the uuids are made afresh, so they have to be left out here.
    EXPECT_EQ(cardsWithoutUuids(node.nodes()), factoryCards);
    EXPECT_EQ(node.connections(), factoryCables);
    EXPECT_EQ(node.outputNodeId(), output);
    EXPECT_TRUE(node.instrumentName().isEmpty());
    EXPECT_EQ(log.count("trackChanged"), 1) << "the toolbar's \"Custom instrument\" label goes";

    // Starts the count again, so the 1 expected below belongs to the redo alone.
    log.clear();
    // Brings back the custom name and the module together, the mirror of the single undo above;
    // the move is redone separately.
    project->redo();
    EXPECT_EQ(project->trackInstrument(track), "Custom: Modular Lead");
    EXPECT_EQ(storedConfig(), addedConfig);
    EXPECT_EQ(node.instrumentName(), "Modular Lead");
    EXPECT_EQ(log.count("trackChanged"), 1);
    project->redo();
    EXPECT_EQ(storedConfig(), movedConfig);
}

} // namespace
} // namespace vireon::testing
