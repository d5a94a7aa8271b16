// Meters and analysis of the mix rendered at Play, and the reference
// recording that plays in the mix's place for A/B listening.
#include "app/project_controller.h"

#include "app/transport_controller.h"
#include "core/logger.h"

#include "engine/audio_engine.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

#include <memory>
#include <string>

namespace vireon::app {

namespace {

constexpr const char* kMeteringCategory = "project";

} // namespace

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
    double rate = transport_->outputSampleRate();
    if (!(rate > 0.0)) rate = 48000.0;
    const int channels = transport_->outputChannels() == 1 ? 1 : 2;
    const QString file =
        QFileInfo(path).isAbsolute() ? path : QDir(referencesDirectory()).filePath(path);

    services::ReferenceTrack loaded;
    std::string error =
        checkPath(file, {PathUse::Read, {QStringLiteral(".wav"), QStringLiteral(".WAV")}, {}})
            .toStdString();
    if (!error.empty() ||
        !services::load_reference_track(file.toStdString(), rate, channels,
                                        loudness_.integratedLufs, loaded, &error)) {
        logger_->warn(kMeteringCategory, "the reference could not be loaded: " + error);
        setMessage(tr("That recording could not be used: %1").arg(QString::fromStdString(error)),
                   true);
        return message_;
    }
    reference_ = std::move(loaded);
    hasReference_ = true;
    hearingReference_ = true;
    applyAbSource();

    QStringList parts;
    for (const std::string& note : reference_.notes) parts.append(QString::fromStdString(note));
    if (reference_.levelMatched)
        parts.append(tr("level-matched to the mix by %1 dB")
                         .arg(QString::number(reference_.gainDb, 'f', 1)));
    setMessage(parts.isEmpty() ? tr("Reference loaded.") : parts.join(QStringLiteral("; ")), false);
    Q_EMIT referenceChanged();
    return message_;
}

void ProjectController::clearReference() {
    if (!hasReference_) return;
    reference_ = services::ReferenceTrack{};
    hasReference_ = false;
    hearingReference_ = false;
    applyAbSource();
    setMessage(tr("Reference cleared."), false);
    Q_EMIT referenceChanged();
}

QStringList ProjectController::referenceFiles() const {
    const QDir dir(referencesDirectory());
    if (!dir.exists()) return {};
    return dir.entryList({QStringLiteral("*.wav"), QStringLiteral("*.WAV")},
                         QDir::Files | QDir::CaseSensitive, QDir::Name);
}

void ProjectController::openReferencesFolder() {
    const QString dir = referencesDirectory();
    QDir().mkpath(dir);
    QDesktopServices::openUrl(QUrl::fromLocalFile(dir));
}

QString ProjectController::abSource() const {
    return hearingReference_ ? QStringLiteral("reference") : QStringLiteral("mix");
}

void ProjectController::setAbSource(const QString& source) {
    const bool toReference = source == QLatin1String("reference");
    if (toReference && !hasReference_) {
        setMessage(tr("Load a reference recording first."), true);
        return;
    }
    if (toReference == hearingReference_) return;
    hearingReference_ = toReference;
    applyAbSource();
    setMessage(toReference ? tr("Hearing the reference.") : tr("Hearing your mix."), false);
    Q_EMIT referenceChanged();
}

QVariantMap ProjectController::referenceInfo() const {
    QStringList notes;
    for (const std::string& note : reference_.notes) notes.append(QString::fromStdString(note));
    return {{"loaded", hasReference_},           {"active", hearingReference_},
            {"lufs", reference_.lufs},           {"mix_lufs", reference_.mixLufs},
            {"gain_db", reference_.gainDb},      {"level_matched", reference_.levelMatched},
            {"resampled", reference_.resampled}, {"notes", notes.join(QStringLiteral("; "))}};
}

void ProjectController::applyAbSource() {
    if (hasReference_ && hearingReference_) {
        auto track = std::make_shared<engine::BackingTrack>();
        track->samples = reference_.audio.samples;
        track->channels = reference_.audio.channels;
        track->frames = reference_.audio.frames;
        transport_->setBackingTrack(std::move(track));
        return;
    }
    if (mixPalette_) {
        transport_->setSongPalette(mixPalette_);
        return;
    }
    transport_->setBackingTrack(mixBackingTrack_);
}

} // namespace vireon::app
