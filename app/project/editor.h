#pragma once

#include "app/project/paths.h"
#include "app/project/result.h"
#include "model/command.h"
#include "model/history.h"
#include "model/ids.h"
#include "model/records.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vireon::core {
class Logger;
} // namespace vireon::core

namespace vireon::app::project {

// The open document as every feature sees it: read directly, changed only
// through commands that its history runs. A view, cheap to make: the facade
// makes one per call, so it never outlives a replaced document.
class Editor {
public:
    Editor(const model::Project& project, model::History& history, core::Logger& logger)
        : project_(&project), history_(&history), logger_(&logger) {}

    const model::Project& document() const { return *project_; }
    core::Logger& logger() const { return *logger_; }

    // Runs one command; false (nothing changed, the reason logged) when the
    // command refused to apply. References into the document may dangle after.
    bool execute(std::unique_ptr<model::Command> command) const;
    // The same as a result: done, or silently refused.
    Result<> run(std::unique_ptr<model::Command> command) const;
    // Runs `edits` (calls of execute) as one undo step labelled `label`.
    void transaction(const std::string& label, const std::function<void()>& edits) const;

    // The track, clip or note with that id text, or null.
    const model::Track* track(const std::string& id, model::Uuid* parsed = nullptr) const;

private:
    const model::Project* project_;
    model::History* history_;
    core::Logger* logger_;
};

// The texts joined with ", " (lists of names in sentences).
std::string joined_names(const std::vector<std::string>& names);

// The item (track, clip, note, device) with that id text in `items`, or null;
// `parsed`, when given, receives the id of the item found.
template <typename Item>
const Item* item_with_id(const std::vector<Item>& items, const std::string& id,
                         model::Uuid* parsed = nullptr) {
    model::Uuid uuid;
    if (!model::parse_uuid(id, uuid)) return nullptr;
    for (const Item& item : items) {
        if (item.id != uuid) continue;
        if (parsed != nullptr) *parsed = uuid;
        return &item;
    }
    return nullptr;
}

// The clip or note with that id text in `track` or `clip`, or null.
const model::Clip* find_clip(const model::Track& track, const std::string& id,
                             model::Uuid* parsed = nullptr);
const model::Note* find_note(const model::Clip& clip, const std::string& id,
                             model::Uuid* parsed = nullptr);

} // namespace vireon::app::project
