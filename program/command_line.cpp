/*
 * Defines the program's command-line options and works out where its files live. One table feeds
 * both the option list for the Qt parser and the early scan for the data folder, so the two agree
 * on which options take a value. program_folders turns a data folder and the program's folder into
 * a full set of paths without touching the disk. make_private_folder is the one function here that
 * creates anything: it makes a folder and its missing parents, open to the owner only.
 */
#include "program/command_line.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace vireon::app {

namespace {

// One row of the option table, made of string literals that live as long as the program. No
// pointer may be null: prescan_data_dir reads the first character of valueName, and
// program_options converts all three.
struct OptionRow {
    // Written without the leading dashes; Qt expects it so, and prescan_data_dir skips two
    // characters of the argument before comparing.
    const char* name;
    const char* valueName; // empty for a switch
    // Read as UTF-8, unlike the two fields above, because some texts contain an ellipsis character
    // outside Latin-1.
    const char* help;
};

// Registration order is the order of --help.
constexpr OptionRow kOptions[] = {
    {"screenshot", "file", "Save a screenshot of the window to <file> and quit."},
    {"quit-after-ms", "ms", "Quit automatically after <ms> milliseconds."},
    {"theme", "id",
     "Start with theme <id> (azure, dark, steel, light, high-contrast, graphite, olive, umber, "
     "pine, plum, violet-grey) without saving it."},
    {"data-dir", "folder", "Keep settings and logs in <folder> (tests, portable use)."},
    {"settings-page", "page",
     "Open the Settings sheet on <page> (appearance, audio, instrument, midi, export, about)."},
    {"lang", "code",
     "Show the interface in <code> (e.g. de, fr, pt-BR) if translations/vireon_<code>.qm exists "
     "beside the program; without it the computer's own language is used."},
    {"demo-menu", "n",
     "Open the menu number <n> (0 = File, 1 = Edit, 2 = View, 3 = Options, 4 = Help) at start "
     "(for documentation pictures)."},
    {"demo-error", "", "Write a demo error to the log at startup (for documentation pictures)."},
    {"demo-crash", "", "Crash on purpose after the first frame, to test the crash reporter."},
    {"demo-tone", "",
     "Play the quiet test tone right after the first frame (for testing the sound path)."},
    {"demo-tone-silent", "",
     "Open the real sound card and play SILENCE for a moment (automated audio-path check; "
     "nothing is heard)."},
    {"demo-instrument", "",
     "Play a short note on the modular synth right after the first frame (audible; for testing "
     "the instrument path)."},
    {"demo-instrument-silent", "",
     "Open the real sound card and play the modular synth at ZERO volume for a moment "
     "(automated check; nothing is heard)."},
    {"demo-transport", "",
     "Start the transport with the metronome on for about a second (audible; for testing the "
     "clock)."},
    {"demo-transport-silent", "",
     "Start the transport with the metronome OFF for about a second on the real sound card "
     "(automated check; nothing is heard)."},
    {"demo-project", "",
     "Fill the project with a few example tracks (for documentation pictures)."},
    {"demo-drums", "", "Pick the drum kit so the pads show (for documentation pictures)."},
    {"demo-loop", "",
     "Switch the loop on (bars 2 to 4) and put the playhead at bar 2 (for documentation "
     "pictures)."},
    {"demo-devices", "",
     "Select the third track and show its effects in the instrument screen's FX view (for "
     "documentation pictures)."},
    {"demo-automation", "",
     "Give one track's effect a knob curve and open the Timeline, where the automation lane "
     "draws it (for documentation pictures)."},
    {"demo-automation-record", "",
     "With --demo-project: arm a knob and show the AUTOMATION panel, so the recording screen is "
     "built by the sweep."},
    {"demo-fx-open", "",
     "With --demo-project: open the Pulsor and Cantora cards on the FX view, so their control "
     "rows are built by the sweep."},
    {"demo-mastering", "",
     "With --demo-project: install a ready-made mastering chain on the master and open its "
     "first effect, so the mastering card's chain and knob rows are built by the sweep."},
    {"demo-step", "",
     "Select the Drums track and its clip and show the instrument screen's step grid (for "
     "documentation pictures)."},
    {"demo-synth-grid", "",
     "Select a MELODIC track and its clip and show the step grid (for documentation pictures "
     "and to cover the grid's non-drum rows)."},
    {"demo-drum-grid", "",
     "With --demo-sampler: select the Drum Rack track and show its step grid, whose rows come "
     "from the kit's pads (covers the Drum Rack branch of the grid, where the unplayable-row "
     "bug lived)."},
    {"demo-audio", "",
     "Build the example song of --demo-project, add an audio track with a generated sound "
     "file and show the SAMPLES list (for documentation pictures)."},
    {"demo-sampler", "",
     "Build the example song of --demo-project, add a Drum Rack track and a Sampler track "
     "with generated sounds and show the Drum Rack card (for documentation pictures)."},
    {"demo-sidechain", "",
     "Build the example song of --demo-project, put a keyed compressor on the Lead track, "
     "keyed by the Bass line, and show the FX view (for documentation pictures)."},
    {"demo-analysers", "",
     "With --demo-project: render the project so the Analyser card has a real spectrum and "
     "loudness reading to show."},
    {"demo-note-effects", "",
     "Build the example song of --demo-project, add a note-effect chain to a track and show "
     "the Note Effects card, so the sweep builds its picker and settings rows (the card is only "
     "built when a MIDI track is selected)."},
    {"demo-rack", "",
     "Build the example song of --demo-project, add an Instrument Rack track and show its "
     "card (for documentation pictures and so the sweep builds the rack's layer and level "
     "controls)."},
    {"demo-fm", "",
     "Build the example song of --demo-project, add an FM E-Piano track with a pattern and "
     "show its operator card (for documentation pictures)."},
    {"demo-session", "",
     "Fill the project with a few multi-clip tracks and open the SESSION clip-launcher grid "
     "(for documentation pictures)."},
    {"demo-mixer", "",
     "Fill the project with a few instrument tracks (with pan set) and open the MIXER "
     "channel-strip view (for documentation pictures)."},
    {"demo-node", "",
     "Open the NODE view (build a custom instrument) on the first track (for documentation "
     "pictures)."},
    {"demo-clip-menu", "",
     "With --demo-session: open a clip's right-click menu (covers the Clip Launcher's cell menu "
     "in the interface sweep)."},
    {"demo-track-menu", "",
     "Open a track's right-click menu: the Timeline row menu, or with --demo-session the Clip "
     "Launcher's column menu."},
    {"demo-node-popover", "",
     "With --demo-node: open a module's knob popover (covers the Node view's canvas popover)."},
    {"demo-bank", "",
     "With --demo-project: show the preset-bank save field in the browser (covers the bank "
     "field)."},
    {"demo-save-as", "",
     "Open the File > Save As\u2026 name dialog, so the interface sweep builds it (it otherwise "
     "appears only under a menu click)."},
    {"demo-report-bug", "",
     "Open the Help > Report a Bug\u2026 dialog, so the interface sweep builds it (it otherwise "
     "appears only under a menu click)."},
    {"demo-sound-menu", "",
     "With --demo-fm: open the FM card's Sound Selector menu, so the interface sweep builds its "
     "items (they otherwise appear only under a click)."},
    {"demo-palette", "",
     "Open the command palette (Ctrl+K), so the interface sweep builds it (it otherwise appears "
     "only on a key press)."},
    {"demo-shortcuts", "",
     "Open Settings on the Keys & Shortcuts page, so the interface sweep builds the rebindable "
     "key list."},
    {"export-one-shots", "folder",
     "Write the royalty-free one-shot library (46 generated drum, percussion, bass, synth, "
     "foley and FX voices at 48 kHz/24-bit) into <folder> and exit. Never overwrites a file "
     "that is already there, so it is safe to re-run as the library grows."},
    {"demo-audition", "",
     "With --demo-fm (or any instrument card): start the instrument-loop audition, so the "
     "interface sweep exercises the live keyDown audition path."},
};

// Gives the user's documents folder with forward slashes, so callers can append "/Vireon" and the
// like directly. It does not check that the folder exists.
QString documents_folder() {
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Qt returns an empty string when it cannot determine the location. Without this fallback the
    // paths built from it would start at the file-system root, as in "/Vireon/Projects".
    if (documents.isEmpty()) documents = QDir::homePath() + QStringLiteral("/Documents");
    return QDir::fromNativeSeparators(documents);
}

} // namespace

// Builds a new list at each call, in table order. Adding a row to kOptions is enough to have the
// option parsed and shown in the help.
QList<QCommandLineOption> program_options() {
    QList<QCommandLineOption> options;
    for (const OptionRow& row : kOptions) {
        // Qt decides by the value name whether an option takes a value: with "ms" the parser
        // expects one, with an empty string the option is a plain switch.
        options.append(QCommandLineOption(QString::fromLatin1(row.name),
                                          QString::fromUtf8(row.help),
                                          QString::fromLatin1(row.valueName)));
    }
    return options;
}

// The list is written by hand beside kOptions and must use the same spelling, without dashes. It
// also holds settings-page and demo-menu, which take a value, while the rest are switches, so
// membership here does not tell how an option is parsed.
const QStringList& demo_mode_options() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const QStringList names{"demo-tone",         "demo-tone-silent",
                                   "demo-instrument",   "demo-instrument-silent",
                                   "demo-transport",    "demo-transport-silent",
                                   "demo-project",      "demo-drums",
                                   "demo-loop",         "demo-devices",
                                   "demo-automation",   "demo-automation-record",
                                   "demo-step",         "demo-synth-grid",
                                   "demo-fm",           "demo-sampler",
                                   "demo-rack",         "demo-audio",
                                   "demo-sidechain",    "demo-note-effects",
                                   "demo-analysers",    "demo-session",
                                   "demo-mixer",        "demo-node",
                                   "demo-clip-menu",    "demo-track-menu",
                                   "demo-node-popover", "demo-bank",
                                   "demo-save-as",      "demo-report-bug",
                                   "demo-sound-menu",   "demo-palette",
                                   "demo-shortcuts",    "settings-page",
                                   "demo-menu"};
    return names;
}

// Finds the data folder from the raw arguments, so it can run before there is an application
// object or a parser. It accepts "--data-dir folder" and "--data-dir=folder" and returns the first
// match. The result is empty when the option is absent or is the last argument with no value after
// it.
QString prescan_data_dir(int argc, const char* const* argv) {
    static constexpr char kName[] = "--data-dir";
    // The length without the terminating zero, 10 for "--data-dir", so that arg[kLength] is the
    // character right after the name.
    static constexpr std::size_t kLength = sizeof(kName) - 1;
    // Starts at 1 because argv[0] is the program itself. The body may also advance i, to step over
    // the value of another option.
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // A bare "--" ends the options; what follows is plain arguments, even if it looks like
        // --data-dir.
        if (std::strcmp(arg, "--") == 0) break;
        if (std::strcmp(arg, kName) == 0) {
            // Takes the next argument whatever it looks like, even one that starts with dashes.
            // The bound check keeps the scan from reading past the last argument.
            if (i + 1 < argc) return QString::fromLocal8Bit(argv[i + 1]);
            return {};
        }
        // The test for '=' rejects longer names such as "--data-dirs". Reading arg[10] stays
        // within the string, since a match of 10 characters means index 10 is at worst the
        // terminator; the value starts at index 11. In the loop below, "--theme=dark" equals no
        // row name, so nothing is skipped: its value is in the same argument. For "--theme
        // --data-dir /x" the second argument is skipped and the result is empty.
        if (std::strncmp(arg, kName, kLength) == 0 && arg[kLength] == '=')
            return QString::fromLocal8Bit(arg + kLength + 1);
        // The value of another option ("--theme --data-dir") is not an option,
        // as the parser reads it.
        if (std::strncmp(arg, "--", 2) == 0)
            for (const OptionRow& row : kOptions)
                if (row.valueName[0] != '\0' && std::strcmp(arg + 2, row.name) == 0) ++i;
    }
    return {};
}

// Only joins strings; creating the folders is left to the caller. dataFolder must not be empty, or
// the settings path would become "/settings.json" at the root. dataDirGiven says whether the user
// chose the folder, which decides where exports, projects and samples go.
ProgramFolders program_folders(const QString& dataFolder, bool dataDirGiven,
                               const QString& programFolder) {
    ProgramFolders f;
    // Separators are made uniform once here, so every path derived from f.data uses forward
    // slashes.
    f.data = QDir::fromNativeSeparators(dataFolder);
    f.settingsFile = f.data + QStringLiteral("/settings.json");
    f.logFile = f.data + QStringLiteral("/logs/vireon.log");
    f.crashes = f.data + QStringLiteral("/crashes");
    f.themes = f.data + QStringLiteral("/themes");
    f.keymap = f.data + QStringLiteral("/keymap.json");
    f.patches = f.data + QStringLiteral("/patches");
    f.presets = f.data + QStringLiteral("/presets");
    f.instruments = f.data + QStringLiteral("/instruments");
    f.content = f.data + QStringLiteral("/content");
    // With a chosen data folder the user's own files stay inside it too, so a test or portable run
    // leaves the documents folder alone. For "/tmp/v" exports go to "/tmp/v/exports"; without the
    // option they go to "Vireon/Exports" in the documents folder.
    if (dataDirGiven) {
        f.exports = f.data + QStringLiteral("/exports");
        f.projects = f.data + QStringLiteral("/projects");
        f.samples = f.data + QStringLiteral("/samples");
    } else {
        const QString documents = documents_folder() + QStringLiteral("/Vireon");
        f.exports = documents + QStringLiteral("/Exports");
        f.projects = documents + QStringLiteral("/Projects");
        f.samples = documents + QStringLiteral("/Samples");
    }
    // Translations come with the program, so this path depends on the program's folder in both
    // cases and ignores the data folder.
    f.translations = QDir::fromNativeSeparators(programFolder) + QStringLiteral("/translations");
    return f;
}

// Returns true if the folder exists at the end, whether it was made now or before. Folders that
// already exist keep their permissions; only new ones get owner-only access. After a failure,
// parents created on the way are left in place.
bool make_private_folder(const QString& path) {
    if (path.isEmpty()) return false;
    // cleanPath removes doubled and trailing slashes, so the loop meets each level once.
    // encodeName gives the bytes the system calls expect for a file name.
    const QByteArray native = QFile::encodeName(QDir::cleanPath(path));
    std::string partial;
    const std::string whole = native.toStdString();
    std::size_t at = 0;
    while (at != std::string::npos) {
        // Searching from at + 1 passes over a leading slash. For "/home/a/x" the prefixes are
        // "/home", "/home/a" and, when no slash is left, the whole path, because substr with npos
        // takes everything; that round is also the last.
        at = whole.find('/', at + 1);
        partial = whole.substr(0, at);
        if (partial.empty()) continue;
        // Mode 0700 applies to every level created here, and the umask can only narrow it. EEXIST
        // is the normal case for parents and for a second run, so it does not count as failure;
        // errno has to be read straight after the failed mkdir.
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat info {};
    // EEXIST is also reported when a plain file has that name, so only this check proves that the
    // path is a folder. stat follows symbolic links, so a link to a folder is accepted.
    return ::stat(whole.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace vireon::app
