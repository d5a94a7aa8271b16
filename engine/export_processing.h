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

// The export processing of a mix that comes in pieces: the normalise gain
// comes from the whole mix's true peak, measured before (a first pass through
// dsp::TruePeakMeter), and the dither goes on counting samples across pieces,
// so the pieces come out as apply_export_processing makes the whole mix, bit
// for bit.
class ExportProcessor {
public:
    ExportProcessor(const ExportAudioOptions& options, SampleFormat format, float mixTruePeak);
    // Processes the next piece of interleaved samples in place.
    void process(std::span<float> samples);
    // Notes for the user about what was not done, in the order they arose.
    const std::vector<std::string>& notes() const { return notes_; }

private:
    std::vector<std::string> notes_;
    bool scale_ = false;
    double gain_ = 1.0;
    double ditherAmplitude_ = 0.0;
    uint32_t ditherSeed_ = 0;
    uint32_t index_ = 0;
};

// Normalises and dithers a rendered mix in place just before it is written.
// Returns notes for the user about what was not done, in the order they arose.
std::vector<std::string> apply_export_processing(std::span<float> samples, int channels,
                                                 const ExportAudioOptions& options,
                                                 SampleFormat format);

} // namespace vireon::engine
