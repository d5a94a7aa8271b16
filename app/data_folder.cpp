#include "app/data_folder.h"

#include <QDir>
#include <QtGlobal>

namespace vireon::app {

QString data_folder(const QString& dataDirOption) {
    if (!dataDirOption.isEmpty()) return dataDirOption;
    const QString appData = qEnvironmentVariable("APPDATA");
    const QString base = !appData.isEmpty() ? appData
                         : qEnvironmentVariableIsEmpty("XDG_DATA_HOME")
                             ? QDir::homePath() + QStringLiteral("/.local/share")
                             : qEnvironmentVariable("XDG_DATA_HOME");
    return base + QStringLiteral("/Vireon/Vireon Sound System");
}

} // namespace vireon::app
