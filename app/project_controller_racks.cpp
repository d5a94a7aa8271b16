// Instrument Rack layers, a rack turned into a custom instrument, and rack
// files that carry a track's effect chain (app/project/racks.h).
#include "app/project_controller.h"

#include "app/project/racks.h"
#include "app/qt_texts.h"
#include "engine/instruments/factory/builtin_patches.h"
#include "engine/instruments/patch.h"

#include <QDir>

#include <string>

namespace vireon::app {

namespace {

// The dot is part of the constant, so it can be put straight after a base name or after the "*" of
// a name filter. Target, listing and free path share it and so agree on what a rack file is.
const QString kRackExtension = QStringLiteral(".virrack");

} // namespace

// A refusal, such as for a track without a usable rack, gives an empty map and is not reported:
// reading the layers leaves no message behind.
QVariantMap ProjectController::rackLayers(const QString& track_id) const {
    const project::Result<project::RackLayers> rack =
        project::rack_layers(editor(), track_id.toStdString());
    if (!rack) return {};
    QVariantList layers;
    for (const project::RackLayer& layer : rack.value().layers)
        layers.append(QVariantMap{{"instrument", qtText(layer.instrument)}, {"gain", layer.gain}});
    // A layer row carries no id, so its place in the list is what tells it from another layer with
    // the same instrument and gain.
    return QVariantMap{{"level", rack.value().level}, {"layers", layers}};
}

// The names come from the built-in patches alone; instruments made by saveRackAsZano are not
// looked up here.
QStringList ProjectController::rackLayerChoices() const {
    QStringList names;
    for (const engine::Patch& patch : engine::shared_builtin_patches())
        names.append(qtText(patch.name));
    return names;
}

void ProjectController::addRackLayer(const QString& track_id, const QString& instrument) {
    report(project::add_rack_layer(editor(), track_id.toStdString(), instrument.toStdString()));
}

void ProjectController::removeRackLayer(const QString& track_id, int index) {
    // The index goes on as given, without a range check in the controller; a refusal comes back in
    // the result and is reported. The other layer edits work the same way.
    report(project::remove_rack_layer(editor(), track_id.toStdString(), index));
}

void ProjectController::moveRackLayer(const QString& track_id, int from, int to) {
    report(project::move_rack_layer(editor(), track_id.toStdString(), from, to));
}

void ProjectController::setRackLayerGain(const QString& track_id, int index, double gain) {
    report(project::set_rack_layer_gain(editor(), track_id.toStdString(), index, gain));
}

void ProjectController::setRackLayerInstrument(const QString& track_id, int index,
                                               const QString& instrument) {
    report(project::set_rack_layer_instrument(editor(), track_id.toStdString(), index,
                                              instrument.toStdString()));
}

void ProjectController::setRackLevel(const QString& track_id, double level) {
    report(project::set_rack_level(editor(), track_id.toStdString(), level));
}

// The name loses its outer blanks first, as a bank name does in saveInstrumentPresetBank.
bool ProjectController::saveRackAsZano(const QString& track_id, const QString& name) {
    return report(project::save_rack_as_zano(editor(), track_id.toStdString(),
                                             name.trimmed().toStdString()))
        .ok();
}

bool ProjectController::saveRackToFile(const QString& track_id, const QString& path) {
    // The rule depends on the direction: Write here, Read in loadRackFromFile. The check is made
    // from it before the call and handed over, so the project function gets the path together with
    // the check that applies to it.
    const project::PathCheck check = pathCheck(project::rack_file_rule(project::PathUse::Write));
    return report(project::save_rack_file(editor(), track_id.toStdString(), path.toStdString(),
                                          check))
        .ok();
}

int ProjectController::loadRackFromFile(const QString& track_id, const QString& path) {
    const project::PathCheck check = pathCheck(project::rack_file_rule(project::PathUse::Read));
    // A failed load gives -1 after its reason has been reported; a success passes on the number
    // the loader returned.
    return report(project::load_rack_file(editor(), track_id.toStdString(), path.toStdString(),
                                          check))
        .valueOr(-1);
}

// Proposes a path without looking whether a file is there. If fileBaseName leaves "Bass" as it is,
// the answer is Bass.virrack in the exports folder. freeRackFilePath is the one that asks for a
// free path.
QString ProjectController::rackFileTarget(const QString& track_id) const {
    const model::Track* track = findTrack(track_id);
    if (track == nullptr) return QString();
    return QDir(exportsDir_).filePath(fileBaseName(qtText(track->name)) + kRackExtension);
}

QStringList ProjectController::rackFiles() const {
    // Gives bare file names without the folder, sorted without regard to case, so "alpha" comes
    // before "Beta". A missing exports folder gives an empty list.
    return QDir(exportsDir_).entryList({QStringLiteral("*") + kRackExtension}, QDir::Files,
                                       QDir::Name | QDir::IgnoreCase);
}

QString ProjectController::freeRackFilePath(const QString& track_id) const {
    const model::Track* track = findTrack(track_id);
    if (track == nullptr) return QString();
    // An empty string stands for both an unknown track and no free path found. The track's name
    // goes in as it is, without fileBaseName.
    return freeFilePath(exportsDir_, qtText(track->name), kRackExtension).value_or(QString());
}

} // namespace vireon::app
