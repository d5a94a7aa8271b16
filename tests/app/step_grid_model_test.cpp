// The step grid's cells: an edit, a clip switch or a division change tells
// the views only the cells whose note changed.
#include "app/project_controller.h"
#include "app/step_grid_model.h"
#include "tests/support/controller_fixture.h"

#include <QList>
#include <QMap>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vireon::app {
namespace {

using StepGridLines = std::vector<std::string>;

// Clips by "track/clip", as the model's reader finds them.
struct StepGridClips {
    QMap<QString, StepGridModel::Clip> clips;
    StepGridModel::Reader reader() {
        return [this](const QString& track, const QString& clip, StepGridModel::Clip& out) {
            const auto found = clips.constFind(track + "/" + clip);
            if (found == clips.constEnd()) return false;
            out = *found;
            return true;
        };
    }
};

StepGridNote stepGridNote(const char* id, int pitch, double start, int velocity = 100) {
    return StepGridNote{QString::fromLatin1(id), pitch, velocity, start, 0.25, 1.0};
}

// What the views heard of the grid and of each row's cells, one line each:
// "cell <row>:<step> <roles>", "add <row> <first>-<last>", "drop ...".
class StepGridEvents {
public:
    explicit StepGridEvents(StepGridModel& model) : model_(model) {
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, [this](const QModelIndex&, int a, int b) {
            lines.push_back("rows+ " + std::to_string(a) + "-" + std::to_string(b));
            for (int row = a; row <= b; ++row) watch(row);
        });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [this](const QModelIndex&, int a, int b) {
            lines.push_back("rows- " + std::to_string(a) + "-" + std::to_string(b));
        });
        QObject::connect(&model, &QAbstractItemModel::dataChanged,
                         [this](const QModelIndex& from, const QModelIndex&, const QList<int>&) {
                             lines.push_back("pitch " + std::to_string(from.row()));
                         });
        for (int row = 0; row < model.count(); ++row) watch(row);
    }
    StepGridLines take() { return std::exchange(lines, {}); }

private:
    void watch(int row) {
        auto* steps = qobject_cast<StepRowModel*>(model_.steps(row));
        const std::string name = std::to_string(row);
        QObject::connect(steps, &QAbstractItemModel::dataChanged,
                         [this, steps, name](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                             std::string line = "cell " + name + ":" + std::to_string(from.row());
                             if (to.row() != from.row()) line += "-" + std::to_string(to.row());
                             const auto names = steps->roleNames();
                             for (int role : roles) line += " " + names.value(role).toStdString();
                             lines.push_back(line);
                         });
        QObject::connect(steps, &QAbstractItemModel::rowsInserted, [this, name](const QModelIndex&, int a, int b) {
            lines.push_back("steps+ " + name + " " + std::to_string(a) + "-" + std::to_string(b));
        });
        QObject::connect(steps, &QAbstractItemModel::rowsRemoved, [this, name](const QModelIndex&, int a, int b) {
            lines.push_back("steps- " + name + " " + std::to_string(a) + "-" + std::to_string(b));
        });
    }
    StepGridModel& model_;
    std::vector<std::string> lines;
};

// A row's cells as text: "." for an empty step, else the note's id.
std::string stepGridRow(const StepGridModel& model, int row) {
    const auto* steps = qobject_cast<const StepRowModel*>(model.steps(row));
    std::string out;
    for (int step = 0; step < steps->count(); ++step) {
        const QModelIndex at = steps->index(step);
        out += steps->data(at, StepRowModel::FilledRole).toBool()
                   ? steps->data(at, StepRowModel::NoteIdRole).toString().toStdString()
                   : std::string(".");
    }
    return out;
}

class StepGridModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A one-bar clip: a on 60 at step 0, b on 62 at step 2, c on 64 at step 4.
        clips.clips["t1/c1"] = {4.0, {stepGridNote("a", 60, 0.0), stepGridNote("b", 62, 0.5, 80),
                                      stepGridNote("c", 64, 1.0)}};
        model.show("t1", "c1", 0.25, {64, 62, 60});
        events.take();
    }
    StepGridClips clips;
    StepGridModel model{clips.reader()};
    StepGridEvents events{model};
};

TEST_F(StepGridModelTest, RowsShowTheirPitchesNotesByStep) {
    EXPECT_EQ(model.count(), 3);
    EXPECT_EQ(model.stepCount(), 16);
    EXPECT_EQ(stepGridRow(model, 0), "....c...........");
    EXPECT_EQ(stepGridRow(model, 1), "..b.............");
    EXPECT_EQ(stepGridRow(model, 2), "a...............");
    EXPECT_EQ(model.velocityAt(62, 2), 80);
    EXPECT_EQ(model.velocityAt(62, 3), -1);
    const QVariantMap note = model.noteAt(62, 2).toMap();
    EXPECT_EQ(note["id"], "b");
    EXPECT_EQ(note["start"], 0.5);
    EXPECT_TRUE(model.noteAt(61, 2).isNull());
    EXPECT_EQ(model.markSteps(), (QList<int>{0, 2, 4}));
}

TEST_F(StepGridModelTest, AToggleTellsOneCell) {
    clips.clips["t1/c1"].notes.push_back(stepGridNote("d", 62, 1.75));
    model.show("t1", "c1", 0.25, {64, 62, 60});
    EXPECT_EQ(events.take(), (StepGridLines{"cell 1:7 filled velocity noteId"}));
    clips.clips["t1/c1"].notes.erase(clips.clips["t1/c1"].notes.begin());
    model.show("t1", "c1", 0.25, {64, 62, 60});
    EXPECT_EQ(events.take(), (StepGridLines{"cell 2:0 filled velocity noteId"}));
    // A velocity edit tells the velocity alone; reading the same clip again tells nothing.
    clips.clips["t1/c1"].notes[0].velocity = 30;
    model.show("t1", "c1", 0.25, {64, 62, 60});
    EXPECT_EQ(events.take(), (StepGridLines{"cell 1:2 velocity"}));
    model.show("t1", "c1", 0.25, {64, 62, 60});
    EXPECT_TRUE(events.take().empty());
    EXPECT_EQ(model.cellsAnnounced(), 3);
}

// Another clip (and another track) tells only the cells whose note differs:
// a note of the same id and velocity at the same place is the same cell.
TEST_F(StepGridModelTest, AClipSwitchTellsOnlyTheChangedCells) {
    clips.clips["t2/c2"] = {4.0, {stepGridNote("a", 60, 0.0), stepGridNote("x", 62, 0.5, 80),
                                  stepGridNote("c", 64, 1.25)}};
    model.show("t2", "c2", 0.25, {64, 62, 60});
    EXPECT_EQ(events.take(), (StepGridLines{"cell 0:4 filled velocity noteId", "cell 0:5 filled velocity noteId",
                                            "cell 1:2 noteId"}));
    // Rows that take other pitches tell the cells that differ between them.
    model.show("t2", "c2", 0.25, {62, 64, 60});
    EXPECT_EQ(events.take(), (StepGridLines{"pitch 0", "cell 0:2 filled velocity noteId",
                                            "cell 0:5 filled velocity noteId", "pitch 1",
                                            "cell 1:2 filled velocity noteId", "cell 1:5 filled velocity noteId"}));
}

// A row's steps in view as text: "v" in view, "." out of it.
std::string stepsInView(const StepGridModel& model, int row) {
    const auto* steps = qobject_cast<const StepRowModel*>(model.steps(row));
    std::string out;
    for (int step = 0; step < steps->count(); ++step)
        out += steps->data(steps->index(step), StepRowModel::InViewRole).toBool() ? "v" : ".";
    return out;
}

// Every step is in view until the grid says which are; a scroll then tells
// each row only the steps that came into view or left it, and new rows and
// steps take the range.
TEST_F(StepGridModelTest, AScrollTellsTheStepsThatEnterOrLeaveTheView) {
    EXPECT_EQ(stepsInView(model, 0), "vvvvvvvvvvvvvvvv");
    model.setStepsInView(-1, 5);
    EXPECT_EQ(stepsInView(model, 0), "vvvvv...........");
    EXPECT_EQ(events.take(), (StepGridLines{"cell 0:5-15 inView", "cell 1:5-15 inView", "cell 2:5-15 inView"}));
    struct Case {
        int from, to;
        std::string row;
        StepGridLines told; // for row 0
    } const cases[] = {
        {1, 7, ".vvvvvv.........", {"cell 0:0 inView", "cell 0:5-6 inView"}},   // a step and a half on
        {0, 6, "vvvvvv..........", {"cell 0:0 inView", "cell 0:6 inView"}},     // back
        {2, 4, "..vv............", {"cell 0:0-1 inView", "cell 0:4-5 inView"}},  // narrower
        {10, 14, "..........vvvv..", {"cell 0:2-3 inView", "cell 0:10-13 inView"}}, // elsewhere
        {10, 14, "..........vvvv..", {}},                                        // the same
        {12, 40, "............vvvv", {"cell 0:10-11 inView", "cell 0:14-15 inView"}}, // past the end
    };
    for (const Case& c : cases) {
        model.setStepsInView(c.from, c.to);
        EXPECT_EQ(stepsInView(model, 0), c.row) << c.from << "-" << c.to;
        StepGridLines row0;
        for (const std::string& line : events.take())
            if (line.rfind("cell 0:", 0) == 0) row0.push_back(line);
        EXPECT_EQ(row0, c.told) << c.from << "-" << c.to;
    }
    model.show("t1", "c1", 0.25, {64, 62, 60, 59});
    EXPECT_EQ(stepsInView(model, 3), "............vvvv");
    clips.clips["t1/c1"].length = 8.0;
    model.show("t1", "c1", 0.25, {64, 62, 60, 59});
    EXPECT_EQ(stepsInView(model, 0), "............vvvvvvvvvvvvvvvvvvvv");
}

TEST_F(StepGridModelTest, ADivisionChangeMapsEveryNoteToItsNearestStep) {
    struct Case {
        double stepBeats;
        int steps;
        std::string row60;
    } const cases[] = {
        {0.5, 8, "ad......"},
        {0.25, 16, "ad.............."},
        {1.0, 4, "d..."}, // both on step 0: the later one shows
    };
    clips.clips["t1/c1"].notes.push_back(stepGridNote("d", 60, 0.26));
    for (const Case& c : cases) {
        model.show("t1", "c1", c.stepBeats, {64, 62, 60});
        EXPECT_EQ(model.stepCount(), c.steps) << c.stepBeats;
        EXPECT_EQ(stepGridRow(model, 2), c.row60) << c.stepBeats;
    }
    events.take();
    // Halves go up: 0.125 is step 1 under 1/16, 0.124 step 0.
    clips.clips["t1/c1"].notes = {stepGridNote("e", 60, 0.125), stepGridNote("f", 62, 0.124)};
    model.show("t1", "c1", 0.25, {64, 62, 60});
    EXPECT_EQ(model.velocityAt(60, 1), 100);
    EXPECT_EQ(model.velocityAt(62, 0), 100);
}

TEST_F(StepGridModelTest, AFinerDivisionAddsStepsAndTellsOnlyTheMovedNotes) {
    model.show("t1", "c1", 0.125, {64, 62, 60});
    const StepGridLines lines = events.take();
    // a stays at step 0; b moves 2 -> 4, c 4 -> 8; 16 steps are added per row.
    EXPECT_EQ(lines, (StepGridLines{"cell 0:4 filled velocity noteId", "cell 0:8 filled velocity noteId",
                                    "steps+ 0 16-31",
                                    "cell 1:2 filled velocity noteId", "cell 1:4 filled velocity noteId",
                                    "steps+ 1 16-31", "steps+ 2 16-31"}));
    EXPECT_EQ(stepGridRow(model, 0), "........c.......................");
}

TEST_F(StepGridModelTest, NotesPastTheClipsEndHaveNoCellButAMark) {
    // A 5-beat clip under 1/2 has 3 steps; a note at beat 7 is past them.
    clips.clips["t1/c1"] = {5.0, {stepGridNote("a", 60, 4.0), stepGridNote("z", 60, 7.0)}};
    model.show("t1", "c1", 2.0, {60});
    EXPECT_EQ(model.stepCount(), 3);
    EXPECT_EQ(stepGridRow(model, 0), "..a");
    EXPECT_EQ(model.markSteps(), (QList<int>{2, 4}));
    EXPECT_EQ(model.noteAt(60, 4).toMap()["id"], "z");
    EXPECT_TRUE(model.hasNotes(60));
}

TEST_F(StepGridModelTest, OfTwoNotesOnOneStepTheLaterShowsAndTheOtherComesBack) {
    clips.clips["t1/c1"].notes.push_back(stepGridNote("a2", 60, 0.05, 50));
    model.show("t1", "c1", 0.25, {64, 62, 60});
    EXPECT_EQ(stepGridRow(model, 2), "a2...............");
    EXPECT_EQ(model.noteAt(60, 0).toMap()["id"], "a2");
    EXPECT_EQ(model.velocityAt(60, 0), 50);
    events.take();
    clips.clips["t1/c1"].notes.pop_back();
    model.show("t1", "c1", 0.25, {64, 62, 60});
    EXPECT_EQ(events.take(), (StepGridLines{"cell 2:0 velocity noteId"}));
    EXPECT_EQ(model.noteAt(60, 0).toMap()["id"], "a");
}

// A gone clip hides the grid and keeps its cells: showing the clip again
// tells nothing; nothing is found meanwhile.
TEST_F(StepGridModelTest, ARemovedClipKeepsTheCellsHidden) {
    const auto kept = clips.clips.take("t1/c1");
    model.show("t1", "c1", 0.25, {64, 62, 60});
    EXPECT_FALSE(model.shown());
    EXPECT_TRUE(events.take().empty());
    EXPECT_EQ(model.stepCount(), 16);
    EXPECT_EQ(stepGridRow(model, 2), "a...............");
    EXPECT_TRUE(model.noteAt(60, 0).isNull());
    EXPECT_EQ(model.velocityAt(60, 0), -1);
    EXPECT_FALSE(model.hasNotes(60));
    model.show("gone", "c1", 0.25, {64, 62, 60});
    EXPECT_FALSE(model.shown());
    clips.clips["t1/c1"] = kept;
    model.show("t1", "c1", 0.25, {64, 62, 60});
    EXPECT_TRUE(model.shown());
    EXPECT_TRUE(events.take().empty());
}

TEST_F(StepGridModelTest, RowsComeAndGoWithTheirCells) {
    model.setPitches({64, 62, 60, 59});
    EXPECT_EQ(events.take(), (StepGridLines{"rows+ 3-3"}));
    EXPECT_EQ(stepGridRow(model, 3), "................");
    model.setPitches({64});
    EXPECT_EQ(events.take(), (StepGridLines{"rows- 1-3"}));
    EXPECT_EQ(model.count(), 1);
}

TEST_F(StepGridModelTest, TheFocusRowsVelocitiesChangeOnlyWithItsNotes) {
    int told = 0;
    QObject::connect(&model, &StepGridModel::focusVelocitiesChanged, [&told] { ++told; });
    model.setFocusRow(1);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(model.focusVelocities().mid(0, 4), (QList<int>{-1, -1, 80, -1}));
    // An edit of another row leaves the lane alone.
    clips.clips["t1/c1"].notes[0].velocity = 10;
    model.show("t1", "c1", 0.25, {64, 62, 60});
    EXPECT_EQ(told, 1);
    clips.clips["t1/c1"].notes[1].velocity = 90;
    model.show("t1", "c1", 0.25, {64, 62, 60});
    EXPECT_EQ(told, 2);
    EXPECT_EQ(model.focusVelocities()[2], 90);
    // Past the last row the last row's.
    model.setFocusRow(7);
    EXPECT_EQ(model.focusVelocities()[0], 10);
}

// A clip shown for the first time puts the focus on a row with notes, when
// its own has none, and tells the lane once.
TEST_F(StepGridModelTest, AShownClipCanMoveTheFocusToItsNotes) {
    int told = 0;
    QObject::connect(&model, &StepGridModel::focusVelocitiesChanged, [&told] { ++told; });
    clips.clips["t1/c2"] = {4.0, {stepGridNote("p", 62, 1.0, 70)}};
    model.show("t1", "c2", 0.25, {64, 62, 60}, true);
    EXPECT_EQ(model.focusRow(), 1);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(model.focusVelocities()[4], 70);
    // A focus row with notes stays; without the wish nothing moves.
    model.show("t1", "c1", 0.25, {64, 62, 60}, true);
    EXPECT_EQ(model.focusRow(), 1);
    model.setFocusRow(0);
    clips.clips["t1/c2"] = {4.0, {stepGridNote("p", 60, 1.0)}};
    model.show("t1", "c2", 0.25, {64, 62, 60});
    EXPECT_EQ(model.focusRow(), 0);
}

// The rows the grid opens on: the run of rows whose cells hold the most
// notes (a kit's kick and snare under rows of single hits), of equal runs the
// one nearest where the view stands; notes past the clip's end have no cell.
TEST_F(StepGridModelTest, TheBusiestRunOfRowsHoldsTheMostNotes) {
    // Eight rows, 49 at the top: one hit on 46 and 42, four on 38, eight on 36.
    StepGridModel::Clip kit{4.0, {stepGridNote("o", 46, 0.0), stepGridNote("h", 42, 0.5)}};
    for (int n = 0; n < 4; ++n) kit.notes.push_back(stepGridNote("s", 38, 1.0 * n + 0.5));
    for (int n = 0; n < 8; ++n) kit.notes.push_back(stepGridNote("k", 36, 0.5 * n));
    kit.notes.push_back(stepGridNote("late", 49, 4.5));
    clips.clips["t1/kit"] = kit;
    const QList<int> pitches{49, 46, 45, 42, 41, 39, 38, 36};
    model.show("t1", "kit", 0.25, pitches);
    EXPECT_EQ(model.cellNotes(36), 8);
    EXPECT_EQ(model.cellNotes(49), 0) << "a note past the end has no cell";
    struct Case {
        int span, near, first;
    };
    for (const Case& c : {Case{3, 0, 5}, Case{4, 0, 4}, Case{5, 0, 3}, Case{8, 0, 0},
                          Case{20, 3, 0}, Case{1, 0, 7}, Case{0, 0, 7}})
        EXPECT_EQ(model.busiestRows(c.span, c.near), c.first) << "span " << c.span;
    // A kit whose hats outnumber its kick and snare: from its foot, the run
    // ends on the kick while the notes do not all fit; when they do, it
    // holds them all.
    for (int n = 0; n < 12; ++n) kit.notes.push_back(stepGridNote("h", 42, 0.25 * n + 0.25));
    clips.clips["t1/kit"] = kit;
    model.show("t1", "kit", 0.25, pitches);
    EXPECT_EQ(model.busiestRows(4, 0), 3) << "the hats hold the most";
    for (const Case& c : {Case{2, 0, 6}, Case{4, 0, 4}, Case{6, 0, 2}, Case{7, 0, 1}, Case{7, 0, 1},
                          Case{8, 0, 0}})
        EXPECT_EQ(model.busiestRows(c.span, c.near, true), c.first) << "from the foot, span " << c.span;
    // Equal runs: the nearest to where the view stands.
    clips.clips["t1/even"] = {4.0, {stepGridNote("a", 49, 0.0), stepGridNote("b", 36, 0.0)}};
    model.show("t1", "even", 0.25, pitches);
    EXPECT_EQ(model.busiestRows(2, 0), 0);
    EXPECT_EQ(model.busiestRows(2, 6), 6);
    EXPECT_EQ(model.busiestRows(2, 4), 6);
    // No clip: nothing to count.
    model.show("t1", "gone", 0.25, pitches);
    EXPECT_EQ(model.cellNotes(36), 0);
}

// The program's model reads the document itself.
class StepGridDocumentTest : public ::testing::Test, protected testing::ProjectFixture {};

TEST_F(StepGridDocumentTest, ReadsTheClipAndFollowsARemovedClipOrTrack) {
    const QString track = project->addTrack();
    const QString clip = project->addEmptyClip(track, 0.0, 4.0);
    const QString a = project->addNote(track, clip, 60, 90, 0.5, 0.25);
    auto* grid = qobject_cast<StepGridModel*>(project->property("stepGrid").value<QObject*>());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid, project->stepGrid());
    grid->show(track, clip, 0.25, {60});
    EXPECT_TRUE(grid->shown());
    EXPECT_EQ(grid->noteAt(60, 2).toMap()["id"], a);
    EXPECT_EQ(grid->velocityAt(60, 2), 90);
    project->removeClip(track, clip);
    grid->show(track, clip, 0.25, {60});
    EXPECT_FALSE(grid->shown());
    project->undo();
    grid->show(track, clip, 0.25, {60});
    EXPECT_TRUE(grid->shown());
    project->removeTrack(track);
    grid->show(track, clip, 0.25, {60});
    EXPECT_FALSE(grid->shown());
    EXPECT_EQ(grid->velocityAt(60, 2), -1);
}

} // namespace
} // namespace vireon::app
