// The Drum Rack's pads, kit files and slicing, and the Sampler's sound and
// knobs (app/project/drums.h, app/project/kits.h).
#include "app/project_controller.h"

#include "app/project/drums.h"
#include "app/project/kits.h"

#include <QDir>

#include <string>

namespace vireon::app {

namespace {

// Shared by the save paths and by the filter in kitFiles, so that a kit saved under a suggested
// path is also listed. The dot is part of the value, as it is appended straight to a base name.
const QString kKitSuffix = QStringLiteral(".virkit");

} // namespace

// The check looks at sampleShelf_ when it is called, not when it is made, so it sees the shelf's
// present contents. It holds this, so it must not be kept longer than the controller lives.
project::SoundCheck ProjectController::soundCheck() {
    return [this](const std::string& file_name) { return sampleShelf_.check(file_name); };
}

// Pads

void ProjectController::setPad(const QString& track_id, int note, const QString& file_name) {
    report(project::set_pad(editor(), track_id.toStdString(), note, file_name.toStdString(),
                            soundCheck()));
}

void ProjectController::clearPad(const QString& track_id, int note) {
    report(project::clear_pad(editor(), track_id.toStdString(), note));
}

void ProjectController::setPadParameter(const QString& track_id, int note, const QString& key,
                                        double value) {
    report(project::set_pad_parameter(editor(), track_id.toStdString(), note, key.toStdString(),
                                      value));
}

// Kit files

QString ProjectController::kitFilePath(const QString& track_id) const {
    // An unknown track doesn't end the call: freeFilePath then gets an empty name to work from.
    // The result is empty only when no path is returned.
    const model::Track* track = findTrack(track_id);
    const QString name = track != nullptr ? QString::fromStdString(track->name) : QString();
    return freeFilePath(samplesDir_, name, kKitSuffix).value_or(QString());
}

// Unlike kitFilePath, this doesn't look for a free name, so the path may belong to a file that
// already exists. If fileBaseName leaves the name "Drums" unchanged, the answer is Drums.virkit in
// the samples folder each time. An unknown track gives an empty string.
QString ProjectController::kitFileTarget(const QString& track_id) const {
    const model::Track* track = findTrack(track_id);
    if (track == nullptr) return QString();
    return QDir(samplesDir_).filePath(fileBaseName(QString::fromStdString(track->name)) +
                                      kKitSuffix);
}

QStringList ProjectController::kitFiles() const {
    // Gives bare file names, not paths, sorted without regard to case. Subfolders are not
    // searched, and a folder that doesn't exist gives an empty list.
    return QDir(samplesDir_).entryList({QStringLiteral("*") + kKitSuffix}, QDir::Files,
                                       QDir::Name | QDir::IgnoreCase);
}

bool ProjectController::saveKitToFile(const QString& track_id, const QString& path,
                                      const QString& kit_name) {
    const std::string samples = samplesDir_.toStdString();
    const project::PathCheck check =
        pathCheck(project::kit_file_rule(project::PathUse::Write, samples));
    return report(project::save_kit_file(editor(), track_id.toStdString(), path.toStdString(),
                                         kit_name.toStdString(), samples, check))
        .ok();
}

// A failure returns -1 because 0 could be a valid count, so callers test for a negative number and
// not for zero.
int ProjectController::loadKitFromFile(const QString& track_id, const QString& path) {
    const std::string samples = samplesDir_.toStdString();
    // Two read checks go in: the first follows the kit file rule for the samples folder, the
    // second names only the read use and leaves its other two fields empty.
    const project::Result<int> loaded = report(
        project::load_kit_file(editor(), track_id.toStdString(), path.toStdString(), samples,
                               pathCheck(project::kit_file_rule(project::PathUse::Read, samples)),
                               pathCheck({project::PathUse::Read, {}, {}})));
    if (!loaded) return -1;
    // Comes after the failure test, so the sample list is refreshed only when a kit was loaded.
    refreshSamples();
    return loaded.value();
}

// Slicing

void ProjectController::sliceToDrumRack(const QString& track_id, int slice_count,
                                        bool use_transients) {
    report(project::slice_to_drum_rack(editor(), track_id.toStdString(), slice_count,
                                       use_transients, samplesDir_.toStdString()));
}

// Sampler

void ProjectController::setSamplerSample(const QString& track_id, const QString& file_name) {
    report(project::set_sampler_sample(editor(), track_id.toStdString(), file_name.toStdString(),
                                       soundCheck()));
}

void ProjectController::setSamplerParameter(const QString& track_id, const QString& key,
                                            double value) {
    report(project::set_sampler_parameter(editor(), track_id.toStdString(), key.toStdString(),
                                          value));
}

} // namespace vireon::app
