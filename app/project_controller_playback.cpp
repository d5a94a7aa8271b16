// Live playback: the song rendered and measured when Play is pressed, rebuilt
// on the render worker after every change while it plays, and the newest
// finished live mix handed to the engine.
#include "app/project_controller.h"

#include "app/transport_controller.h"
#include "core/logger.h"
#include "services/analysis/loudness.h"
#include "services/analysis/spectrum.h"
#include "services/analysis/stereo.h"

// Qt's "slots" keyword macro would eat the engine's field of that name.
#pragma push_macro("slots")
#undef slots
#include "engine/audio_engine.h"
#include "engine/node_cache.h"
#include "engine/song_palette.h"
#include "services/render/render_project.h"
#include "services/render/song_palette_build.h"
#pragma pop_macro("slots")

#include <QCoreApplication>
#include <QTimer>

#include <new>
#include <string>
#include <utility>

namespace vireon::app {

namespace {

constexpr const char* kCategory = "project";
constexpr int kSpectrumBands = 48;
constexpr std::size_t kSpectrumFrame = 2048;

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

void ProjectController::measureMix(const services::RenderResult& result,
                                   const std::vector<float>& trackPeaks, double masterPeak,
                                   int channels) {
    mixerLevels_ = trackPeaks;
    emit mixerLevelsChanged();
    masterLevel_ = result.frames >= 1 ? masterPeak : 0.0;
    emit masterLevelChanged();
    if (result.frames < 1) {
        spectrumBands_.clear();
        loudness_ = services::LoudnessReading{};
        stereo_ = services::StereoReading{};
    } else {
        const auto frames = static_cast<std::size_t>(result.frames);
        spectrumBands_ = services::analyse_spectrum(
            result.samples, frames, channels, result.sampleRate, kSpectrumBands, kSpectrumFrame);
        loudness_ = services::measure_loudness(result.samples, frames, channels, result.sampleRate);
        stereo_ = services::analyse_stereo(result.samples, frames, channels);
    }
    emit spectrumBandsChanged();
    emit loudnessChanged();
    emit stereoChanged();
}

void ProjectController::refreshPlayback() {
    ++playbackGenerationSubmitted_;
    playbackGenerationApplied_ = playbackGenerationSubmitted_;
    const services::RenderSettings settings = playbackSettings();

    services::RenderResult result;
    std::string error;
    std::vector<float> trackPeaks;
    double masterPeak = 0.0;
    bool rendered = false;
    try {
        rendered =
            services::render_project(project_, settings, result, &error, &trackPeaks, &masterPeak);
    } catch (const std::bad_alloc&) {
        error = "there is not enough memory to render it";
    }
    if (!rendered) {
        logger_->warn(kCategory, "the project could not be prepared for playback: " + error);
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
    if (!result.warnings.empty())
        setMessage(tr("Some audio could not be played: %1")
                       .arg(QString::fromStdString(result.warnings.front())),
                   true);

    measureMix(result, trackPeaks, masterPeak, settings.channels == 1 ? 1 : 2);

    if (result.frames < 1) {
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
    bool built = false;
    try {
        built =
            services::build_song_palette(project_, settings, *palette, &error, nodeCache_.get());
    } catch (const std::bad_alloc&) {
        error = "there is not enough memory for the live mix";
    }
    if (built) {
        handOverMix(std::move(palette), nullptr);
        return;
    }
    logger_->warn(kCategory,
                  "the live mix could not be built, playing the rendered project instead: " +
                      error);
    auto track = std::make_shared<engine::BackingTrack>();
    track->samples = std::move(result.samples);
    track->channels = result.channels;
    track->frames = result.frames;
    handOverMix(nullptr, std::move(track));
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
    if (QCoreApplication::instance() == nullptr) {
        refreshPlayback();
        return;
    }
    if (!nodeCache_) nodeCache_ = std::make_shared<engine::NodeCache>();
    RenderWorker::Job job;
    job.kind = RenderWorker::kLiveMix;
    job.project = std::make_shared<const model::Project>(project_);
    job.settings = playbackSettings();
    job.cache = nodeCache_;
    job.generation = ++playbackGenerationSubmitted_;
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
                logger_->warn(kCategory,
                              "the project could not be prepared for playback: " + outcome.message);
                setMessage(tr("The project could not be played: %1")
                               .arg(QString::fromStdString(outcome.message)),
                           true);
            }
            handOverMix(outcome.palette, outcome.audio);
            continue;
        }
        // ---- Export outcomes (RenderWorker::kExport): reported by the export feature ----
        reportExportOutcome(outcome);
    }
    return outcomes;
}

} // namespace vireon::app
