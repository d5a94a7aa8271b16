/*
 * Keeps the loaded themes together with the file each came from, and serves the current one's
 * colours, font and sizes by looking up its id at each read. setFolders has to run before the user
 * folder is loaded, because loadThemesFrom recognises that folder by comparing it with the stored
 * path. Loading, import and removal change the list and then emit themesChanged, while the choice
 * of theme is kept as an id and told by themeChanged. Load failures gather in a list of problems;
 * export, import and removal report through one message and its problem flag.
 */
#include "app/theme_manager.h"

#include "core/atomic_file.h"
#include "core/file_read.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJSEngine>
#include <QJsonDocument>
#include <QUrl>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

namespace vireon::app {
namespace {

constexpr std::uint64_t kMaxImportBytes = 262144;
// An imported theme with a lower order is raised to this value, so it cannot claim a place further
// up the menu: 5 becomes 100, while 250 stays 250.
constexpr int kLowestImportedOrder = 100;
// The user's own themes: more than a theme menu can show, few enough that a
// folder of thousands of files costs the start nothing much.
constexpr int kMaxUserThemes = 100;

// Goes through UTF-16, so that names outside ASCII do not depend on the narrow character encoding
// of the platform.
std::filesystem::path theme_path_of(const QString& path) {
    return std::filesystem::path(path.toStdU16String());
}

// Through core's atomic writer, so a theme name that is a device, FIFO or a
// link leading nowhere is refused like every other file the program writes.
bool write_theme_file(const QString& path, const Theme& theme, std::string* reason) {
    // The text needs a name of its own: the view passed below points into it and must stay valid
    // until the write returns.
    const QByteArray text = QJsonDocument(themeToJson(theme)).toJson(QJsonDocument::Indented);
    return core::write_file_atomically(theme_path_of(path),
                                       std::string_view(text.constData(), text.size()), reason);
}

} // namespace

ThemeManager::ThemeManager(QObject* parent) : QObject(parent) {}

// The pointer leads into themes_, so it must not be kept across anything that adds, sorts or
// removes themes. A linear search is enough for a list of this size.
const Theme* ThemeManager::find(const QString& id) const {
    for (const LoadedTheme& loaded : themes_)
        if (loaded.theme.id == id) return &loaded.theme;
    return nullptr;
}

void ThemeManager::addTheme(Theme theme, QString sourceFile) {
    themes_.append({std::move(theme), std::move(sourceFile)});
}

// Lower order first, equal orders by id: "b" at 100, "a" at 100 and "z" at 10 end up as z, a, b.
// The id makes the result independent of the order of loading.
void ThemeManager::sortThemes() {
    std::stable_sort(themes_.begin(), themes_.end(),
                     [](const LoadedTheme& a, const LoadedTheme& b) {
                         if (a.theme.order != b.theme.order) return a.theme.order < b.theme.order;
                         return a.theme.id < b.theme.id;
                     });
}

// Gives bare file names sorted by name, without the folder; a folder that does not exist gives an
// empty list.
QStringList ThemeManager::jsonFilesIn(const QString& folder) const {
    return QDir(folder).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
}

int ThemeManager::loadThemesFrom(const QString& folder) {
    const QDir dir(folder);
    // Decides three things below: the limit on the number of files, the strict parse and the user
    // flag. With no user folder set, every folder counts as built-in.
    const bool userFolder = !userThemesFolder_.isEmpty() && QDir(userThemesFolder_) == dir;
    QStringList names = jsonFilesIn(folder);
    // The limit counts files, not valid themes, and the names are sorted, so the same ones are
    // read each time: of 130 files the first 100 are read and 30 are reported as skipped.
    if (userFolder && names.size() > kMaxUserThemes) {
        loadProblems_.append(QStringLiteral("only the first %1 theme files of %2 were read; the "
                                            "other %3 were skipped")
                                 .arg(kMaxUserThemes)
                                 .arg(folder)
                                 .arg(names.size() - kMaxUserThemes));
        names = names.mid(0, kMaxUserThemes);
    }
    int added = 0;
    for (const QString& name : names) {
        // The built-in folder is a resource folder; on disk only regular
        // files are read, as a pipe would never end.
        const QString path = dir.filePath(name);
        QByteArray bytes;
        // A leading colon marks a Qt resource path, which exists only inside Qt's file classes;
        // the reader in core works on real paths and could not find it.
        if (path.startsWith(QLatin1Char(':'))) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                loadProblems_.append(QStringLiteral("cannot open theme file %1").arg(name));
                continue;
            }
            bytes = file.readAll();
        } else {
            // Within the bound theme import uses: a huge file would take
            // seconds and gigabytes of memory.
            std::string text;
            const core::FileReadResult read =
                core::read_regular_file(theme_path_of(path), kMaxImportBytes, text);
            // Tested before the general failure, so that the size gets a message of its own.
            if (read.error == core::FileReadError::TooLarge) {
                loadProblems_.append(
                    QStringLiteral("%1: too large to be a theme file; skipped").arg(name));
                continue;
            }
            if (!read) {
                loadProblems_.append(QStringLiteral("cannot open theme file %1").arg(name));
                continue;
            }
            bytes = QByteArray::fromStdString(text);
        }
        Theme theme;
        QString error;
        if (!parseTheme(bytes, theme, error, userFolder)) {
            loadProblems_.append(QStringLiteral("%1: %2").arg(name, error));
            continue;
        }
        // The first theme loaded with an id keeps it, so the order in which folders are loaded
        // decides which of two wins. Ids have to stay unique because find, the current choice and
        // removal all go by id alone.
        if (find(theme.id)) {
            loadProblems_.append(
                QStringLiteral("%1: a theme with the id \"%2\" already exists; skipped")
                    .arg(name, theme.id));
            continue;
        }
        theme.user = userFolder;
        addTheme(std::move(theme), path);
        ++added;
    }
    if (added > 0) {
        // Sorting comes before the choice of a first theme, since front() must be the one lowest
        // in order and not the one read first. A choice already made survives later loads.
        sortThemes();
        Q_EMIT themesChanged();
        if (currentId_.isEmpty()) setCurrentId(themes_.front().theme.id);
    }
    return added;
}

// Only adds themes: those still in the list are met again by id and skipped, each with an entry in
// the load problems.
int ThemeManager::reloadUserThemes() {
    if (userThemesFolder_.isEmpty() || !QDir(userThemesFolder_).exists()) return 0;
    return loadThemesFrom(userThemesFolder_);
}

void ThemeManager::setFolders(const QString& userThemesFolder, const QString& exportFolder) {
    userThemesFolder_ = userThemesFolder;
    exportFolder_ = exportFolder;
    Q_EMIT directoriesChanged();
    refreshImportFiles();
}

// An unknown id leaves the current theme in place and is noted as a load problem; choosing the
// current id again emits nothing.
void ThemeManager::setCurrentId(const QString& id) {
    if (id == currentId_) return;
    if (!find(id)) {
        loadProblems_.append(QStringLiteral("unknown theme id '%1'").arg(id));
        return;
    }
    currentId_ = id;
    Q_EMIT themeChanged();
}

QVariantMap ThemeManager::colors() const {
    const Theme* theme = find(currentId_);
    return theme ? theme->colors : QVariantMap();
}

// Returns undefined while no script engine is tied to this object, as a script value can only be
// made by an engine.
QJSValue ThemeManager::colorsForScript() {
    QJSEngine* engine = qjsEngine(this);
    if (engine == nullptr) return QJSValue(QJSValue::UndefinedValue);
    const QVariantMap map = colors();
    // The held object is made anew for another engine, for changed colours or on the first call.
    // The engine pointer turns null when its engine is destroyed, so a new engine at the same
    // address is not taken for the old one.
    if (engine != colorsEngine_ || map != colorsMade_ || colorsScript_.isUndefined()) {
        colorsScript_ = engine->toScriptValue(map);
        colorsEngine_ = engine;
        colorsMade_ = map;
    }
    return colorsScript_;
}

QString ThemeManager::currentName() const {
    const Theme* theme = find(currentId_);
    return theme ? theme->name : QString();
}

QString ThemeManager::fontFamily() const {
    const Theme* theme = find(currentId_);
    return theme ? theme->fontFamily : QString();
}

// With no current theme the defaults of Theme apply: a base of 14, from which the header derives
// 15, 13 and 12 for the large, small and note sizes.
int ThemeManager::baseFontSize() const {
    const Theme* theme = find(currentId_);
    return theme ? theme->baseSize : Theme().baseSize;
}

int ThemeManager::spacing() const {
    const Theme* theme = find(currentId_);
    return theme ? theme->spacing : Theme().spacing;
}

int ThemeManager::radius() const {
    const Theme* theme = find(currentId_);
    return theme ? theme->radius : Theme().radius;
}

QStringList ThemeManager::themeIds() const {
    QStringList ids;
    for (const LoadedTheme& loaded : themes_) ids.append(loaded.theme.id);
    return ids;
}

bool ThemeManager::isUserTheme(const QString& id) const {
    const Theme* theme = find(id);
    return theme && theme->user;
}

// An unknown id comes back as its own name, so the caller still has something to show.
QString ThemeManager::nameForId(const QString& id) const {
    const Theme* theme = find(id);
    return theme ? theme->name : id;
}

// Both values are set before the signal because both properties share it. It is emitted even for
// the same text, so a repeated action is heard again.
void ThemeManager::setFileMessage(const QString& message, bool problem) {
    fileMessage_ = message;
    fileProblem_ = problem;
    Q_EMIT fileMessageChanged();
}

QString ThemeManager::exportTheme(const QString& id) {
    const Theme* theme = find(id);
    if (!theme) {
        setFileMessage(tr("There is no theme called \"%1\".").arg(id), true);
        return {};
    }
    if (exportFolder_.isEmpty() || !QDir().mkpath(exportFolder_)) {
        setFileMessage(tr("Vireon could not create the export folder."), true);
        return {};
    }
    const QString path = exportFolder_ + QLatin1Char('/') + theme->id + QStringLiteral(".json");
    if (std::string reason; !write_theme_file(path, *theme, &reason)) {
        setFileMessage(
            tr("Vireon could not write %1: %2").arg(path, QString::fromStdString(reason)), true);
        return {};
    }
    // The new file can itself be imported, so the list of import files is read again before
    // success is told.
    refreshImportFiles();
    setFileMessage(tr("Saved “%1” to %2").arg(theme->name, QDir::toNativeSeparators(path)), false);
    return path;
}

// Compares names only: a file whose content changed under the same name emits nothing.
void ThemeManager::refreshImportFiles() {
    const QStringList files = exportFolder_.isEmpty() ? QStringList() : jsonFilesIn(exportFolder_);
    if (files == importFiles_) return;
    importFiles_ = files;
    Q_EMIT importFilesChanged();
}

// Every check comes before the write, and the list changes only after the write succeeded, so a
// refused import leaves the themes as they were.
bool ThemeManager::importTheme(const QString& file_name) {
    // Accepts a bare name only: for "sub/a.json" fileName() gives "a.json", which differs, and the
    // leading dot rules out ".." as well as hidden files.
    if (file_name.isEmpty() || QFileInfo(file_name).fileName() != file_name ||
        file_name.startsWith(QLatin1Char('.'))) {
        setFileMessage(tr("That is not a file in the export folder."), true);
        return false;
    }
    // Only a regular file is read: a pipe or a device would stall the interface.
    std::string bytes;
    const core::FileReadResult read =
        exportFolder_.isEmpty()
            ? core::FileReadResult{core::FileReadError::Missing, 0}
            : core::read_regular_file(theme_path_of(QDir(exportFolder_).filePath(file_name)),
                                      kMaxImportBytes, bytes);
    if (read.error == core::FileReadError::TooLarge) {
        setFileMessage(tr("%1 is too large to be a theme file.").arg(file_name), true);
        return false;
    }
    if (!read) {
        setFileMessage(tr("Vireon could not open %1.").arg(file_name), true);
        return false;
    }
    Theme theme;
    QString error;
    if (!parseTheme(QByteArray::fromStdString(bytes), theme, error, true)) {
        setFileMessage(tr("%1 cannot be used: %2").arg(file_name, error), true);
        return false;
    }
    if (find(theme.id)) {
        setFileMessage(
            tr("A theme with the id \"%1\" already exists. Change the \"id\" in the file "
               "and try again.")
                .arg(theme.id),
            true);
        return false;
    }
    // Counts the user's themes alone, as built-in ones do not use up the limit: with 99 the import
    // goes on, with 100 it is refused.
    const auto own = std::count_if(themes_.begin(), themes_.end(),
                                   [](const LoadedTheme& loaded) { return loaded.theme.user; });
    if (own >= kMaxUserThemes) {
        setFileMessage(tr("You have %1 themes of your own already. Remove one to add another.")
                           .arg(kMaxUserThemes),
                       true);
        return false;
    }
    if (userThemesFolder_.isEmpty() || !QDir().mkpath(userThemesFolder_)) {
        setFileMessage(tr("Vireon could not create the themes folder."), true);
        return false;
    }
    theme.user = true;
    theme.order = std::max(theme.order, kLowestImportedOrder);
    const QString target =
        userThemesFolder_ + QLatin1Char('/') + theme.id + QStringLiteral(".json");
    if (std::string reason; !write_theme_file(target, theme, &reason)) {
        setFileMessage(
            tr("Vireon could not save the theme: %1").arg(QString::fromStdString(reason)), true);
        return false;
    }
    // Copied because the theme is moved into the list before the message is made.
    const QString name = theme.name;
    addTheme(std::move(theme), target);
    sortThemes();
    // The new theme is listed but not chosen; the current id stays, so themeChanged is not
    // emitted.
    Q_EMIT themesChanged();
    setFileMessage(tr("Added the theme “%1”. Pick it in the top bar.").arg(name), false);
    return true;
}

bool ThemeManager::removeTheme(const QString& id) {
    const auto found = std::find_if(themes_.begin(), themes_.end(), [&](const LoadedTheme& loaded) {
        return loaded.theme.id == id;
    });
    // Built-in themes and unknown ids are refused alike.
    if (found == themes_.end() || !found->theme.user) {
        setFileMessage(tr("Only your own themes can be removed."), true);
        return false;
    }
    // Name and source file are needed before removeIf, which makes the iterator invalid.
    const QString name = found->theme.name;
    QFile::remove(found->sourceFile);
    themes_.removeIf([&](const LoadedTheme& loaded) { return loaded.theme.id == id; });
    Q_EMIT themesChanged();
    // Removing the theme in use moves the choice to the first one left in menu order; setCurrentId
    // then emits themeChanged, so the views take up its colours.
    if (id == currentId_ && !themes_.isEmpty()) {
        currentId_.clear();
        setCurrentId(themes_.front().theme.id);
    }
    setFileMessage(tr("Removed the theme “%1”.").arg(name), false);
    return true;
}

void ThemeManager::openExportFolder() {
    if (exportFolder_.isEmpty()) return;
    // Created first, so that there is a folder to show even before the first export.
    QDir().mkpath(exportFolder_);
    QDesktopServices::openUrl(QUrl::fromLocalFile(exportFolder_));
}

} // namespace vireon::app
