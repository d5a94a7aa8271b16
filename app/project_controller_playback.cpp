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

// Used for live builds, worker builds and measurements alike, so all of them follow the format of
// the output device.
services::RenderSettings ProjectController::playbackSettings() const {
    services::RenderSettings settings;
    settings.sampleRate = transport_->outputSampleRate();
    settings.blockFrames = 512;
    // One channel stays mono and every other count becomes stereo: an output with 6 channels still
    // gets a mix of 2.
    settings.channels = transport_->outputChannels() == 1 ? 1 : 2;
    settings.samplesDir = samplesDir_.toStdString();
    return settings;
}

// Makes a finished mix the current one. At most one of mixPalette_ and mixBackingTrack_ is set
// afterwards, which applyAbSource relies on when it chooses between them.
void ProjectController::handOverMix(std::shared_ptr<engine::SongPalette> palette,
                                    std::shared_ptr<const engine::BackingTrack> audio) {
    if (palette) {
        // Values changed since the worker took its copy go in before it is heard.
        project::prime_live_mix(project_, *palette, nodeCache_.get(), mixGenerations_.heardTrackIds());
        // The parameter is empty after this move, so everything below has to use the member.
        mixPalette_ = std::move(palette);
        mixBackingTrack_.reset();
        // While the reference is heard the mix is just stored; applyAbSource hands it to the
        // transport later.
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

// Tries to put one changed value straight into the running mix. True means it is all in there;
// false means it is not, or not completely, and needs another way to be heard.
bool ProjectController::applyLiveValues(const model::ChangeTarget& target) {
    // Both the palette and the node cache are dereferenced below, so these tests have to come
    // first. A mix playing as rendered audio has no palette and cannot take single values.
    if (!target.is_value() || !transport_->playing() || reference_.hearing || !mixPalette_ ||
        !nodeCache_)
        return false;
    const project::LiveEdit edit =
        project::live_edit(project_, target, *mixPalette_, *nodeCache_, mixGenerations_.heardTrackIds());
    if (edit.kind == project::LiveEdit::Kind::Rebuild) return false;
    engine::AudioEngine& engine = transport_->audioController()->engine();
    // One edit can need several values. If the engine refuses any of them the whole edit counts as
    // not applied, even though earlier ones may already have been posted.
    for (const engine::LiveValue& value : edit.values)
        if (!engine.post_song_value(value)) return false;
    ++liveValueEdits_;
    return true;
}

engine::LiveMeter& ProjectController::liveMeter() const {
    return transport_->audioController()->engine().meter();
}

// Starts the readings over for a new mix, with one slot per track, and announces all of them,
// since the old values no longer describe what is heard.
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
        liveMeter(), !reference_.hearing, project_.tracks.size(), mixGenerations_.heardTrackIds().size());
    if (changed.levels) Q_EMIT mixerLevelsChanged();
    if (changed.master) Q_EMIT masterLevelChanged();
    if (changed.spectrum) Q_EMIT spectrumBandsChanged();
    // Loudness and stereo share one flag and are announced together; the faster meters above have
    // their own.
    if (!changed.analysis) return;
    Q_EMIT loudnessChanged();
    Q_EMIT stereoChanged();
}

// Drops the mix for good. The members are cleared even while the reference plays, so switching
// back to the mix later does not revive the old song.
void ProjectController::silenceMix() {
    mixPalette_.reset();
    mixBackingTrack_.reset();
    // A reference being listened to stays.
    if (reference_.hearing) return;
    transport_->setSongPalette({});
    transport_->setBackingTrack({});
}

// Builds the mix for Play. It ends in one of three ways: the built mix plays at once, the worker
// renders the song instead, or, for any other outcome, the mix goes silent.
void ProjectController::refreshPlayback() {
    mixGenerations_.restart();
    const services::RenderSettings settings = playbackSettings();
    startHearing(settings);
    // The caches have to exist before the next two steps, which dereference them.
    makeMixCaches();
    nodeCache_->mark_start();
    // No whole-song render here: the live mix starts at once, and the meters
    // read what it plays.
    project::LiveMixBuild build =
        project::build_live_mix(project_, settings, *nodeCache_, *trackChains_);
    // Reported while the build is still whole; the branch below moves the palette out of it.
    reportPlayback(project::live_mix_status(build, *logger_), build.silenced);
    using Outcome = project::LiveMixBuild::Outcome;
    if (build.outcome == Outcome::Built) return playBuiltMix(std::move(build.palette));
    if (build.outcome == Outcome::NotBuilt) return renderMixInstead();
    silenceMix();
}

// Brings the display in line with a new mix: which tracks are silent and why, and the message
// about the mix as a whole.
void ProjectController::reportPlayback(const project::Result<>& status,
                                       const std::vector<services::SilencedTrack>& silenced) {
    // Keyed by track id and holding the instrument as well as the reason, so a silent track whose
    // patch or configuration changed counts as a difference. Silenced tracks that have since left
    // the project are skipped.
    std::map<std::string, SilencedInstrument> now;
    for (const services::SilencedTrack& s : silenced)
        for (const model::Track& track : project_.tracks)
            if (track.id == s.track)
                now[model::to_string(track.id)] = {track.instrumentPatch,
                                                   track.instrumentConfig.get(), s.reason};
    // An unchanged set leaves the track rows alone, which spares rebuilding them after each mix.
    if (now != silencedTracks_) {
        silencedTracks_ = std::move(now);
        // Both caches are dropped before the sync, which would otherwise work from rows with the
        // old silent marks.
        tracksCache_.reset();
        modelRows_.reset();
        syncTrackModel();
    }
    if (!status.message().empty()) {
        report(status);
        // The text is remembered as it was shown. A later mix without problems clears the message
        // only if this text is still up, so a newer message from elsewhere survives.
        playbackStatus_ = message_;
        return;
    }
    // The mix now plays whole: what the last one said of it no longer holds.
    if (!playbackStatus_.isEmpty() && message_ == playbackStatus_) setMessage(QString(), false);
    playbackStatus_.clear();
}

void ProjectController::playBuiltMix(std::shared_ptr<engine::SongPalette> palette) {
    // The track ids must be recorded before the handover, because handOverMix reads heardTrackIds
    // to bring the palette's values up to date.
    mixGenerations_.playBuilt(project::track_ids_of(project_));
    handOverMix(std::move(palette), nullptr);
    // The live meter cannot hear the mix while the reference plays in its place, so the worker
    // measures it instead.
    if (reference_.hearing) measureMix();
}

void ProjectController::renderMixInstead() {
    // The worker renders the song and plays it as a backing track.
    mixPalette_.reset();
    // The old palette is taken off the transport at once, so it does not play on while the worker
    // renders. A reference being heard is not interrupted.
    if (!reference_.hearing) transport_->setSongPalette({});
    submitPlaybackBuild();
}

// Created at first use and then kept, so later builds can reuse what earlier ones left. The
// worker's jobs share ownership, so a job that is still running keeps its caches alive.
void ProjectController::makeMixCaches() {
    if (!nodeCache_) nodeCache_ = std::make_shared<engine::NodeCache>();
    if (!trackChains_) trackChains_ = std::make_shared<services::TrackChainCache>();
}

void ProjectController::measureMix() {
    RenderWorker::Job job;
    job.kind = RenderWorker::kMeasure;
    job.key = "mix readings";
    // The worker gets its own copy of the project, so editing can continue while it measures.
    // playbackCopies_ counts these copies.
    job.project = std::make_shared<const model::Project>(project_);
    ++playbackCopies_;
    job.settings = playbackSettings();
    // The number is tied to the frames heard so far. takeReadings compares both again and drops
    // the result if the readings have moved on.
    job.generation = mixGenerations_.measure(heardMix_.frames());
    renderWorker_.submit(std::move(job));
}

// Puts the worker's measurements in place of the live ones and announces every reading, as all are
// replaced together.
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
    // Nothing is scheduled when no mix is playing, when a rebuild is already waiting, or when the
    // change is already heard in the running mix.
    if (!transport_->playing() || playbackRefresh_->active() || changeHeardLive_) return;
    // Every change until the scheduler gets here (a transaction's
    // notifications, a drag's steps) goes into one rebuild.
    playbackRefresh_->start(std::chrono::milliseconds(0));
}

std::uint64_t ProjectController::trackChainBuilds(const QString& id) const {
    model::Uuid uuid;
    // Answers 0 both before the cache exists and for text that is no valid id, so 0 does not prove
    // that the track exists.
    if (!trackChains_ || !model::parse_uuid(id.toStdString(), uuid)) return 0;
    return trackChains_->builds(uuid);
}

// Has the worker build the mix from a copy of the project, using the same caches as a build made
// at Play. The result comes back through takeLiveMix.
void ProjectController::submitPlaybackBuild() {
    makeMixCaches();
    RenderWorker::Job job;
    job.kind = RenderWorker::kLiveMix;
    job.project = std::make_shared<const model::Project>(project_);
    ++playbackCopies_;
    job.settings = playbackSettings();
    job.cache = nodeCache_;
    job.chains = trackChains_;
    // The track ids are noted with the generation number while they still match the copy just
    // taken, because the project may change before the result returns.
    job.generation = mixGenerations_.submit(project::track_ids_of(project_));
    renderWorker_.submit(std::move(job));
}

// Has to be called regularly, since finished jobs wait in the worker until they are taken here.
// Every kind other than a live mix or a measurement is treated as an export.
std::vector<RenderWorker::Outcome> ProjectController::pollRenderResults() {
    std::vector<RenderWorker::Outcome> outcomes = renderWorker_.take_finished();
    for (const RenderWorker::Outcome& outcome : outcomes) {
        if (outcome.kind == RenderWorker::kLiveMix)
            takeLiveMix(outcome);
        else if (outcome.kind == RenderWorker::kMeasure)
            takeReadings(outcome);
        else
            reportExportOutcome(outcome);
    }
    // Sent after all outcomes have been applied, so listeners see the final state, and not sent
    // when nothing had finished.
    if (!outcomes.empty()) Q_EMIT renderResultsTaken(outcomes);
    return outcomes;
}

void ProjectController::takeLiveMix(const RenderWorker::Outcome& outcome) {
    // An outcome the generations reject is dropped before it can change the message, the silent
    // marks or the mix being heard.
    if (!mixGenerations_.take(outcome.generation)) return;
    reportPlayback(
        project::rendered_mix_status(outcome.ok, outcome.message, *logger_, outcome.warnings),
        outcome.silenced);
    // A failed render arrives here too, after its message. If it brings neither palette nor audio,
    // handOverMix stops the old mix.
    handOverMix(outcome.palette, outcome.audio);
}

void ProjectController::takeReadings(const RenderWorker::Outcome& outcome) {
    // A measurement that failed, came back empty or is out of date is ignored without a message,
    // and the present readings stay.
    if (outcome.ok && outcome.readings &&
        mixGenerations_.readingsCurrent(outcome.generation, heardMix_.frames()))
        applyReadings(*outcome.readings);
}

} // namespace vireon::app
