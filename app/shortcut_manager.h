#pragma once

#include "app/actions.h"
#include "app/keymap.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vireon::core {
class Logger;
}

namespace vireon::app {

// Keyboard shortcuts for QML (context property "shortcuts"): owns the keymap
// over the action list, saves it after every change (never over a keymap file
// that could not be read: changes then last until the program quits, and
// `problem` says why) and lists actions, key
// handler rows and clashes. Shortcut texts pass through unchanged. GUI thread
// only.
class ShortcutManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
    Q_PROPERTY(QString filePath READ filePath CONSTANT)
    // Why changes are not saved (the keymap file could not be read, and is
    // never written over); empty when they are.
    Q_PROPERTY(QString problem READ problem CONSTANT)
    Q_PROPERTY(QVariantList contexts READ contexts NOTIFY revisionChanged)

public:
    // Loads the keymap file; the action list must outlive this object.
    ShortcutManager(const std::vector<Action>& actions, const QString& filePath,
                    core::Logger* logger, QObject* parent = nullptr);

    int revision() const { return revision_; }
    QString filePath() const { return filePath_; }
    QString problem() const { return problem_; }
    QVariantList contexts() const;
    const Keymap& keymap() const { return keymap_; }

    Q_INVOKABLE QVariantList bindings() const;
    Q_INVOKABLE QVariantList actions(const QString& context, const QString& filter) const;
    // One built-in action as the named menu words it: {"text", "help",
    // "keys"}; the keys are a label of the default keys, whatever the person
    // bound. An action the menu does not word shows its label, help and first
    // default key. Empty for an unknown id.
    Q_INVOKABLE QVariantMap actionEntry(const QString& actionId, const QString& menu) const;
    Q_INVOKABLE QString activeContext() const;
    Q_INVOKABLE void setActiveContext(const QString& context);
    Q_INVOKABLE QString actionIdFor(const QString& shortcut, const QString& context) const;
    Q_INVOKABLE QVariantList shortcutsFor(const QString& actionId) const;
    Q_INVOKABLE QVariantList bind(const QString& actionId, const QString& shortcut,
                                  bool replaceConflicts);
    Q_INVOKABLE void unbind(const QString& actionId, const QString& shortcut);
    Q_INVOKABLE void clear(const QString& actionId);
    Q_INVOKABLE void reset(const QString& actionId);
    Q_INVOKABLE void resetAll();
    Q_INVOKABLE QVariantList conflicts() const;
    Q_INVOKABLE void setImplemented(const QStringList& action_ids);
    Q_INVOKABLE void setViewOwned(const QStringList& action_ids);
    Q_INVOKABLE int implementedCount() const;
    // The key text of one key press (a Qt::Key and Qt::KeyboardModifiers) as
    // the keymap stores it and a shortcut can match it: "Ctrl+Shift+S",
    // "Meta+F5", "Space". Empty for a press no shortcut can be written for:
    // a modifier alone, plain Tab (it moves the focus), an unnamed key.
    Q_INVOKABLE QString keyText(int key, int modifiers) const;

Q_SIGNALS:
    void revisionChanged();
    void activeContextChanged();

private:
    bool isImplemented(const Action& action) const;
    bool isRebindable(const Action& action) const;
    void replaceSet(std::set<std::string>& set, const QStringList& ids, std::string_view what);
    void commitChange(std::string_view change);
    void warn(std::string_view message) const;

    const std::vector<Action>* actions_;
    Keymap keymap_;
    QString filePath_;
    // Set when the file could not be read: changes then last until the
    // program quits.
    QString problem_;
    core::Logger* logger_;
    std::string activeContext_{"global"};
    std::set<std::string> implemented_;
    std::set<std::string> viewOwned_;
    int revision_ = 0;
};

} // namespace vireon::app
