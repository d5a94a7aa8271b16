#pragma once

#include <QCommandLineOption>
#include <QList>
#include <QString>
#include <QStringList>

namespace vireon::app {

// The program's options in registration order (which is also the order of
// --help): the general options, the demo switches, --export-one-shots and
// --demo-audition. 47 in all.
QList<QCommandLineOption> program_options();

// The options that put the application controller into demo mode.
const QStringList& demo_mode_options();

// The --data-dir value from the raw arguments, before any parser exists:
// the argument after the first "--data-dir", or the text after the first
// "--data-dir="; empty when neither is there.
QString prescan_data_dir(int argc, const char* const* argv);

// The folders of one run. Paths use forward slashes.
struct ProgramFolders {
    QString data;
    QString settingsFile;
    QString logFile;
    QString crashes;
    QString themes;
    QString keymap;
    QString patches;
    QString presets;
    QString instruments;
    QString content;
    QString exports;
    QString projects;
    QString samples;
    QString translations;
};

// The folder table: everything under the data folder; exports, projects and
// samples under Documents + "/Vireon" unless --data-dir was given.
ProgramFolders program_folders(const QString& dataFolder, bool dataDirGiven,
                               const QString& programFolder);

// Creates the data folder and any missing parent readable by the owner only
// (0700); an existing folder is left as it is. False when it cannot be made.
bool make_private_folder(const QString& path);

} // namespace vireon::app
