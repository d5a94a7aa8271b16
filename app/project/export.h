#pragma once

#include "app/project/result.h"
#include "engine/export_processing.h"
#include "model/records.h"
#include "services/export/export_setup.h"
#include "services/export/export_variants.h"
#include "services/render/render_records.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vireon::core {
class Logger;
class Settings;
class SettingsRegistry;
} // namespace vireon::core

namespace vireon::app::project {

// Exports: the song rendered to audio files, the MIDI file and the saved
// export setups. Files are named after `base` (the project's name made safe)
// in `exports_dir`.

// The variant that export.format, export.bit_depth and export.sample_rate name.
services::ExportVariant default_export_variant(const core::Settings& settings);
// Normalising and dither as the export settings ask.
engine::ExportAudioOptions export_processing(const core::Settings& settings);
// The render of one export of `variant`: its rate, stereo, sounds from
// `samples_dir`, and the bar range of the settings when it is on, bars
// counted by the document's tempo and signature markers.
services::RenderSettings export_render_settings(const model::Project& project,
                                                const services::ExportVariant& variant,
                                                const std::string& samples_dir,
                                                const core::Settings& settings);
// "<base><suffix><extension>" in `exports_dir` (the variant's suffix only
// when `with_suffix`).
std::string export_file_path(const std::string& exports_dir, const std::string& base,
                             const services::ExportVariant& variant, bool with_suffix);
// The counters of the export batch that runs: how many files it has and how
// many of them finished.
class ExportBatch {
public:
    // A new batch of `files`: files of earlier batches no longer count. Its
    // number (never 0).
    std::uint64_t start(int files);
    // One file of batch `batch` finished (0, a single render, never counts);
    // false when the counters stay, never past the total.
    bool finished(std::uint64_t batch);

    int total() const { return total_; }
    int done() const { return done_; }
    bool running() const { return total_ >= 1 && done_ < total_; }

private:
    std::uint64_t batch_ = 0; // 0 before the first
    int total_ = 0;
    int done_ = 0;
};
// What the status line says while `files` render in the background.
std::string export_started_sentence(int files);
// The refusal of an export while `waiting` export requests wait already.
std::string export_queue_full_sentence(std::size_t waiting);

// Creates the exports folder.
Result<> make_exports_folder(const std::string& exports_dir);

// Renders the song at once and writes the default variant; its path.
Result<std::string> render_to_wav(const model::Project& project, const core::Settings& settings,
                                  const std::string& samples_dir, const std::string& exports_dir,
                                  const std::string& base, core::Logger& logger);
// The sentence for one finished background export; failures and the
// export's warnings are logged. An export whose lossy file was turned down
// (levelLoweredDb above 0) says so after the file's path.
Result<> export_outcome(bool ok, const std::string& failure, double seconds,
                        const std::string& path, core::Logger& logger,
                        const std::vector<std::string>& warnings = {}, double levelLoweredDb = 0.0);
// The failure a render that plays only silence reports.
inline constexpr const char* kNothingToHear = "nothing to hear yet";

// Writes the document's notes as "<base>.mid"; its path.
Result<std::string> export_midi(const model::Project& project, const std::string& exports_dir,
                                const std::string& base, core::Logger& logger);

// The readable setups of `setups_dir`; unreadable files are logged.
std::vector<services::ExportSetup> export_setup_catalog(const std::string& setups_dir,
                                                        const core::SettingsRegistry& registry,
                                                        core::Logger& logger);
// Saves the export settings that are not at their default as the setup
// `name` (trimmed). Its refusals are answers for the caller, not problems of
// the status line.
Result<> save_export_setup(const std::string& setups_dir, const std::string& name,
                           const core::SettingsRegistry& registry, const core::Settings& settings,
                           core::Logger& logger);
// Sets the export settings the setup holds. Refused when there is none of
// that name; done but flagged when some value could not be set.
Result<> apply_export_setup(const std::string& setups_dir, const std::string& name,
                            const core::SettingsRegistry& registry, core::Settings& settings,
                            core::Logger& logger);
// Deletes the setup's file; silently refused when there is none.
Result<> remove_export_setup(const std::string& setups_dir, const std::string& name,
                             core::Logger& logger);

} // namespace vireon::app::project
