#pragma once

#include "engine/sample_format.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vireon::engine {

struct ExportAudioOptions {
    bool normalise = false;
    double normalisePeakDb = -1.0; // above 0 is clamped to 0
    bool dither = false;
    uint32_t ditherSeed = 0;
};

// Normalises and dithers a rendered mix in place just before it is written.
// Returns notes for the user about what was not done, in the order they arose.
std::vector<std::string> apply_export_processing(std::span<float> samples, int channels,
                                                 const ExportAudioOptions& options,
                                                 SampleFormat format);

} // namespace vireon::engine
