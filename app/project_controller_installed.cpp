// The instruments folder of installed custom instruments (.zano files).
#include "app/project_controller.h"

#include "engine/instruments/graph_document.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <string>

namespace vireon::app {

namespace {

const QString kZanoExtension = QStringLiteral(".zano");

bool readDocument(const QString& path, engine::GraphDocument& document) {
    return engine::load_graph_document(path.toStdString(), document, nullptr, nullptr);
}

bool fail(QString* error, const QString& reason) {
    if (error != nullptr) *error = reason;
    return false;
}

// Not empty, ending in ".zano" exactly, no folder part and no "..".
bool validInstalledName(const QString& name) {
    return !name.isEmpty() && name.endsWith(kZanoExtension, Qt::CaseSensitive) &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QLatin1String(".."));
}

} // namespace

bool ProjectController::installZano(const QString& path, QString* error) {
    if (const QString refusal = checkPath(path, {PathUse::Read, {kZanoExtension}, {}});
        !refusal.isEmpty())
        return fail(error, refusal);
    engine::GraphDocument document;
    if (!readDocument(path, document))
        return fail(error, tr("“%1” is not a readable ZANO instrument.").arg(path));
    const QString fileName = QFileInfo(path).fileName();
    if (fileName.isEmpty() || !fileName.endsWith(kZanoExtension, Qt::CaseSensitive))
        return fail(error, tr("The instrument file must be a .zano file."));
    if (!QDir().mkpath(instrumentsDir_))
        return fail(error, tr("cannot create the instruments folder"));
    const QString target = QDir(instrumentsDir_).filePath(fileName);
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
        return fail(error, tr("“%1” is already installed.").arg(fileName));
    if (!QFile::copy(path, target))
        return fail(error, tr("could not copy “%1” into the instruments folder").arg(fileName));
    return true;
}

bool ProjectController::installZano(const QString& path) {
    return installZano(path, nullptr);
}

QVariantList ProjectController::installedZano() {
    QVariantList rows;
    QDir().mkpath(instrumentsDir_);
    const QDir folder(instrumentsDir_);
    if (!folder.exists()) return rows;
    for (const QString& file :
         folder.entryList({QStringLiteral("*.zano")}, QDir::Files, QDir::Name)) {
        engine::GraphDocument document;
        if (!readDocument(folder.filePath(file), document)) continue;
        QString name = QString::fromStdString(document.ui.panel_name);
        if (name.isEmpty()) name = QString::fromStdString(document.patch.name);
        if (name.isEmpty()) name = file.section(QLatin1Char('.'), 0, 0);
        const std::string& kind = document.patch.category;
        rows.append(
            QVariantMap{{QStringLiteral("file"), file},
                        {QStringLiteral("name"), name},
                        {QStringLiteral("kind"),
                         kind.empty() ? QStringLiteral("synth") : QString::fromStdString(kind)}});
    }
    return rows;
}

bool ProjectController::uninstallZano(const QString& file_name, QString* error) {
    if (!validInstalledName(file_name)) return fail(error, tr("not a valid instrument file name"));
    const QString target = QDir(instrumentsDir_).filePath(file_name);
    const QFileInfo info(target);
    if (!info.isFile() && !info.isSymLink())
        return fail(error, tr("“%1” is not installed.").arg(file_name));
    if (!QFile::remove(target)) return fail(error, tr("could not remove “%1”").arg(file_name));
    return true;
}

bool ProjectController::uninstallZano(const QString& file_name) {
    return uninstallZano(file_name, nullptr);
}

QString ProjectController::installZanoUrl(const QUrl& url) {
    // A non-local URL names no file here and is refused like an empty path.
    const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
    QString reason;
    return installZano(path, &reason) ? QString() : reason;
}

QString ProjectController::uninstallZanoFile(const QString& file_name) {
    QString reason;
    return uninstallZano(file_name, &reason) ? QString() : reason;
}

} // namespace vireon::app
