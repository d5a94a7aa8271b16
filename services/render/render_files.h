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
// through the export post-processing (as float for the lossy containers) and
// then to write_audio_file. The render is not changed. `options` null means
// no post-processing; its notes are appended to `warnings` when given.
bool write_render_to_file(const RenderResult& render, const std::filesystem::path& path,
                          services::AudioContainer container, const services::EncodingSpec& spec,
                          std::string* error, const engine::ExportAudioOptions* options,
                          std::vector<std::string>* warnings);

} // namespace vireon::services
