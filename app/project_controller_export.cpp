// Export: the song rendered to audio files on the render worker, the MIDI
// file, the variant list and the saved export setups.
#include "app/project_controller.h"

#include "core/logger.h"
#include "core/settings.h"
#include "model/tempo_map.h"
#include "services/export/export_setup.h"
#include "services/export/export_variants.h"
#include "services/export/midi_export.h"

#include "services/render/render_files.h"
#include "services/render/render_project.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace vireon::app {

namespace {

constexpr const char* kProjectCategory = "project";
constexpr const char* kExportCategory = "export";
constexpr const char* kNothingToHearOutcome = "nothing to hear yet";

QString fromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

std::filesystem::path toPath(const QString& path) {
    return std::filesystem::path(path.toStdString());
}

// The variant that export.format, export.bit_depth and export.sample_rate name.
ExportVariant default_variant(const core::Settings& settings) {
    return resolve_export_variant(settings.textValue("export.format"),
                                  settings.textValue("export.bit_depth"),
                                  settings.textValue("export.sample_rate"));
}

engine::ExportAudioOptions export_processing(const core::Settings& settings) {
    engine::ExportAudioOptions processing;
    processing.normalise = settings.boolValue("export.normalise");
    processing.normalisePeakDb = settings.realValue("export.normalise_peak_db");
    processing.dither = settings.boolValue("export.dither");
    processing.ditherSeed = 0;
    return processing;
}

} // namespace

// The variants

QStringList ProjectController::exportVariantCatalog() const {
    QStringList rows;
    for (const ExportVariant& variant : all_export_variants())
        rows.append(fromUtf8(variant.id) + QLatin1Char('|') + fromUtf8(variant.label));
    return rows;
}

QString ProjectController::defaultExportVariantId() const {
    return fromUtf8(default_variant(*settings_).id);
}

// Audio exports

bool ProjectController::makeExportsFolder() {
    if (QDir().mkpath(exportsDir_)) return true;
    setMessage(tr("Vireon could not create the export folder."), true);
    return false;
}

// Bars are counted by the document's tempo and signature markers, as the
// render places its notes: a bar spans what its metre says at the tempo that
// holds there.
void ProjectController::applyExportRange(services::RenderSettings& render) const {
    if (!settings_->boolValue("export.range_enabled")) return;
    const std::int64_t startBar = settings_->intValue("export.range_start_bar");
    const std::int64_t endBar = settings_->intValue("export.range_end_bar");
    if (startBar <= 1 && endBar <= 0) return;

    const model::TempoMap map(project_.tempoEvents, project_.timeSignatureEvents);
    const auto frameOfBar = [&](std::int64_t bar) {
        return std::max<std::int64_t>(0,
                                      map.ticksToSamples(map.barStartTick(bar), render.sampleRate));
    };
    const std::int64_t first = std::max<std::int64_t>(startBar, 1);
    render.trimStartFrames = frameOfBar(first);
    if (endBar >= 1 && endBar >= first) {
        const std::int64_t after =
            endBar == std::numeric_limits<std::int64_t>::max() ? endBar : endBar + 1;
        render.lengthFrames = frameOfBar(after);
    }
}

RenderWorker::Job ProjectController::exportJob(std::shared_ptr<const model::Project> document,
                                               const ExportVariant& variant, const QString& path,
                                               std::uint64_t batch) const {
    RenderWorker::Job job;
    job.kind = RenderWorker::kExport;
    job.project = std::move(document);
    job.settings.sampleRate = static_cast<double>(variant.sampleRate);
    job.settings.blockFrames = 512;
    job.settings.channels = 2;
    job.settings.samplesDir = toPath(samplesDir_);
    applyExportRange(job.settings);
    job.outputPath = path.toStdString();
    job.container = variant.container;
    job.encoding = variant.encoding;
    job.processing = export_processing(*settings_);
    job.stems = settings_->boolValue("export.stems");
    job.stemsFolder = QDir(exportsDir_).filePath(QStringLiteral("stems")).toStdString();
    job.batch = batch;
    return job;
}

void ProjectController::exportIds(const QString& variant_ids) {
    const std::vector<ExportVariant> variants =
        parse_export_variant_list(variant_ids.toStdString());
    // Without an event loop nothing would ever collect the results.
    if (QCoreApplication::instance() == nullptr) return;
    if (!makeExportsFolder()) return;

    const QString base = fileBaseName(name());
    const auto document = std::make_shared<const model::Project>(project_);
    // A new batch: results of earlier ones still on the worker no longer count.
    ++exportBatch_;
    exportTotal_ = static_cast<int>(variants.size());
    exportDone_ = 0;
    Q_EMIT exportProgressChanged();

    const QDir folder(exportsDir_);
    for (const ExportVariant& variant : variants) {
        const QString file = base + fromUtf8(variant.fileSuffix) +
                             QLatin1String(engine::container_extension(variant.container));
        renderWorker_.submit(exportJob(document, variant, folder.filePath(file), exportBatch_));
    }
    if (exportTotal_ == 1) {
        setMessage(tr("Rendering in the background; a message will say where it saved."), false);
    } else {
        setMessage(tr("Exporting %1 file(s) in the background; a message will say where they "
                      "saved.")
                       .arg(exportTotal_),
                   false);
    }
}

QString ProjectController::renderToWav() {
    if (QCoreApplication::instance() == nullptr) return renderToWavNow();
    const core::ActionScope scope("Project > render to WAV", *logger_);
    const QString base = fileBaseName(name());
    if (!makeExportsFolder()) return {};
    const ExportVariant variant = default_variant(*settings_);
    const QString path =
        QDir(exportsDir_)
            .filePath(base + QLatin1String(engine::container_extension(variant.container)));
    // Batch 0: a single render never counts into the export counters.
    renderWorker_.submit(
        exportJob(std::make_shared<const model::Project>(project_), variant, path, 0));
    setMessage(tr("Rendering in the background; a message will say where it saved."), false);
    return {};
}

QString ProjectController::renderToWavNow() {
    const core::ActionScope scope("Project > render to WAV", *logger_);
    const ExportVariant variant = default_variant(*settings_);
    services::RenderSettings render;
    render.sampleRate = static_cast<double>(variant.sampleRate);
    render.blockFrames = 512;
    render.channels = 2;
    render.samplesDir = toPath(samplesDir_);
    applyExportRange(render);

    services::RenderResult result;
    std::string error;
    bool rendered = false;
    try {
        rendered = services::render_project(project_, render, result, &error, nullptr, nullptr, {});
    } catch (const std::bad_alloc&) {
        error = "there is not enough memory for this render";
    }
    if (!rendered) {
        logger_->error(kProjectCategory, error);
        setMessage(tr("Could not render: %1").arg(fromUtf8(error)), true);
        return {};
    }
    if (services::render_is_silent(result)) {
        setMessage(tr("Nothing to hear yet: give a track an instrument (the button on the track) "
                      "and add a pattern."),
                   true);
        return {};
    }
    if (!makeExportsFolder()) return {};

    const QString path =
        QDir(exportsDir_)
            .filePath(fileBaseName(name()) +
                      QLatin1String(engine::container_extension(variant.container)));
    const engine::ExportAudioOptions processing = export_processing(*settings_);
    std::vector<std::string> warnings;
    if (!services::write_render_to_file(result, toPath(path), variant.container, variant.encoding,
                                        &error, &processing, &warnings)) {
        logger_->error(kProjectCategory, error);
        setMessage(tr("Could not write the WAV file: %1").arg(fromUtf8(error)), true);
        return {};
    }
    for (const std::string& warning : warnings) logger_->warn(kProjectCategory, warning);
    const double seconds = static_cast<double>(result.frames) / result.sampleRate;
    setMessage(tr("Rendered %1 seconds to %2")
                   .arg(QString::number(seconds, 'f', 1), QDir::toNativeSeparators(path)),
               false);
    return path;
}

void ProjectController::reportExportOutcome(const RenderWorker::Outcome& outcome) {
    if (!outcome.ok) {
        logger_->error(kProjectCategory, outcome.message);
        if (outcome.message == kNothingToHearOutcome) {
            setMessage(tr("Nothing to hear yet: give a track an instrument (the button on the "
                          "track) and add a pattern."),
                       true);
        } else {
            setMessage(tr("Could not render: %1").arg(fromUtf8(outcome.message)), true);
        }
    } else {
        setMessage(tr("Rendered %1 seconds to %2")
                       .arg(QString::number(outcome.seconds, 'f', 1),
                            QDir::toNativeSeparators(fromUtf8(outcome.path))),
                   false);
    }
    // Only the files of the current batch move its counters, and never past its total.
    if (outcome.batch == 0 || outcome.batch != exportBatch_ || exportDone_ >= exportTotal_) return;
    ++exportDone_;
    Q_EMIT exportProgressChanged();
}

// The MIDI file

QString ProjectController::exportMidi() {
    const core::ActionScope scope("Project > export MIDI", *logger_);
    if (!makeExportsFolder()) return {};
    const QString path = QDir(exportsDir_).filePath(fileBaseName(name()) + QStringLiteral(".mid"));
    services::MidiExportReport report;
    std::string error;
    if (!services::export_midi_file(project_, toPath(path), &report, &error)) {
        logger_->error(kProjectCategory, error);
        setMessage(tr("Could not export MIDI: %1").arg(fromUtf8(error)), true);
        return {};
    }
    for (const std::string& warning : report.warnings) logger_->warn(kProjectCategory, warning);
    logger_->noteStep(kProjectCategory, "exported MIDI to " + path.toStdString());
    setMessage(tr("Exported %1 note(s) in %2 track(s) to MIDI. A MIDI file holds the notes, not "
                  "the sound: it will play with the other program's own instruments.")
                   .arg(report.notes)
                   .arg(report.tracks),
               false);
    return path;
}

// Export setups

QVariantList ProjectController::exportSetupCatalog() {
    std::vector<std::string> warnings;
    const std::vector<services::ExportSetup> setups =
        services::list_export_setups(toPath(exportSetupsDir_), &warnings, &settingsRegistry_);
    for (const std::string& warning : warnings) logger_->warn(kExportCategory, warning);
    QVariantList rows;
    for (const services::ExportSetup& setup : setups) {
        const auto unsupported = static_cast<int>(setup.unrecognisedValues.size());
        rows.append(QVariantMap{
            {QStringLiteral("name"), fromUtf8(setup.name)},
            {QStringLiteral("values"), static_cast<int>(setup.values.size()) + unsupported},
            {QStringLiteral("unsupported"), unsupported},
        });
    }
    return rows;
}

QString ProjectController::saveExportSetup(const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return tr("Give the export setup a name.");
    if (!QDir().mkpath(exportSetupsDir_))
        return tr("Vireon could not create the export setups folder.");
    const services::ExportSetup setup =
        services::collect_export_setup(settingsRegistry_, *settings_, trimmed.toStdString());
    if (setup.values.empty())
        return tr("Nothing to save yet: change an export setting first, then save the setup.");

    const QString path =
        QDir(exportSetupsDir_).filePath(fromUtf8(services::export_setup_file_name(setup.name)));
    std::string error;
    if (!services::write_export_setup(setup, toPath(path), &error)) {
        logger_->error(kExportCategory, error);
        return tr("Could not save the export setup: %1").arg(fromUtf8(error));
    }
    logger_->noteStep(kExportCategory, "saved export setup " + setup.name);
    setMessage(tr("Saved the export setup \"%1\".").arg(trimmed), false);
    ++revision_;
    Q_EMIT exportSetupsChanged();
    return {};
}

QString ProjectController::applyExportSetup(const QString& name) {
    const std::vector<services::ExportSetup> setups =
        services::list_export_setups(toPath(exportSetupsDir_), nullptr, &settingsRegistry_);
    const std::string wanted = name.toStdString();
    const auto found = std::find_if(setups.begin(), setups.end(),
                                    [&](const auto& setup) { return setup.name == wanted; });
    if (found == setups.end()) return tr("There is no export setup called \"%1\".").arg(name);

    std::vector<std::string> warnings;
    const bool applied = services::apply_export_setup(*found, *settings_, &warnings);
    for (const std::string& warning : warnings) logger_->warn(kExportCategory, warning);
    ++revision_;
    Q_EMIT exportSetupsChanged();
    if (!applied) {
        return warnings.empty() ? tr("That export setup could not be applied.")
                                : fromUtf8(warnings.front());
    }
    setMessage(tr("Applied the export setup \"%1\".").arg(name), false);
    return {};
}

bool ProjectController::removeExportSetup(const QString& name) {
    const QString path =
        QDir(exportSetupsDir_)
            .filePath(fromUtf8(services::export_setup_file_name(name.toStdString())));
    if (!QFile::exists(path) || !QFile::remove(path)) return false;
    logger_->noteStep(kExportCategory, "removed export setup " + name.toStdString());
    ++revision_;
    Q_EMIT exportSetupsChanged();
    return true;
}

void ProjectController::openExportsFolder() {
    QDir().mkpath(exportsDir_);
    QDesktopServices::openUrl(QUrl::fromLocalFile(exportsDir_));
}

} // namespace vireon::app
