// The option table, the --data-dir pre-scan and the folder table.
#include "program/command_line.h"
#include "program/demo.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace vireon::app {
namespace {

// Pins the order as well as the names, so inserting an option moves the later indices and has to
// be reflected here. The count is asserted first because the indices below reach up to 46.
TEST(ProgramOptions, FortySevenInRegistrationOrder) {
    const QList<QCommandLineOption> options = program_options();
    ASSERT_EQ(options.size(), 47);
    const QStringList general{"screenshot", "quit-after-ms", "theme",
                              "data-dir",   "settings-page", "lang"};
    for (int i = 0; i < general.size(); ++i) EXPECT_EQ(options[i].names().first(), general[i]);
    EXPECT_EQ(options[6].names().first(), "demo-menu");
    EXPECT_EQ(options[44].names().first(), "demo-shortcuts");
    EXPECT_EQ(options[45].names().first(), "export-one-shots");
    EXPECT_EQ(options[46].names().first(), "demo-audition");
    // Every demo switch takes no value except --demo-menu.
    for (const QCommandLineOption& option : options) {
        const QString name = option.names().first();
        if (name.startsWith("demo-")) {
            // Compares two truths: an ordinary demo switch has no value name and is not demo-menu,
            // so both are true; for demo-menu both are false.
            EXPECT_EQ(option.valueName().isEmpty(), name != "demo-menu") << name.toStdString();
        }
        EXPECT_FALSE(option.description().isEmpty()) << name.toStdString();
    }
}

TEST(ProgramOptions, ThirtyFiveSetDemoMode) {
    const QStringList& names = demo_mode_options();
    EXPECT_EQ(names.size(), 35);
    for (const char* quiet :
         {"screenshot", "quit-after-ms", "theme", "data-dir", "lang", "demo-fx-open",
          "demo-mastering", "demo-drum-grid", "demo-audition", "demo-crash", "demo-error"})
        EXPECT_FALSE(names.contains(QString::fromLatin1(quiet))) << quiet;
    // The reverse check: each name in the demo list must also be a registered option, which
    // catches a misspelt or removed one.
    QStringList known;
    for (const QCommandLineOption& option : program_options()) known << option.names().first();
    for (const QString& name : names) EXPECT_TRUE(known.contains(name)) << name.toStdString();
}

// The switches that add to the example song build it themselves; the
// others leave the project empty.
TEST(ProgramOptions, SongSwitchesBuildTheExampleSong) {
    const struct {
        QStringList args;
        bool song;
    } cases[] = {
        {{}, false},
        {{"--demo-project"}, true},
        {{"--demo-sampler"}, true},
        {{"--demo-fm"}, true},
        {{"--demo-rack"}, true},
        {{"--demo-note-effects"}, true},
        {{"--demo-audio"}, true},
        {{"--demo-sidechain"}, true},
        {{"--demo-mixer"}, false},
        {{"--demo-session"}, false},
        {{"--demo-shortcuts"}, false},
    };
    for (const auto& c : cases) {
        // A new parser for each case, so no switch carries over from the one before.
        QCommandLineParser parser;
        parser.addOptions(program_options());
        // parse() reports an error by returning false, where process() would end the test program.
        // The first argument stands for the program name and is skipped.
        ASSERT_TRUE(parser.parse(QStringList{"vireon"} + c.args));
        EXPECT_EQ(wants_example_song(parser), c.song) << c.args.join(' ').toStdString();
    }
}

// args holds the whole argv, program name included. An empty expected string means no folder was
// found.
struct PrescanCase {
    std::vector<const char*> args;
    const char* expected;
};

TEST(DataDirPrescan, BothFormsAndTheirLimits) {
    // The first --data-dir wins, in either form. The scan is case-sensitive, stops at "--" and
    // must know which options take a value: after --theme the next word is its value even if it
    // reads --data-dir, while --demo-project takes none.
    const PrescanCase cases[] = {
        {{"vireon"}, ""},
        {{"vireon", "--data-dir"}, ""},
        {{"vireon", "--data-dir", "/tmp/run"}, "/tmp/run"},
        {{"vireon", "--data-dir=/tmp/run"}, "/tmp/run"},
        {{"vireon", "--theme", "dark", "--data-dir=/tmp/a b"}, "/tmp/a b"},
        {{"vireon", "--data-dir", "/tmp/one", "--data-dir", "/tmp/two"}, "/tmp/one"},
        {{"vireon", "--data-dir=/tmp/one", "--data-dir", "/tmp/two"}, "/tmp/one"},
        {{"vireon", "--screenshot", "x.png", "--data-dir"}, ""},
        {{"vireon", "--data-directory", "/tmp/x"}, ""},
        {{"vireon", "--DATA-DIR", "/tmp/x"}, ""},
        {{"vireon", "--", "--data-dir", "/tmp/x"}, ""},
        // The value of another option, as the parser takes it.
        {{"vireon", "--theme", "--data-dir", "/tmp/x"}, ""},
        {{"vireon", "--screenshot", "--data-dir=/tmp/y"}, ""},
        {{"vireon", "--demo-project", "--data-dir", "/tmp/z"}, "/tmp/z"},
    };
    for (const PrescanCase& c : cases) {
        // The vector has no null pointer after its last entry, unlike a real argv, so the scan has
        // to stop by the count. The cases that end in --data-dir test that limit.
        EXPECT_EQ(prescan_data_dir(static_cast<int>(c.args.size()), c.args.data()),
                  QString::fromUtf8(c.expected))
            << c.args.size() << " args, last " << c.args.back();
    }
}

// With the flag true everything lies below the given folder except the translations, which stay
// beside the program.
TEST(ProgramFolderTable, WithAndWithoutDataDir) {
    const ProgramFolders given = program_folders("/tmp/run", true, "/opt/vireon/bin");
    EXPECT_EQ(given.data, "/tmp/run");
    EXPECT_EQ(given.settingsFile, "/tmp/run/settings.json");
    EXPECT_EQ(given.logFile, "/tmp/run/logs/vireon.log");
    EXPECT_EQ(given.crashes, "/tmp/run/crashes");
    EXPECT_EQ(given.themes, "/tmp/run/themes");
    EXPECT_EQ(given.keymap, "/tmp/run/keymap.json");
    EXPECT_EQ(given.patches, "/tmp/run/patches");
    EXPECT_EQ(given.presets, "/tmp/run/presets");
    EXPECT_EQ(given.instruments, "/tmp/run/instruments");
    EXPECT_EQ(given.content, "/tmp/run/content");
    EXPECT_EQ(given.exports, "/tmp/run/exports");
    EXPECT_EQ(given.projects, "/tmp/run/projects");
    EXPECT_EQ(given.samples, "/tmp/run/samples");
    EXPECT_EQ(given.translations, "/opt/vireon/bin/translations");

    // With the flag false the exports, projects and samples move to the user's documents, while
    // the settings stay in the data folder.
    const ProgramFolders standard = program_folders(
        "/home/u/.local/share/Vireon/Vireon Sound System", false, "/opt/vireon/bin");
    // Asks Qt for the same location at run time, because it differs between users and systems.
    const QString documents = QDir::fromNativeSeparators(QStandardPaths::writableLocation(
                                  QStandardPaths::DocumentsLocation)) +
                              "/Vireon";
    EXPECT_EQ(standard.exports, documents + "/Exports");
    EXPECT_EQ(standard.projects, documents + "/Projects");
    EXPECT_EQ(standard.samples, documents + "/Samples");
    EXPECT_EQ(standard.settingsFile,
              "/home/u/.local/share/Vireon/Vireon Sound System/settings.json");
}

TEST(PrivateFolder, MadeOwnerOnlyWithItsParents) {
    // mkdtemp replaces the six X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/vireon-private-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    const QString deep = QString::fromStdString(root) + "/Vireon/Vireon Sound System";
    ASSERT_TRUE(make_private_folder(deep));
    // Both levels are new, so the parent must come out as private as the folder that was asked
    // for.
    for (const std::string& path : {root + "/Vireon", root + "/Vireon/Vireon Sound System"}) {
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        // The mask drops the file type bits. Folders made with the default mode under the common
        // umask 022 would show 0755 here.
        EXPECT_EQ(info.st_mode & 0777, 0700u) << path;
    }
    // An existing folder keeps its mode.
    ::chmod(root.c_str(), 0755);
    // mkdtemp made the root 0700, so it was first widened to 0755: had it stayed 0700, a call that
    // resets the mode would go unnoticed.
    EXPECT_TRUE(make_private_folder(QString::fromStdString(root)));
    struct stat info {};
    ::stat(root.c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    std::filesystem::remove_all(root);
}

} // namespace
} // namespace vireon::app
