/*
 * Settles on the one folder that holds the user's data, and clears a list of folders of
 * temporaries, adding the count and size of each folder's sweep into one total.
 */
#include "app/data_folder.h"

#include "core/logger.h"

#include <QDir>
#include <QFile>
#include <QtGlobal>

namespace vireon::app {

QString data_folder(const QString& dataDirOption) {
    if (!dataDirOption.isEmpty()) return dataDirOption;
    const QString appData = qEnvironmentVariable("APPDATA");
    // An empty variable counts as unset, for APPDATA and XDG_DATA_HOME alike; taken as it is, it
    // would leave a path that starts at the root.
    const QString base = !appData.isEmpty() ? appData
                         : qEnvironmentVariableIsEmpty("XDG_DATA_HOME")
                             ? QDir::homePath() + QStringLiteral("/.local/share")
                             : qEnvironmentVariable("XDG_DATA_HOME");
    return base + QStringLiteral("/Vireon/Vireon Sound System");
}

core::TemporarySweep sweep_left_temporaries(const QStringList& folders, std::time_t runStarted,
                                            core::Logger& logger) {
    core::TemporarySweep total;
    for (const QString& folder : folders) {
        if (folder.isEmpty()) continue;
        const core::TemporarySweep swept = core::remove_temporaries_left_before(
            QFile::encodeName(folder).toStdString(), runStarted);
        total.files += swept.files;
        total.bytes += swept.bytes;
    }
    // A start with nothing to remove leaves no line in the log. Megabytes are decimal here:
    // 2500000 bytes are logged as 2.5 MB.
    if (total.files > 0)
        logger.info("app", QStringLiteral("removed %1 temporary file(s) that earlier runs left, "
                                          "%2 MB freed")
                               .arg(total.files)
                               .arg(static_cast<double>(total.bytes) / 1e6, 0, 'f', 1)
                               .toStdString());
    return total;
}

} // namespace vireon::app
