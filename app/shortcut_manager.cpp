/*
 * Answers QML's questions about which keys belong to which action, and carries key changes into
 * the keymap, its file and the views. The constructor loads the keymap and settles through
 * problem_ whether later changes may be written to disk. An accepted edit alters keymap_ first and
 * then passes through commitChange, which saves it, raises revision_ and emits revisionChanged so
 * that views read the lists again. Two id sets, implemented_ and viewOwned_, keep actions out of
 * the key handler rows but only flag them in the action list. Texts are UTF-8 inside and become
 * QString at the border to QML.
 */
#include "app/shortcut_manager.h"

#include "core/logger.h"

#include <QKeyCombination>
#include <QKeySequence>
#include <QVariantMap>

#include <filesystem>

namespace vireon::app {
namespace {

std::string utf8Of(const QString& text) {
    return text.toStdString();
}

// Passes the length along because a string_view need not end in a null character.
QString viewText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QVariantList text_list(const std::vector<std::string>& texts) {
    QVariantList list;
    for (const std::string& text : texts) list.append(viewText(text));
    return list;
}

// The same conversion as text_list, but as a QStringList, which can be joined into one text.
QStringList string_list(const std::vector<std::string>& texts) {
    QStringList list;
    for (const std::string& text : texts) list.append(viewText(text));
    return list;
}

// Goes through UTF-16 so that a path with non-ASCII letters does not depend on the system's narrow
// code page, as a plain std::string path would on Windows.
std::filesystem::path keymap_path_of(const QString& path) {
    return std::filesystem::path(path.toStdU16String());
}

QVariantMap conflict_map(const ShortcutConflict& conflict) {
    return {
        {QStringLiteral("shortcut"), viewText(conflict.shortcut)},
        {QStringLiteral("context"), viewText(action_context_name(conflict.context))},
        {QStringLiteral("contextLabel"), viewText(action_context_label(conflict.context))},
        {QStringLiteral("existingActionId"), viewText(conflict.existingActionId)},
        {QStringLiteral("incomingActionId"), viewText(conflict.incomingActionId)},
    };
}

} // namespace

// By the time the body runs, logger_ is set, so warn can be used here. problem_ is written nowhere
// else, which is why its property can be CONSTANT.
ShortcutManager::ShortcutManager(const std::vector<Action>& actions, const QString& filePath,
                                 core::Logger* logger, QObject* parent)
    : QObject(parent), actions_(&actions), keymap_(actions), filePath_(filePath), logger_(logger) {
    const KeymapLoadResult result = keymap_.load(keymap_path_of(filePath_));
    // This case leaves problem_ empty, so later changes are saved to filePath_ as usual; an
    // unreadable file sets problem_ and thereby turns saving off.
    if (result.status == KeymapLoadStatus::SetAside)
        warn("the keymap was damaged and has been set aside; using the shipped defaults");
    if (result.status == KeymapLoadStatus::Unreadable)
        problem_ = tr("Your keymap file could not be read (%1), so it is kept as it is and the "
                      "default keys are used. Changes made here last until Vireon quits.")
                       .arg(viewText(result.reason));
    for (const std::string& message : result.messages) warn(message);
}

// Without a logger the message is dropped.
void ShortcutManager::warn(std::string_view message) const {
    if (logger_) logger_->log(core::LogLevel::Warn, "shortcuts", message);
}

// An empty set means no limit: until setImplemented has stored at least one registered id, every
// action counts as implemented.
bool ShortcutManager::isImplemented(const Action& action) const {
    return implemented_.empty() || implemented_.count(action.id) > 0;
}

bool ShortcutManager::isRebindable(const Action& action) const {
    return viewOwned_.count(action.id) == 0;
}

// The counts come from the whole action list, regardless of implemented_ and viewOwned_.
QVariantList ShortcutManager::contexts() const {
    QVariantList rows;
    for (ActionContext context : action_contexts()) {
        rows.append(QVariantMap{
            {QStringLiteral("id"), viewText(action_context_name(context))},
            {QStringLiteral("label"), viewText(action_context_label(context))},
            {QStringLiteral("count"),
             static_cast<int>(actions_in_context(*actions_, context).size())},
        });
    }
    return rows;
}

// Gives one row per shortcut, not per action: an action with two shortcuts yields two rows, one
// with none yields no row.
QVariantList ShortcutManager::bindings() const {
    QVariantList rows;
    for (const Action& action : *actions_) {
        if (!isImplemented(action) || !isRebindable(action)) continue;
        const std::string_view context = action_context_name(action.context);
        // Global actions are enabled in every context, others only while their own context is the
        // active one. Rows of inactive contexts stay in the list, marked as not enabled.
        const bool enabled = action.context == ActionContext::global || context == activeContext_;
        for (const std::string& shortcut : keymap_.shortcuts_for(action.id)) {
            rows.append(QVariantMap{
                {QStringLiteral("actionId"), viewText(action.id)},
                {QStringLiteral("shortcut"), viewText(shortcut)},
                {QStringLiteral("context"), viewText(context)},
                {QStringLiteral("label"), viewText(action.label)},
                {QStringLiteral("help"), viewText(action.help)},
                {QStringLiteral("enabled"), enabled},
            });
        }
    }
    return rows;
}

// Unlike bindings, this also lists actions that are not implemented, not rebindable or without a
// shortcut, with flags that tell them apart.
QVariantList ShortcutManager::actions(const QString& context, const QString& filter) const {
    const QString needle = filter.trimmed().toLower();
    const std::string contextName = utf8Of(context);
    QVariantList rows;
    for (const Action& action : *actions_) {
        const std::string_view name = action_context_name(action.context);
        // An empty context lets all actions through; a named one gives its own actions plus the
        // global ones.
        if (!context.isEmpty() && action.context != ActionContext::global && name != contextName)
            continue;
        // A match in the id, label or help is enough, and case is ignored: the filter " Play " is
        // trimmed and lowered to "play", which finds the label "Playback". A filter of blanks
        // alone filters nothing.
        if (!needle.isEmpty() && !viewText(action.id).toLower().contains(needle) &&
            !viewText(action.label).toLower().contains(needle) &&
            !viewText(action.help).toLower().contains(needle))
            continue;
        const std::vector<std::string> keys = keymap_.shortcuts_for(action.id);
        rows.append(QVariantMap{
            {QStringLiteral("id"), viewText(action.id)},
            {QStringLiteral("label"), viewText(action.label)},
            {QStringLiteral("help"), viewText(action.help)},
            {QStringLiteral("context"), viewText(name)},
            {QStringLiteral("contextLabel"), viewText(action_context_label(action.context))},
            {QStringLiteral("shortcuts"), text_list(keys)},
            {QStringLiteral("shortcutText"), keys.empty()
                                                 ? QStringLiteral("(none)")
                                                 : string_list(keys).join(QStringLiteral(", "))},
            {QStringLiteral("isDefault"), keymap_.is_default(action.id)},
            {QStringLiteral("implemented"), isImplemented(action)},
            {QStringLiteral("rebindable"), isRebindable(action)},
        });
    }
    return rows;
}

QVariantMap ShortcutManager::actionEntry(const QString& actionId, const QString& menu) const {
    const Action* action = find_action(*actions_, utf8Of(actionId));
    if (action == nullptr) {
        warn("a menu item names the unknown action \"" + utf8Of(actionId) + "\"");
        return {};
    }
    if (const MenuWording* wording = find_menu_wording(*action, utf8Of(menu))) {
        return QVariantMap{
            {QStringLiteral("text"), viewText(wording->text)},
            {QStringLiteral("help"), viewText(wording->help)},
            {QStringLiteral("keys"), viewText(wording->keys)},
        };
    }
    warn("the menu \"" + utf8Of(menu) + "\" has no words for the action \"" + action->id + "\"");
    return QVariantMap{
        {QStringLiteral("text"), viewText(action->label)},
        {QStringLiteral("help"), viewText(action->help)},
        {QStringLiteral("keys"),
         action->defaultShortcuts.empty() ? QString() : viewText(action->defaultShortcuts.front())},
    };
}

QString ShortcutManager::activeContext() const {
    return viewText(activeContext_);
}

// The name is stored unchecked; one that matches no context leaves only the global actions
// enabled.
void ShortcutManager::setActiveContext(const QString& context) {
    std::string name = utf8Of(context);
    if (name == activeContext_) return;
    activeContext_ = std::move(name);
    Q_EMIT activeContextChanged();
    // The enabled flags in bindings depend on the active context, so its readers must be told as
    // well, though revision_ keeps its number.
    Q_EMIT revisionChanged();
}

QString ShortcutManager::actionIdFor(const QString& shortcut, const QString& context) const {
    ActionContext parsed = ActionContext::global;
    parse_action_context(utf8Of(context), parsed);
    return viewText(keymap_.action_for(utf8Of(shortcut), parsed));
}

QVariantList ShortcutManager::shortcutsFor(const QString& actionId) const {
    return text_list(keymap_.shortcuts_for(utf8Of(actionId)));
}

// Returns the clashes when the keymap refuses the shortcut; nothing is then saved or announced,
// and the caller may call again with replaceConflicts. An empty list also comes back for an
// unknown action.
QVariantList ShortcutManager::bind(const QString& actionId, const QString& shortcut,
                                   bool replaceConflicts) {
    const std::string id = utf8Of(actionId);
    if (!find_action(*actions_, id)) {
        warn("asked to bind an unknown action; ignored");
        return {};
    }
    std::vector<ShortcutConflict> clashes;
    if (keymap_.bind(id, utf8Of(shortcut), replaceConflicts, &clashes)) {
        commitChange("bind");
        return {};
    }
    QVariantList rows;
    for (const ShortcutConflict& clash : clashes) rows.append(conflict_map(clash));
    return rows;
}

// Saves and raises the revision without asking whether the keymap really changed; clear, reset and
// resetAll do the same.
void ShortcutManager::unbind(const QString& actionId, const QString& shortcut) {
    keymap_.unbind(utf8Of(actionId), utf8Of(shortcut));
    commitChange("unbind");
}

void ShortcutManager::clear(const QString& actionId) {
    keymap_.clear(utf8Of(actionId));
    commitChange("clear");
}

void ShortcutManager::reset(const QString& actionId) {
    keymap_.reset(utf8Of(actionId));
    commitChange("reset");
}

void ShortcutManager::resetAll() {
    keymap_.reset_all();
    commitChange("reset_all");
}

QVariantList ShortcutManager::conflicts() const {
    QVariantList rows;
    for (const ShortcutConflict& clash : keymap_.conflicts()) rows.append(conflict_map(clash));
    return rows;
}

// Replaces the whole set, never adds to it. Duplicates collapse and unregistered ids are left out:
// with only "a" registered, the list "a", "a", "b" leaves one entry and logs one warning. The
// revision rises because the rows depend on these sets, but no file is written.
void ShortcutManager::replaceSet(std::set<std::string>& set, const QStringList& ids,
                                 std::string_view what) {
    set.clear();
    for (const QString& each : ids) {
        std::string id = utf8Of(each);
        if (find_action(*actions_, id)) {
            set.insert(std::move(id));
        } else {
            warn(std::string(what) + ": \"" + id + "\" is not a registered action; ignored");
        }
    }
    ++revision_;
    Q_EMIT revisionChanged();
}

void ShortcutManager::setImplemented(const QStringList& action_ids) {
    replaceSet(implemented_, action_ids, "setImplemented");
}

void ShortcutManager::setViewOwned(const QStringList& action_ids) {
    replaceSet(viewOwned_, action_ids, "setViewOwned");
}

// Zero can also mean that no limit is set, in which case isImplemented accepts every action.
int ShortcutManager::implementedCount() const {
    return static_cast<int>(implemented_.size());
}

// Must run after keymap_ has been altered, since it saves the present state. The text passed in is
// used only in the log.
void ShortcutManager::commitChange(std::string_view change) {
    std::string error;
    if (!problem_.isEmpty()) {
        warn("the keymap file could not be read, so the change (" + std::string(change) +
             ") is not saved over it");
    } else if (!keymap_.save(keymap_path_of(filePath_), &error))
        warn("could not save the keymap (" + std::string(change) + "): " + error);
    // Raised even when nothing was saved, because the change already holds in memory and the views
    // must show it.
    ++revision_;
    Q_EMIT revisionChanged();
}

QString ShortcutManager::keyText(int key, int modifiers) const {
    // Drops the other modifier bits, such as the one for the keypad, so Ctrl with the keypad's 5
    // gives the same "Ctrl+5" as the main key.
    const Qt::KeyboardModifiers held =
        Qt::KeyboardModifiers::fromInt(modifiers) &
        (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
    switch (key) {
    case 0:
    case Qt::Key_unknown:
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
        return {};
    // Tab with a modifier goes on, so Ctrl+Tab can become a shortcut.
    case Qt::Key_Tab:
        if (held == Qt::NoModifier) return {};
        break;
    default:
        break;
    }
    const QKeyCombination combination(held, static_cast<Qt::Key>(key));
    const QString text = QKeySequence(combination).toString(QKeySequence::PortableText);
    // Only a text that reads back as the same press can ever fire.
    const QKeySequence back = QKeySequence::fromString(text, QKeySequence::PortableText);
    if (text.isEmpty() || back.count() != 1 || back[0] != combination) return {};
    return text;
}

} // namespace vireon::app
