// Live playback (app/project/playback.h): the live mix built when Play is
// pressed, mixer values and knobs changed in the running mix, rebuilt on the
// render worker after every other change while it plays, and the newest
// finished live mix handed to the engine.
#include "app/project_controller.h"

#include "app/audio_controller.h"
#include "app/project/playback.h"
#include "app/transport_controller.h"
#include "core/logger.h"

#include "engine/audio_engine.h"
#include "engine/live_meter.h"
#include "engine/node_cache.h"
#include "engine/song_palette.h"
#include "services/render/track_chain_cache.h"

#include <chrono>
#include <string>
#include <utility>

namespace vireon::app {

namespace {

constexpr const char* kPlaybackCategory = "project";

} // namespace

services::RenderSettings ProjectController::playbackSettings() const {
    services::RenderSettings settings;
    settings.sampleRate = transport_->outputSampleRate();
    settings.blockFrames = 512;
    settings.channels = transport_->outputChannels() == 1 ? 1 : 2;
    settings.samplesDir = samplesDir_.toStdString();
    return settings;
}

void ProjectController::handOverMix(std::shared_ptr<engine::SongPalette> palette,
                                    std::shared_ptr<const engine::BackingTrack> audio) {
    if (palette) {
        // Values changed since the worker took its copy go in before it is heard.
        project::prime_live_mix(project_, *palette, nodeCache_.get(), heardTrackIds_);
        mixPalette_ = std::move(palette);
        mixBackingTrack_.reset();
        if (!reference_.hearing) transport_->setSongPalette(mixPalette_);
        return;
    }
    mixPalette_.reset();
    mixBackingTrack_ = std::move(audio);
    if (reference_.hearing) return;
    // Without either (an empty song, a failed render) nothing of the old
    // mix may go on playing.
    if (!mixBackingTrack_) transport_->setSongPalette({});
    transport_->setBackingTrack(mixBackingTrack_);
}

bool ProjectController::applyLiveValues(const model::ChangeTarget& target) {
    if (!target.is_value() || !transport_->playing() || reference_.hearing || !mixPalette_ ||
        !nodeCache_)
        return false;
    const project::LiveEdit edit =
        project::live_edit(project_, target, *mixPalette_, *nodeCache_, heardTrackIds_);
    if (edit.kind == project::LiveEdit::Kind::Rebuild) return false;
    engine::AudioEngine& engine = transport_->audioController()->engine();
    for (const engine::LiveValue& value : edit.values)
        if (!engine.post_song_value(value)) return false;
    ++liveValueEdits_;
    return true;
}

engine::LiveMeter& ProjectController::liveMeter() const {
    return transport_->audioController()->engine().meter();
}

void ProjectController::startHearing(const services::RenderSettings& settings) {
    heardMix_.start(liveMeter(), settings.channels, settings.sampleRate, project_.tracks.size());
    Q_EMIT mixerLevelsChanged();
    Q_EMIT masterLevelChanged();
    Q_EMIT spectrumBandsChanged();
    Q_EMIT loudnessChanged();
    Q_EMIT stereoChanged();
}

void ProjectController::drainLiveMeter() {
    // While the reference plays, the readings keep describing the mix.
    const project::HeardMix::Changed changed = heardMix_.drain(
        liveMeter(), !reference_.hearing, project_.tracks.size(), heardTrackIds_.size());
    if (changed.levels) Q_EMIT mixerLevelsChanged();
    if (changed.master) Q_EMIT masterLevelChanged();
    if (changed.spectrum) Q_EMIT spectrumBandsChanged();
    if (!changed.analysis) return;
    Q_EMIT loudnessChanged();
    Q_EMIT stereoChanged();
}

void ProjectController::silenceMix() {
    mixPalette_.reset();
    mixBackingTrack_.reset();
    // A reference being listened to stays.
    if (reference_.hearing) return;
    transport_->setSongPalette({});
    transport_->setBackingTrack({});
}

void ProjectController::refreshPlayback() {
    ++playbackGenerationSubmitted_;
    playbackGenerationApplied_ = playbackGenerationSubmitted_;
    const services::RenderSettings settings = playbackSettings();
    startHearing(settings);
    if (!nodeCache_) nodeCache_ = std::make_shared<engine::NodeCache>();
    if (!trackChains_) trackChains_ = std::make_shared<services::TrackChainCache>();
    // No whole-song render here: the live mix starts at once, and the meters
    // read what it plays.
    project::LiveMixBuild build =
        project::build_live_mix(project_, settings, *nodeCache_, *trackChains_);
    using Outcome = project::LiveMixBuild::Outcome;
    if (build.outcome == Outcome::Unplayable) {
        logger_->warn(kPlaybackCategory,
                      "the project could not be prepared for playback: " + build.error);
        setMessage(
            tr("The project could not be played: %1").arg(QString::fromStdString(build.error)),
            true);
    }
    if (build.outcome == Outcome::Unplayable || build.outcome == Outcome::Silent)
        return silenceMix();
    if (build.outcome == Outcome::Built) {
        if (!build.warnings.empty())
            setMessage(tr("Some audio could not be played: %1")
                           .arg(QString::fromStdString(build.warnings.front())),
                       true);
        heardTrackIds_ = project::track_ids_of(project_);
        handOverMix(std::move(build.palette), nullptr);
        if (reference_.hearing) measureMix();
        return;
    }
    // The worker renders the song and plays it as a backing track instead.
    logger_->warn(kPlaybackCategory,
                  "the live mix could not be built, playing the rendered project instead: " +
                      build.error);
    mixPalette_.reset();
    if (!reference_.hearing) transport_->setSongPalette({});
    submitPlaybackBuild();
}

void ProjectController::measureMix() {
    RenderWorker::Job job;
    job.kind = RenderWorker::kMeasure;
    job.key = "mix readings";
    job.project = std::make_shared<const model::Project>(project_);
    ++playbackCopies_;
    job.settings = playbackSettings();
    job.generation = playbackGenerationApplied_;
    measureGeneration_ = job.generation;
    measureHeardFrames_ = heardMix_.frames();
    renderWorker_.submit(std::move(job));
}

void ProjectController::applyReadings(const RenderWorker::MixReadings& readings) {
    heardMix_.take(readings.trackPeaks, readings.masterPeak, readings.spectrum, readings.loudness,
                   readings.stereo);
    Q_EMIT mixerLevelsChanged();
    Q_EMIT masterLevelChanged();
    Q_EMIT spectrumBandsChanged();
    Q_EMIT loudnessChanged();
    Q_EMIT stereoChanged();
}

void ProjectController::schedulePlaybackRefresh() {
    if (!transport_->playing() || playbackRefresh_->active() || changeHeardLive_) return;
    // Every change until the scheduler gets here (a transaction's
    // notifications, a drag's steps) goes into one rebuild.
    playbackRefresh_->start(std::chrono::milliseconds(0));
}

std::uint64_t ProjectController::trackChainBuilds(const QString& id) const {
    model::Uuid uuid;
    if (!trackChains_ || !model::parse_uuid(id.toStdString(), uuid)) return 0;
    return trackChains_->builds(uuid);
}

void ProjectController::submitPlaybackBuild() {
    if (!nodeCache_) nodeCache_ = std::make_shared<engine::NodeCache>();
    if (!trackChains_) trackChains_ = std::make_shared<services::TrackChainCache>();
    RenderWorker::Job job;
    job.kind = RenderWorker::kLiveMix;
    job.project = std::make_shared<const model::Project>(project_);
    ++playbackCopies_;
    job.settings = playbackSettings();
    job.cache = nodeCache_;
    job.chains = trackChains_;
    job.generation = ++playbackGenerationSubmitted_;
    submittedTrackIds_[job.generation] = project::track_ids_of(project_);
    renderWorker_.submit(std::move(job));
}

std::vector<RenderWorker::Outcome> ProjectController::pollRenderResults() {
    std::vector<RenderWorker::Outcome> outcomes = renderWorker_.take_finished();
    for (const RenderWorker::Outcome& outcome : outcomes) {
        if (outcome.kind == RenderWorker::kLiveMix) {
            // Older than what plays, or from a document since replaced.
            if (outcome.generation <= playbackGenerationApplied_) continue;
            playbackGenerationApplied_ = outcome.generation;
            if (!outcome.ok) {
                logger_->warn(kPlaybackCategory,
                              "the project could not be prepared for playback: " + outcome.message);
                setMessage(tr("The project could not be played: %1")
                               .arg(QString::fromStdString(outcome.message)),
                           true);
            }
            // The meters name the tracks of the mix that now plays.
            const auto ids = submittedTrackIds_.find(outcome.generation);
            if (ids != submittedTrackIds_.end()) heardTrackIds_ = std::move(ids->second);
            submittedTrackIds_.erase(submittedTrackIds_.begin(),
                                     submittedTrackIds_.upper_bound(outcome.generation));
            handOverMix(outcome.palette, outcome.audio);
            continue;
        }
        if (outcome.kind == RenderWorker::kMeasure) {
            // Only for the mix it was asked for, and only while none of it was heard since.
            if (outcome.ok && outcome.readings && outcome.generation == measureGeneration_ &&
                outcome.generation == playbackGenerationApplied_ &&
                heardMix_.frames() == measureHeardFrames_)
                applyReadings(*outcome.readings);
            continue;
        }
        // ---- Export outcomes (RenderWorker::kExport): reported by the export feature ----
        reportExportOutcome(outcome);
    }
    if (!outcomes.empty()) Q_EMIT renderResultsTaken(outcomes);
    return outcomes;
}

} // namespace vireon::app
