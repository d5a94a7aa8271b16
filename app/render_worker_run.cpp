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
        if (!services::render_length_frames(*job.project, job.settings, frames, &error)) {
            outcome.message = error;
            log_failure(outcome.message);
            return outcome;
        }
        if (job.settings.sampleRate > 0.0)
            outcome.seconds = static_cast<double>(frames) / job.settings.sampleRate;
        if (frames > 0) build_palette(job, outcome);
        if (frames == 0 || outcome.palette) {
            outcome.ok = true;
            return outcome;
        }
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
                outcome.ok = true;
                outcome.readings = measure(result, std::move(trackPeaks), masterPeak);
                return outcome;
            }
        } else {
            rendered = services::render_project(*job.project, job.settings, result, &error, nullptr,
                                                nullptr, {});
        }
    }
    if (!rendered) {
        outcome.message = error.empty() ? kRunNotRendered : error;
        log_failure(outcome.message);
        return outcome;
    }
    if (result.sampleRate > 0.0) {
        outcome.seconds = static_cast<double>(result.frames) / result.sampleRate;
    }

    if (job.kind != kLiveMix && job.kind != kClipRender) {
        write_export(job, result, outcome);
        return outcome;
    }

    outcome.ok = true;
    if (result.frames > 0) {
        auto audio = std::make_shared<engine::BackingTrack>();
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
    if (result.frames < 1) return readings;
    readings->masterPeak = masterPeak;
    const auto frames = static_cast<std::size_t>(result.frames);
    const int channels = result.channels == 1 ? 1 : 2;
    readings->spectrum = services::analyse_spectrum(result.samples, frames, channels,
                                                    result.sampleRate, kSpectrumBands,
                                                    kSpectrumFrame);
    readings->loudness =
        services::measure_loudness(result.samples, frames, channels, result.sampleRate);
    readings->stereo = services::analyse_stereo(result.samples, frames, channels);
    return readings;
}

void RenderWorker::build_palette(const Job& job, Outcome& outcome) const {
    auto palette = std::make_shared<engine::SongPalette>();
    std::string error;
    if (services::build_song_palette(*job.project, job.settings, *palette, &error,
                                     job.cache.get(), nullptr, job.chains.get())) {
        outcome.palette = std::move(palette);
    } else if (logger_) {
        logger_->log(core::LogLevel::Warn, kRunCategory,
                     "the live mix could not be built, falling back to the rendered project: " +
                         error);
    }
}

void RenderWorker::write_export(const Job& job, const services::RenderResult& result,
                                Outcome& outcome) const {
    if (services::render_is_silent(result)) {
        outcome.message = kNothingToHear;
        return;
    }
    std::vector<std::string> warnings;
    std::string error;
    if (!services::write_render_to_file(result, std::filesystem::path(job.outputPath),
                                        job.container, job.encoding, &error, &job.processing,
                                        &warnings)) {
        outcome.message = error;
        if (logger_) logger_->log(core::LogLevel::Error, kRunCategory, error);
        return;
    }
    if (job.stems) write_stems(job, result, warnings, outcome.stemFiles);
    outcome.ok = true;
    outcome.path = job.outputPath;
    outcome.warnings = std::move(warnings);
}

// One WAV per track with output, "<export name> - <track>.wav", rendered a
// second time with a stem sink. A name already written by this export gets
// the track's number, so no stem replaces another.
void RenderWorker::write_stems(const Job& job, const services::RenderResult& mix,
                               std::vector<std::string>& warnings,
                               std::vector<std::string>& files) const {
    const std::filesystem::path folder(job.stemsFolder);
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::string base = std::filesystem::path(job.outputPath).stem().string();
    const auto spec = services::EncodingSpec::bit_depth(
        static_cast<engine::SampleFormat>(job.encoding.sampleFormat));

    std::vector<std::string> used;
    const auto sink = [&](std::size_t index, const std::string& name,
                          const std::vector<float>& audio) {
        std::string fileName =
            base + " - " + services::stem_file_name(name.empty() ? "Track" : name, index);
        while (std::find(used.begin(), used.end(), fileName) != used.end()) {
            fileName += " " + std::to_string(index + 1);
        }
        used.push_back(fileName);
        const auto path = folder / (fileName + ".wav");

        services::RenderResult stem;
        stem.samples = audio;
        stem.channels = mix.channels;
        stem.sampleRate = mix.sampleRate;
        stem.frames = mix.channels > 0 ? static_cast<std::int64_t>(audio.size()) / mix.channels : 0;
        std::vector<std::string> stemWarnings;
        std::string error;
        if (services::write_render_to_file(stem, path, services::AudioContainer::wav, spec, &error,
                                           &job.processing, &stemWarnings)) {
            warnings.insert(warnings.end(), std::make_move_iterator(stemWarnings.begin()),
                            std::make_move_iterator(stemWarnings.end()));
            files.push_back(path.string());
        } else {
            warnings.push_back("a stem could not be written: " + error);
        }
    };
    services::RenderResult second;
    std::string error;
    if (!services::render_project(*job.project, job.settings, second, &error, nullptr, nullptr,
                                  sink)) {
        warnings.push_back("the stems could not be rendered: " + error);
    }
}

} // namespace vireon::app
