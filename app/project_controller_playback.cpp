// Live playback: the song rendered and measured when Play is pressed, rebuilt
// on the render worker after every change while it plays, and the newest
// finished live mix handed to the engine.
#include "app/project_controller.h"

#include "app/audio_controller.h"
#include "app/transport_controller.h"
#include "core/logger.h"
#include "services/analysis/mix_meter.h"

#include "engine/audio_engine.h"
#include "engine/live_meter.h"
#include "engine/node_cache.h"
#include "engine/song_palette.h"
#include "services/render/render_project.h"
#include "services/render/song_palette_build.h"

#include <QCoreApplication>
#include <QTimer>

#include <new>
#include <string>
#include <utility>

namespace vireon::app {

namespace {

constexpr const char* kPlaybackCategory = "project";
constexpr int kSpectrumBands = 48;
constexpr std::size_t kSpectrumFrame = 2048;

std::vector<QString> trackIdsOf(const model::Project& project) {
    std::vector<QString> ids;
    ids.reserve(project.tracks.size());
    for (const model::Track& track : project.tracks)
        ids.push_back(QString::fromStdString(model::to_string(track.id)));
    return ids;
}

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
        mixPalette_ = std::move(palette);
        mixBackingTrack_.reset();
        if (!hearingReference_) transport_->setSongPalette(mixPalette_);
        return;
    }
    mixPalette_.reset();
    mixBackingTrack_ = std::move(audio);
    if (hearingReference_) return;
    // Without either (an empty song, a failed render) nothing of the old
    // mix may go on playing.
    if (!mixBackingTrack_) transport_->setSongPalette({});
    transport_->setBackingTrack(mixBackingTrack_);
}

engine::LiveMeter& ProjectController::liveMeter() const {
    return transport_->audioController()->engine().meter();
}

void ProjectController::startHearing(const services::RenderSettings& settings) {
    // What the engine measured before this press belongs to an older mix.
    engine::LiveMeter& meter = liveMeter();
    for (std::int32_t t = 0; t < static_cast<std::int32_t>(engine::LiveMeter::kMaxTracks); ++t)
        meter.take_track_peak(t);
    meter.take_master_peak();
    heardScratch_.resize(engine::LiveMeter::kRingSamples);
    while (meter.pop_master(heardScratch_.data(), heardScratch_.size()) > 0) {
    }
    heard_ = std::make_unique<services::MixMeter>(settings.channels == 1 ? 1 : 2,
                                                  settings.sampleRate, kSpectrumFrame);
    mixerLevels_.assign(project_.tracks.size(), 0.0f);
    masterLevel_ = 0.0;
    spectrumBands_.clear();
    loudness_ = services::LoudnessReading{};
    stereo_ = services::StereoReading{};
    Q_EMIT mixerLevelsChanged();
    Q_EMIT masterLevelChanged();
    Q_EMIT spectrumBandsChanged();
    Q_EMIT loudnessChanged();
    Q_EMIT stereoChanged();
}

void ProjectController::drainLiveMeter() {
    if (!heard_) return;
    engine::LiveMeter& meter = liveMeter();
    // While the reference plays, the readings keep describing the mix.
    const bool mixHeard = !hearingReference_;

    // Tracks added while playing read from silence.
    bool levels = mixerLevels_.size() != project_.tracks.size();
    mixerLevels_.resize(project_.tracks.size(), 0.0f);
    const std::size_t slots = std::max(mixerLevels_.size(), heardTrackIds_.size());
    liveTrackLevels_.assign(heardTrackIds_.size(), 0.0f);
    for (std::size_t t = 0; t < slots; ++t) {
        const float peak = meter.take_track_peak(static_cast<std::int32_t>(t));
        if (mixHeard && t < liveTrackLevels_.size()) liveTrackLevels_[t] = peak;
        if (mixHeard && t < mixerLevels_.size() && peak > mixerLevels_[t]) {
            mixerLevels_[t] = peak;
            levels = true;
        }
    }
    const double master = meter.take_master_peak();
    liveMasterLevel_ = mixHeard ? master : 0.0;
    const bool masterRaised = mixHeard && master > masterLevel_;
    if (masterRaised) masterLevel_ = master;

    const std::size_t before = heard_->frames();
    const std::size_t spectrumBefore = std::min(before, services::spectrum_reach(kSpectrumFrame));
    heardScratch_.resize(engine::LiveMeter::kRingSamples);
    for (;;) {
        const int channels = meter.channels();
        const std::size_t n = meter.pop_master(heardScratch_.data(), heardScratch_.size());
        if (n == 0) break;
        if (!mixHeard || channels != heard_->channels()) continue;
        heard_->add(heardScratch_.data(), n / static_cast<std::size_t>(channels));
    }

    if (levels) Q_EMIT mixerLevelsChanged();
    if (masterRaised) Q_EMIT masterLevelChanged();
    if (heard_->frames() == before) return;
    if (std::min(heard_->frames(), services::spectrum_reach(kSpectrumFrame)) != spectrumBefore) {
        spectrumBands_ = heard_->spectrum(kSpectrumBands);
        Q_EMIT spectrumBandsChanged();
    }
    loudness_ = heard_->loudness();
    stereo_ = heard_->stereo();
    Q_EMIT loudnessChanged();
    Q_EMIT stereoChanged();
}

void ProjectController::refreshPlayback() {
    ++playbackGenerationSubmitted_;
    playbackGenerationApplied_ = playbackGenerationSubmitted_;
    const services::RenderSettings settings = playbackSettings();
    startHearing(settings);

    // No whole-song render here: the live mix starts at once, and the meters
    // read what it plays.
    std::string error;
    std::int64_t frames = 0;
    if (!services::render_length_frames(project_, settings, frames, &error)) {
        logger_->warn(kPlaybackCategory, "the project could not be prepared for playback: " + error);
        setMessage(tr("The project could not be played: %1").arg(QString::fromStdString(error)),
                   true);
        // Nothing of the old document may go on playing; a reference being
        // listened to stays.
        mixPalette_.reset();
        mixBackingTrack_.reset();
        if (!hearingReference_) {
            transport_->setSongPalette({});
            transport_->setBackingTrack({});
        }
        return;
    }
    if (frames < 1) {
        mixPalette_.reset();
        mixBackingTrack_.reset();
        if (!hearingReference_) {
            transport_->setBackingTrack({});
            transport_->setSongPalette({});
        }
        return;
    }

    auto palette = std::make_shared<engine::SongPalette>();
    if (!nodeCache_) nodeCache_ = std::make_shared<engine::NodeCache>();
    std::vector<std::string> warnings;
    bool built = false;
    try {
        built = services::build_song_palette(project_, settings, *palette, &error,
                                             nodeCache_.get(), &warnings);
    } catch (const std::bad_alloc&) {
        error = "there is not enough memory for the live mix";
    }
    if (built) {
        if (!warnings.empty())
            setMessage(tr("Some audio could not be played: %1")
                           .arg(QString::fromStdString(warnings.front())),
                       true);
        heardTrackIds_ = trackIdsOf(project_);
        handOverMix(std::move(palette), nullptr);
        if (hearingReference_) measureMix();
        return;
    }
    // The worker renders the song and plays it as a backing track instead.
    logger_->warn(kPlaybackCategory,
                  "the live mix could not be built, playing the rendered project instead: " +
                      error);
    mixPalette_.reset();
    if (!hearingReference_) transport_->setSongPalette({});
    submitPlaybackBuild();
}

void ProjectController::measureMix() {
    RenderWorker::Job job;
    job.kind = RenderWorker::kMeasure;
    job.key = "mix readings";
    job.project = std::make_shared<const model::Project>(project_);
    job.settings = playbackSettings();
    job.generation = playbackGenerationApplied_;
    measureGeneration_ = job.generation;
    measureHeardFrames_ = heard_ ? heard_->frames() : 0;
    renderWorker_.submit(std::move(job));
}

void ProjectController::applyReadings(const RenderWorker::MixReadings& readings) {
    mixerLevels_ = readings.trackPeaks;
    masterLevel_ = readings.masterPeak;
    spectrumBands_ = readings.spectrum;
    loudness_ = readings.loudness;
    stereo_ = readings.stereo;
    Q_EMIT mixerLevelsChanged();
    Q_EMIT masterLevelChanged();
    Q_EMIT spectrumBandsChanged();
    Q_EMIT loudnessChanged();
    Q_EMIT stereoChanged();
}

void ProjectController::schedulePlaybackRefresh() {
    if (!transport_->playing() || playbackRefreshPending_) return;
    if (QCoreApplication::instance() == nullptr) {
        refreshPlayback();
        return;
    }
    // Every change until the loop gets here (a transaction's notifications,
    // a drag's steps) goes into one rebuild.
    playbackRefreshPending_ = true;
    QTimer::singleShot(0, this, [this] {
        playbackRefreshPending_ = false;
        if (transport_->playing()) submitPlaybackBuild();
    });
}

void ProjectController::submitPlaybackBuild() {
    if (!nodeCache_) nodeCache_ = std::make_shared<engine::NodeCache>();
    RenderWorker::Job job;
    job.kind = RenderWorker::kLiveMix;
    job.project = std::make_shared<const model::Project>(project_);
    job.settings = playbackSettings();
    job.cache = nodeCache_;
    job.generation = ++playbackGenerationSubmitted_;
    submittedTrackIds_[job.generation] = trackIdsOf(project_);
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
                (heard_ ? heard_->frames() : 0) == measureHeardFrames_)
                applyReadings(*outcome.readings);
            continue;
        }
        // ---- Export outcomes (RenderWorker::kExport): reported by the export feature ----
        reportExportOutcome(outcome);
    }
    return outcomes;
}

} // namespace vireon::app
