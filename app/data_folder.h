#pragma once

#include "core/atomic_file.h"

#include <QString>
#include <QStringList>

#include <ctime>

namespace vireon::core {
class Logger;
} // namespace vireon::core

namespace vireon::app {

// The folder of the user's data (settings, keymap, themes, logs): the
// --data-dir option when given; else "$APPDATA/Vireon/Vireon Sound System"
// when APPDATA is set and not empty (as on Windows); else the XDG data home
// ($XDG_DATA_HOME, or ~/.local/share) with "/Vireon/Vireon Sound System".
QString data_folder(const QString& dataDirOption);

// Removes what earlier runs left in `folders` when they were killed part-way:
// the temporaries of exports, saves and recovery copies ("<name>.tmp-<pid>-
// <suffix>") last written before `runStarted` whose writer has ended. Says in
// the log how many files it removed and how much room they took, when any.
core::TemporarySweep sweep_left_temporaries(const QStringList& folders, std::time_t runStarted,
                                            core::Logger& logger);

} // namespace vireon::app
