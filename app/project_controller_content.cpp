// The Content Library: its items for the browser, and its sounds, kits and
// demo projects brought into the project.
#include "app/project_controller.h"

#include "app/kit_loading.h"
#include "app/sample_import.h"
#include "core/logger.h"
#include "model/project_file.h"
#include "model/track_commands.h"
#include "services/content/content_library.h"
#include "services/content/folder_paths.h"
#include "services/content/kit_manifest.h"

#include "engine/instruments/patch.h"
#include "engine/instruments/patch_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vireon::app {

namespace {

using services::ContentCategory;
using services::ContentItem;

constexpr const char* kContentCategory = "project";
constexpr std::int64_t kDemoConfirmGapMs = 500;

std::filesystem::path fsPath(const QString& path) {
    return std::filesystem::path(path.toStdU16String());
}

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

QStringList qsList(const std::vector<std::string>& texts) {
    QStringList list;
    for (const std::string& text : texts) list.append(qs(text));
    return list;
}

} // namespace

// Reading the library

namespace {

// The library's items, or the sentence that says why there are none.
std::optional<QString> readLibrary(const QString& folder, std::vector<ContentItem>& items) {
    std::string error;
    if (services::read_content_library(fsPath(folder), items, &error)) return std::nullopt;
    return ProjectController::tr("No Content Library is set up (%1).").arg(qs(error));
}

// The first item of those categories with that key, copied into `item`; or
// the sentence that refuses: the library's failure, or `missing`.
std::optional<QString> lookUp(const QString& folder,
                              std::initializer_list<ContentCategory> categories, const QString& key,
                              const QString& missing, ContentItem& item) {
    std::vector<ContentItem> items;
    if (auto failure = readLibrary(folder, items)) return failure;
    const std::string wanted = key.toStdString();
    const auto it = std::find_if(items.begin(), items.end(), [&](const ContentItem& candidate) {
        return candidate.key == wanted && std::find(categories.begin(), categories.end(),
                                                    candidate.category) != categories.end();
    });
    if (it == items.end()) return missing;
    item = std::move(*it);
    return std::nullopt;
}

// The item's first file with that extension (exact case), when it lies in
// the library once "..", and symbolic links are resolved; else none.
std::optional<QString> itemFile(const QString& folder, const ContentItem& item,
                                const char* extension) {
    const auto it = std::find_if(item.files.begin(), item.files.end(), [&](const std::string& f) {
        return QString::fromStdString(f).endsWith(QLatin1String(extension), Qt::CaseSensitive);
    });
    if (it == item.files.end()) return std::nullopt;
    const QString path = QDir(folder).filePath(qs(*it));
    if (!services::path_lies_inside(fsPath(folder), fsPath(path))) return std::nullopt;
    return path;
}

} // namespace

QVariantList ProjectController::contentLibrary() {
    std::vector<ContentItem> items;
    if (readLibrary(contentDir_, items)) return {};
    // Category by category, each by key.
    std::stable_sort(items.begin(), items.end(), [](const ContentItem& a, const ContentItem& b) {
        return a.category != b.category ? a.category < b.category : a.key < b.key;
    });
    QVariantList rows;
    for (const ContentItem& item : items)
        rows.append(QVariantMap{
            {QStringLiteral("category"), QString::fromLatin1(content_category_name(item.category))},
            {QStringLiteral("name"), qs(item.name)},
            {QStringLiteral("key"), qs(item.key)},
            {QStringLiteral("license"), qs(item.license)},
            {QStringLiteral("tags"), qsList(item.tags)},
            {QStringLiteral("files"), qsList(item.files)},
        });
    return rows;
}

// One-shots and loops

QString ProjectController::loadContentSample(const QString& key) {
    const auto report = [this](const QString& text, bool problem) {
        setMessage(text, problem);
        return text;
    };
    if (key.isEmpty()) return report(tr("Pick a sound to add."), true);
    ContentItem item;
    if (const auto refusal =
            lookUp(contentDir_, {ContentCategory::OneShots, ContentCategory::Loops}, key,
                   tr("The Content Library has no one-shot or loop named \"%1\".").arg(key), item))
        return report(*refusal, true);
    const QString name = qs(item.name);
    const std::optional<QString> source = itemFile(contentDir_, item, ".wav");
    if (!source) return report(tr("The sound \"%1\" has no usable .wav file.").arg(name), true);
    QString target = QFileInfo(*source).fileName();
    if (!services::is_plain_file_name(target.toStdString()))
        return report(tr("The sound \"%1\" is not a plain, portable file name.").arg(name), true);

    if (!QDir().mkpath(samplesDir_))
        return report(tr("Vireon could not open the samples folder."), true);
    // The same sound is not copied twice; a different one takes a free name.
    const std::optional<ImportedSample> placed =
        import_sample(*source, samplesDir_, {target}, nullptr);
    if (!placed)
        return report(tr("Could not copy “%1” into your samples folder.").arg(target), true);
    if (!placed->copied)
        return report(tr("“%1” is already in your samples folder.").arg(placed->name), false);
    refreshSamples();
    if (placed->renamed)
        return report(tr("Added “%1” to your samples folder; a different “%2” is already there.")
                          .arg(placed->name, target),
                      false);
    return report(tr("Added “%1” to your samples folder.").arg(target), false);
}

// Presets

QString ProjectController::setContentPreset(const QString& track_id, const QString& key) {
    const auto report = [this](const QString& text, bool problem) {
        setMessage(text, problem);
        return text;
    };
    model::Uuid trackId;
    const model::Track* track = findTrack(track_id, &trackId);
    if (track == nullptr || track->kind == "audio")
        return report(tr("Pick a MIDI track to put the preset on."), true);
    ContentItem item;
    if (const auto refusal =
            lookUp(contentDir_, {ContentCategory::Presets}, key,
                   tr("The Content Library has no preset named \"%1\".").arg(key), item))
        return report(*refusal, true);
    const QString name = qs(item.name);
    const std::optional<QString> file = itemFile(contentDir_, item, ".virpatch");
    if (!file) return report(tr("The preset \"%1\" has no usable .virpatch file.").arg(name), true);
    engine::Patch patch;
    std::string error;
    if (!engine::load_patch_file(fsPath(*file), patch, &error, nullptr))
        return report(tr("Could not load %1: %2").arg(name, qs(error)), true);
    if (const QString refusal = applyPatchFile(trackId, track, patch, key); !refusal.isEmpty())
        return report(tr("The preset \"%1\" can't play yet: %2").arg(name, refusal), true);
    return report(tr("The track now plays “%1” from the Content Library.").arg(name), false);
}

// Kits

QString ProjectController::loadContentKit(const QString& track_id, const QString& key) {
    const auto report = [this](const QString& text, bool problem) {
        setMessage(text, problem);
        return text;
    };
    model::Uuid trackId;
    const model::Track* track = findTrack(track_id, &trackId);
    if (track == nullptr || track->kind == "audio")
        return report(tr("Pick a MIDI track to put the kit on."), true);
    ContentItem item;
    if (const auto refusal =
            lookUp(contentDir_, {ContentCategory::Kits}, key,
                   tr("The Content Library has no drum kit named \"%1\".").arg(key), item))
        return report(*refusal, true);
    const QString name = qs(item.name);
    const std::optional<QString> kitFile = itemFile(contentDir_, item, ".virkit");
    if (!kitFile) return report(tr("The kit \"%1\" has no usable .virkit file.").arg(name), true);
    std::vector<services::KitPad> kitPads;
    std::string error;
    if (!services::read_kit(fsPath(*kitFile), kitPads, &error, fsPath(contentDir_)))
        return report(tr("Could not read the kit \"%1\": %2").arg(name, qs(error)), true);
    if (kitPads.empty()) return report(tr("The kit \"%1\" has no usable pads.").arg(name), true);
    if (!QDir().mkpath(samplesDir_))
        return report(tr("Vireon could not open the samples folder."), true);

    // Beside the kit, else from the library's top folder; never outside it.
    const QDir library(contentDir_);
    const QDir kitFolder = QFileInfo(*kitFile).absoluteDir();
    PlacedKit kit = place_kit_sounds(
        kitPads,
        [&](const services::KitPad& pad) {
            for (const QDir& base : {kitFolder, library}) {
                const QString candidate = base.filePath(qs(pad.sample));
                if (services::path_lies_inside(fsPath(contentDir_), fsPath(candidate)) &&
                    QFileInfo(candidate).isFile())
                    return candidate;
            }
            return QString();
        },
        samplesDir_, true);
    if (kit.pads.empty())
        return report(tr("None of the kit's sounds could be copied in — check the Content "
                         "Library files."),
                      true);
    const auto renamed = kit.renamed.size();
    playKit(trackId, *track, std::move(kit.pads), "Set drum kit");
    QString text = tr("The track now plays the “%1” kit.").arg(name);
    if (renamed > 0)
        text += QLatin1Char(' ') +
                tr("%1 sound(s) took new names: different files of their names are already in "
                   "your samples folder.")
                    .arg(renamed);
    return report(text, false);
}

// Demo projects

QString ProjectController::openContentDemo(const QString& key) {
    const auto report = [this](const QString& text, bool problem) {
        setMessage(text, problem);
        return text;
    };
    if (key.isEmpty()) return report(tr("Pick a demo project to open."), true);
    // A list row opens demos on a double-click: a click that follows within
    // half a second is part of it, never the confirmation.
    if (!discardAllowed("demo", kDemoConfirmGapMs)) return QString();
    ContentItem item;
    if (const auto refusal =
            lookUp(contentDir_, {ContentCategory::DemoProjects}, key,
                   tr("The Content Library has no demo project named \"%1\".").arg(key), item))
        return report(*refusal, true);
    const QString name = qs(item.name);
    const std::optional<QString> path = itemFile(contentDir_, item, ".virproj");
    if (!path)
        return report(tr("The demo project \"%1\" has no usable .virproj file.").arg(name), true);
    core::ActionScope scope("Project > open content demo " + path->toStdString(), *logger_);

    model::Project demo;
    std::string error;
    std::vector<std::string> notes;
    model::SampleMap carried;
    if (!model::load_project_file(fsPath(*path), demo, &error, &notes, &carried)) {
        for (const std::string& note : notes)
            logger_->warn(kContentCategory, path->toStdString() + ": " + note);
        return report(tr("Could not open %1: %2").arg(name, qs(error)), true);
    }
    for (const std::string& note : materializeEmbeddedSamples(carried, demo))
        logger_->warn(kContentCategory, path->toStdString() + ": " + note);
    // The library's file stays the library's: the demo is a document without
    // a file, saved like a new project.
    resetDocument(std::move(demo), QString());
    return report(notes.empty() ? tr("Opened %1").arg(name)
                                : tr("Opened %1 (%2 note(s) about newer parts of the file)")
                                      .arg(name)
                                      .arg(notes.size()),
                  false);
}

} // namespace vireon::app
