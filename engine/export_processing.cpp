/*
 * Applies the last gain and dither to a mix before it is stored. The constructor turns the options
 * into a gain, a noise amplitude and notes, and process applies them in place, piece by piece.
 * Pieces must come in order, because index_ ties the noise to the sample position.
 */
#include "engine/export_processing.h"

#include "engine/dsp/dsp_math.h"
#include "engine/dsp/true_peak.h"

#include <cmath>

namespace vireon::engine {

namespace {

uint32_t hash32(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

} // namespace

// Normalise scales the mix so that its true peak (between the samples as well
// as on them) lands on the target; dither adds triangular noise from a hash
// of the seed and the sample index, so the same mix always dithers to the
// same file.
ExportProcessor::ExportProcessor(const ExportAudioOptions& options, SampleFormat format,
                                 float mixTruePeak) {
    if (options.normalise) {
        const double peak = mixTruePeak;
        double targetDb = options.normalisePeakDb;
        // A silent mix has no peak to divide by.
        if (peak == 0.0) {
            notes_.emplace_back(
                "export: normalise was asked for but the mix is silent, so no gain was applied");
        } else {
            if (targetDb > 0.0) {
                notes_.emplace_back("export: a normalise target above 0 dBFS cannot be stored, "
                                    "so it was clamped to 0 dBFS");
                targetDb = 0.0;
            }
            scale_ = true;
            // A target of -1 dB is a gain of about 0.891; with a peak of 0.5 the mix is scaled by
            // about 1.78.
            gain_ = dsp::db_to_gain(targetDb) / peak;
        }
    }
    if (options.dither) {
        // One step of the target format, which stays 0 for formats without dither.
        if (format == SampleFormat::pcm16) ditherAmplitude_ = 1.0 / 32767.0;
        if (format == SampleFormat::pcm24) ditherAmplitude_ = 1.0 / 8388607.0;
        if (ditherAmplitude_ == 0.0)
            notes_.emplace_back("export: dither does nothing for a 32-bit float file (nothing is "
                                "rounded), so it was skipped");
        ditherSeed_ = options.ditherSeed;
    }
}

void ExportProcessor::process(std::span<float> samples) {
    // Scaling comes first so that the gain does not change the size of the noise.
    if (scale_)
        for (float& s : samples) s = static_cast<float>(static_cast<double>(s) * gain_);
    if (ditherAmplitude_ != 0.0) {
        constexpr double kScale = 1.0 / 4294967296.0;
        uint32_t i = index_;
        for (float& s : samples) {
            // The difference of two even spreads over [0, 1) is triangular around zero, and stays
            // within one step either way.
            const double u1 = hash32(ditherSeed_ + i * 2654435761u) * kScale;
            const double u2 = hash32(ditherSeed_ + 2654435769u + i * 40503u) * kScale;
            s = static_cast<float>(static_cast<double>(s) + (u1 - u2) * ditherAmplitude_);
            ++i;
        }
    }
    index_ += static_cast<uint32_t>(samples.size());
}

std::vector<std::string> apply_export_processing(std::span<float> samples, int channels,
                                                 const ExportAudioOptions& options,
                                                 SampleFormat format) {
    if (channels < 1 || samples.empty()) return {};
    // The peak is measured only for normalising; otherwise the constructor ignores it.
    const float peak = options.normalise ? dsp::true_peak(samples, channels) : 0.0f;
    ExportProcessor processor(options, format, peak);
    processor.process(samples);
    return processor.notes();
}

} // namespace vireon::engine
