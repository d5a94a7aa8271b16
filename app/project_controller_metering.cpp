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
    // Widened to double, the number type the other readings are handed out in.
    for (float level : heardMix_.mixerLevels()) levels.append(static_cast<double>(level));
    return levels;
}

// Returns the current level and the held peak of each track, keyed by track id, along with the
// master's two values.
QVariantMap ProjectController::liveLevels() const {
    QVariantMap tracks;
    QVariantMap holds;
    const std::vector<float>& levels = heardMix_.liveTrackLevels();
    const std::vector<float>& marks = heardMix_.liveTrackHolds();
    // These are the tracks of the mix being heard, which can differ from the project's present
    // tracks while a rebuild is pending.
    const std::vector<std::string>& ids = mixGenerations_.heardTrackIds();
    // The three lists are matched by position but can differ in length for a moment after tracks
    // are added or removed. With 5 levels, 5 holds and 4 ids, 4 tracks are returned and no list is
    // read past its end.
    const std::size_t n = std::min({levels.size(), marks.size(), ids.size()});
    for (std::size_t t = 0; t < n; ++t) {
        // Keyed by id rather than position, so a reader finds the right value even if the
        // project's tracks have been reordered.
        const QString id = QString::fromStdString(ids[t]);
        tracks.insert(id, static_cast<double>(levels[t]));
        holds.insert(id, static_cast<double>(marks[t]));
    }
    return {{QStringLiteral("tracks"), tracks},
            {QStringLiteral("holds"), holds},
            {QStringLiteral("master"), heardMix_.liveMasterLevel()},
            {QStringLiteral("masterHold"), heardMix_.liveMasterHold()}};
}

QVariantList ProjectController::spectrumBands() const {
    QVariantList bands;
    for (const services::SpectrumBand& band : heardMix_.spectrum())
        bands.append(
            QVariantMap{{"low_hz", band.lowHz}, {"high_hz", band.highHz}, {"level_db", band.db}});
    return bands;
}

QVariantMap ProjectController::loudness() const {
    // The sample peak and the peak between samples are separate readings. The second can lie above
    // the first, because the waveform may rise higher between two samples than at either of them.
    const services::LoudnessReading& loudness = heardMix_.loudness();
    return {{"peak_db", loudness.samplePeakDb},
            {"true_peak_db", loudness.interSamplePeakDb},
            {"rms_db", loudness.rmsDb},
            {"lufs", loudness.integratedLufs},
            {"clipped", loudness.clipped}};
}

QVariantMap ProjectController::stereo() const {
    const services::StereoReading& stereo = heardMix_.stereo();
    return {{"correlation", stereo.correlation},
            {"width_db", stereo.midSideDb},
            {"peak_db", stereo.peakDb},
            {"mono", stereo.mono}};
}

// A subfolder of the projects folder. controllerFolders builds the same path for the access rules,
// so a change here has to be made there too.
QString ProjectController::referencesDirectory() const {
    return QDir(projectsDir_).filePath(QStringLiteral("references"));
}

// Loads a recording for comparison with the mix and answers with the message, which report has set
// whether the load worked or not.
QString ProjectController::loadReference(const QString& path) {
    const core::ActionScope scope("Project > load reference", *logger_);
    const std::string file =
        project::reference_file(referencesDirectory().toStdString(), path.toStdString());
    const project::PathCheck check = pathCheck({project::PathUse::Read, {".wav", ".WAV"}, {}});
    // The transport's rate and channel count go along because the recording has to play through
    // the same output as the mix.
    const project::ReferenceOutput output{transport_->outputSampleRate(),
                                          transport_->outputChannels()};
    // The mix's integrated loudness is read at this moment for the level match. A later change to
    // the mix does not alter the gain by itself.
    if (report(project::load_reference(reference_, file, output,
                                       heardMix_.loudness().integratedLufs, check, *logger_))) {
        // The transport is switched before the signal goes out, so listeners find playback and
        // referenceInfo in step.
        applyAbSource();
        Q_EMIT referenceChanged();
    }
    return message_;
}

void ProjectController::clearReference() {
    // When the reference cannot be cleared, playback stays as it is. Otherwise applyAbSource below
    // gives the transport back to the mix.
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
    // Decided by what is being heard, not by what is loaded: a loaded reference that is not
    // switched on still answers "mix".
    return reference_.hearing ? QStringLiteral("reference") : QStringLiteral("mix");
}

void ProjectController::setAbSource(const QString& source) {
    // A source that is refused changes neither the transport nor the listeners' view; the reason
    // is in the message.
    if (!report(project::set_ab_source(reference_, source.toStdString()))) return;
    applyAbSource();
    Q_EMIT referenceChanged();
}

// The mix loudness given here is the one stored with the reference track, not the live reading
// from loudness(). Several notes are joined into one text, so "a" and "b" become "a; b".
QVariantMap ProjectController::referenceInfo() const {
    const services::ReferenceTrack& track = reference_.track;
    QStringList notes;
    for (const std::string& note : track.notes) notes.append(QString::fromStdString(note));
    return {{"loaded", reference_.loaded},  {"active", reference_.hearing},
            {"lufs", track.lufs},           {"mix_lufs", track.mixLufs},
            {"gain_db", track.gainDb},      {"level_matched", track.levelMatched},
            {"resampled", track.resampled}, {"notes", notes.join(QStringLiteral("; "))}};
}

// Gives the transport whatever should be heard now: the reference if it is switched on, else the
// live mix, else the rendered one. handOverMix stores new mixes even while the reference plays, so
// switching back brings in the latest.
void ProjectController::applyAbSource() {
    if (std::shared_ptr<engine::BackingTrack> reference = project::heard_reference(reference_)) {
        transport_->setBackingTrack(std::move(reference));
        return;
    }
    if (mixPalette_) {
        transport_->setSongPalette(mixPalette_);
        return;
    }
    // Reached when there is no live palette. The pointer may be null here, if there is no mix at
    // all.
    transport_->setBackingTrack(mixBackingTrack_);
}

} // namespace vireon::app
