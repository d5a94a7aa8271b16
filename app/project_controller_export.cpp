// Export (app/project/export.h): the song rendered to audio files on the
// render worker, the MIDI file, the variant list and the saved export setups.
#include "app/project_controller.h"

#include "app/project/export.h"
#include "app/project/files.h"
#include "app/qt_texts.h"
#include "core/logger.h"
#include "core/settings.h"
#include "services/export/export_variants.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vireon::app {

// The variants

QStringList ProjectController::exportVariantCatalog() const {
    // Each row is the id, a bar and the label, so an id of "a" with the label "B" gives "a|B". The
    // rows keep the order in which the catalogue lists the variants.
    QStringList rows;
    for (const services::ExportVariant& variant : services::all_export_variants())
        rows.append(qtText(variant.id) + QLatin1Char('|') + qtText(variant.label));
    return rows;
}

// The preselected variant comes from the settings, through the same lookup renderToWav uses, so
// what is shown as the default is what a single render produces.
QString ProjectController::defaultExportVariantId() const {
    return qtText(project::default_export_variant(*settings_).id);
}

// Audio exports

bool ProjectController::makeExportsFolder() {
    return report(project::make_exports_folder(exportsDir_.toStdString())).ok();
}

// Collects all that one export hands to the render worker. The settings are read here, at the
// moment of queueing. The document is shared and const, so the jobs of one batch can point at a
// single copy of the project.
RenderWorker::Job ProjectController::exportJob(std::shared_ptr<const model::Project> document,
                                               const services::ExportVariant& variant,
                                               const QString& path, std::uint64_t batch) const {
    RenderWorker::Job job;
    job.kind = RenderWorker::kExport;
    // This must stay ahead of the move of document below: it dereferences the pointer, which is
    // null once the job has taken it over.
    job.settings =
        project::export_render_settings(*document, variant, samplesDir_.toStdString(), *settings_);
    job.project = std::move(document);
    job.outputPath = path.toStdString();
    job.container = variant.container;
    job.encoding = variant.encoding;
    job.processing = project::export_processing(*settings_);
    job.stems = settings_->boolValue("export.stems");
    // Filled in whether or not job.stems is set; the flag and the folder travel separately.
    job.stemsFolder = QDir(exportsDir_).filePath(QStringLiteral("stems")).toStdString();
    job.batch = batch;
    return job;
}

// Asked once per export request, before the folder is made or the project copied, so a full queue
// costs no more than the error message set here.
bool ProjectController::exportRoom() {
    if (renderWorker_.export_room()) return true;
    setMessage(qtText(project::export_queue_full_sentence(RenderWorker::kMaxWaitingExports)), true);
    return false;
}

// Queues one job per variant in the list and returns while they wait. The results come back later
// through pollRenderResults, which passes each one to reportExportOutcome.
void ProjectController::exportIds(const QString& variant_ids) {
    const std::vector<services::ExportVariant> variants =
        services::parse_export_variant_list(variant_ids.toStdString());
    // Short-circuit order matters: with no room in the queue the exports folder is not even
    // created. Either refusal has already put its own message up, so nothing is added here.
    if (!exportRoom() || !makeExportsFolder()) return;

    const std::string base = fileBaseName(name()).toStdString();
    // One copy serves the whole batch. Every variant therefore renders the same state of the song,
    // and edits made while the jobs wait do not reach them.
    const auto document = std::make_shared<const model::Project>(project_);
    // The batch is opened with its full size before the first job goes out, because each job
    // carries the batch number that reportExportOutcome later counts off. Three variants start a
    // batch of 3.
    const std::uint64_t batch = exportBatch_.start(static_cast<int>(variants.size()));
    Q_EMIT exportProgressChanged();
    for (const services::ExportVariant& variant : variants) {
        const std::string path =
            project::export_file_path(exportsDir_.toStdString(), base, variant, true);
        renderWorker_.submit(exportJob(document, variant, qtText(path), batch));
    }
    setMessage(qtText(project::export_started_sentence(exportBatch_.total())), false);
}

// Queues a single export of the default variant. The returned text is empty both when the job is
// queued and when it is refused: a refusal is shown as the message, and the result of the render
// arrives through reportExportOutcome.
QString ProjectController::renderToWav() {
    const core::ActionScope scope("Project > render to WAV", *logger_);
    const std::string base = fileBaseName(name()).toStdString();
    if (!exportRoom() || !makeExportsFolder()) return {};
    const services::ExportVariant variant = project::default_export_variant(*settings_);
    const std::string path =
        project::export_file_path(exportsDir_.toStdString(), base, variant, false);
    // Batch 0: a single render never counts into the export counters.
    renderWorker_.submit(
        exportJob(std::make_shared<const model::Project>(project_), variant, qtText(path), 0));
    setMessage(qtText(project::export_started_sentence(1)), false);
    return {};
}

// Takes an outcome from pollRenderResults and shows it as the message. The progress signal goes
// out only if the batch counter says this outcome belongs to it, so a single render with batch 0
// can be reported without moving the counters.
void ProjectController::reportExportOutcome(const RenderWorker::Outcome& outcome) {
    report(project::export_outcome(outcome.ok, outcome.message, outcome.seconds, outcome.path,
                                   *logger_, outcome.warnings, outcome.levelLoweredDb));
    if (exportBatch_.finished(outcome.batch)) Q_EMIT exportProgressChanged();
}

// The MIDI file

QString ProjectController::exportMidi() {
    // Runs directly in this call, without the render worker or its queue. On failure the text is
    // empty and the reason has gone to the message through report.
    return qtText(report(project::export_midi(project_, exportsDir_.toStdString(),
                                              fileBaseName(name()).toStdString(), *logger_))
                      .valueOr(std::string()));
}

// Export setups

QVariantList ProjectController::exportSetupCatalog() {
    QVariantList rows;
    for (const services::ExportSetup& setup : project::export_setup_catalog(
             exportSetupsDir_.toStdString(), settingsRegistry_, *logger_)) {
        // Values the registry does not recognise are kept apart from the usable ones, but the
        // row's total includes both: 5 recognised and 2 unrecognised values give "values" 7 and
        // "unsupported" 2.
        const auto unsupported = static_cast<int>(setup.unrecognisedValues.size());
        rows.append(QVariantMap{
            {QStringLiteral("name"), qtText(setup.name)},
            {QStringLiteral("values"), static_cast<int>(setup.values.size()) + unsupported},
            {QStringLiteral("unsupported"), unsupported},
        });
    }
    return rows;
}

// Answers with an empty text on success and with the reason on failure. The reason is returned
// instead of being reported, so the caller has to show it.
QString ProjectController::saveExportSetup(const QString& name) {
    const project::Result<> saved =
        project::save_export_setup(exportSetupsDir_.toStdString(), name.trimmed().toStdString(),
                                   settingsRegistry_, *settings_, *logger_);
    // Leaving here keeps the revision and the signal for saves that really changed the list of
    // setups.
    if (!saved) return qtText(saved.message());
    report(saved);
    // The counter moves before the signal, so a listener that reads it in response already sees
    // the new value.
    ++revision_;
    Q_EMIT exportSetupsChanged();
    return {};
}

// Applies a setup to the settings in memory and then stores them. An empty answer means everything
// worked; a text can mean that nothing was applied, that the settings could not be stored, or that
// only part of the setup could be set.
QString ProjectController::applyExportSetup(const QString& name) {
    const project::Result<> applied =
        project::apply_export_setup(exportSetupsDir_.toStdString(), name.toStdString(),
                                    settingsRegistry_, *settings_, *logger_);
    if (!applied) return qtText(applied.message());
    // With neither a saver nor a settings file the change stays in memory and counts as a success.
    // If both are present the saver wins and the file is not written from here.
    if (settingsSaver_ || !settingsFile_.isEmpty()) {
        std::string reason;
        // The file path is built from UTF-16 because a path made from a narrow string is read in
        // the platform's own encoding, which on Windows need not be UTF-8 and would garble names
        // outside ASCII.
        const bool saved =
            settingsSaver_ ? settingsSaver_(&reason)
                           : settings_->save(std::filesystem::path(settingsFile_.toStdU16String()),
                                             &reason);
        // The setup is already in effect in memory at this point, so listeners are told of the
        // change even though the answer is an error.
        if (!saved) {
            logger_->error("settings", "could not save settings: " + reason);
            ++revision_;
            Q_EMIT exportSetupsChanged();
            return qtText("Applied the export setup, but the settings could not be saved: " +
                          project::reason_first(reason));
        }
    }
    ++revision_;
    Q_EMIT exportSetupsChanged();
    // A setup applied in part answers with the first value it could not set.
    if (applied.problem()) return qtText(applied.message());
    report(applied);
    return {};
}

// Unlike saving and applying, a failed removal gives no text, just false, and leaves the revision
// and the listeners alone.
bool ProjectController::removeExportSetup(const QString& name) {
    if (!project::remove_export_setup(exportSetupsDir_.toStdString(), name.toStdString(), *logger_))
        return false;
    ++revision_;
    Q_EMIT exportSetupsChanged();
    return true;
}

void ProjectController::openExportsFolder() {
    // Creates the folder with any missing parents first, so that there is something to open before
    // the first export. An existing folder is left as it is.
    QDir().mkpath(exportsDir_);
    QDesktopServices::openUrl(QUrl::fromLocalFile(exportsDir_));
}

} // namespace vireon::app
