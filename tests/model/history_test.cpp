/*
 * Runs History against a fixture project with real edit commands, reading back three things: the
 * project's contents, the undo and redo labels, and the Change notifications sent to listeners. A
 * command passed to execute edits the project at once, then either joins the newest step or
 * becomes a step of its own, and listeners hear of it afterwards. Undo and redo move whole steps
 * between the two stacks, and a transaction gathers the commands run between its begin and end
 * into one step. The last tests follow the state number, which must identify the document's
 * contents however they were reached.
 */
#include "model/commands.h"

#include "model_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace vireon::model {
namespace {

using testing::Ids;
using testing::make_project;

class HistoryTest : public ::testing::Test {
protected:
    // Members are built in declaration order: ids has to exist before make_project fills it, and
    // project before the history that edits it. Reordering the fields would break this even with
    // the list unchanged.
    HistoryTest() : project(make_project(ids)), history(project, 200) {
        // This is the first listener registered and takes id 1, so tests that add more listeners
        // count from 2.
        history.addListener([this](const Change& change) { changes.push_back(change); });
    }

    // Each call hands over a new command, so two calls in a row for one track are what makes
    // merging happen in these tests.
    void setVolume(const Uuid& track, double volume) {
        history.execute(std::make_unique<SetTrackVolumeCommand>(track, volume));
    }

    Ids ids;
    Project project;
    History history;
    std::vector<Change> changes;
};

// Undo and redo with nothing to do return quietly: no throw, no notification, and labels that test
// false.
TEST_F(HistoryTest, EmptyStacksDoNothing) {
    const Project before = project;
    history.undo();
    history.redo();
    EXPECT_FALSE(history.undoLabel());
    EXPECT_FALSE(history.redoLabel());
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(project, before);
}

// The merged step must keep the old value of the first command and the new value of the last. With
// 1.0 at the start, then 0.5, then 0.25, undo goes to 1.0, not 0.5, and redo goes to 0.25.
TEST_F(HistoryTest, MergedCommandsUndoAsOneStep) {
    const double original = project.tracks[0].volume;
    setVolume(ids.track0, 0.5);
    setVolume(ids.track0, 0.25);
    EXPECT_EQ(project.tracks[0].volume, 0.25);
    EXPECT_EQ(changes.size(), 2u); // both executions are reported
    history.undo();
    EXPECT_EQ(project.tracks[0].volume, original);
    EXPECT_FALSE(history.undoLabel());
    history.redo();
    EXPECT_EQ(project.tracks[0].volume, 0.25);
}

// Merging needs the same track as well as the same kind of command. The fixture sets no volume, so
// 1.0 below is the default.
TEST_F(HistoryTest, DifferentTargetsStaySeparate) {
    setVolume(ids.track0, 0.5);
    setVolume(ids.track1, 0.5);
    history.undo();
    EXPECT_EQ(project.tracks[0].volume, 0.5);
    EXPECT_EQ(project.tracks[1].volume, 1.0);
    history.undo();
    EXPECT_EQ(project.tracks[0].volume, 1.0);
}

// The undo leaves the volume step newest again, so the next volume command merges and adds no
// step. The redo stack must be cleared all the same: if only a new step cleared it, "Rename track"
// could be redone on top of a document it was not made for.
TEST_F(HistoryTest, ExecuteClearsRedoEvenWhenMerging) {
    setVolume(ids.track0, 0.5);
    history.execute(std::make_unique<RenameTrackCommand>(ids.track0, "x"));
    history.undo();
    ASSERT_EQ(history.redoLabel(), "Rename track");
    setVolume(ids.track0, 0.4); // merges into the newest step
    EXPECT_FALSE(history.redoLabel());
    EXPECT_EQ(history.undoLabel(), "Set track volume");
}

// With a limit of 200, the 201st step pushes out the one for i = 0. Undoing the other 200 ends
// just after that first rename.
TEST_F(HistoryTest, LimitDropsTheOldestStep) {
    Project start = project;
    // 201 renames of alternating tracks never merge.
    for (int i = 0; i < 201; ++i)
        history.execute(std::make_unique<RenameTrackCommand>(i % 2 ? ids.track1 : ids.track0,
                                                             "name " + std::to_string(i)));
    for (int i = 0; i < 200; ++i) history.undo();
    EXPECT_FALSE(history.undoLabel());
    // The first rename is gone for good: the project stays after it.
    EXPECT_EQ(project.tracks[0].name, "name 0");
    // Track1 was first renamed at i = 1, a step that was kept, so its own name does come back.
    EXPECT_EQ(project.tracks[1].name, start.tracks[1].name);
}

// A limit of 0 turns dropping off. The 300 mutes, more than the limit of 200 used by the fixture,
// are undone with one call each.
TEST(HistoryLimitTest, ZeroMeansNoLimit) {
    Ids ids;
    Project project = make_project(ids);
    const Project start = project;
    History history(project, 0);
    for (int i = 0; i < 300; ++i)
        history.execute(std::make_unique<SetTrackMutedCommand>(ids.track0, i % 2 == 0));
    for (int i = 0; i < 300; ++i) history.undo();
    EXPECT_EQ(project, start);
}

// The set and undo put one step on the redo stack. A command that throws must leave that step
// there, so the redo stack may be cleared only once apply has succeeded.
TEST_F(HistoryTest, ApplyFailureRecordsNothing) {
    setVolume(ids.track0, 0.5);
    history.undo();
    changes.clear();
    // A fresh id matches no track, which makes the command throw while it is being applied.
    EXPECT_THROW(setVolume(generate_uuid(), 0.5), std::invalid_argument);
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(history.redoLabel(), "Set track volume");
    EXPECT_FALSE(history.undoLabel());
}

// Undo has to start from the last command: the renames need the clip still on track1, and the add
// must be taken back before the removal is.
TEST_F(HistoryTest, TransactionIsOneStepRevertedInReverseOrder) {
    const Project start = project;
    history.beginTransaction("Move clip");
    // Order matters: the add depends on the removal's clip data; the rename
    // depends on the add.
    Clip moved = project.tracks[0].clips[0];
    // The clip was copied before this removal. Copied afterwards, index 0 would give clip1, which
    // has moved down into its place.
    history.execute(std::make_unique<RemoveClipCommand>(ids.track0, ids.clip0));
    history.execute(std::make_unique<AddClipCommand>(ids.track1, moved));
    history.execute(std::make_unique<SetClipNameCommand>(ids.track1, ids.clip0, "moved"));
    // Inside a transaction nothing merges with the undo stack or each other.
    history.execute(std::make_unique<SetClipNameCommand>(ids.track1, ids.clip0, "again"));
    history.endTransaction();
    const Project after = project;

    // Each command names its clip; the step touches two tracks, so it is structural.
    const ChangeTarget from{ChangeScope::Clip, ids.track0, {}, ids.clip0};
    const ChangeTarget to{ChangeScope::Clip, ids.track1, {}, ids.clip0};
    // Listeners hear of each command as it runs, not just of the finished step. The begin and end
    // changes carry the transaction's label, while those between carry each command's own label
    // and target.
    const std::vector<Change> expected = {{ChangeKind::TransactionBegun, "Move clip", {}},
                                          {ChangeKind::Executed, "Remove clip", from},
                                          {ChangeKind::Executed, "Add clip", to},
                                          {ChangeKind::Executed, "Rename clip", to},
                                          {ChangeKind::Executed, "Rename clip", to},
                                          {ChangeKind::TransactionEnded, "Move clip", {}}};
    EXPECT_EQ(changes, expected);
    EXPECT_EQ(history.undoLabel(), "Move clip");

    changes.clear();
    history.undo();
    EXPECT_EQ(project, start);
    // Four commands are undone but one change is sent, with the step's label and target.
    EXPECT_EQ(changes, (std::vector<Change>{{ChangeKind::Undone, "Move clip", {}}}));
    history.redo();
    EXPECT_EQ(project, after);
    EXPECT_FALSE(history.redoLabel());
}

// Outside a transaction 0.3 would merge with the 0.5 before it and a single undo would go back to
// 1.0. The transaction keeps them apart, so the first undo stops at 0.5.
TEST_F(HistoryTest, TransactionDoesNotMergeIntoThePreviousStep) {
    setVolume(ids.track0, 0.5);
    history.beginTransaction("Drag");
    setVolume(ids.track0, 0.3);
    history.endTransaction();
    history.undo();
    EXPECT_EQ(project.tracks[0].volume, 0.5);
    history.undo();
    EXPECT_EQ(project.tracks[0].volume, 1.0);
}

// Ending a transaction without commands adds no step and leaves the redo stack alone, though
// listeners still hear both the begin and the end. The redo at the bottom proves that the undone
// volume step survived.
TEST_F(HistoryTest, EmptyTransactionKeepsStacks) {
    setVolume(ids.track0, 0.5);
    history.undo();
    changes.clear();
    history.beginTransaction("Nothing");
    history.endTransaction();
    EXPECT_EQ(changes, (std::vector<Change>{{ChangeKind::TransactionBegun, "Nothing", {}},
                                            {ChangeKind::TransactionEnded, "Nothing", {}}}));
    EXPECT_FALSE(history.undoLabel());
    history.redo();
    EXPECT_EQ(project.tracks[0].volume, 0.5);
}

// Transactions don't nest. A refused begin must leave the open one as it was, with its label and
// still collecting commands.
TEST_F(HistoryTest, TransactionMisuse) {
    history.beginTransaction("A");
    try {
        history.beginTransaction("B");
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "a transaction is already in progress");
    }
    // This lands in "A". Had the failed begin closed the transaction, the label below would be
    // "Set track volume".
    setVolume(ids.track0, 0.5);
    history.endTransaction();
    EXPECT_EQ(history.undoLabel(), "A"); // the first transaction survived
    try {
        history.endTransaction();
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "no transaction is in progress");
    }
}

// A notification goes to the listeners registered when it starts. One added or removed by a
// callback counts from the next notification, so the first edit calls second and third, and the
// second edit calls third and late.
TEST_F(HistoryTest, ListenersRunInIdOrderAndChangesApplyFromTheNextNotification) {
    std::vector<std::string> calls;
    const int second = history.addListener([&](const Change&) { calls.push_back("second"); });
    int late = 0;
    const int third = history.addListener([&](const Change&) {
        calls.push_back("third");
        // The check on zero registers the late listener once, although this callback runs on both
        // edits.
        if (late == 0) late = history.addListener([&](const Change&) { calls.push_back("late"); });
        history.removeListener(second);
    });
    EXPECT_EQ(second, 2);
    EXPECT_EQ(third, 3);
    setVolume(ids.track0, 0.5);
    EXPECT_EQ(calls, (std::vector<std::string>{"second", "third"}));
    EXPECT_EQ(late, 4);
    calls.clear();
    setVolume(ids.track0, 0.4);
    EXPECT_EQ(calls, (std::vector<std::string>{"third", "late"}));

    history.removeListener(99); // no error
    history.removeListener(third);
    history.removeListener(late);
    // Ids are not reused: 3 and 4 are free again by now, yet the next one is 5.
    EXPECT_EQ(history.addListener([](const Change&) {}), 5);
}

// Here the removed listener comes later in the order than the one removing it, so it has not run
// yet when it is removed. It must still get the current change and then no more.
TEST_F(HistoryTest, ListenerRemovedDuringNotificationIsStillCalledInIt) {
    std::vector<int> calls;
    // Captured by reference because the id is known only after the second registration, and the
    // first callback needs it.
    int victim = 0;
    history.addListener([&](const Change&) {
        calls.push_back(2);
        history.removeListener(victim);
    });
    victim = history.addListener([&](const Change&) { calls.push_back(3); });
    setVolume(ids.track0, 0.5);
    EXPECT_EQ(calls, (std::vector<int>{2, 3}));
    calls.clear();
    // The callback removes the same id a second time here, which is allowed.
    setVolume(ids.track0, 0.6);
    EXPECT_EQ(calls, (std::vector<int>{2}));
}

TEST_F(HistoryTest, UndoAndRedoNotifyWithLabels) {
    history.execute(std::make_unique<SetTrackMutedCommand>(ids.track0, true));
    history.undo();
    history.redo();
    const ChangeTarget track0{ChangeScope::TrackValue, ids.track0, {}, {}};
    EXPECT_EQ(changes, (std::vector<Change>{{ChangeKind::Executed, "Mute track", track0},
                                            {ChangeKind::Undone, "Mute track", track0},
                                            {ChangeKind::Redone, "Mute track", track0}}));
}

// A transaction's closing change carries a target combined from its commands. Volume and pan of
// one track remain a value change on that track, whereas the clip move above, across two tracks,
// becomes structural.
TEST_F(HistoryTest, AChangeNamesWhatItTouched) {
    history.beginTransaction("Mix");
    setVolume(ids.track0, 0.5);
    history.execute(std::make_unique<SetTrackPanCommand>(ids.track0, 0.25));
    history.endTransaction();
    const ChangeTarget track0{ChangeScope::TrackValue, ids.track0, {}, {}};
    EXPECT_EQ(changes.back().target, track0) << "one track's values, one step";
    EXPECT_TRUE(changes.back().target.is_value());

    history.execute(std::make_unique<AddTrackCommand>(generate_uuid(), "New", TrackKind::Midi));
    EXPECT_TRUE(changes.back().target.is_structural());
    EXPECT_TRUE(is_nil(changes.back().target.track)) << "every row may move";

    // Tempo is a third case, neither value nor structural, so a listener that checks just those
    // two would miss it.
    history.execute(std::make_unique<SetTempoCommand>(90.0));
    EXPECT_EQ(changes.back().target.scope, ChangeScope::Tempo);
    EXPECT_FALSE(changes.back().target.is_value());
    EXPECT_FALSE(changes.back().target.is_structural());
}

// Every step of a script through a history of three steps: its state number
// and the document then. Equal numbers must mean equal documents, and a
// document reached again by undo or redo must carry its number again.
TEST(HistoryStateTest, EqualNumbersMeanEqualDocuments) {
    Ids ids;
    Project project = make_project(ids);
    History history(project, 3);
    // The untouched document is recorded too, since the script comes back to it once by undoing
    // both of its first steps.
    std::vector<std::pair<std::uint64_t, Project>> seen{{history.state(), project}};
    const auto rename = [&](const char* name, const Uuid& track) {
        history.execute(std::make_unique<RenameTrackCommand>(track, name));
    };
    const auto volume = [&](double value) {
        history.execute(std::make_unique<SetTrackVolumeCommand>(ids.track0, value));
    };
    const std::vector<std::function<void()>> script = {
        [&] { rename("a", ids.track1); },
        [&] { volume(0.5); },
        [&] { volume(0.25); }, // merges into the step before
        [&] { history.undo(); },
        [&] { history.redo(); },
        [&] { history.undo(); },
        [&] { history.undo(); },
        [&] { history.redo(); },
        [&] { rename("b", ids.track0); }, // the redo step is gone
        [&] {
            history.beginTransaction("Mix");
            volume(0.75);
            rename("c", ids.track1);
            history.endTransaction();
        },
        [&] { rename("d", ids.track1); }, // four steps: the oldest, "a", is dropped
        [&] { history.undo(); },
        [&] { history.undo(); },
        [&] { history.undo(); }, // back to "a": where undoing stops now
        [&] { history.undo(); }, // nothing left
        [&] { history.redo(); },
        [&] { history.redo(); },
        [&] { history.redo(); },
    };
    for (std::size_t step = 0; step < script.size(); ++step) {
        script[step]();
        // The comparison works both ways: equal numbers need equal documents and the reverse. The
        // merge of 0.25 into 0.5 shows why the number can't be the count of steps, as that count
        // stays at two while the document changes.
        for (const auto& [state, document] : seen)
            EXPECT_EQ(state == history.state(), document == project) << "after step " << step;
        seen.emplace_back(history.state(), project);
    }
}

// Opening a transaction changes nothing in the document, so the number stays. The first edit
// inside gives a new one, and closing keeps it because the document is the same before and after.
TEST(HistoryStateTest, AnOpenTransactionWithEditsIsAStateOfItsOwn) {
    Ids ids;
    Project project = make_project(ids);
    History history(project, 200);
    const std::uint64_t start = history.state();
    history.beginTransaction("Mix");
    EXPECT_EQ(history.state(), start);
    history.execute(std::make_unique<SetTrackVolumeCommand>(ids.track0, 0.5));
    const std::uint64_t open = history.state();
    EXPECT_NE(open, start);
    history.endTransaction();
    EXPECT_EQ(history.state(), open);
    history.undo();
    EXPECT_EQ(history.state(), start);
    history.redo();
    EXPECT_EQ(history.state(), open);
}

} // namespace
} // namespace vireon::model

namespace vireon::model {
// Only the history can make the key that the edit primitives ask for.
static_assert(!std::is_default_constructible_v<EditKey>);
} // namespace vireon::model
