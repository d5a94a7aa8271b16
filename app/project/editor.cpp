#include "app/project/editor.h"

#include "core/logger.h"

#include <exception>

namespace vireon::app::project {

namespace {

constexpr const char* kEditorCategory = "project";

template <typename Item>
const Item* itemWithId(const std::vector<Item>& items, const std::string& id, model::Uuid* parsed) {
    model::Uuid uuid;
    if (!model::parse_uuid(id, uuid)) return nullptr;
    for (const Item& item : items) {
        if (item.id != uuid) continue;
        if (parsed != nullptr) *parsed = uuid;
        return &item;
    }
    return nullptr;
}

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
    history_->endTransaction();
}

const model::Track* Editor::track(const std::string& id, model::Uuid* parsed) const {
    return itemWithId(project_->tracks, id, parsed);
}

std::string joined_names(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

const model::Clip* find_clip(const model::Track& track, const std::string& id,
                             model::Uuid* parsed) {
    return itemWithId(track.clips, id, parsed);
}

const model::Note* find_note(const model::Clip& clip, const std::string& id, model::Uuid* parsed) {
    return itemWithId(clip.notes, id, parsed);
}

} // namespace vireon::app::project
