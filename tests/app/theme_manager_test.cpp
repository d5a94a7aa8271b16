/*
 * Drives ThemeManager through real files in a temporary folder: loading the built-in themes,
 * reading the user's folder, importing, exporting and removing. A test usually loads the built-ins
 * first, then sets the two folders, writes theme files and calls the manager. Results are read
 * from the theme list, the current id, loadProblems() for folder reads and fileMessage() with
 * fileProblem() for single-file actions. Signal spies check that views are told once per real
 * change and not otherwise.
 */
#include "app/theme_manager.h"

#include "tests/app/qt_printers.h"
#include "tests/app/url_catcher.h"
#include "tests/core/temp_folder.h"
#include "tests/support/memory_limit.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QUrl>

#include <vector>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vireon::app {
namespace {

using core::testing::TempFolder;

// The order is relied on beyond the list check: azure in front is what the first load selects and
// what removal of the current theme falls back to, and the user themes of the import test are
// looked for after these eleven.
const QStringList kBuiltinOrder = {"azure", "graphite",      "dark",       "steel",
                                   "light", "high-contrast", "olive",      "umber",
                                   "pine",  "plum",          "violet-grey"};

QJsonObject builtin(const QString& id) {
    QFile file(QStringLiteral(":/themes/%1.json").arg(id));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << id.toStdString();
    return QJsonDocument::fromJson(file.readAll()).object();
}

// A copy of graphite under another id and name, so it passes the strict checks unless the id
// itself is bad. The default order of 100 sorts it behind the built-in themes.
QJsonObject theme_with(const QString& id, int order = 100) {
    QJsonObject theme = builtin("graphite");
    theme.insert("id", id);
    theme.insert("name", "Theme " + id);
    theme.insert("order", order);
    return theme;
}

// Opening for writing empties an existing file, so a second call replaces the content. The file is
// closed on return, which puts the bytes on disk before the manager reads them. A failed ASSERT
// leaves only this helper; the calling test goes on.
void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

void write(const QString& path, const QJsonObject& theme) {
    write(path, QJsonDocument(theme).toJson());
}

class ThemeManagerTest : public ::testing::Test {
protected:
    QString path(const char* name) const {
        return QString::fromStdString((folder / name).string());
    }
    // Creates the folders without telling the manager about them, so a test can put files there
    // first or give it other folders.
    void SetUp() override {
        QDir().mkpath(userFolder);
        QDir().mkpath(exportFolder);
    }
    // The built-ins come first so that their ids are already taken when user files are read.
    // Setting the folders does not read them; a test that wants the user's themes calls
    // reloadUserThemes() itself.
    void load_builtins_and_folders() {
        ASSERT_EQ(manager.loadThemesFrom(":/themes"), 11);
        manager.setFolders(userFolder, exportFolder);
    }

    // Must stay above the two paths: members are initialised in the order they are declared, and
    // path() uses this folder.
    TempFolder folder;
    QString userFolder = path("themes");
    QString exportFolder = path("exports");
    ThemeManager manager;
};

TEST_F(ThemeManagerTest, NoThemeGivesTheDefaults) {
    EXPECT_EQ(manager.currentId(), "");
    EXPECT_EQ(manager.baseFontSize(), 14);
    // The three sizes follow the base size by +1, -1 and -2, so 14 gives 15, 13 and 12. The
    // high-contrast theme below, with base 15, gives 16, 14 and 13.
    EXPECT_EQ((std::vector{manager.largeFontSize(), manager.smallFontSize(), manager.noteFontSize()}),
              (std::vector{15, 13, 12}));
    EXPECT_EQ(manager.spacing(), 8);
    EXPECT_EQ(manager.radius(), 10);
    EXPECT_TRUE(manager.colors().isEmpty());
    EXPECT_EQ(manager.currentName(), "");
    // An unknown id is handed back as its own name, so a caller has something to show.
    EXPECT_EQ(manager.nameForId("anything"), "anything");
    EXPECT_TRUE(manager.themeIds().isEmpty());
}

TEST_F(ThemeManagerTest, BuiltinThemesLoadInMenuOrderAndPassStrictChecks) {
    QSignalSpy themes(&manager, &ThemeManager::themesChanged);
    QSignalSpy current(&manager, &ThemeManager::themeChanged);
    ASSERT_EQ(manager.loadThemesFrom(":/themes"), 11);
    EXPECT_EQ(manager.themeIds(), kBuiltinOrder);
    // One signal for the whole folder, not one for each of the eleven themes. The current theme is
    // also announced once, as its id goes from empty to azure.
    EXPECT_EQ(themes.count(), 1);
    EXPECT_EQ(current.count(), 1);
    EXPECT_EQ(manager.currentId(), "azure");
    EXPECT_TRUE(manager.loadProblems().isEmpty())
        << manager.loadProblems().join("\n").toStdString();

    // Parses each resource again with strict set, so a built-in theme with a bad colour or poor
    // contrast fails here under its own id.
    for (const QString& id : kBuiltinOrder) {
        Theme theme;
        QString error;
        EXPECT_TRUE(parseTheme(QJsonDocument(builtin(id)).toJson(), theme, error, true))
            << id.toStdString() << ": " << error.toStdString();
        EXPECT_EQ(theme.colors.size(), 26) << id.toStdString();
        EXPECT_FALSE(manager.isUserTheme(id));
    }
    manager.setCurrentId("high-contrast");
    EXPECT_EQ(manager.currentName(), "High Contrast");
    EXPECT_EQ(manager.baseFontSize(), 15);
    EXPECT_EQ((std::vector{manager.largeFontSize(), manager.smallFontSize(), manager.noteFontSize()}),
              (std::vector{16, 14, 13}));
    EXPECT_EQ(manager.radius(), 6);
    EXPECT_EQ(manager.spacing(), 8);
    EXPECT_EQ(manager.fontFamily(), "Segoe UI");
    EXPECT_EQ(manager.colors().value("accent").toString(), "#FFD400");
}

TEST_F(ThemeManagerTest, SetCurrentIdSignalsOnlyRealChanges) {
    load_builtins_and_folders();
    QSignalSpy current(&manager, &ThemeManager::themeChanged);
    // Azure is current already, so nothing is told. An unknown id is noted as a problem and leaves
    // the current theme in place.
    manager.setCurrentId("azure");
    manager.setCurrentId("nope");
    EXPECT_EQ(current.count(), 0);
    EXPECT_EQ(manager.currentId(), "azure");
    EXPECT_EQ(manager.loadProblems(), QStringList{"unknown theme id 'nope'"});
    // Goes through Qt's property system. Were the property not declared and writable, the current
    // id would stay at azure.
    manager.setProperty("currentId", "dark");
    EXPECT_EQ(current.count(), 1);
    EXPECT_EQ(manager.currentId(), "dark");
}

// Files are taken in name order, which is why c.json gets the id "mine" and d.json is the one
// skipped. The .txt file is neither read nor reported.
TEST_F(ThemeManagerTest, UserFolderIsReadStrictlyAndSkipsTakenIds) {
    load_builtins_and_folders();
    write(userFolder + "/a.json", theme_with("dark"));
    write(userFolder + "/b.json", theme_with("Caps"));
    write(userFolder + "/c.json", theme_with("mine", 5));
    write(userFolder + "/d.json", theme_with("mine"));
    write(userFolder + "/notes.txt", theme_with("text"));
    EXPECT_EQ(manager.reloadUserThemes(), 1);
    EXPECT_EQ(manager.loadProblems(),
              (QStringList{"a.json: a theme with the id \"dark\" already exists; skipped",
                           "b.json: the theme id \"Caps\" may only use lower-case letters, "
                           "digits, - and _ (up to 40 characters)",
                           "d.json: a theme with the id \"mine\" already exists; skipped"}));
    EXPECT_TRUE(manager.isUserTheme("mine"));
    // A user file keeps its own order: 5 sorts it among the built-in themes,
    // before "umber" of the same order.
    EXPECT_EQ(manager.themeIds().indexOf("mine"), 7);

    QSignalSpy themes(&manager, &ThemeManager::themesChanged);
    EXPECT_EQ(manager.reloadUserThemes(), 0);
    EXPECT_EQ(themes.count(), 0);
    // Problems add up over reloads: three from the first, then four, because c.json now also meets
    // its own id already in the list. With no theme added, the list signal stays silent.
    EXPECT_EQ(manager.loadProblems().size(), 3 + 4);
    EXPECT_EQ(manager.loadProblems().last(),
              "d.json: a theme with the id \"mine\" already exists; skipped");
}

// A themes folder of thousands of files costs the start a hundred themes at
// most: the first hundred files by name are read, the others named in one
// problem line, and an import past a hundred own themes is refused.
TEST_F(ThemeManagerTest, AtMostAHundredOwnThemes) {
    load_builtins_and_folders();
    for (int i = 0; i < 120; ++i) {
        // Padding to three digits makes name order equal number order, so mine-099 is the
        // hundredth file and mine-100 the first one left out.
        const QString id = QStringLiteral("mine-%1").arg(i, 3, 10, QLatin1Char('0'));
        write(userFolder + "/" + id + ".json", theme_with(id));
    }
    EXPECT_EQ(manager.reloadUserThemes(), 100);
    EXPECT_EQ(manager.loadProblems(),
              QStringList{"only the first 100 theme files of " + userFolder +
                          " were read; the other 20 were skipped"});
    EXPECT_TRUE(manager.isUserTheme("mine-099"));
    EXPECT_FALSE(manager.isUserTheme("mine-100"));

    write(exportFolder + "/extra.json", theme_with("extra"));
    EXPECT_FALSE(manager.importTheme("extra.json"));
    EXPECT_EQ(manager.fileMessage(),
              "You have 100 themes of your own already. Remove one to add another.");
    EXPECT_TRUE(manager.fileProblem());
    // Removing one theme brings the count from 100 to 99, and the same import that was just
    // refused then fits.
    ASSERT_TRUE(manager.removeTheme("mine-000"));
    EXPECT_TRUE(manager.importTheme("extra.json")) << manager.fileMessage().toStdString();
}

// A huge file in the themes folder (a sparse 2 GiB one) is skipped at once
// without being read, under a memory cap far below its size.
TEST_F(ThemeManagerTest, AHugeFileInTheFolderIsSkippedUnread) {
    load_builtins_and_folders();
    write(userFolder + "/huge.json", QByteArray("{"));
    // Resizing extends the file without writing its content. The shift is done in 64 bits because
    // 2 GiB is 2147483648, one more than a 32-bit signed integer can hold.
    ASSERT_TRUE(QFile::resize(userFolder + "/huge.json", qint64{2} << 30));
    write(userFolder + "/mine.json", theme_with("mine"));
    // The return code tells the failures apart: 2 when the number of themes read is wrong, 3 when
    // the skip line is absent, 0 when both are right. The cap is 256 MiB, an eighth of the file's
    // size, and the small theme beside it must still load.
    const auto run = test_support::run_with_memory_limit(std::uint64_t{256} << 20, [&] {
        if (manager.reloadUserThemes() != 1) return 2;
        return manager.loadProblems().contains("huge.json: too large to be a theme file; skipped")
                   ? 0
                   : 3;
    });
    EXPECT_TRUE(run.result.exited) << "signal " << run.result.signal;
    EXPECT_EQ(run.result.code, 0);
}

TEST_F(ThemeManagerTest, ImportRefusesNamesOutsideTheExportFolder) {
    load_builtins_and_folders();
    // This lands beside both folders, so "../x.json" seen from the export folder is an existing,
    // valid theme. Its refusal must therefore come from the name and not from a missing file.
    write(userFolder + "/../x.json", theme_with("x"));
    for (const char* name : {"../x.json", ".hidden.json", "", "sub/x.json", "/etc/passwd"}) {
        // A new spy for each name: the signal has to come every time, even though the text is the
        // same as after the previous refusal.
        QSignalSpy message(&manager, &ThemeManager::fileMessageChanged);
        EXPECT_FALSE(manager.importTheme(name)) << name;
        EXPECT_EQ(manager.fileMessage(), "That is not a file in the export folder.") << name;
        EXPECT_TRUE(manager.fileProblem());
        EXPECT_EQ(message.count(), 1);
    }
    EXPECT_FALSE(manager.importTheme("missing.json"));
    EXPECT_EQ(manager.fileMessage(), "Vireon could not open missing.json.");
    // A folder with a fitting name passes the name check and has to fail at the opening step
    // instead.
    QDir().mkpath(exportFolder + "/folder.json");
    EXPECT_FALSE(manager.importTheme("folder.json"));
    EXPECT_EQ(manager.fileMessage(), "Vireon could not open folder.json.");
    // A pipe would never end: it is refused instead of read.
    ASSERT_EQ(::mkfifo((exportFolder + "/pipe.json").toLocal8Bit().constData(), 0600), 0);
    EXPECT_FALSE(manager.importTheme("pipe.json"));
    EXPECT_EQ(manager.fileMessage(), "Vireon could not open pipe.json.");
    // The folder read needs the same guard as the import: the reload must return with nothing
    // added.
    ASSERT_EQ(::mkfifo((userFolder + "/pipe.json").toLocal8Bit().constData(), 0600), 0);
    EXPECT_EQ(manager.reloadUserThemes(), 0);
    EXPECT_EQ(manager.themeIds(), kBuiltinOrder);
}

TEST_F(ThemeManagerTest, ImportSizeLimit) {
    load_builtins_and_folders();
    QByteArray text = QJsonDocument(theme_with("big")).toJson();
    // Spaces after the closing brace are valid JSON, so padding changes the size alone. The file
    // is exactly 262144 bytes (256 KiB), which is still accepted; one more space makes 262145 and
    // is refused.
    text.append(QByteArray(262144 - text.size(), ' '));
    write(exportFolder + "/big.json", text);
    text.append(' ');
    write(exportFolder + "/bigger.json", text);
    EXPECT_FALSE(manager.importTheme("bigger.json"));
    EXPECT_EQ(manager.fileMessage(), "bigger.json is too large to be a theme file.");
    EXPECT_TRUE(manager.importTheme("big.json"));
    EXPECT_FALSE(manager.fileProblem());
}

TEST_F(ThemeManagerTest, ImportLiftsOrderStoresTheFileAndKeepsTheCurrentTheme) {
    load_builtins_and_folders();
    write(exportFolder + "/low.json", theme_with("low", 3));
    write(exportFolder + "/high.json", theme_with("high", 250));
    // Only the inner colours object is written, so the document has no id, name or colours member
    // of its own.
    write(exportFolder + "/bad.json", theme_with("bad").value("colors").toObject());
    QSignalSpy current(&manager, &ThemeManager::themeChanged);
    QSignalSpy themes(&manager, &ThemeManager::themesChanged);

    EXPECT_FALSE(manager.importTheme("bad.json"));
    EXPECT_TRUE(manager.fileMessage().startsWith("bad.json cannot be used: theme needs id"));
    EXPECT_TRUE(manager.importTheme("high.json"));
    EXPECT_TRUE(manager.importTheme("low.json"));
    EXPECT_EQ(manager.fileMessage(), "Added the theme “Theme low”. Pick it in the top bar.");
    // Two successful imports give two signals; the refused file adds none.
    EXPECT_EQ(themes.count(), 2);
    EXPECT_EQ(current.count(), 0);
    EXPECT_EQ(manager.currentId(), "azure");
    // The order 3 is lifted to 100 while 250 stays, so "low" comes before "high" although it was
    // imported after it, and neither gets in among the built-ins.
    EXPECT_EQ(manager.themeIds().mid(11), (QStringList{"low", "high"}));
    EXPECT_TRUE(manager.isUserTheme("low"));

    QFile stored(userFolder + "/low.json");
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QJsonObject written = QJsonDocument::fromJson(stored.readAll()).object();
    // The lifted order is what gets stored, so a later read of the user's folder sorts the theme
    // to the same place.
    EXPECT_EQ(written.value("order").toInt(), 100);
    EXPECT_FALSE(written.contains("user"));
    // An import copies: the file in the export folder stays.
    EXPECT_TRUE(QFile::exists(exportFolder + "/low.json"));
}

TEST_F(ThemeManagerTest, ExportThenImportNeedsANewId) {
    load_builtins_and_folders();
    QSignalSpy imports(&manager, &ThemeManager::importFilesChanged);
    const QString written = manager.exportTheme("dark");
    EXPECT_EQ(written, exportFolder + "/dark.json");
    EXPECT_EQ(manager.fileMessage(), "Saved “Vireon Dark” to " + QDir::toNativeSeparators(written));
    EXPECT_FALSE(manager.fileProblem());
    EXPECT_EQ(manager.importFiles(), QStringList{"dark.json"});
    // The export itself refreshes the list of files. Refreshing again finds the same names and
    // tells nothing.
    EXPECT_EQ(imports.count(), 1);
    manager.refreshImportFiles();
    EXPECT_EQ(imports.count(), 1);

    EXPECT_FALSE(manager.importTheme("dark.json"));
    EXPECT_EQ(manager.fileMessage(), "A theme with the id \"dark\" already exists. Change the "
                                     "\"id\" in the file and try again.");

    QFile file(written);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonObject theme = QJsonDocument::fromJson(file.readAll()).object();
    // Closed before the same path is written again below.
    file.close();
    // Export keeps the theme's own order, 1. The lift happens on import, which is why "my-dark"
    // ends up last in the list.
    EXPECT_EQ(theme.value("order").toInt(), 1);
    theme.insert("id", "my-dark");
    write(written, theme);
    EXPECT_TRUE(manager.importTheme("dark.json"));
    EXPECT_EQ(manager.themeIds().last(), "my-dark");

    EXPECT_EQ(manager.exportTheme("nope"), "");
    EXPECT_EQ(manager.fileMessage(), "There is no theme called \"nope\".");
    EXPECT_TRUE(manager.fileProblem());
}

TEST_F(ThemeManagerTest, ExportAndImportReportMissingFolders) {
    ASSERT_EQ(manager.loadThemesFrom(":/themes"), 11);
    // A regular file stands where a parent folder would be needed, so creating anything below it
    // fails.
    write(path("plain"), QByteArray("x"));
    manager.setFolders(path("plain") + "/themes", path("plain") + "/exports");
    EXPECT_EQ(manager.exportTheme("dark"), "");
    EXPECT_EQ(manager.fileMessage(), "Vireon could not create the export folder.");

    manager.setFolders(path("plain") + "/themes", exportFolder);
    write(exportFolder + "/new.json", theme_with("new"));
    EXPECT_FALSE(manager.importTheme("new.json"));
    EXPECT_EQ(manager.fileMessage(), "Vireon could not create the themes folder.");
    // A theme that could not be stored must not show up in the list either.
    EXPECT_EQ(manager.themeIds(), kBuiltinOrder);
}

TEST_F(ThemeManagerTest, RemovingTheCurrentUserThemeFallsBackToTheFirst) {
    load_builtins_and_folders();
    write(exportFolder + "/mine.json", theme_with("mine"));
    ASSERT_TRUE(manager.importTheme("mine.json"));
    manager.setCurrentId("mine");
    QSignalSpy current(&manager, &ThemeManager::themeChanged);

    EXPECT_FALSE(manager.removeTheme("dark"));
    EXPECT_EQ(manager.fileMessage(), "Only your own themes can be removed.");
    EXPECT_FALSE(manager.removeTheme("nope"));

    EXPECT_TRUE(manager.removeTheme("mine"));
    EXPECT_EQ(manager.fileMessage(), "Removed the theme “Theme mine”.");
    EXPECT_FALSE(manager.fileProblem());
    EXPECT_EQ(manager.currentId(), "azure");
    // Removal and the fall back to azure reach the views as a single change of theme.
    EXPECT_EQ(current.count(), 1);
    EXPECT_EQ(manager.themeIds(), kBuiltinOrder);
    EXPECT_FALSE(QFile::exists(userFolder + "/mine.json"));
}

TEST_F(ThemeManagerTest, RemovingDeletesTheFileTheThemeCameFrom) {
    // The file name need not match the id: "custom.json" holds "mine" and
    // "mine.json" holds another theme that must survive.
    write(userFolder + "/custom.json", theme_with("mine"));
    write(userFolder + "/mine.json", theme_with("other"));
    // The user files are already there at this point but are read only by the reload on the next
    // line, which counts both.
    load_builtins_and_folders();
    ASSERT_EQ(manager.reloadUserThemes(), 2);
    EXPECT_TRUE(manager.removeTheme("mine"));
    EXPECT_FALSE(QFile::exists(userFolder + "/custom.json"));
    EXPECT_TRUE(QFile::exists(userFolder + "/mine.json"));

    // A fresh manager stands for the next start of the program, without built-ins. Had removal
    // picked its file by id, mine.json would be gone and custom.json would bring "mine" back.
    ThemeManager restarted;
    restarted.setFolders(userFolder, exportFolder);
    EXPECT_EQ(restarted.reloadUserThemes(), 1);
    EXPECT_EQ(restarted.themeIds(), QStringList{"other"});
}

TEST_F(ThemeManagerTest, OpenExportFolderCreatesAndOpensIt) {
    testing::UrlCatcher catcher;
    // No export folder is set yet, so there is nothing to open and no URL may go out.
    manager.openExportFolder();
    EXPECT_TRUE(catcher.urls.isEmpty());
    // SetUp has created the export folder already, so a folder below it is used to show that the
    // call creates what is missing.
    manager.setFolders(userFolder, exportFolder + "/new");
    manager.openExportFolder();
    EXPECT_TRUE(QDir(exportFolder + "/new").exists());
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0], QUrl::fromLocalFile(exportFolder + "/new"));
}

} // namespace
} // namespace vireon::app
