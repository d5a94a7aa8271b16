// The Content Library (app/project/content.h): its items for the browser,
// and its sounds, kits, presets and demo projects brought into the project.
#include "app/project_controller.h"

#include "app/project/content.h"
#include "app/qt_texts.h"
#include "model/records.h"
#include "services/content/content_library.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vireon::app {

namespace {

using services::ContentItem;

constexpr std::int64_t kDemoConfirmGapMs = 500;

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
            {QStringLiteral("name"), qtText(item.name)},
            {QStringLiteral("key"), qtText(item.key)},
            {QStringLiteral("license"), qtText(item.license)},
            {QStringLiteral("tags"), qtTexts(item.tags)},
            {QStringLiteral("files"), qtTexts(item.files)},
        });
    return rows;
}

// One-shots and loops

QString ProjectController::loadContentSample(const QString& key) {
    const project::Result<bool> loaded = report(project::load_content_sample(
        contentDir_.toStdString(), samplesDir_.toStdString(), key.toStdString()));
    if (loaded && loaded.value()) refreshSamples();
    return qtText(loaded.message());
}

// Presets

QString ProjectController::setContentPreset(const QString& track_id, const QString& key) {
    return qtText(report(project::set_content_preset(editor(), track_id.toStdString(),
                                                     key.toStdString(), contentDir_.toStdString()))
                      .message());
}

// Kits

QString ProjectController::loadContentKit(const QString& track_id, const QString& key) {
    const project::Result<> loaded =
        report(project::load_content_kit(editor(), track_id.toStdString(), key.toStdString(),
                                         contentDir_.toStdString(), samplesDir_.toStdString()));
    if (loaded) refreshSamples();
    return qtText(loaded.message());
}

// Demo projects

QString ProjectController::openContentDemo(const QString& key) {
    if (key.isEmpty()) return reportText(tr("Pick a demo project to open."), true);
    // A list row opens demos on a double-click: a click that follows within
    // half a second is part of it, never the confirmation.
    if (!discardAllowed("demo", kDemoConfirmGapMs)) return QString();
    const project::Result<model::Project> demo = project::read_content_demo(
        contentDir_.toStdString(), key.toStdString(), samplesDir_.toStdString(), *logger_);
    if (!demo) return reportText(qtText(demo.message()), true);
    // The library's file stays the library's: the demo is a document without
    // a file, saved like a new project.
    resetDocument(demo.value(), QString());
    return reportText(qtText(demo.message()), false);
}

} // namespace vireon::app
