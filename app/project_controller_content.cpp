// The Content Library (app/project/content.h): its items for the browser,
// and its sounds, kits, presets and demo projects brought into the project.
#include "app/project_controller.h"

#include "app/project/content.h"
#include "core/logger.h"
#include "model/project_file.h"
#include "services/content/content_library.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vireon::app {

namespace {

using services::ContentCategory;
using services::ContentItem;

constexpr const char* kContentCategory = "project";
constexpr std::int64_t kDemoConfirmGapMs = 500;

QString contentText(const std::string& text) {
    return QString::fromStdString(text);
}

QStringList contentTexts(const std::vector<std::string>& texts) {
    QStringList list;
    for (const std::string& text : texts) list.append(contentText(text));
    return list;
}

} // namespace

QString ProjectController::reportText(const QString& text, bool problem) {
    setMessage(text, problem);
    return text;
}

QVariantList ProjectController::contentLibrary() {
    const project::Result<std::vector<ContentItem>> items =
        project::content_items(contentDir_.toStdString());
    if (!items) return {};
    QVariantList rows;
    for (const ContentItem& item : items.value())
        rows.append(QVariantMap{
            {QStringLiteral("category"), QString::fromLatin1(content_category_name(item.category))},
            {QStringLiteral("name"), contentText(item.name)},
            {QStringLiteral("key"), contentText(item.key)},
            {QStringLiteral("license"), contentText(item.license)},
            {QStringLiteral("tags"), contentTexts(item.tags)},
            {QStringLiteral("files"), contentTexts(item.files)},
        });
    return rows;
}

// One-shots and loops

QString ProjectController::loadContentSample(const QString& key) {
    const project::Result<bool> loaded = report(project::load_content_sample(
        contentDir_.toStdString(), samplesDir_.toStdString(), key.toStdString()));
    if (loaded && loaded.value()) refreshSamples();
    return contentText(loaded.message());
}

// Presets

QString ProjectController::setContentPreset(const QString& track_id, const QString& key) {
    return contentText(
        report(project::set_content_preset(editor(), track_id.toStdString(), key.toStdString(),
                                           contentDir_.toStdString()))
            .message());
}

// Kits

QString ProjectController::loadContentKit(const QString& track_id, const QString& key) {
    const project::Result<> loaded =
        report(project::load_content_kit(editor(), track_id.toStdString(), key.toStdString(),
                                         contentDir_.toStdString(), samplesDir_.toStdString()));
    if (loaded) refreshSamples();
    return contentText(loaded.message());
}

// Demo projects

QString ProjectController::openContentDemo(const QString& key) {
    if (key.isEmpty()) return reportText(tr("Pick a demo project to open."), true);
    // A list row opens demos on a double-click: a click that follows within
    // half a second is part of it, never the confirmation.
    if (!discardAllowed("demo", kDemoConfirmGapMs)) return QString();
    const project::Result<ContentItem> item = project::find_content_item(
        contentDir_.toStdString(), {ContentCategory::DemoProjects}, key.toStdString(),
        tr("The Content Library has no demo project named \"%1\".").arg(key).toStdString());
    if (!item) return reportText(contentText(item.message()), true);
    const QString name = contentText(item.value().name);
    const std::optional<std::string> path =
        project::content_item_file(contentDir_.toStdString(), item.value(), ".virproj");
    if (!path)
        return reportText(tr("The demo project \"%1\" has no usable .virproj file.").arg(name),
                          true);
    core::ActionScope scope("Project > open content demo " + *path, *logger_);

    model::Project demo;
    std::string error;
    std::vector<std::string> notes;
    model::SampleMap carried;
    if (!model::load_project_file(*path, demo, &error, &notes, &carried)) {
        for (const std::string& note : notes) logger_->warn(kContentCategory, *path + ": " + note);
        return reportText(tr("Could not open %1: %2").arg(name, contentText(error)), true);
    }
    for (const std::string& note : materializeEmbeddedSamples(carried, demo))
        logger_->warn(kContentCategory, *path + ": " + note);
    // The library's file stays the library's: the demo is a document without
    // a file, saved like a new project.
    resetDocument(std::move(demo), QString());
    return reportText(notes.empty() ? tr("Opened %1").arg(name)
                                    : tr("Opened %1 (%2 note(s) about newer parts of the file)")
                                          .arg(name)
                                          .arg(notes.size()),
                      false);
}

} // namespace vireon::app
