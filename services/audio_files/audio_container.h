#pragma once

#include "engine/sample_format.h"

#include <cstdint>
#include <span>
#include <string>

namespace vireon::services {

// The file containers that export writes.
enum class AudioContainer : std::int32_t {
    wav = 0,
    aiff = 1,
    flac = 2,
    ogg = 3,
    opus = 4,
    mp3 = 5
};

// Quality levels of the lossy containers; any other value counts as medium.
enum QualityLevel : std::int32_t { kQualityLow = 0, kQualityMedium = 1, kQualityHigh = 2 };

// What goes into a container: a sample format (wav, aiff, flac) or a quality
// level (ogg, opus, mp3).
struct EncodingSpec {
    std::int32_t sampleFormat = 0;
    std::int32_t qualityLevel = 1;
    bool usesQuality = false;

    static EncodingSpec bit_depth(engine::SampleFormat format) {
        return EncodingSpec{static_cast<std::int32_t>(format), 1, false};
    }
    static EncodingSpec quality(int level) { return EncodingSpec{0, level, true}; }

    friend bool operator==(const EncodingSpec&, const EncodingSpec&) = default;
};

// Whether the container can store the encoding; mp3 asks the MP3 encoder library.
bool container_supports(AudioContainer container, const EncodingSpec& encoding);
// Whether the container takes the rate as it is (export never resamples).
bool container_accepts_rate(AudioContainer container, int sampleRate);
const char* container_name(AudioContainer container);
const char* container_extension(AudioContainer container);
bool container_is_lossy(AudioContainer container);

// The integer a float sample becomes in pcm16 or pcm24: clamped to -1..1,
// scaled by 32767 or 8388607, rounded half away from zero.
std::int32_t pcm_sample_value(float sample, engine::SampleFormat format);
// The same for a block: out[i] = pcm_sample_value(samples[i], format).
void pcm_sample_values(std::span<const float> samples, std::int32_t* out,
                       engine::SampleFormat format);
// Bytes one sample takes in a file: 2, 3 or 4.
int bytes_per_sample(engine::SampleFormat format);

} // namespace vireon::services
