// The instrument of a track (app/project/instruments.h): choosing it,
// replacing its settings, stepping through the built-in instruments, loading
// a patch file as a custom instrument, the instrument catalogue and the knobs
// of a track's instrument.
#include "app/project_controller.h"

#include "app/project/instruments.h"
#include "app/qt_texts.h"

#include <QStringList>

#include <string>

namespace vireon::app {

namespace {

// Nests the presets inside the instrument's row, each with its own list of tags, so the whole
// catalogue can be passed on as plain variant data without exposing the project types.
QVariantMap catalogueRow(const project::CatalogueInstrument& instrument) {
    QVariantList presets;
    for (const project::CataloguePreset& preset : instrument.presets) {
        QStringList tags;
        for (const std::string& tag : preset.tags) tags.append(qtText(tag));
        presets.append(QVariantMap{{"name", qtText(preset.name)}, {"tags", tags}});
    }
    return QVariantMap{{"name", qtText(instrument.name)},
                       {"category", qtText(instrument.category)},
                       {"presets", presets}};
}

// Describes one knob: its range, unit and kind, and whether it is automated. The row has no entry
// for the knob's current value.
QVariantMap parameterRow(const project::InstrumentParameter& parameter) {
    return QVariantMap{
        {"key", qtText(parameter.key)},
        {"name", qtText(parameter.name)},
        {"unit", qtText(parameter.unit)},
        {"min", parameter.min},
        {"max", parameter.max},
        {"kind", knobKindText(parameter.kind)},
        {"automated", parameter.automated},
    };
}

} // namespace

// Choice and settings

void ProjectController::setTrackInstrument(const QString& id, const QString& patch_name) {
    // The setters here share one pattern: the change is made through editor() by a project
    // function, and report turns its result into the message. An id that does not fit is therefore
    // answered by that function, not tested here.
    report(project::set_track_instrument(editor(), id.toStdString(), patch_name.toStdString()));
}

// The JSON text is passed on unparsed; reading it and refusing a bad one is left to the project
// function, whose result is reported.
void ProjectController::setTrackInstrumentConfig(const QString& track_id,
                                                 const QString& config_json) {
    report(project::set_track_instrument_config(editor(), track_id.toStdString(),
                                                config_json.toStdString()));
}

// The next instrument is chosen by the project function from the track's present one, so the
// caller needs to know nothing but the track.
void ProjectController::cycleTrackInstrument(const QString& id) {
    report(project::cycle_track_instrument(editor(), id.toStdString()));
}

// Patch files

QString ProjectController::loadPatchFileIntoTrack(const QString& track_id, const QString& path) {
    // A ZANO instrument is a patch document too; the patch reader takes both.
    const project::PathCheck check =
        pathCheck({project::PathUse::Read, {".virpatch", ".zano"}, {}});
    // The answer is the text of the result, which has also been reported. It is not a success
    // flag: what it holds after a successful load is up to the loader.
    return qtText(report(project::load_patch_file_into_track(editor(), track_id.toStdString(),
                                                             path.toStdString(), check))
                      .message());
}

// Catalogue

QVariantList ProjectController::instrumentCatalogue() {
    // The first call builds the rows and later calls return the stored ones, so the catalogue is
    // walked once.
    if (catalogue_) return *catalogue_;
    QVariantList rows;
    for (const project::CatalogueInstrument& instrument : project::instrument_catalogue())
        rows.append(catalogueRow(instrument));
    catalogue_ = rows;
    return rows;
}

// Parameters

QVariantList ProjectController::instrumentParameters(const QString& track_id) const {
    const model::Track* track = findTrack(track_id);
    // An unknown track gives an empty list, which looks the same to the caller as an instrument
    // without knobs. The test must come before the track is dereferenced below.
    if (track == nullptr) return {};
    QVariantList rows;
    // The samples folder goes along both here and when a value is set, so both calls look at the
    // instrument with the same files at hand.
    for (const project::InstrumentParameter& parameter :
         project::instrument_parameters(*track, samplesDir_.toStdString()))
        rows.append(parameterRow(parameter));
    return rows;
}

// The value is passed on as it came. Nothing here holds it within the knob's "min" and "max"; the
// project function's result says how it went.
void ProjectController::setInstrumentParameter(const QString& track_id, const QString& key,
                                               double value) {
    report(project::set_instrument_parameter(editor(), track_id.toStdString(), key.toStdString(),
                                             value, samplesDir_.toStdString()));
}

} // namespace vireon::app
