#pragma once

#include "engine/audio_buffer.h"

#include <filesystem>
#include <string>
#include <vector>

namespace vireon::services {

// A reference recording made ready for the A/B switch: at the project's rate
// and channel count, level-matched to the mix.
struct ReferenceTrack {
    engine::AudioData audio; // already multiplied by `gain`
    double gain = 1.0;
    double gainDb = 0.0;
    double lufs = -120.0; // after conversion, before the gain
    double mixLufs = -120.0;
    bool levelMatched = false;
    bool resampled = false;
    std::vector<std::string> notes; // sentences for the user, in order
};

// Reads a WAV file, converts it to `projectRate` and `channels` (below 1
// counts as 1) and matches its integrated loudness to `mixLufs` (measured
// with `measure_loudness`; -119 or less means silent or not measured) without
// letting it clip. `out` changes only on success.
bool load_reference_track(const std::filesystem::path& path, double projectRate, int channels,
                          double mixLufs, ReferenceTrack& out, std::string* error);

// A copy with `channels` channels: a mono source goes to every channel, a
// wider one is averaged into every channel.
engine::AudioData convert_channels(const engine::AudioData& audio, int channels);

} // namespace vireon::services
