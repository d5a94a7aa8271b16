/*
 * Checks how the editor's playhead, view start, scroll and active view travel between the window
 * and the project document. Raw numbers are first held in range, or refused when not finite.
 * Storing writes them to the document without an undo step, and reading them back repairs whatever
 * a file holds.
 */
#include "app/project/editor_state.h"

#include "tests/app/project/feature_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace vireon::app::project {
namespace {

using testing::kInf;
using testing::kNaN;

class EditorStateFeatureTest : public ::testing::Test, protected testing::FeatureFixture {};

TEST(EditorStateViewed, HeldInRange) {
    struct Case {
        double playhead, viewStart, scroll;
        int view;
        EditorState held;
    };
    // Views run from 0 to 3, so 7 is held as 3 and -1 as 0. The last case keeps a view start of 16
    // beyond a playhead of 8: neither bounds the other.
    const std::vector<Case> cases = {
        {4.0, 2.0, 1.0, 1, {4.0, 2.0, 1.0, 1}},
        {-5.0, -1.0, -2.0, 7, {0.0, 0.0, 0.0, 3}},
        {0.5, 0.0, 30.0, -1, {0.5, 0.0, 30.0, 0}},
        {8.0, 16.0, 0.0, 3, {8.0, 16.0, 0.0, 3}},
    };
    for (const Case& c : cases) {
        const Result<EditorState> state =
            viewed_editor_state(c.playhead, c.viewStart, c.scroll, c.view);
        ASSERT_TRUE(state.ok());
        EXPECT_EQ(state.value(), c.held) << c.playhead << " " << c.viewStart << " " << c.view;
    }
}

TEST(EditorStateViewed, AnyNumberNotFiniteIsRefusedSilently) {
    for (double bad : {kNaN, kInf, -kInf}) {
        for (const Result<EditorState>& state :
             {viewed_editor_state(bad, 1, 1, 2), viewed_editor_state(1, bad, 1, 2),
              viewed_editor_state(1, 1, bad, 2)}) {
            EXPECT_FALSE(state.ok());
            EXPECT_TRUE(state.message().empty());
        }
    }
}

TEST_F(EditorStateFeatureTest, StoredOutsideTheHistoryOnlyWhenItDiffers) {
    const EditorState state{4.0, 12.0, 3.0, 1};
    EXPECT_TRUE(store_editor_state(document, state).ok());
    EXPECT_EQ(document.editorPlayheadBeats, 4.0);
    EXPECT_EQ(document.timelineViewStartBeats, 12.0);
    EXPECT_EQ(document.sessionViewScroll, 3.0);
    EXPECT_EQ(document.activeView, 1);
    // The view state is kept in the document, yet storing it must not count as a change or become
    // something to undo.
    EXPECT_EQ(changes, 0) << "no edit of the song";
    EXPECT_EQ(undoSteps(), 0);
    EXPECT_FALSE(store_editor_state(document, state).ok()) << "held already";
    EXPECT_TRUE(store_editor_state(document, {4.0, 12.0, 3.0, 2}).ok()) << "the view alone";
}

TEST_F(EditorStateFeatureTest, StartBeatMovesThePlayheadAndKeepsTheView) {
    ASSERT_TRUE(store_editor_state(document, {1.0, 8.0, 5.0, 2}).ok());
    EXPECT_EQ(editor_state_at_start(document, 6.5), (EditorState{6.5, 8.0, 5.0, 2}));
    // Here NaN falls back to beat 0 instead of being refused as in viewed_editor_state.
    for (double below : {-2.0, kNaN})
        EXPECT_EQ(editor_state_at_start(document, below).playheadBeats, 0.0);
}

TEST_F(EditorStateFeatureTest, AFileOutOfRangeRestoresInRange) {
    rewrite([](model::Project& project) {
        project.editorPlayheadBeats = kNaN;
        project.timelineViewStartBeats = -3.0;
        project.sessionViewScroll = 7.5;
        project.activeView = 9;
    });
    // Each field is repaired by itself: the valid scroll of 7.5 survives beside the three bad
    // values.
    EXPECT_EQ(restored_editor_state(document), (EditorState{0.0, 0.0, 7.5, 3}));
    // A click on the ruler stores the view as the window was given it.
    ASSERT_TRUE(store_editor_state(document, editor_state_at_start(document, 2.0)).ok());
    EXPECT_EQ(document.timelineViewStartBeats, 0.0);
    EXPECT_EQ(document.activeView, 3);
}

} // namespace
} // namespace vireon::app::project
