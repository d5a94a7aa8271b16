#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vireon::services {

// The 33 file names of the ready-made drum kit, in kit order (the Drum Rack's
// default pads take them by position).
const std::vector<std::string>& default_kit_sample_names();

// Writes the kit files missing from the samples folder (mono 44.1 kHz 16-bit
// WAV); what is there already stays. True when every kit file exists after.
bool write_default_kit_samples(const std::filesystem::path& samplesFolder, std::string* error);

// Writes the missing files of the one-shot library (mono 48 kHz 24-bit WAV,
// finished) under the folder. True when every file exists after.
bool export_one_shot_library(const std::filesystem::path& folder, std::string* error);

// DC removal, 1 ms fades in and out, and a peak of 0.944.
std::vector<float> finish_one_shot(const std::vector<float>& samples, int sampleRate);

} // namespace vireon::services
