// The launcher grid's model: scenes as rows, tracks as each scene's cells;
// an update tells only the cells that changed, and tracks or scenes that
// come or go add or remove their cells, keeping the others.
#include "app/project_controller.h"
#include "app/session_controller.h"
#include "app/session_grid_model.h"
#include "tests/app/playback_songs.h"
#include "tests/support/controller_fixture.h"

#include <QVariantMap>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vireon::app {
namespace {

using SessionGridLines = std::vector<std::string>;

// What the views heard, one line each: "scenes+ <first>-<last>", "scenes-
// ...", "tracks+ <scene> <first>-<last>", "tracks- ...", and "cell
// <track>:<scene> <roles>".
class SessionGridEvents {
public:
    // Connects to the grid's row signals first, then watches the scenes already there. Rows
    // present at construction produce no lines of their own; only later changes are recorded.
    explicit SessionGridEvents(SessionGridModel& model) : model_(model) {
        QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                         [this](const QModelIndex&, int a, int b) {
                             lines.push_back("scenes+ " + span(a, b));
                             // A scene added later has its own cells' model, so it must be watched
                             // here or changes to its cells would go unheard. Qt gives the first
                             // and last row inclusively, hence the <=.
                             for (int s = a; s <= b; ++s) watch(s);
                         });
        QObject::connect(
            &model, &QAbstractItemModel::rowsRemoved,
            [this](const QModelIndex&, int a, int b) { lines.push_back("scenes- " + span(a, b)); });
        for (int s = 0; s < model.sceneCount(); ++s) watch(s);
    }
    // Hands over the lines and leaves the list empty, so each check sees only what was heard since
    // the one before.
    SessionGridLines take() { return std::exchange(lines, {}); }

private:
    // Both ends are inclusive: a single row 2 reads "2-2".
    static std::string span(int a, int b) { return std::to_string(a) + "-" + std::to_string(b); }
    void watch(int scene) {
        // Gives null if the scene has no model or one of another type. The assertion then fails
        // the test and returns from watch alone, so that scene gets no connections while the
        // caller carries on.
        auto* cells = qobject_cast<SessionSceneModel*>(model_.cells(scene));
        ASSERT_NE(cells, nullptr);
        // The scene's row may move as scenes go; its cells' model stays its own.
        QObject::connect(cells, &QAbstractItemModel::rowsInserted,
                         [this, cells](const QModelIndex&, int a, int b) {
                             // The scene number is looked up when the signal arrives, not captured
                             // at connection, so a scene that has moved is reported under its
                             // present row.
                             lines.push_back("tracks+ " + std::to_string(sceneOf(cells)) + " " +
                                             span(a, b));
                         });
        QObject::connect(cells, &QAbstractItemModel::rowsRemoved,
                         [this, cells](const QModelIndex&, int a, int b) {
                             lines.push_back("tracks- " + std::to_string(sceneOf(cells)) + " " +
                                             span(a, b));
                         });
        QObject::connect(
            cells, &QAbstractItemModel::dataChanged,
            [this, cells](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                // The line names only from.row(), so a signal covering several cells would be
                // under-reported; this makes such a signal a failure.
                EXPECT_EQ(from, to);
                std::string line =
                    "cell " + std::to_string(from.row()) + ":" + std::to_string(sceneOf(cells));
                // Roles are written by name in the order the signal lists them, so the expected
                // lines depend on that order too.
                const QHash<int, QByteArray> names = cells->roleNames();
                for (const int role : roles) line += " " + names.value(role).toStdString();
                lines.push_back(line);
            });
    }
    // Finds the scene by comparing model pointers. A model no longer in the grid gives -1, which
    // would show up in the recorded line and fail the comparison.
    int sceneOf(const SessionSceneModel* cells) const {
        for (int s = 0; s < model_.sceneCount(); ++s)
            if (model_.cells(s) == cells) return s;
        return -1;
    }

    // Held by reference, so the model must outlive the recorder.
    SessionGridModel& model_;
    SessionGridLines lines;
};

QVariantMap sessionGridEntry(const char* id, const char* name) {
    return {{"id", QString::fromLatin1(id)}, {"name", QString::fromLatin1(name)}};
}

SessionGridModel::Cell sessionGridClip(const char* id, const char* name,
                                       const char* state = "stopped") {
    SessionGridModel::Cell cell;
    cell.state = QString::fromLatin1(state);
    cell.clipId = QString::fromLatin1(id);
    cell.clipName = QString::fromLatin1(name);
    // Differs from an empty cell's count, so putting this clip into an empty slot changes notes as
    // well as state, id and name; the clip_replaced case expects all four roles.
    cell.notes = 3;
    return cell;
}

// A grid of tracks by scenes: each track's cells, scene by scene.
struct SessionGridShape {
    QVariantList tracks;
    int scenes = 0;
    // Laid out track by track: cell (t, s) is at t * scenes + s, so the size must be the number of
    // tracks times scenes. With 2 scenes, track 1's scene 0 is at index 2.
    std::vector<SessionGridModel::Cell> cells;
    void apply(SessionGridModel& model) const { model.update(tracks, scenes, cells); }
};

// Bass (two clips) and Drums (one), two scenes.
SessionGridShape sessionGridStart() {
    // Indexes 0 and 1 are Bass, 2 and 3 are Drums. Index 3, cell 1:1, is a default cell: the empty
    // slot that the cases fill or leave alone.
    return {{sessionGridEntry("t1", "Bass"), sessionGridEntry("t2", "Drums")},
            2,
            {sessionGridClip("c1", "Groove"),
             sessionGridClip("c2", "Walk"),
             sessionGridClip("c3", "Beat"),
             {}}};
}

struct SessionGridCase {
    const char* name;
    // A plain function pointer, so the cases' lambdas can't capture anything; each edits the copy
    // of the starting shape it is given.
    void (*change)(SessionGridShape&);
    // Compared as a whole list, so an extra line, a missing one or a different order fails.
    SessionGridLines heard;
    int tracks;
    int scenes;
};

class SessionGridUpdates : public ::testing::TestWithParam<SessionGridCase> {};

// Fills the model before the recorder is attached, so the first fill isn't heard, then applies a
// changed copy as a second update and checks both the signals and the resulting contents.
TEST_P(SessionGridUpdates, TellOnlyWhatChanged) {
    const SessionGridCase& c = GetParam();
    SessionGridModel model;
    const SessionGridShape start = sessionGridStart();
    start.apply(model);
    SessionGridEvents events(model);
    SessionGridShape next = start;
    c.change(next);
    next.apply(model);
    EXPECT_EQ(events.take(), c.heard);
    // Asserted rather than expected, as the loops below index tracks and cells by these counts.
    ASSERT_EQ(model.trackCount(), c.tracks);
    ASSERT_EQ(model.sceneCount(), c.scenes);
    EXPECT_EQ(model.tracks()->count(), c.tracks);
    // Whatever was told, the model holds the new grid.
    for (int t = 0; t < c.tracks; ++t) {
        EXPECT_EQ(model.tracks()->get(t), next.tracks.at(t).toMap()) << t;
        EXPECT_EQ(model.trackName(t), next.tracks.at(t).toMap().value("name").toString()) << t;
        for (int s = 0; s < c.scenes; ++s)
            EXPECT_EQ(model.cell(t, s), next.cells.at(static_cast<std::size_t>(t * c.scenes + s)))
                << t << ":" << s;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cells, SessionGridUpdates,
    ::testing::Values(
        SessionGridCase{"nothing", [](SessionGridShape&) {}, {}, 2, 2},
        SessionGridCase{"one_state",
                        [](SessionGridShape& g) { g.cells[1].state = "queued"; },
                        {"cell 0:1 slotState"},
                        2,
                        2},
        SessionGridCase{"one_clip_renamed",
                        [](SessionGridShape& g) { g.cells[2].clipName = "Break"; },
                        {"cell 1:0 clipName"},
                        2,
                        2},
        SessionGridCase{"clip_replaced",
                        [](SessionGridShape& g) { g.cells[3] = sessionGridClip("c9", "New"); },
                        {"cell 1:1 slotState clipId clipName notes"},
                        2,
                        2},
        SessionGridCase{"track_renamed",
                        [](SessionGridShape& g) { g.tracks[1] = sessionGridEntry("t2", "Kit"); },
                        {"cell 1:0 trackName", "cell 1:1 trackName"},
                        2,
                        2},
        SessionGridCase{
            "track_inserted",
            [](SessionGridShape& g) {
                g.tracks.insert(1, sessionGridEntry("t3", "Keys"));
                // The new track's cells start at 1 * 2 scenes = index 2, ahead of the Drums cells.
                // Both its slots are inserted, the empty one too, keeping the vector at 3 * 2 = 6.
                g.cells.insert(g.cells.begin() + 2, {sessionGridClip("c5", "Chords"), {}});
            },
            {"tracks+ 0 1-1", "tracks+ 1 1-1"},
            3,
            2},
        SessionGridCase{"track_removed",
                        [](SessionGridShape& g) {
                            g.tracks.removeAt(0);
                            // Drops Bass's two cells along with its row. Drums moves from row 0 +
                            // 1 to row 0, and no cell line is expected for the move.
                            g.cells.erase(g.cells.begin(), g.cells.begin() + 2);
                        },
                        {"tracks- 0 0-0", "tracks- 1 0-0"},
                        1,
                        2},
        SessionGridCase{"scene_added",
                        [](SessionGridShape& g) {
                            g.scenes = 3;
                            // A new scene count changes every later track's offset, so the list is
                            // written out again: "Beat" moves from index 2 to 3 yet stays cell
                            // 1:0, and isn't expected to be told.
                            g.cells = {sessionGridClip("c1", "Groove"),
                                       sessionGridClip("c2", "Walk"),
                                       sessionGridClip("c4", "Third"),
                                       sessionGridClip("c3", "Beat"),
                                       {},
                                       {}};
                        },
                        {"scenes+ 2-2"},
                        2,
                        3},
        SessionGridCase{"scene_removed_and_a_state",
                        [](SessionGridShape& g) {
                            g.scenes = 1;
                            // With one scene, "Beat" is now at index 1. Bass's first cell also
                            // changes state, and the scene's removal must be told before that
                            // change.
                            g.cells = {sessionGridClip("c1", "Groove", "playing"),
                                       sessionGridClip("c3", "Beat")};
                        },
                        {"scenes- 1-1", "cell 0:0 slotState"},
                        2,
                        1}),
    [](const ::testing::TestParamInfo<SessionGridCase>& info) {
        // GoogleTest builds the test's name from this, so case names must be unique and use only
        // letters, digits and underscores.
        return std::string(info.param.name);
    });

TEST(SessionGridModelTest, OutsideTheGridIsEmpty) {
    SessionGridModel model;
    sessionGridStart().apply(model);
    EXPECT_EQ(model.cells(-1), nullptr);
    // Two scenes are rows 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ(model.cells(2), nullptr);
    EXPECT_EQ(model.cell(2, 0), SessionGridModel::Cell{});
    EXPECT_EQ(model.cell(0, -1), SessionGridModel::Cell{});
    SessionGridEvents events(model);
    // Track 5 doesn't exist: the call must be ignored without a signal.
    model.setState(5, 0, "playing");
    model.setState(0, 0, "stopped"); // unchanged
    EXPECT_TRUE(events.take().empty());
}

// The controller's model: a launch tells the launched cell alone, an edit
// the cells it changes.
class SessionGridOfTheLauncher : public ::testing::Test, public testing::ProjectFixture {
protected:
    // Ends the session in the destructor's body, while the fixture's project, transport and audio
    // it was built on still exist.
    ~SessionGridOfTheLauncher() override { session.reset(); }
    // Must be called before a test uses session, which is null until then. The document is set
    // first, so the new controller starts from it.
    void make(const model::Project& doc) {
        project->resetDocument(doc, "");
        session = std::make_unique<SessionController>(*project, *transport, *audio, logger);
        session->setClock(clock.function());
    }
    std::unique_ptr<SessionController> session;
};

// Fresh ids for the track and each clip keep them distinct, even though the clips all have the
// same name here.
model::Track sessionGridTrack(const std::string& name, int clips) {
    model::Track track;
    track.id = model::generate_uuid();
    track.name = name;
    for (int i = 0; i < clips; ++i) {
        model::Clip clip;
        clip.id = model::generate_uuid();
        clip.name = "Clip";
        clip.lengthBeats = 4.0;
        track.clips.push_back(clip);
    }
    return track;
}

TEST_F(SessionGridOfTheLauncher, ALaunchTellsTheLaunchedCellAlone) {
    make(test_songs::songOf({sessionGridTrack("Bass", 2), sessionGridTrack("Drums", 1)}));
    SessionGridModel& grid = *session->gridModel();
    ASSERT_EQ(grid.trackCount(), 2);
    // Bass has two clips and Drums one, so the second scene exists for Bass and leaves Drums with
    // the empty cell 1:1.
    ASSERT_EQ(grid.sceneCount(), 2);
    EXPECT_EQ(grid.cell(0, 1).clipName, "Bass 2");
    EXPECT_EQ(grid.cell(1, 1).state, "empty");
    EXPECT_EQ(grid.tracks()->get(1).value("name"), "Drums");
    SessionGridEvents events(grid);

    session->launchSlot(0, 1);
    EXPECT_EQ(events.take(), SessionGridLines{"cell 0:1 slotState"});
    // The exact state after a launch isn't fixed here: it must match what the controller itself
    // reports and no longer be "stopped".
    EXPECT_EQ(grid.cell(0, 1).state, session->sessionState(0, 1));
    EXPECT_NE(grid.cell(0, 1).state, "stopped");

    session->launchSlot(1, 1); // empty: nothing to tell
    EXPECT_TRUE(events.take().empty());
}

TEST_F(SessionGridOfTheLauncher, AnEditTellsTheCellsItChanges) {
    // Kept in a variable because the ids made in it are needed below to address the track and
    // clip.
    const model::Project song =
        test_songs::songOf({sessionGridTrack("Bass", 2), sessionGridTrack("Drums", 1)});
    make(song);
    SessionGridModel& grid = *session->gridModel();
    SessionGridEvents events(grid);
    const QString drums = QString::fromStdString(model::to_string(song.tracks[1].id));
    const QString beat = QString::fromStdString(model::to_string(song.tracks[1].clips[0].id));

    project->setClipName(drums, beat, "Beat");
    // The edit is made on the project; the session is refreshed before the recorded lines are
    // read.
    session->refresh();
    EXPECT_EQ(events.take(), SessionGridLines{"cell 1:0 clipName"});
    EXPECT_EQ(grid.cell(1, 0).clipName, "Beat");

    const QString added = project->addTrack();
    session->refresh();
    // The new track takes row 2 in both scenes, one line each. The extra parentheses stop the
    // macro from splitting its argument at the comma inside the braces.
    EXPECT_EQ(events.take(), (SessionGridLines{"tracks+ 0 2-2", "tracks+ 1 2-2"}));
    EXPECT_EQ(grid.tracks()->get(2).value("id"), added);
}

} // namespace
} // namespace vireon::app
