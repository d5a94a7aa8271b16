#include "app/project_controller.h"

#include <QDir>
#include <QFileInfo>

namespace vireon::app {

ProjectController::PathCallerScope::PathCallerScope(ProjectController& controller,
                                                    PathCaller caller)
    : controller_(controller), previous_(controller.pathCaller_) {
    controller_.pathCaller_ = caller;
}

ProjectController::PathCallerScope::~PathCallerScope() {
    controller_.pathCaller_ = previous_;
}

QStringList ProjectController::controllerFolders() const {
    return {projectsDir_,
            exportsDir_,
            samplesDir_,
            presetsDir_,
            instrumentsDir_,
            contentDir_,
            QDir(projectsDir_).filePath(QStringLiteral("references"))};
}

QString ProjectController::checkPath(const QString& path, const PathRule& rule) const {
    switch (check_path(path, rule, pathCaller_, controllerFolders())) {
    case PathVerdict::Allowed:
        return QString();
    case PathVerdict::Empty:
        return tr("No file was given.");
    case PathVerdict::WrongExtension:
        return tr("“%1” is not a %2 file name.")
            .arg(QFileInfo(path).fileName(), rule.extensions.join(tr(" or ")));
    case PathVerdict::Folder:
        return tr("“%1” is a folder, not a file.").arg(path);
    case PathVerdict::Foreign:
        return tr("“%1” is not a %2 file; Vireon leaves it as it is.")
            .arg(path, rule.extensions.join(tr(" or ")));
    case PathVerdict::Outside:
        return tr("“%1” is outside Vireon's folders.").arg(path);
    }
    return tr("No file was given.");
}

} // namespace vireon::app
