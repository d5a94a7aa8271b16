#pragma once

#include "app/actions.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vireon::app {

// One clash: two actions whose contexts overlap hold the same key text.
struct ShortcutConflict {
    std::string shortcut;
    ActionContext context = ActionContext::global;
    std::string existingActionId;
    std::string incomingActionId;
};

enum class KeymapLoadStatus : std::int32_t {
    Loaded = 0,     // the file was read
    NoFile = 1,     // there is no file; every action has its defaults
    SetAside = 2,   // the file was not a keymap file and now lies under "<name>.bad"
    Unreadable = 3, // the file could not be read; it was left in place
};

struct KeymapLoadResult {
    KeymapLoadStatus status = KeymapLoadStatus::NoFile;
    std::vector<std::string> messages;
    // Why the file could not be read, when Unreadable ("the file is too large").
    std::string reason;
};

// The user's changes to the default keys of the actions, and the keymap file
// ("keymap.json"). Entries for ids this version does not know are kept and
// written back unchanged. GUI thread only.
class Keymap {
public:
    using BindingMap = std::map<std::string, std::vector<std::string>, std::less<>>;

    // Keeps the address of actions, which must outlive the keymap.
    explicit Keymap(const std::vector<Action>& actions);

    // A file over core::kMaxKeymapBytes is left unread (Unreadable); key
    // texts are cut to core::kMaxNameCharacters, as bind cuts them.
    KeymapLoadResult load(const std::filesystem::path& file);
    bool save(const std::filesystem::path& file, std::string* error) const;
    std::string to_json_text() const;

    // The action's entry, else its default keys, else (not an action) nothing.
    std::vector<std::string> shortcuts_for(std::string_view actionId) const;
    // The first action in list order whose context overlaps and whose keys
    // hold the text; empty when none does.
    std::string action_for(std::string_view shortcut, ActionContext context) const;

    // Adds a key to an action. Clashes go to *conflicts (replaced, when not
    // null); with clashes and without replaceConflicts nothing changes and the
    // result is false, with replaceConflicts the key is taken from the others.
    bool bind(std::string_view actionId, std::string shortcut, bool replaceConflicts,
              std::vector<ShortcutConflict>* conflicts);
    void unbind(std::string_view actionId, std::string_view shortcut);
    // The action has no keys (also for an id that is not an action).
    void clear(std::string_view actionId);
    // The action has its defaults again.
    void reset(std::string_view actionId);
    void reset_all();
    bool is_default(std::string_view actionId) const;

    // Every clash, by the earlier action, then the later one, then key order.
    std::vector<ShortcutConflict> conflicts() const;

    const std::vector<Action>& actions() const { return *actions_; }
    const BindingMap& bindings() const { return bindings_; }
    const BindingMap& unknownBindings() const { return unknownBindings_; }

private:
    const std::vector<Action>* actions_;
    BindingMap bindings_;
    BindingMap unknownBindings_;
};

// Equal contexts overlap, and a global context overlaps every other.
bool contexts_overlap(ActionContext a, ActionContext b);

} // namespace vireon::app
