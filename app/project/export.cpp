/*
 * Turns the export settings into a rendered audio file, writes the MIDI file and keeps named
 * export setups on disk. A render starts from the settings: they name the variant, the variant
 * gives the sample rate and the file extension, and the bar range is worked out on the song's
 * tempo map. One path renders within the call and another only words the result of a render done
 * elsewhere; both share the same success and silence sentences. The services report failure
 * through a flag or an error text, which is turned here into a refusal the user can read.
 * ExportBatch stands apart: it holds only counters, and the number its start returns must be
 * passed back with each finished file.
 */
#include "app/project/export.h"

#include "core/atomic_file.h"
#include "core/logger.h"
#include "core/settings.h"
#include "model/tempo_map.h"
#include "services/export/midi_export.h"
#include "services/render/render_files.h"
#include "services/render/render_project.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <new>
#include <string>
#include <system_error>
#include <vector>

namespace vireon::app::project {

namespace {

// Renders and MIDI exports log under this category, the export setups under the next one.
constexpr const char* kExportProjectCategory = "project";
constexpr const char* kExportSetupCategory = "export";
constexpr const char* kNothingToHearSentence =
    "Nothing to hear yet: give a track an instrument (the button on the track) and add a pattern.";

// An empty folder leaves the bare name, which is then relative to the working directory. `name`
// has to be relative: joining an absolute path would drop the folder.
std::string exportPathIn(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return (std::filesystem::path(folder) / name).string();
}

// The length is rounded to one decimal, so 12.34 reads "12.3 seconds". The part about the lowered
// level is added only above 0 dB, so the default of 0 leaves the sentence ending at the path.
std::string renderedSentence(double seconds, const std::string& path, double levelLoweredDb) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", seconds);
    std::string sentence = "Rendered " + std::string(text) + " seconds to " + path;
    if (levelLoweredDb > 0.0) sentence += "; " + services::level_lowered_sentence(levelLoweredDb);
    return sentence;
}

} // namespace

// The variants and the render

services::ExportVariant default_export_variant(const core::Settings& settings) {
    return services::resolve_export_variant(settings.textValue("export.format"),
                                            settings.textValue("export.bit_depth"),
                                            settings.textValue("export.sample_rate"));
}

engine::ExportAudioOptions export_processing(const core::Settings& settings) {
    engine::ExportAudioOptions processing;
    processing.normalise = settings.boolValue("export.normalise");
    processing.normalisePeakDb = settings.realValue("export.normalise_peak_db");
    processing.dither = settings.boolValue("export.dither");
    // A fixed seed, so the seed gives no difference between two exports of the same song.
    processing.ditherSeed = 0;
    return processing;
}

services::RenderSettings export_render_settings(const model::Project& project,
                                                const services::ExportVariant& variant,
                                                const std::string& samples_dir,
                                                const core::Settings& settings) {
    services::RenderSettings render;
    render.sampleRate = static_cast<double>(variant.sampleRate);
    render.blockFrames = 512;
    render.channels = 2;
    render.samplesDir = std::filesystem::path(samples_dir);
    // Without a range the start and length keep the defaults of RenderSettings, and no tempo map
    // is built.
    if (!settings.boolValue("export.range_enabled")) return render;
    const std::int64_t startBar = settings.intValue("export.range_start_bar");
    const std::int64_t endBar = settings.intValue("export.range_end_bar");
    // An end bar of 0 or below means no end. Together with a start at bar 1 or earlier that is the
    // whole song, the same as a range switched off.
    if (startBar <= 1 && endBar <= 0) return render;

    // A bar spans what its metre says at the tempo that holds there, as the
    // render places its notes.
    const model::TempoMap map(project.tempoEvents, project.timeSignatureEvents);
    const auto frameOfBar = [&](std::int64_t bar) {
        return std::max<std::int64_t>(0,
                                      map.ticksToSamples(map.barStartTick(bar), render.sampleRate));
    };
    // A start bar below 1 counts as bar 1, which matters when only the end bar was set.
    const std::int64_t first = std::max<std::int64_t>(startBar, 1);
    render.trimStartFrames = frameOfBar(first);
    // The end bar is included, so the render stops where the bar after it starts. For bars 5 to 8
    // in 4/4 at 120 BPM and 48000 Hz, a bar is 96000 frames: with bar 1 at frame 0 the start is
    // 384000 and lengthFrames is 768000, the start of bar 9. That length is counted from the
    // song's start; the trimmed part is not subtracted. An end before the start is ignored, and
    // the render then has a start but no set length.
    if (endBar >= 1 && endBar >= first) {
        // Adding 1 to the largest 64-bit value would overflow, so that value is kept as it is.
        const std::int64_t after =
            endBar == std::numeric_limits<std::int64_t>::max() ? endBar : endBar + 1;
        render.lengthFrames = frameOfBar(after);
    }
    return render;
}

std::string export_file_path(const std::string& exports_dir, const std::string& base,
                             const services::ExportVariant& variant, bool with_suffix) {
    // Without the suffix, two variants that share a container get the same path, so files meant to
    // stand side by side need `with_suffix`.
    return exportPathIn(exports_dir, base + (with_suffix ? variant.fileSuffix : std::string()) +
                                         services::container_extension(variant.container));
}

// The number is raised before it is returned, so the first batch is 1 and 0 stays free to mean no
// batch. The counters have no lock, so calls from several threads must not overlap.
std::uint64_t ExportBatch::start(int files) {
    total_ = files;
    done_ = 0;
    return ++batch_;
}

// A late file of an earlier batch carries an old number and changes nothing. After start(3) gives
// 1 and start(2) gives 2, finished(1) is false, finished(2) is true twice, and a third finished(2)
// is false because done_ has reached total_.
bool ExportBatch::finished(std::uint64_t batch) {
    if (batch == 0 || batch != batch_ || done_ >= total_) return false;
    ++done_;
    return true;
}

std::string export_started_sentence(int files) {
    if (files == 1) return "Rendering in the background; a message will say where it saved.";
    return "Exporting " + std::to_string(files) +
           " file(s) in the background; a message will say where they saved.";
}

std::string export_queue_full_sentence(std::size_t waiting) {
    return std::to_string(waiting) +
           " exports are already waiting; try again when one has finished.";
}

Result<> make_exports_folder(const std::string& exports_dir) {
    // The result of creating the folder is not looked at; whether a folder is there afterwards
    // decides. An empty path is refused because exportPathIn would turn it into the working
    // directory.
    std::error_code ec;
    std::filesystem::create_directories(exports_dir, ec);
    if (exports_dir.empty() || !std::filesystem::is_directory(exports_dir, ec))
        return refused("Vireon could not create the export folder.");
    // What exports killed part-way left behind, whatever their names.
    core::remove_stale_temporaries_in(exports_dir);
    return done();
}

Result<std::string> render_to_wav(const model::Project& project, const core::Settings& settings,
                                  const std::string& samples_dir, const std::string& exports_dir,
                                  const std::string& base, core::Logger& logger) {
    const core::ActionScope scope("Project > render to WAV", logger);
    const services::ExportVariant variant = default_export_variant(settings);
    const services::RenderSettings render =
        export_render_settings(project, variant, samples_dir, settings);
    if (Result<> folder = make_exports_folder(exports_dir); !folder)
        return refused(folder.message());

    // Rendered in pieces straight into the file: a silent song or a failure
    // leaves no file.
    const std::string path = export_file_path(exports_dir, base, variant, false);
    const engine::ExportAudioOptions processing = export_processing(settings);
    services::StreamedExport report;
    std::string error;
    bool written = false;
    // Running out of memory becomes an ordinary failure: `written` stays false and the text goes
    // through the same log line and refusal as other errors.
    try {
        written = services::export_project_streamed(project, render, path, variant.container,
                                                    variant.encoding, &processing, nullptr, report,
                                                    &error);
    } catch (const std::bad_alloc&) {
        error = "there is not enough memory for this render";
    }
    // Asked before `written`, so a silent song gets the hint about instruments and patterns and is
    // not logged as an error.
    if (report.silent) return refused(kNothingToHearSentence);
    if (!written) {
        logger.error(kExportProjectCategory, error);
        // The report tells trouble with the file from trouble with the render, so the user knows
        // whether to look at the disk or at the song.
        if (report.fileFailed) return refused("Could not write the WAV file: " + error);
        return refused("Could not render: " + error);
    }
    for (const std::string& warning : report.warnings) logger.warn(kExportProjectCategory, warning);
    return {path, renderedSentence(report.seconds, path, report.levelLoweredDb)};
}

Result<> export_outcome(bool ok, const std::string& failure, double seconds,
                        const std::string& path, core::Logger& logger,
                        const std::vector<std::string>& warnings, double levelLoweredDb) {
    if (ok) {
        for (const std::string& warning : warnings) logger.warn(kExportProjectCategory, warning);
        return done(renderedSentence(seconds, path, levelLoweredDb));
    }
    logger.error(kExportProjectCategory, failure);
    // Silence is recognised by its text, so the caller has to hand over kNothingToHear unchanged;
    // another wording would end in the general sentence below.
    if (failure == kNothingToHear) return refused(kNothingToHearSentence);
    return refused("Could not render: " + failure);
}

// The MIDI file

Result<std::string> export_midi(const model::Project& project, const std::string& exports_dir,
                                const std::string& base, core::Logger& logger) {
    const core::ActionScope scope("Project > export MIDI", logger);
    if (Result<> folder = make_exports_folder(exports_dir); !folder)
        return refused(folder.message());
    const std::string path = exportPathIn(exports_dir, base + ".mid");
    services::MidiExportReport report;
    std::string error;
    // The report is read only after success; on failure the error text alone is logged and shown.
    if (!services::export_midi_file(project, path, &report, &error)) {
        logger.error(kExportProjectCategory, error);
        return refused("Could not export MIDI: " + error);
    }
    for (const std::string& warning : report.warnings) logger.warn(kExportProjectCategory, warning);
    logger.noteStep(kExportProjectCategory, "exported MIDI to " + path);
    return {path, "Exported " + std::to_string(report.notes) + " note(s) in " +
                      std::to_string(report.tracks) +
                      " track(s) to MIDI. A MIDI file holds the notes, not the sound: it will "
                      "play with the other program's own instruments."};
}

// Export setups

std::vector<services::ExportSetup> export_setup_catalog(const std::string& setups_dir,
                                                        const core::SettingsRegistry& registry,
                                                        core::Logger& logger) {
    std::vector<std::string> warnings;
    std::vector<services::ExportSetup> setups =
        services::list_export_setups(setups_dir, &warnings, &registry);
    for (const std::string& warning : warnings) logger.warn(kExportSetupCategory, warning);
    return setups;
}

Result<> save_export_setup(const std::string& setups_dir, const std::string& name,
                           const core::SettingsRegistry& registry, const core::Settings& settings,
                           core::Logger& logger) {
    if (name.empty()) return refused("Give the export setup a name.");
    std::error_code ec;
    std::filesystem::create_directories(setups_dir, ec);
    if (setups_dir.empty() || !std::filesystem::is_directory(setups_dir, ec))
        return refused("Vireon could not create the export setups folder.");
    // The collected setup carries its own form of the name. The file name and the log line use
    // that one, while the closing message repeats the name as the caller gave it.
    const services::ExportSetup setup = services::collect_export_setup(registry, settings, name);
    if (setup.values.empty())
        return refused("Nothing to save yet: change an export setting first, then save the setup.");
    std::string error;
    if (!services::write_export_setup(
            setup, exportPathIn(setups_dir, services::export_setup_file_name(setup.name)),
            &error)) {
        logger.error(kExportSetupCategory, error);
        return refused("Could not save the export setup: " + error);
    }
    logger.noteStep(kExportSetupCategory, "saved export setup " + setup.name);
    return done("Saved the export setup \"" + name + "\".");
}

Result<> apply_export_setup(const std::string& setups_dir, const std::string& name,
                            const core::SettingsRegistry& registry, core::Settings& settings,
                            core::Logger& logger) {
    const std::vector<services::ExportSetup> setups =
        services::list_export_setups(setups_dir, nullptr, &registry);
    // The setup is found by an exact match with the name it carries, not by building its file name
    // as remove_export_setup does. The first match wins.
    const auto found = std::find_if(setups.begin(), setups.end(),
                                    [&](const auto& setup) { return setup.name == name; });
    if (found == setups.end()) return refused("There is no export setup called \"" + name + "\".");
    std::vector<std::string> warnings;
    const bool applied = services::apply_export_setup(*found, settings, &warnings);
    for (const std::string& warning : warnings) logger.warn(kExportSetupCategory, warning);
    if (applied) return done("Applied the export setup \"" + name + "\".");
    // Counts as done, not refused, because some values may already have been set. The user sees
    // only the first warning; the log has them all.
    Result<> partly =
        done(warnings.empty() ? "That export setup could not be applied." : warnings.front());
    return partly.flagProblem();
}

Result<> remove_export_setup(const std::string& setups_dir, const std::string& name,
                             core::Logger& logger) {
    const std::string path = exportPathIn(setups_dir, services::export_setup_file_name(name));
    std::error_code ec;
    // A file that vanishes between the two calls makes the removal return false, so it ends in the
    // same wordless refusal as one that was not there at all.
    if (!std::filesystem::exists(path, ec) || !std::filesystem::remove(path, ec) || ec)
        return refused();
    logger.noteStep(kExportSetupCategory, "removed export setup " + name);
    return done();
}

} // namespace vireon::app::project
