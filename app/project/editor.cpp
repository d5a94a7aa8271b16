/*
 * Sends changes to the document through its history as commands, and turns a std::exception thrown
 * by a command into a logged warning and false. Lookups go by id text and return pointers into the
 * document's own vectors, so they are good only until the next change.
 */
#include "app/project/editor.h"

#include "core/logger.h"

#include <exception>

namespace vireon::app::project {

namespace {

constexpr const char* kEditorCategory = "project";

} // namespace

bool Editor::execute(std::unique_ptr<model::Command> command) const {
    try {
        history_->execute(std::move(command));
        return true;
    } catch (const std::exception& e) {
        logger_->warn(kEditorCategory, std::string("an edit was refused: ") + e.what());
        return false;
    }
}

Result<> Editor::run(std::unique_ptr<model::Command> command) const {
    if (!execute(std::move(command))) return refused();
    return done();
}

void Editor::transaction(const std::string& label, const std::function<void()>& edits) const {
    history_->beginTransaction(label);
    edits();
    // A refused command inside edits does not stop the ones after it, unless edits looks at what
    // execute returned.
    history_->endTransaction();
}

const model::Track* Editor::track(const std::string& id, model::Uuid* parsed) const {
    return item_with_id(project_->tracks, id, parsed);
}

std::string joined_names(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

const model::Clip* find_clip(const model::Track& track, const std::string& id,
                             model::Uuid* parsed) {
    return item_with_id(track.clips, id, parsed);
}

const model::Note* find_note(const model::Clip& clip, const std::string& id, model::Uuid* parsed) {
    return item_with_id(clip.notes, id, parsed);
}

} // namespace vireon::app::project
