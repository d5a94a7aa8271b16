#pragma once

#include "model/records.h"
#include "model/tempo_map.h"
#include "services/render/render_records.h"

#include <filesystem>
#include <string>

namespace vireon::services {

// Where a chain's clips play their sounds from: sounds loaded whole when the
// chain is built (what the audio thread may play), or read from their files a
// block at a time as the chain plays (offline renders: memory stays the same
// whatever the recordings' length; a warped clip is stretched as it plays).
enum class ClipSounds { Loaded, ReadAsPlayed };

// Plays the track's audio clips from their sounds (stereo, a block at a time)
// through the track's enabled effects, and adds the knob events of its effect
// automation. False, with the reason, when an effect is unknown or the graph
// does not compile.
bool build_audio_track_chain(const model::Track& track, const model::TempoMap& tempo,
                             double sampleRate, int maxFrames, int channels,
                             const std::filesystem::path& samplesDir, TrackChain& out,
                             std::string* error, ClipSounds sounds = ClipSounds::Loaded);

} // namespace vireon::services
