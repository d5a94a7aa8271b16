/*
 * Builds the access data for the controller's file checks from the current caller, which a scope
 * object sets for a stretch of code, and the folders the controller works with, gathered anew for
 * each check so that a change to either counts at once.
 */
#include "app/project_controller.h"

#include <QDir>

#include <filesystem>
#include <utility>
#include <vector>

namespace vireon::app {

// The former caller is remembered and put back by the destructor, on early returns too. Scopes can
// be nested as long as they end in reverse order; the controller must outlive them.
ProjectController::PathCallerScope::PathCallerScope(ProjectController& controller,
                                                    project::PathCaller caller)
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

project::PathAccess ProjectController::pathAccess() const {
    std::vector<std::filesystem::path> folders;
    for (const QString& folder : controllerFolders())
        folders.push_back(project::path_of_text(folder.toStdString()));
    return {pathCaller_, std::move(folders)};
}

project::PathCheck ProjectController::pathCheck(project::PathRule rule) const {
    return project::path_check(std::move(rule), pathAccess());
}

// Returns an empty text when the path is allowed and the reason for the refusal otherwise.
QString ProjectController::checkPath(const QString& path, const project::PathRule& rule) const {
    return QString::fromStdString(project::path_refusal(path.toStdString(), rule, pathAccess()));
}

} // namespace vireon::app
