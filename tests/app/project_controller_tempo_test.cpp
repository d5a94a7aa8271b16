/*
 * Checks that tempo, metre, loop and start beat agree between the project's document and the
 * transport. Edits enter from either side: project setters show in the transport's tempo and bar
 * texts, while loop, tap and start-beat calls on the transport end up in the document. Beats are
 * quarter notes and a beat has 960 ticks, so bar 2 of a 4/4 song starts at beat 4, tick 3840.
 * Loading a document also sets the transport, but must not come back as an edit.
 */
#include "app/project_controller.h"

#include "app/transport_controller.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/qml_values.h"
#include "tests/support/signal_log.h"

#include <gtest/gtest.h>

#include <limits>

// The facade's side of tempo and loop: the transport, the position texts and
// the marker lists for QML. The rules are tested in tests/app/project/.
namespace vireon::app {
namespace {

using vireon::testing::ProjectFixture;
using vireon::testing::SignalLog;

using vireon::testing::kInf;
using vireon::testing::kNaN;

class ProjectTempoTest : public ::testing::Test, protected ProjectFixture {
protected:
    // Both helpers return copies, so a list fetched before an edit does not follow it; the tests
    // fetch again after each change.
    std::vector<model::TempoEvent> tempoEvents() const { return project->document().tempoEvents; }
    std::vector<model::TimeSignatureEvent> signatures() const {
        return project->document().timeSignatureEvents;
    }
};

TEST_F(ProjectTempoTest, SetTempoRoundsClampsAndIgnoresNonFinite) {
    SignalLog log(project.get());
    // 120.04 rounds to 120.0 on the 0.1 BPM grid, the tempo already set, so neither this nor the
    // non-finite values may emit a signal.
    project->setTempo(120.04);
    for (double bad : {kNaN, kInf, -kInf}) project->setTempo(bad);
    EXPECT_TRUE(log.names().isEmpty());
    // Tempo is held between 20 and 300 BPM: 400 is stored as 300, and 5 below as 20.
    project->setTempo(400);
    EXPECT_EQ(project->tempo(), 300.0);
    EXPECT_EQ(tempoEvents().front().bpm, 300.0);
    EXPECT_EQ(transport->tempo(), 300.0);
    project->setTempo(5);
    EXPECT_EQ(project->tempo(), 20.0);
    EXPECT_EQ(undoSteps(), 1) << "tempo steps fold";
}

TEST_F(ProjectTempoTest, PositionTextsCountBarsInTheDocumentsMetres) {
    // A text is bar.beat.sixteenth, each counted from 1, and a beat is the metre's own unit. In
    // 3/4, 7.5 is two bars of 3 plus 1.5: bar 3, beat 2, third sixteenth. In 7/8 a beat lasts 0.5,
    // so 3.25 is six eighths plus one sixteenth: "1.7.2".
    const struct {
        int numerator;
        int denominator;
        double beats;
        const char* text;
    } texts[] = {{3, 4, 0.0, "1.1.1"},  {3, 4, 2.75, "1.3.4"}, {3, 4, 3.0, "2.1.1"},
                 {3, 4, 7.5, "3.2.3"},  {7, 8, 0.5, "1.2.1"},  {7, 8, 0.75, "1.2.2"},
                 {7, 8, 3.25, "1.7.2"}, {7, 8, 3.5, "2.1.1"},  {7, 8, 7.0, "3.1.1"},
                 {4, 4, 5.5, "2.2.3"}};
    for (const auto& c : texts) {
        project->setTimeSignatureMarker(0, c.numerator, c.denominator);
        EXPECT_EQ(transport->textForBeats(c.beats), c.text)
            << c.numerator << "/" << c.denominator << " at " << c.beats;
    }
    // The way back from text: parts left out count as 1, and a part the metre does not have gives
    // -1. "2.3.4" in 3/4 is 3 + 2 + 0.75 = 5.75, while "1.1.3" in 7/8 fails because an eighth
    // holds only two sixteenths.
    const struct {
        int numerator;
        int denominator;
        const char* text;
        double beats;
    } parses[] = {{3, 4, "2", 3.0},      {3, 4, "2.3.4", 5.75}, {3, 4, "1.4", -1.0},
                  {7, 8, "2", 3.5},      {7, 8, "1.7.2", 3.25}, {7, 8, "1.8", -1.0},
                  {7, 8, "1.1.3", -1.0}, {4, 4, "2.3", 6.0},    {4, 4, "1.1.4", 0.75}};
    for (const auto& c : parses) {
        project->setTimeSignatureMarker(0, c.numerator, c.denominator);
        EXPECT_EQ(transport->beatsFromBarBeat(c.text), c.beats)
            << c.numerator << "/" << c.denominator << " \"" << c.text << '"';
    }
}

TEST_F(ProjectTempoTest, PositionTextsFollowAMetreChangeAndItsUndo) {
    transport->setStartBeat(7.0);
    EXPECT_EQ(transport->positionText(), "2.4.1");
    // Bar 2 now covers beats 4 to 7, so the start beat, still 7.0, becomes the first beat of bar
    // 3.
    project->setTimeSignatureMarker(3840, 3, 4); // 3/4 from bar 2 on
    EXPECT_EQ(transport->positionText(), "3.1.1") << "the stopped text follows the metre";
    EXPECT_EQ(transport->textForBeats(3.0), "1.4.1");
    EXPECT_EQ(transport->beatsFromBarBeat("3"), 7.0);
    EXPECT_EQ(transport->beatsFromBarBeat("2.4"), -1.0) << "bar 2 has three beats";
    project->undo();
    EXPECT_EQ(transport->positionText(), "2.4.1");
    EXPECT_EQ(transport->beatsFromBarBeat("3"), 8.0);
}

TEST_F(ProjectTempoTest, MarkerTicksAreFiniteAndBounded) {
    // An unchanged revision shows that none of the calls below counted as an edit.
    const int revision = project->revision();
    for (double bad : {kNaN, kInf, -kInf}) {
        project->setTempoMarker(bad, 100);
        project->setTempoMarker(960, bad);
        project->setTimeSignatureMarker(bad, 3, 4);
        project->removeTempoMarker(bad);
        project->removeTimeSignatureMarker(bad);
    }
    EXPECT_EQ(project->revision(), revision);
    // 1e30 does not fit a 64-bit tick. It is held at 2^53, up to which a double represents every
    // whole number, so the tick reaches QML exactly.
    project->setTempoMarker(1e30, 100);
    ASSERT_EQ(tempoEvents().size(), 2u);
    EXPECT_EQ(tempoEvents()[1].tick, std::int64_t{1} << 53);
    EXPECT_EQ(project->tempoTrack()[1].toMap()["tick"].toDouble(), 9007199254740992.0);
}

TEST_F(ProjectTempoTest, TimeSignatureMarkers) {
    // Numerator and denominator are checked separately, and a bad one becomes 4 instead of the
    // nearest allowed value: 17/2 is stored as 4/2 and 5/6 as 5/4.
    const struct {
        int numerator, denominator, storedNumerator, storedDenominator;
    } cases[] = {{7, 8, 7, 8},  {0, 32, 4, 4},    {3, 3, 3, 4}, {5, 6, 5, 4},
                 {17, 2, 4, 2}, {16, 16, 16, 16}, {1, 1, 1, 1}, {6, -4, 6, 4}};
    for (const auto& c : cases) {
        // The tick is the same in each pass, so the marker is replaced and the list stays at two.
        project->setTimeSignatureMarker(3840, c.numerator, c.denominator);
        ASSERT_EQ(signatures().size(), 2u);
        EXPECT_EQ(signatures()[1].tick, 3840);
        EXPECT_EQ(signatures()[1].numerator, c.storedNumerator) << c.numerator;
        EXPECT_EQ(signatures()[1].denominator, c.storedDenominator) << c.denominator;
    }
    const QVariantMap second = project->timeSignatureTrack()[1].toMap();
    EXPECT_EQ(second["numerator"].toInt(), 6);
    EXPECT_EQ(second["denominator"].toInt(), 4);
}

TEST_F(ProjectTempoTest, RemovingMarkers) {
    const int revision = project->revision();
    // The markers at tick 0 cannot be removed, as the song needs a tempo and a metre from its
    // start; at 960 there is no marker.
    project->removeTempoMarker(0);
    project->removeTempoMarker(960);
    project->removeTimeSignatureMarker(0);
    EXPECT_EQ(project->revision(), revision);
    project->setTempoMarker(3840, 90);
    const QVariantList track = project->tempoTrack();
    ASSERT_EQ(track.size(), 2);
    EXPECT_EQ(track[0].toMap()["tick"].toDouble(), 0.0);
    EXPECT_EQ(track[1].toMap()["tick"].toDouble(), 3840.0);
    EXPECT_EQ(track[1].toMap()["bpm"].toDouble(), 90.0);
    // The fraction of a tick is dropped, not rounded: 3840.9 finds the marker at 3840, where
    // rounding would look at 3841.
    project->removeTempoMarker(3840.9);
    EXPECT_EQ(tempoEvents().size(), 1u);
    project->setTimeSignatureMarker(1920, 3, 4);
    project->removeTimeSignatureMarker(1920);
    EXPECT_EQ(signatures().size(), 1u);
}

TEST_F(ProjectTempoTest, TransportLoopBecomesOneProjectEdit) {
    // Setting a range also leaves the loop on, and the negative start is held at 0.
    transport->setLoopRange(-2, 1);
    EXPECT_TRUE(project->document().loopEnabled);
    EXPECT_EQ(project->document().loopStartBeats, 0.0);
    EXPECT_EQ(project->document().loopEndBeats, 1.0);
    transport->setLoopEnabled(false);
    EXPECT_FALSE(project->document().loopEnabled);
    // undoSteps() undoes what it counts, so the document has to be checked before it. The range
    // and the switch-off make one step.
    EXPECT_EQ(undoSteps(), 1);
    EXPECT_FALSE(transport->loopEnabled());
}

TEST_F(ProjectTempoTest, TapTempoIsAnUndoableEdit) {
    // Taps 500 ms apart give 60000 / 500 = 120 BPM.
    for (int ms : {0, 500, 1000, 1500}) transport->tapAt(ms);
    EXPECT_EQ(project->tempo(), 120.0) << "already at 120";
    // Taps 400 ms apart give 60000 / 400 = 150 BPM; the slower taps 8.5 s earlier leave no trace
    // in the result.
    for (int i = 0; i < 7; ++i) transport->tapAt(10000 + 400 * i);
    EXPECT_EQ(project->tempo(), 150.0);
    EXPECT_EQ(project->undoText(), "Set tempo");
}

// The document shown on the transport is no edit of it: a stored tempo off the
// 0.1 BPM grid plays rounded and stays as stored, and the loop and start beat
// come across without an undo step or an announced edit.
TEST_F(ProjectTempoTest, ShowingTheDocumentOnTheTransportEditsNothing) {
    model::Project doc;
    doc.tempoEvents = {{0, 121.37}, {1920, 90.0}};
    doc.tempoBpm = 121.37;
    doc.loopEnabled = true;
    doc.loopStartBeats = 8.0;
    doc.loopEndBeats = 16.0;
    doc.editorPlayheadBeats = 4.0;
    int edits = 0;
    // Connected before the document is loaded, so that an edit announced during the load would be
    // counted.
    QObject::connect(transport.get(), &TransportController::tempoEdited, [&] { ++edits; });
    QObject::connect(transport.get(), &TransportController::loopEdited, [&] { ++edits; });
    QObject::connect(transport.get(), &TransportController::startBeatEdited, [&] { ++edits; });
    project->resetDocument(doc, QString());
    EXPECT_EQ(edits, 0);
    EXPECT_DOUBLE_EQ(transport->tempo(), 121.4);
    EXPECT_EQ(transport->loopStart(), 8.0);
    EXPECT_EQ(transport->loopEnd(), 16.0);
    EXPECT_TRUE(transport->loopEnabled());
    EXPECT_EQ(transport->startBeat(), 4.0);
    EXPECT_EQ(project->document().tempoEvents.front().bpm, 121.37);
    EXPECT_EQ(project->document().tempoEvents.back().bpm, 90.0);
    EXPECT_EQ(undoSteps(), 0);

    transport->setStartBeat(6.0); // a person's edit still reaches the document
    EXPECT_EQ(edits, 1);
    EXPECT_EQ(project->document().editorPlayheadBeats, 6.0);
}

} // namespace
} // namespace vireon::app
