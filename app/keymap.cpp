/*
 * Finds the shortcuts of an action and the action of a shortcut, laying the user's changes over
 * the defaults and storing those changes as JSON. An entry in bindings_ replaces an action's whole
 * default list, even when the entry is empty; without one the defaults apply, and lookups settle
 * this through shortcuts_for. bind and unbind copy that effective list, edit it and store it as an
 * entry. load puts ids that match no action into unknownBindings_, and to_json_text writes them
 * out again, so they survive a load and save. The action list is held by pointer and must outlive
 * the Keymap.
 */
#include "app/keymap.h"

#include "core/atomic_file.h"
#include "core/file_read.h"
#include "core/text_cap.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <system_error>
#include <utility>

namespace vireon::app {
namespace {

constexpr std::string_view kFormat = "vireon-keymap";
constexpr int kFormatVersion = 1;

// Shortcuts are compared as plain text, so "Ctrl+S" and "ctrl+s" are two different ones.
bool holds(const std::vector<std::string>& keys, std::string_view shortcut) {
    return std::find(keys.begin(), keys.end(), shortcut) != keys.end();
}

bool is_keymap_document(const nlohmann::json& root) {
    if (!root.is_object()) return false;
    const auto format = root.find("format");
    // The string test must precede get_ref, which throws when the value has another type.
    if (format == root.end() || !format->is_string() ||
        format->get_ref<const std::string&>() != kFormat)
        return false;
    const auto bindings = root.find("bindings");
    return bindings != root.end() && bindings->is_object();
}

// A "format_version" that is not a number reads as the first version.
bool is_newer_version(const nlohmann::json& root) {
    const auto version = root.find("format_version");
    if (version == root.end()) return false;
    // The JSON library also counts unsigned numbers as integers, so this test comes first: a value
    // above the signed 64-bit range would otherwise be read as a different number.
    if (version->is_number_unsigned()) return version->get<std::uint64_t>() > kFormatVersion;
    if (version->is_number_integer()) return version->get<std::int64_t>() > kFormatVersion;
    // 1.5 still counts as version 1, while 2.0 is newer.
    if (version->is_number_float()) return version->get<double>() >= kFormatVersion + 1;
    return false;
}

bool is_shortcut_list(const nlohmann::json& value) {
    if (!value.is_array()) return false;
    // An empty array passes and means that the action has no shortcuts.
    return std::all_of(value.begin(), value.end(),
                       [](const nlohmann::json& element) { return element.is_string(); });
}

} // namespace

// A global action overlaps with every context; two different contexts that are not global may
// share a shortcut.
bool contexts_overlap(ActionContext a, ActionContext b) {
    return a == b || a == ActionContext::global || b == ActionContext::global;
}

Keymap::Keymap(const std::vector<Action>& actions) : actions_(&actions) {}

std::vector<std::string> Keymap::shortcuts_for(std::string_view actionId) const {
    if (const auto entry = bindings_.find(actionId); entry != bindings_.end()) return entry->second;
    if (const Action* action = find_action(*actions_, actionId)) return action->defaultShortcuts;
    // An unknown id gives an empty list, just like an action whose shortcuts were cleared.
    return {};
}

// When several actions hold the shortcut, the one earliest in the action list wins. The result is
// empty when there is none.
std::string Keymap::action_for(std::string_view shortcut, ActionContext context) const {
    for (const Action& action : *actions_) {
        if (!contexts_overlap(action.context, context)) continue;
        if (holds(shortcuts_for(action.id), shortcut)) return action.id;
    }
    return {};
}

// Returns false, with no binding changed, for an unknown action or for a clash without
// replaceConflicts. The clashes are reported through conflicts in both the refused and the
// replaced case, but an unknown action leaves that list untouched.
bool Keymap::bind(std::string_view actionId, std::string shortcut, bool replaceConflicts,
                  std::vector<ShortcutConflict>* conflicts) {
    const Action* bound = find_action(*actions_, actionId);
    if (!bound) return false;
    // Capped before any comparison, in the same way as load caps stored text, so equal shortcuts
    // stay equal.
    shortcut = core::capped_text(std::move(shortcut));

    std::vector<ShortcutConflict> clashes;
    for (const Action& other : *actions_) {
        if (&other == bound || !contexts_overlap(other.context, bound->context)) continue;
        if (holds(shortcuts_for(other.id), shortcut))
            clashes.push_back({shortcut, bound->context, other.id, bound->id});
    }
    if (conflicts) *conflicts = clashes;
    if (!clashes.empty() && !replaceConflicts) return false;
    // If "Ctrl+D" is a default of another action, that action gets its own entry holding its other
    // shortcuts, and so no longer counts as default.
    for (const ShortcutConflict& clash : clashes) unbind(clash.existingActionId, shortcut);

    std::vector<std::string> keys = shortcuts_for(bound->id);
    // A shortcut the action already has is not added twice, but the entry below is still stored,
    // which turns defaults into an explicit list.
    if (!holds(keys, shortcut)) keys.push_back(std::move(shortcut));
    bindings_[bound->id] = std::move(keys);
    return true;
}

void Keymap::unbind(std::string_view actionId, std::string_view shortcut) {
    std::vector<std::string> keys = shortcuts_for(actionId);
    const auto found = std::find(keys.begin(), keys.end(), shortcut);
    // Leaving here without storing keeps an action on its defaults when it never had the shortcut.
    if (found == keys.end()) return;
    keys.erase(found);
    bindings_.insert_or_assign(std::string(actionId), std::move(keys));
}

// Stores an empty list, so the action has no shortcuts at all; reset removes the entry and brings
// the defaults back.
void Keymap::clear(std::string_view actionId) {
    bindings_.insert_or_assign(std::string(actionId), std::vector<std::string>{});
}

void Keymap::reset(std::string_view actionId) {
    if (const auto entry = bindings_.find(actionId); entry != bindings_.end())
        bindings_.erase(entry);
}

// Leaves unknownBindings_ alone, so entries for unknown ids are still written by the next save.
void Keymap::reset_all() {
    bindings_.clear();
}

// Tells whether an entry exists, not whether it differs: a stored list equal to the defaults gives
// false.
bool Keymap::is_default(std::string_view actionId) const {
    return bindings_.find(actionId) == bindings_.end();
}

std::vector<ShortcutConflict> Keymap::conflicts() const {
    std::vector<ShortcutConflict> found;
    const std::vector<Action>& actions = *actions_;
    std::vector<std::vector<std::string>> keys;
    // shortcuts_for returns a copy, so each action's list is fetched once, not again for each
    // pair.
    keys.reserve(actions.size());
    for (const Action& action : actions) keys.push_back(shortcuts_for(action.id));
    for (std::size_t i = 0; i < actions.size(); ++i) {
        // Starting at i + 1 reports each pair once, with the earlier action named first and its
        // context used.
        for (std::size_t j = i + 1; j < actions.size(); ++j) {
            if (!contexts_overlap(actions[i].context, actions[j].context)) continue;
            for (const std::string& shortcut : keys[i])
                if (holds(keys[j], shortcut))
                    found.push_back({shortcut, actions[i].context, actions[i].id, actions[j].id});
        }
    }
    return found;
}

std::string Keymap::to_json_text() const {
    nlohmann::json bindings = nlohmann::json::object();
    // Only entries are written, never defaults, so an action without one follows whatever its
    // defaults are when the file is next loaded.
    for (const auto& [id, keys] : bindings_) bindings[id] = keys;
    for (const auto& [id, keys] : unknownBindings_) bindings[id] = keys;
    nlohmann::json root = nlohmann::json::object();
    root["bindings"] = std::move(bindings);
    root["format"] = kFormat;
    root["format_version"] = kFormatVersion;
    // Invalid UTF-8 is replaced with a substitute character; the library's default handling would
    // throw.
    return root.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

bool Keymap::save(const std::filesystem::path& file, std::string* error) const {
    return core::write_file_atomically(file, to_json_text(), error);
}

KeymapLoadResult Keymap::load(const std::filesystem::path& file) {
    KeymapLoadResult result;
    std::error_code status;
    // A missing file, or one whose existence cannot be checked, returns the initial result and
    // leaves the present bindings as they are.
    if (!std::filesystem::exists(file, status) || status) return result;

    // Only a file that was read and found damaged is set aside; one that
    // cannot be read (a folder, a pipe, too large) is not known to be damaged
    // and stays where it is, with any older set-aside copy.
    std::string text;
    if (const core::FileReadResult read =
            core::read_regular_file(file, core::kMaxKeymapBytes, text);
        !read) {
        result.status = KeymapLoadStatus::Unreadable;
        result.reason = read.reason();
        result.messages.push_back("keymap file could not be read (" + read.reason() +
                                  "); it was left in place and defaults were used");
        bindings_.clear();
        unknownBindings_.clear();
        return result;
    }
    // Damaged text gives a discarded value, not an exception, and fails the document check.
    const nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
    if (!is_keymap_document(root)) {
        std::filesystem::path setAside = file;
        // Appends to the full name: "keys.json" becomes "keys.json.bad". An older copy under that
        // name is removed, and errors from either step are ignored so that the defaults still come
        // into force.
        setAside += ".bad";
        std::error_code ignored;
        std::filesystem::remove(setAside, ignored);
        std::filesystem::rename(file, setAside, ignored);
        result.status = KeymapLoadStatus::SetAside;
        result.messages.push_back(
            "keymap file was unreadable or not a Vireon keymap file; kept as " +
            setAside.filename().string() + " and defaults were used");
        bindings_.clear();
        unknownBindings_.clear();
        return result;
    }
    if (is_newer_version(root))
        result.messages.push_back("keymap file was written by a newer version of Vireon; unknown "
                                  "bindings are kept as they are");

    // Cleared only after the document is accepted, so the result is the file's content with no
    // earlier entries mixed in.
    bindings_.clear();
    unknownBindings_.clear();
    for (const auto& [id, value] : root.at("bindings").items()) {
        // One bad entry costs only itself: its action stays on the defaults and the rest of the
        // file still loads.
        if (!is_shortcut_list(value)) {
            result.messages.push_back("ignored a keymap entry for '" + id +
                                      "' (must be a list of shortcut text)");
            continue;
        }
        BindingMap& target = find_action(*actions_, id) ? bindings_ : unknownBindings_;
        std::vector<std::string> keys;
        keys.reserve(value.size());
        for (const nlohmann::json& key : value)
            keys.push_back(core::capped_text(key.get<std::string>()));
        target[id] = std::move(keys);
    }
    result.status = KeymapLoadStatus::Loaded;
    return result;
}

} // namespace vireon::app
