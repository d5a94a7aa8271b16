/*
 * Does the work of one job by its kind: a live mix is built as a palette, an export is written to
 * files, and a clip render or measurement is rendered into memory. run creates the Outcome,
 * build_palette and write_export fill in that same object, and measure turns a render into
 * readings. ok starts out false and is set only where a path has succeeded. A live mix is the one
 * kind with a second try: when its palette fails, run goes on to render the whole song.
 */
#include "app/render_worker.h"

#include "core/logger.h"
#include "engine/audio_engine.h"
#include "engine/song_palette.h"
#include "model/records.h"
#include "services/render/render_files.h"
#include "services/render/render_project.h"
#include "services/render/song_palette_build.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <utility>

namespace vireon::app {

namespace {

constexpr const char* kRunCategory = "project";
constexpr const char* kRunNotRendered = "the project could not be rendered";
constexpr const char* kNothingToHear = "nothing to hear yet";

} // namespace

RenderWorker::Outcome RenderWorker::run(const Job& job) const {
    Outcome outcome;
    outcome.kind = job.kind;
    outcome.generation = job.generation;
    outcome.key = job.key;

    services::RenderResult result;
    std::string error;
    bool rendered = false;
    // A live mix needs no render of the song: only one that cannot be built
    // plays the rendered song instead.
    if (job.kind == kLiveMix && job.project) {
        std::int64_t frames = 0;
        // The length comes first because it decides whether there is anything to build, and a
        // failure here ends the job without trying the full render.
        if (!services::render_length_frames(*job.project, job.settings, frames, &error)) {
            outcome.message = error;
            log_failure(outcome.message);
            return outcome;
        }
        // A rate of zero leaves seconds at 0 instead of dividing by it; 441000 frames at 44100
        // give 10 seconds.
        if (job.settings.sampleRate > 0.0)
            outcome.seconds = static_cast<double>(frames) / job.settings.sampleRate;
        if (frames > 0) build_palette(job, outcome);
        // A song of no frames succeeds with neither palette nor audio. With frames but no palette,
        // control leaves this block for the render below.
        if (frames == 0 || outcome.palette) {
            outcome.ok = true;
            return outcome;
        }
    }
    // Returns in either case, because an export's result is its files and outcome.audio stays
    // empty.
    if (job.kind == kExport && job.project) {
        write_export(job, outcome);
        return outcome;
    }
    if (job.project) {
        if (job.kind == kClipRender) {
            rendered = services::render_clip(*job.project, job.trackIndex, job.clipId, job.settings,
                                             result, &error);
        } else if (job.kind == kMeasure) {
            std::vector<float> trackPeaks;
            double masterPeak = 0.0;
            rendered = services::render_project(*job.project, job.settings, result, &error,
                                                &trackPeaks, &masterPeak, {});
            if (rendered) {
                // A measurement hands back readings only: the samples are dropped with result, and
                // seconds stays 0.
                outcome.ok = true;
                outcome.readings = measure(result, std::move(trackPeaks), masterPeak);
                return outcome;
            }
        } else {
            // A live mix whose palette could not be built arrives here and asks for no peaks.
            rendered = services::render_project(*job.project, job.settings, result, &error, nullptr,
                                                nullptr, {});
        }
    }
    // A job without a project also ends here, with rendered still false and error still empty, and
    // so gets the general message.
    if (!rendered) {
        outcome.message = error.empty() ? kRunNotRendered : error;
        log_failure(outcome.message);
        return outcome;
    }
    if (result.sampleRate > 0.0) {
        outcome.seconds = static_cast<double>(result.frames) / result.sampleRate;
    }

    outcome.ok = true;
    // An empty render still counts as ok but leaves audio null, so a reader of the outcome must
    // check both.
    if (result.frames > 0) {
        auto audio = std::make_shared<engine::BackingTrack>();
        // Moved to avoid a second copy of the whole render; result.samples is not to be read after
        // this.
        audio->samples = std::move(result.samples);
        audio->channels = result.channels;
        audio->frames = result.frames;
        outcome.audio = std::move(audio);
    }
    return outcome;
}

std::shared_ptr<const RenderWorker::MixReadings>
RenderWorker::measure(const services::RenderResult& result, std::vector<float> trackPeaks,
                      double masterPeak) {
    constexpr int kSpectrumBands = 48;
    constexpr std::size_t kSpectrumFrame = 2048;
    auto readings = std::make_shared<MixReadings>();
    readings->trackPeaks = std::move(trackPeaks);
    // With no frames there is nothing to analyse: the track peaks are kept and the other readings
    // hold their defaults.
    if (result.frames < 1) return readings;
    readings->masterPeak = masterPeak;
    const auto frames = static_cast<std::size_t>(result.frames);
    const int channels = result.channels == 1 ? 1 : 2;
    readings->spectrum = services::analyse_spectrum(
        result.samples, frames, channels, result.sampleRate, kSpectrumBands, kSpectrumFrame);
    readings->loudness =
        services::measure_loudness(result.samples, frames, channels, result.sampleRate);
    readings->stereo = services::analyse_stereo(result.samples, frames, channels);
    return readings;
}

void RenderWorker::build_palette(const Job& job, Outcome& outcome) const {
    auto palette = std::make_shared<engine::SongPalette>();
    std::string error;
    // The palette is built aside and attached only on success, because run takes a non-null
    // outcome.palette as the sign that the live mix can play. The job's shared pointers keep the
    // cache and chains alive during the call, and either may be null.
    if (services::build_song_palette(*job.project, job.settings, *palette, &error, job.cache.get(),
                                     &outcome.warnings, job.chains.get(), &outcome.silenced)) {
        outcome.palette = std::move(palette);
    } else if (logger_) {
        // Logged but not put in outcome.message, since the render that follows may still succeed.
        logger_->log(core::LogLevel::Warn, kRunCategory,
                     "the live mix could not be built, falling back to the rendered project: " +
                         error);
    }
}

// Renders the song in pieces straight into the file and, when asked, one WAV
// per track with output, "<export name> - <track>.wav", from the same render.
void RenderWorker::write_export(const Job& job, Outcome& outcome) const {
    services::StemExport stems;
    if (job.stems) {
        stems.folder = std::filesystem::path(job.stemsFolder);
        // stem() drops the folder and the last extension only: out/song.v2.wav gives song.v2.
        stems.baseName = std::filesystem::path(job.outputPath).stem().string();
        stems.encoding = services::EncodingSpec::bit_depth(
            static_cast<engine::SampleFormat>(job.encoding.sampleFormat));
    }
    services::StreamedExport report;
    std::string error;
    const bool written = services::export_project_streamed(
        *job.project, job.settings, std::filesystem::path(job.outputPath), job.container,
        job.encoding, &job.processing, job.stems ? &stems : nullptr, report, &error);
    // Set ahead of the checks, so silent and failed exports carry it too.
    outcome.seconds = report.seconds;
    // Tested before written, so a silent song gets its own message and no log entry.
    if (report.silent) {
        outcome.message = kNothingToHear;
        return;
    }
    if (!written) {
        // A file failure is logged as an error with its own text; other failures go through
        // log_failure as warnings, with a general message when there is no text.
        if (report.fileFailed) {
            outcome.message = error;
            if (logger_) logger_->log(core::LogLevel::Error, kRunCategory, error);
        } else {
            outcome.message = error.empty() ? kRunNotRendered : error;
            log_failure(outcome.message);
        }
        return;
    }
    outcome.ok = true;
    outcome.path = job.outputPath;
    outcome.warnings = std::move(report.warnings);
    outcome.levelLoweredDb = report.levelLoweredDb;
    outcome.stemFiles = std::move(report.stemFiles);
}

} // namespace vireon::app
