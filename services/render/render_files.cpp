/*
 * Turns renders into audio files: one clip rendered alone, a finished render, or a whole project
 * streamed piece by piece into a main file and its stems. The streamed export runs the render
 * against sinks: PeakPass measures first when a normalise is asked for, then WritePass processes
 * and writes the pieces as they arrive. Both sinks read a RenderStreamInfo owned by the export,
 * which the render fills before it delivers audio. When the main file cannot be finished but its
 * stream offers a gain to try again with, the project is rendered once more for that file alone.
 */
#include "services/render/render_files.h"

#include "core/fail_with.h"
#include "engine/dsp/true_peak.h"
#include "engine/sample_format.h"
#include "services/audio_files/audio_file_stream.h"
#include "services/audio_files/audio_writers.h"
#include "services/render/render_project.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <system_error>

namespace vireon::services {

namespace {

constexpr std::size_t kStemNameBytes = 60;

bool stem_name_byte(unsigned char c) {
    // Plain ASCII ranges, independent of the locale. Each byte of a multi-byte UTF-8 letter fails
    // the test, so a two-byte letter ends up as two underscores.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
           c == '-' || c == '_';
}

void trim_spaces(std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    text.erase(text.find_last_not_of(' ') + 1);
    text.erase(0, first);
}

// The writers take whole hertz; a rate that is no number or beyond an int
// becomes 0, which every writer refuses with its own sentence.
int whole_rate(double sampleRate) {
    // NaN must be caught first: both range tests below are false for it, and casting it to int is
    // undefined.
    if (!std::isfinite(sampleRate)) return 0;
    const double rounded = std::round(sampleRate);
    if (rounded < 0.0 || rounded > static_cast<double>(std::numeric_limits<int>::max())) return 0;
    return static_cast<int>(rounded);
}

} // namespace

bool render_clip(const model::Project& project, std::size_t trackIndex, const model::Uuid& clipId,
                 const RenderSettings& settings, RenderResult& result, std::string* error) {
    if (trackIndex >= project.tracks.size()) {
        return core::fail_with(error, "render_clip: the track does not exist");
    }
    const model::Track& source = project.tracks[trackIndex];
    const auto clip = std::find_if(source.clips.begin(), source.clips.end(),
                                   [&](const model::Clip& c) { return c.id == clipId; });
    if (clip == source.clips.end()) {
        return core::fail_with(error, "render_clip: the clip does not exist on the track");
    }

    // The track alone with that clip moved to beat 0. It leaves its group:
    // the one-track project has no group track to carry it.
    model::Track track = source;
    track.clips.assign(1, *clip);
    track.clips.front().startBeats = 0.0;
    track.groupId = model::Uuid{};

    model::Project single;
    single.name = project.name;
    single.tempoBpm = project.tempoBpm;
    // One tempo from the start: tempo changes elsewhere in the song do not reach the clip.
    single.tempoEvents = {model::TempoEvent{0, project.tempoBpm}};
    single.timeSignatureEvents = {model::TimeSignatureEvent{0, 4, 4}};
    single.loopEnabled = false;
    single.loopStartBeats = 0.0;
    single.loopEndBeats = 16.0;
    single.masterVolume = 1.0;
    single.masterDevices.clear();
    single.tracks.push_back(std::move(track));
    // No peaks and no stems are asked for. The track's sends came along in the copy, but no other
    // track exists here for them to reach.
    return render_project(single, settings, result, error, nullptr, nullptr, {});
}

std::string stem_file_name(const std::string& trackName, std::size_t trackIndex) {
    std::string name = trackName;
    for (char& c : name) {
        if (!stem_name_byte(static_cast<unsigned char>(c))) c = '_';
    }
    trim_spaces(name);
    // By now the name is plain ASCII, so cutting at a byte cannot split a character. The cut can
    // leave a space at the end, hence the second trim.
    if (name.size() > kStemNameBytes) {
        name.resize(kStemNameBytes);
        trim_spaces(name);
    }
    if (name.empty()) name = "Track " + std::to_string(trackIndex + 1);
    return name;
}

bool render_is_silent(const RenderResult& render) {
    if (render.frames <= 0) return true;
    float peak = 0.0f;
    for (const float s : render.samples) peak = std::max(peak, std::fabs(s));
    return peak < 1e-6f;
}

namespace {

// The format the export processing rounds for: none for a lossy container,
// whose encoder takes the mix as float.
engine::SampleFormat processing_format(services::AudioContainer container,
                                       const services::EncodingSpec& encoding) {
    // The cast keeps the number, so both types must number their formats alike.
    return services::container_is_lossy(container)
               ? engine::SampleFormat::float32
               : static_cast<engine::SampleFormat>(encoding.sampleFormat);
}

// The processing a file of `container` takes. A lossy file is encoded from
// the float mix: dither, asked for the integer files, has nothing to do
// there, and its notes name only what happened to that file.
engine::ExportAudioOptions processing_for(services::AudioContainer container,
                                          const engine::ExportAudioOptions* options) {
    engine::ExportAudioOptions processing = options ? *options : engine::ExportAudioOptions{};
    if (services::container_is_lossy(container)) processing.dither = false;
    return processing;
}

} // namespace

bool write_render_to_file(const RenderResult& render, const std::filesystem::path& path,
                          services::AudioContainer container,
                          const services::EncodingSpec& encoding, std::string* error,
                          const engine::ExportAudioOptions* options,
                          std::vector<std::string>* warnings) {
    std::vector<float> samples = render.samples;
    auto notes = engine::apply_export_processing(samples, render.channels,
                                                 processing_for(container, options),
                                                 processing_format(container, encoding));
    // Handed over before the file is written, so the notes reach the caller even when the writing
    // fails.
    if (warnings) {
        for (auto& note : notes) warnings->push_back(std::move(note));
    }
    return services::write_audio_file(path, std::span<const float>(samples), render.channels,
                                      whole_rate(render.sampleRate), container, encoding, error);
}

namespace {

// Below this largest sample a render has nothing to hear (render_is_silent).
constexpr float kSilentPeak = 1e-6f;

// Continues from the peak of the pieces before, so a caller feeds its last result back in.
float sample_peak(std::span<const float> samples, float peak) {
    for (const float s : samples) peak = std::max(peak, std::fabs(s));
    return peak;
}

// The first pass of a normalised export: the true peaks of the mix and of
// each stem, and the mix's largest sample; nothing else is kept.
class PeakPass final : public RenderStreamSink {
public:
    PeakPass(const RenderStreamInfo& info, bool stems) : info_(info), stems_(stems) {}

    bool master(std::span<const float> interleaved) override {
        // Made on the first piece, not in the constructor: the channel count is needed here, and
        // the render fills info_ only after the pass has been constructed.
        if (!meter_) meter_.emplace(info_.channels);
        meter_->add(interleaved);
        loudest_ = sample_peak(interleaved, loudest_);
        return true;
    }
    bool wants_stems() const override { return stems_; }
    bool stem(std::size_t index, const std::string&, std::span<const float> interleaved) override {
        // The first piece of a stem makes its meter; later pieces find the same one, so its peak
        // spans the whole song.
        stemMeters_.try_emplace(index, info_.channels).first->second.add(interleaved);
        return true;
    }

    float loudest() const { return loudest_; }
    float mix_peak() { return meter_ ? meter_->peak() : 0.0f; }
    std::map<std::size_t, float> stem_peaks() {
        std::map<std::size_t, float> peaks;
        for (auto& [index, meter] : stemMeters_) peaks[index] = meter.peak();
        return peaks;
    }

private:
    const RenderStreamInfo& info_;
    bool stems_;
    std::optional<engine::dsp::TruePeakMeter> meter_;
    std::map<std::size_t, engine::dsp::TruePeakMeter> stemMeters_;
    float loudest_ = 0.0f;
};

// A file being written by the pass, and the processing of its pieces.
struct ProcessedStream {
    // Null before opening, after a failed open or write, and once finish_stems is through with a
    // stem.
    std::unique_ptr<services::AudioFileStream> stream;
    std::optional<engine::ExportProcessor> processor;
    std::filesystem::path path;
    std::string failure;

    // False once the stream failed (its reason in `failure`).
    bool write(std::span<const float> piece, std::vector<float>& scratch) {
        if (!stream) return false;
        // The processor works in place, while the piece is the render's own buffer and is lent as
        // read-only; hence the copy.
        scratch.assign(piece.begin(), piece.end());
        processor->process(scratch);
        if (stream->write(scratch)) return true;
        // finish is called here for its reason; dropping the stream then makes later writes return
        // at once and marks the file as failed for finish_stems.
        stream->finish(&failure);
        stream.reset();
        return false;
    }
};

// What a writing pass writes: the main file, and the stems when asked.
struct WriteTarget {
    std::filesystem::path path;
    services::AudioContainer container;
    services::EncodingSpec encoding;
    engine::ExportAudioOptions processing;
    // Stays 0 unless the measuring pass ran.
    float mixPeak = 0.0f;
    const StemExport* stems = nullptr;
    std::map<std::size_t, float> stemPeaks;
};

// The writing pass: every piece processed and written as it comes.
class WritePass final : public RenderStreamSink {
public:
    WritePass(const WriteTarget& target, const RenderStreamInfo& info,
              const services::AudioStreamOptions& options)
        : target_(target), info_(info), options_(options) {}

    bool master(std::span<const float> interleaved) override {
        // The file is opened by the first piece, when info_ is known. On a failed open, open_main
        // has handed failure_ over for the reason, and returning false ends the render.
        if (!main_.stream && !open_main()) return false;
        // Taken from the mix before processing, so gain or dither cannot decide whether the render
        // counts as silent.
        loudest_ = sample_peak(interleaved, loudest_);
        if (main_.write(interleaved, scratch_)) return true;
        failure_ = main_.failure;
        return false;
    }

    bool wants_stems() const override { return target_.stems != nullptr; }

    bool stem(std::size_t index, const std::string& name,
              std::span<const float> interleaved) override {
        // A stem whose file fails keeps its entry, so it is not opened again on the next piece.
        // The result of write is passed over: a broken stem must not stop the main file.
        auto [at, added] = stems_.try_emplace(index);
        if (added) open_stem(index, name, at->second);
        at->second.write(interleaved, scratch_);
        return true;
    }

    std::string failure() const override { return failure_; }

    float loudest() const { return loudest_; }
    ProcessedStream& main() { return main_; }
    std::map<std::size_t, ProcessedStream>& stems() { return stems_; }

private:
    bool open_main() {
        auto options = options_;
        options.totalFrames = info_.frames;
        main_.stream = services::open_audio_file_stream(
            target_.path, target_.container, target_.encoding, info_.channels,
            whole_rate(info_.sampleRate), &failure_, options);
        if (!main_.stream) return false;
        main_.processor.emplace(processing_for(target_.container, &target_.processing),
                                processing_format(target_.container, target_.encoding),
                                target_.mixPeak);
        return true;
    }

    void open_stem(std::size_t index, const std::string& name, ProcessedStream& out) {
        const StemExport& stems = *target_.stems;
        std::string fileName =
            stems.baseName + " - " + stem_file_name(name.empty() ? "Track" : name, index);
        // Two tracks named "Bass" at index 0 and 3 give "Mix - Bass" and "Mix - Bass 4" for the
        // base name "Mix"; if that is taken too, the number is appended again until the name is
        // free.
        while (std::find(used_.begin(), used_.end(), fileName) != used_.end())
            fileName += " " + std::to_string(index + 1);
        used_.push_back(fileName);
        out.path = stems.folder / (fileName + ".wav");
        const auto peak = target_.stemPeaks.find(index);
        // The options go in unchanged, since a WAV keeps the dither that was asked for. A stem
        // that no measuring pass has seen has no peak in the map and gets 0.
        out.processor.emplace(target_.processing,
                              processing_format(services::AudioContainer::wav, stems.encoding),
                              peak == target_.stemPeaks.end() ? 0.0f : peak->second);
        out.stream = services::open_audio_file_stream(out.path, services::AudioContainer::wav,
                                                      stems.encoding, info_.channels,
                                                      whole_rate(info_.sampleRate), &out.failure);
    }

    const WriteTarget& target_;
    const RenderStreamInfo& info_;
    services::AudioStreamOptions options_;
    ProcessedStream main_;
    std::map<std::size_t, ProcessedStream> stems_;
    std::vector<std::string> used_;
    std::vector<float> scratch_;
    std::string failure_;
    float loudest_ = 0.0f;
};

// Ends the stems in track order: the written ones listed with their notes,
// the others as warnings.
void finish_stems(std::map<std::size_t, ProcessedStream>& stems, StreamedExport& report) {
    for (auto& [index, stem] : stems) {
        std::string failure = stem.failure;
        if (stem.stream && stem.stream->finish(&failure)) {
            report.stemFiles.push_back(stem.path.string());
            const auto& notes = stem.processor->notes();
            report.warnings.insert(report.warnings.end(), notes.begin(), notes.end());
        } else {
            report.warnings.push_back("a stem could not be written: " + failure);
        }
        stem.stream.reset();
    }
}

} // namespace

std::string level_lowered_sentence(double db) {
    // Under 0.05 dB one decimal reads "0.0", as if nothing had changed.
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", db);
    // 0.05 itself prints as 0.1, so the two wordings meet without a gap: 0.04 gives "less than
    // 0.1" and 1.26 gives "1.3".
    const std::string amount = db < 0.05 ? std::string("less than 0.1") : std::string(text);
    return "the level was lowered by " + amount +
           " dB so that the file does not decode above full scale";
}

bool export_project_streamed(const model::Project& project, const RenderSettings& settings,
                             const std::filesystem::path& path, services::AudioContainer container,
                             const services::EncodingSpec& encoding,
                             const engine::ExportAudioOptions* options, const StemExport* stems,
                             StreamedExport& report, std::string* error) {
    report = StreamedExport{};
    WriteTarget target{path, container, encoding, options ? *options : engine::ExportAudioOptions{},
                       0.0f, stems,     {}};
    // Shared by the passes below: declared before them, since they hold a reference to it, and
    // refilled by each render.
    RenderStreamInfo info;
    const auto note_length = [&] {
        if (info.sampleRate > 0.0)
            report.seconds = static_cast<double>(info.frames) / info.sampleRate;
    };

    if (target.processing.normalise) {
        PeakPass measure(info, stems != nullptr);
        if (!render_project_streamed(project, settings, measure, &info, nullptr, error))
            return false;
        note_length();
        // Only peaks have been measured so far, so a silent song ends here before a folder or file
        // is made. report.silent is what tells this return from a failure.
        if (info.frames <= 0 || measure.loudest() < kSilentPeak) {
            report.silent = true;
            return false;
        }
        target.mixPeak = measure.mix_peak();
        target.stemPeaks = measure.stem_peaks();
    }
    if (stems) {
        // A folder that cannot be made is not reported here; stems that then fail to open become
        // warnings, while the main file goes on.
        std::error_code ignored;
        std::filesystem::create_directories(stems->folder, ignored);
    }

    services::AudioStreamOptions streamOptions;
    // Each turn renders the whole project anew with a fresh pass. Another turn follows only when
    // the stream offers a gain to try again with.
    for (;;) {
        WritePass pass(target, info, streamOptions);
        if (!render_project_streamed(project, settings, pass, &info, nullptr, error)) {
            // The pass keeps only the main file's trouble in its failure text, so an empty one
            // means that the render itself failed.
            report.fileFailed = !pass.failure().empty();
            return false;
        }
        note_length();
        if (info.frames <= 0 || pass.loudest() < kSilentPeak) {
            report.silent = true;
            return false;
        }
        ProcessedStream& main = pass.main();
        if (!main.stream) return core::fail_with(error, "the render handed over no audio");
        // Set ahead of finish and cleared on success, so the return further down leaves it true.
        report.fileFailed = true;
        if (main.stream->finish(error)) {
            report.fileFailed = false;
            const auto& notes = main.processor->notes();
            // Inserted at the front, because stems of an earlier turn may already have left their
            // warnings in the list.
            report.warnings.insert(report.warnings.begin(), notes.begin(), notes.end());
            if (streamOptions.gain < 1.0f) {
                // A gain of 0.5 gives 6.02 dB, worded as 6.0. The sentence goes right behind the
                // main file's notes, ahead of the stems' entries.
                report.levelLoweredDb = -20.0 * std::log10(static_cast<double>(streamOptions.gain));
                report.warnings.insert(report.warnings.begin() + static_cast<long>(notes.size()),
                                       level_lowered_sentence(report.levelLoweredDb));
            }
            finish_stems(pass.stems(), report);
            return true;
        }
        const float gain = main.stream->again_with_gain();
        // Written as a negation so that a NaN gain also ends here.
        if (!(gain > 0.0f)) return false;
        // The stems are whole already; the main file is made again alone.
        finish_stems(pass.stems(), report);
        // With no stems wanted the next pass collects none, so finish_stems cannot list them
        // twice.
        target.stems = nullptr;
        streamOptions.gain = gain;
        ++streamOptions.attempt;
    }
}

} // namespace vireon::services
