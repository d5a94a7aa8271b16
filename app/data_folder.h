#pragma once

#include <QString>

namespace vireon::app {

// The folder of the user's data (settings, keymap, themes, logs): the
// --data-dir option when given; else "$APPDATA/Vireon/Vireon Sound System"
// when APPDATA is set and not empty (as on Windows); else the XDG data home
// ($XDG_DATA_HOME, or ~/.local/share) with "/Vireon/Vireon Sound System".
QString data_folder(const QString& dataDirOption);

} // namespace vireon::app
