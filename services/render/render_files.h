#pragma once

#include "engine/export_processing.h"
#include "model/ids.h"
#include "model/records.h"
#include "services/audio_files/audio_container.h"
#include "services/render/render_records.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace vireon::services {

// Renders one clip of one track alone, from the clip's first beat at the
// project's base tempo, through the track's instrument, note effects, devices
// and fader, with the master limiter of the settings but no master chain.
bool render_clip(const model::Project& project, std::size_t trackIndex, const model::Uuid& clipId,
                 const RenderSettings& settings, RenderResult& result, std::string* error);

// The name part of a stem file: letters, digits, spaces, "-" and "_" kept,
// every other byte "_", trimmed, at most 60 bytes; "Track <index + 1>" when
// nothing is left.
std::string stem_file_name(const std::string& trackName, std::size_t trackIndex);

// True for a render without frames or whose largest absolute sample is
// below 1e-6: nothing worth writing.
bool render_is_silent(const RenderResult& render);

// Writes a render to a file of any container: a copy of the samples goes
// through the export post-processing (as float, and without dither, for the
// lossy containers) and then to write_audio_file. The render is not changed. `options` null means
// no post-processing; its notes are appended to `warnings` when given.
bool write_render_to_file(const RenderResult& render, const std::filesystem::path& path,
                          services::AudioContainer container,
                          const services::EncodingSpec& encoding, std::string* error,
                          const engine::ExportAudioOptions* options,
                          std::vector<std::string>* warnings);

// Where the stems of an export go: one WAV per track with output,
// "<folder>/<baseName> - <track>.wav" (a name already taken by this export
// gets the track's number), at the bit depth of `encoding`.
struct StemExport {
    std::filesystem::path folder;
    std::string baseName;
    services::EncodingSpec encoding;
};

// What export_project_streamed did besides the file.
struct StreamedExport {
    // Nothing to hear (render_is_silent of the whole render): no file was
    // written.
    bool silent = false;
    // The render's length.
    double seconds = 0.0;
    // The stems written, in track order.
    std::vector<std::string> stemFiles;
    // The export processing's notes, the main file's first, then those of
    // the stems and the stems that could not be written.
    std::vector<std::string> warnings;
    // The failure was the main file's, not the render's.
    bool fileFailed = false;
    // How far the main file's level was lowered, in dB (0 when it was not):
    // a lossy file that would decode above full scale is made again quieter.
    // A warning says so too (level_lowered_sentence).
    double levelLoweredDb = 0.0;
};

// The warning of an export whose lossy file was turned down by `db` dB:
// "the level was lowered by <db, one decimal> dB so that the file does not
// decode above full scale", "less than 0.1" in place of a figure under 0.05.
std::string level_lowered_sentence(double db);

// Renders the project in pieces straight into the file at `path` (and into
// the stems' files, from the same render), each piece through the export
// processing of `options` (null: none) as write_render_to_file does for the
// whole render, so the files are the same. A normalise, which needs the whole
// mix's true peak, renders twice: a first pass measures the peaks and keeps
// nothing. A silent render writes nothing. A lossy file (Ogg Vorbis, Ogg
// Opus, MP3) that would decode above full scale is rendered again, turned
// down, and `report` says by how much. False with the reason in
// `error` when the render or the main file failed (no file is then left; a
// stem that fails is a warning instead); false without error and
// `report.silent` when there was nothing to hear.
bool export_project_streamed(const model::Project& project, const RenderSettings& settings,
                             const std::filesystem::path& path, services::AudioContainer container,
                             const services::EncodingSpec& encoding,
                             const engine::ExportAudioOptions* options, const StemExport* stems,
                             StreamedExport& report, std::string* error);

} // namespace vireon::services
