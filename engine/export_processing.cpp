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

// Scales the mix so that its true peak (between the samples as well as on
// them) lands on the target.
void normalise(std::span<float> samples, int channels, double targetDb,
               std::vector<std::string>& notes) {
    const double peak = dsp::true_peak(samples, channels);
    if (peak == 0.0) {
        notes.emplace_back(
            "export: normalise was asked for but the mix is silent, so no gain was applied");
        return;
    }
    if (targetDb > 0.0) {
        notes.emplace_back("export: a normalise target above 0 dBFS cannot be stored, so it was "
                           "clamped to 0 dBFS");
        targetDb = 0.0;
    }
    const double gain = dsp::db_to_gain(targetDb) / peak;
    for (float& s : samples) s = static_cast<float>(static_cast<double>(s) * gain);
}

// Triangular noise from a hash of the seed and the sample index, so the same
// mix always dithers to the same file.
void dither(std::span<float> samples, uint32_t seed, double amplitude) {
    constexpr double kScale = 1.0 / 4294967296.0;
    uint32_t i = 0;
    for (float& s : samples) {
        const double u1 = hash32(seed + i * 2654435761u) * kScale;
        const double u2 = hash32(seed + 2654435769u + i * 40503u) * kScale;
        s = static_cast<float>(static_cast<double>(s) + (u1 - u2) * amplitude);
        ++i;
    }
}

} // namespace

std::vector<std::string> apply_export_processing(std::span<float> samples, int channels,
                                                 const ExportAudioOptions& options,
                                                 SampleFormat format) {
    std::vector<std::string> notes;
    if (channels < 1 || samples.empty()) return notes;
    if (options.normalise) normalise(samples, channels, options.normalisePeakDb, notes);
    if (options.dither) {
        double amplitude = 0.0;
        if (format == SampleFormat::pcm16) amplitude = 1.0 / 32767.0;
        if (format == SampleFormat::pcm24) amplitude = 1.0 / 8388607.0;
        if (amplitude == 0.0) {
            notes.emplace_back("export: dither does nothing for a 32-bit float file (nothing is "
                               "rounded), so it was skipped");
        } else {
            dither(samples, options.ditherSeed, amplitude);
        }
    }
    return notes;
}

} // namespace vireon::engine
