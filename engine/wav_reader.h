#pragma once

#include "engine/audio_buffer.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vireon::engine {

// Reads a whole RIFF/WAVE file (PCM 8/16/24/32-bit or 32-bit float, mono or
// stereo) into interleaved floats at the file's own rate. `out` changes only on
// success; `error` may be null. Only regular files (links followed) are read,
// and one far larger than the sound's 512 MiB bound is refused before reading.
bool load_wav_file(const std::filesystem::path& path, AudioData& out, std::string* error);
bool parse_wav(const std::vector<uint8_t>& bytes, AudioData& out, std::string* error);

// One value per bucket: the largest absolute sample of the bucket's frames.
std::vector<float> peak_overview(const AudioData& sound, int buckets);

// Linear-interpolation sample-rate conversion.
AudioData resample(const AudioData& sound, double newSampleRate);

} // namespace vireon::engine
