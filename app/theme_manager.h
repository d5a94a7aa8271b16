#pragma once

#include "app/theme_file.h"

#include <QJSValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace vireon::app {

// The themes the interface can wear (context property "theme"): the built-in
// ones and the user's own, the current one's colours and sizes, and the theme
// file actions of the settings page. GUI thread only.
class ThemeManager : public QObject {
    Q_OBJECT
    // The views read the colours as one script object, made once per theme
    // and engine: a map handed over at each read made every role's text anew.
    Q_PROPERTY(QJSValue colors READ colorsForScript NOTIFY themeChanged)
    Q_PROPERTY(QString currentId READ currentId WRITE setCurrentId NOTIFY themeChanged)
    Q_PROPERTY(QString currentName READ currentName NOTIFY themeChanged)
    Q_PROPERTY(QString fontFamily READ fontFamily NOTIFY themeChanged)
    Q_PROPERTY(int baseFontSize READ baseFontSize NOTIFY themeChanged)
    // The sizes that follow the base size: a step above it for a card's
    // title, one and two below for secondary lines and notes.
    Q_PROPERTY(int largeFontSize READ largeFontSize NOTIFY themeChanged)
    Q_PROPERTY(int smallFontSize READ smallFontSize NOTIFY themeChanged)
    Q_PROPERTY(int noteFontSize READ noteFontSize NOTIFY themeChanged)
    Q_PROPERTY(int spacing READ spacing NOTIFY themeChanged)
    Q_PROPERTY(int radius READ radius NOTIFY themeChanged)
    Q_PROPERTY(QStringList themeIds READ themeIds NOTIFY themesChanged)
    Q_PROPERTY(QString exportDirectory READ exportDirectory NOTIFY directoriesChanged)
    Q_PROPERTY(QStringList importFiles READ importFiles NOTIFY importFilesChanged)
    Q_PROPERTY(QString fileMessage READ fileMessage NOTIFY fileMessageChanged)
    Q_PROPERTY(bool fileProblem READ fileProblem NOTIFY fileMessageChanged)

public:
    using Theme = vireon::app::Theme;

    explicit ThemeManager(QObject* parent = nullptr);

    // Start-up: loads every "*.json" of a folder; the user themes folder is
    // read strictly and gives user themes. Returns the number added.
    int loadThemesFrom(const QString& folder);
    int reloadUserThemes();
    void setFolders(const QString& userThemesFolder, const QString& exportFolder);
    void setCurrentId(const QString& id);
    QStringList loadProblems() const { return loadProblems_; }

    QVariantMap colors() const;
    QJSValue colorsForScript();
    QString currentId() const { return currentId_; }
    QString currentName() const;
    QString fontFamily() const;
    int baseFontSize() const;
    int largeFontSize() const { return baseFontSize() + 1; }
    int smallFontSize() const { return baseFontSize() - 1; }
    int noteFontSize() const { return baseFontSize() - 2; }
    int spacing() const;
    int radius() const;
    QStringList themeIds() const;
    QString exportDirectory() const { return exportFolder_; }
    QStringList importFiles() const { return importFiles_; }
    QString fileMessage() const { return fileMessage_; }
    bool fileProblem() const { return fileProblem_; }

    Q_INVOKABLE bool isUserTheme(const QString& id) const;
    Q_INVOKABLE QString exportTheme(const QString& id);
    Q_INVOKABLE void refreshImportFiles();
    Q_INVOKABLE bool importTheme(const QString& file_name);
    Q_INVOKABLE bool removeTheme(const QString& id);
    Q_INVOKABLE void openExportFolder();
    Q_INVOKABLE QString nameForId(const QString& id) const;

Q_SIGNALS:
    void themeChanged();
    void themesChanged();
    void directoriesChanged();
    void importFilesChanged();
    void fileMessageChanged();

private:
    // A theme and the file it was read from or written to, which removing a
    // user theme deletes.
    struct LoadedTheme {
        Theme theme;
        QString sourceFile;
    };

    const Theme* find(const QString& id) const;

    // The script object of `colors()` as last made, and for which engine and map.
    QJSValue colorsScript_;
    QPointer<QJSEngine> colorsEngine_;
    QVariantMap colorsMade_;
    void addTheme(Theme theme, QString sourceFile);
    void sortThemes();
    void setFileMessage(const QString& message, bool problem);
    QStringList jsonFilesIn(const QString& folder) const;

    QList<LoadedTheme> themes_;
    QString currentId_;
    QStringList loadProblems_;
    QString userThemesFolder_;
    QString exportFolder_;
    QStringList importFiles_;
    QString fileMessage_;
    bool fileProblem_ = false;
};

} // namespace vireon::app
