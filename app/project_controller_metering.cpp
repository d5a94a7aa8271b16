// Meters and analysis of the mix rendered at Play, and the reference
// recording that plays in the mix's place for A/B listening
// (app/project/metering.h).
#include "app/project_controller.h"

#include "app/project/metering.h"

#include "app/transport_controller.h"
#include "core/logger.h"

#include "engine/audio_engine.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

#include <algorithm>

#include <memory>
#include <string>

namespace vireon::app {

QVariantList ProjectController::mixerLevels() const {
    QVariantList levels;
    levels.reserve(static_cast<qsizetype>(mixerLevels_.size()));
    for (float level : mixerLevels_) levels.append(static_cast<double>(level));
    return levels;
}

QVariantMap ProjectController::liveLevels() const {
    QVariantMap tracks;
    const std::size_t n = std::min(liveTrackLevels_.size(), heardTrackIds_.size());
    for (std::size_t t = 0; t < n; ++t)
        tracks.insert(heardTrackIds_[t], static_cast<double>(liveTrackLevels_[t]));
    return {{QStringLiteral("tracks"), tracks}, {QStringLiteral("master"), liveMasterLevel_}};
}

QVariantList ProjectController::spectrumBands() const {
    QVariantList bands;
    bands.reserve(static_cast<qsizetype>(spectrumBands_.size()));
    for (const services::SpectrumBand& band : spectrumBands_)
        bands.append(
            QVariantMap{{"low_hz", band.lowHz}, {"high_hz", band.highHz}, {"level_db", band.db}});
    return bands;
}

QVariantMap ProjectController::loudness() const {
    return {{"peak_db", loudness_.samplePeakDb},
            {"true_peak_db", loudness_.interSamplePeakDb},
            {"rms_db", loudness_.rmsDb},
            {"lufs", loudness_.integratedLufs},
            {"clipped", loudness_.clipped}};
}

QVariantMap ProjectController::stereo() const {
    return {{"correlation", stereo_.correlation},
            {"width_db", stereo_.midSideDb},
            {"peak_db", stereo_.peakDb},
            {"mono", stereo_.mono}};
}

QString ProjectController::referencesDirectory() const {
    return QDir(projectsDir_).filePath(QStringLiteral("references"));
}

QString ProjectController::loadReference(const QString& path) {
    const core::ActionScope scope("Project > load reference", *logger_);
    const std::string file =
        project::reference_file(referencesDirectory().toStdString(), path.toStdString());
    const auto check = [this](const std::string& checked) {
        const PathRule rule{PathUse::Read, {QStringLiteral(".wav"), QStringLiteral(".WAV")}, {}};
        return checkPath(QString::fromStdString(checked), rule).toStdString();
    };
    const project::ReferenceOutput output{transport_->outputSampleRate(),
                                          transport_->outputChannels()};
    if (report(project::load_reference(reference_, file, output, loudness_.integratedLufs, check,
                                       *logger_))) {
        applyAbSource();
        Q_EMIT referenceChanged();
    }
    return message_;
}

void ProjectController::clearReference() {
    if (!report(project::clear_reference(reference_))) return;
    applyAbSource();
    Q_EMIT referenceChanged();
}

QStringList ProjectController::referenceFiles() const {
    QStringList files;
    for (const std::string& name : project::reference_files(referencesDirectory().toStdString()))
        files.append(QString::fromStdString(name));
    return files;
}

void ProjectController::openReferencesFolder() {
    const QString dir = referencesDirectory();
    QDir().mkpath(dir);
    QDesktopServices::openUrl(QUrl::fromLocalFile(dir));
}

QString ProjectController::abSource() const {
    return reference_.hearing ? QStringLiteral("reference") : QStringLiteral("mix");
}

void ProjectController::setAbSource(const QString& source) {
    if (!report(project::set_ab_source(reference_, source.toStdString()))) return;
    applyAbSource();
    Q_EMIT referenceChanged();
}

QVariantMap ProjectController::referenceInfo() const {
    const services::ReferenceTrack& track = reference_.track;
    QStringList notes;
    for (const std::string& note : track.notes) notes.append(QString::fromStdString(note));
    return {{"loaded", reference_.loaded},  {"active", reference_.hearing},
            {"lufs", track.lufs},           {"mix_lufs", track.mixLufs},
            {"gain_db", track.gainDb},      {"level_matched", track.levelMatched},
            {"resampled", track.resampled}, {"notes", notes.join(QStringLiteral("; "))}};
}

void ProjectController::applyAbSource() {
    if (std::shared_ptr<engine::BackingTrack> reference = project::heard_reference(reference_)) {
        transport_->setBackingTrack(std::move(reference));
        return;
    }
    if (mixPalette_) {
        transport_->setSongPalette(mixPalette_);
        return;
    }
    transport_->setBackingTrack(mixBackingTrack_);
}

} // namespace vireon::app
