#pragma once

#include "app/project/result.h"
#include "model/history.h"
#include "model/records.h"

#include <cstdint>

namespace vireon::app::project {

// Where the person is looking: the playhead, the timeline's first beat, the
// session view's scroll and the open view. Saved with the song but no edit
// of it: no undo step, and nothing is rebuilt.
struct EditorState {
    double playheadBeats = 0.0;
    double viewStartBeats = 0.0;
    double sessionScroll = 0.0;
    int activeView = 0; // 0 timeline, 1 session, 2 mixer, 3 node view

    friend bool operator==(const EditorState&, const EditorState&) = default;
};

// The state the document gives the window back: beats and scroll at 0 or
// more (a value that is not finite reads as 0), the view code in 0..3.
EditorState restored_editor_state(const model::Project& project);

// The state the window reports, held as above; silently refused when any
// number is not finite.
Result<EditorState> viewed_editor_state(double playhead_beats, double view_start_beats,
                                        double session_scroll, int active_view);

// The document's state with the playhead at the transport's start beat.
EditorState editor_state_at_start(const model::Project& project, double start_beat);

// Writes `state` into the document outside its history; silently refused
// when the document holds it already.
Result<> store_editor_state(model::Project& project, const EditorState& state);

// The document as a file last held it: the history's state then and the
// editor state written with it. Unsaved work is told by comparing numbers,
// never the whole document.
struct SavedMark {
    std::uint64_t state = 0;
    EditorState editor;
    // False when no file holds any state of the history (a restored
    // recovery copy or version).
    bool reachable = true;
};

SavedMark saved_mark(const model::Project& project, const model::History& history);
// A mark no state of the history reaches.
SavedMark unreachable_mark();
// The document differs from the file: an edit, undo or redo away from the
// marked state, or another editor state.
bool unsaved(const SavedMark& mark, const model::Project& project, const model::History& history);

} // namespace vireon::app::project
