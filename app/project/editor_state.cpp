/*
 * Carries the editor state between the window, the document and the mark of the last save. Values
 * for the window and values from it pass through the same range rules, while the comparisons that
 * decide about storing and unsaved work use the document's raw values.
 */
#include "app/project/editor_state.h"

#include <algorithm>
#include <cmath>

namespace vireon::app::project {

namespace {

constexpr int kLastEditorView = 3;

// NaN reads as 0 too: the comparison fails.
double editorAtLeastZero(double value) {
    return value > 0.0 ? value : 0.0;
}

EditorState editorStateInRange(double playhead, double view_start, double scroll, int view) {
    return {editorAtLeastZero(playhead), editorAtLeastZero(view_start), editorAtLeastZero(scroll),
            std::clamp(view, 0, kLastEditorView)};
}

// As the document holds it, unchecked.
EditorState heldEditorState(const model::Project& project) {
    return {project.editorPlayheadBeats, project.timelineViewStartBeats, project.sessionViewScroll,
            project.activeView};
}

} // namespace

EditorState restored_editor_state(const model::Project& project) {
    return editorStateInRange(project.editorPlayheadBeats, project.timelineViewStartBeats,
                              project.sessionViewScroll, project.activeView);
}

Result<EditorState> viewed_editor_state(double playhead_beats, double view_start_beats,
                                        double session_scroll, int active_view) {
    // Has to come before the range rules, which would turn a NaN into 0 instead of refusing it.
    if (!std::isfinite(playhead_beats) || !std::isfinite(view_start_beats) ||
        !std::isfinite(session_scroll))
        return refused();
    return editorStateInRange(playhead_beats, view_start_beats, session_scroll, active_view);
}

EditorState editor_state_at_start(const model::Project& project, double start_beat) {
    EditorState state = restored_editor_state(project);
    state.playheadBeats = editorAtLeastZero(start_beat);
    return state;
}

Result<> store_editor_state(model::Project& project, const EditorState& state) {
    // Compared with the raw values: a document holding view 7 is not equal to the in-range 3, so
    // it gets overwritten.
    if (heldEditorState(project) == state) return refused();
    project.editorPlayheadBeats = state.playheadBeats;
    project.timelineViewStartBeats = state.viewStartBeats;
    project.sessionViewScroll = state.sessionScroll;
    project.activeView = state.activeView;
    return done();
}

SavedMark saved_mark(const model::Project& project, const model::History& history) {
    return {history.state(), heldEditorState(project), true};
}

SavedMark unreachable_mark() {
    SavedMark mark;
    mark.reachable = false;
    return mark;
}

bool unsaved(const SavedMark& mark, const model::Project& project, const model::History& history) {
    // The flag goes first because an unreachable mark still carries state 0 and a default editor
    // state, which a real document could match.
    return !mark.reachable || history.state() != mark.state ||
           !(heldEditorState(project) == mark.editor);
}

} // namespace vireon::app::project
