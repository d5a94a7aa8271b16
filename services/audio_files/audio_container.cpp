/*
 * Answers what each container can hold and turns float samples into the integers stored in files.
 * Names, extensions and lossiness come from a table indexed by the enum value, while encodings and
 * rates are decided by switches. A value outside the enum is supported by nothing and gets the wav
 * name and extension. Single samples and blocks share to_pcm, so both give the same integers.
 */
#include "services/audio_files/audio_container.h"

#include "services/audio_files/lame_library.h"

#include <algorithm>
#include <cmath>

namespace vireon::services {

namespace {

struct ContainerRow {
    AudioContainer container;
    const char* name;
    const char* extension;
    bool lossy;
};

// The rows must stay in the order of the enum values, because row_of uses the value as the index
// and does not compare the container field.
constexpr ContainerRow kContainers[] = {
    {AudioContainer::wav, "wav", ".wav", false},    {AudioContainer::aiff, "aiff", ".aiff", false},
    {AudioContainer::flac, "flac", ".flac", false}, {AudioContainer::ogg, "ogg", ".ogg", true},
    {AudioContainer::opus, "opus", ".opus", true},  {AudioContainer::mp3, "mp3", ".mp3", true},
};

// An enum variable can hold a number without a row, for example after a cast from an integer. That
// gives null, and callers supply their own fallback.
const ContainerRow* row_of(AudioContainer container) {
    const auto index = static_cast<std::int32_t>(container);
    if (index < 0 || index >= static_cast<std::int32_t>(std::size(kContainers))) return nullptr;
    return &kContainers[index];
}

} // namespace

bool container_supports(AudioContainer container, const EncodingSpec& encoding) {
    switch (container) {
    case AudioContainer::wav:
    case AudioContainer::aiff:
        return !encoding.usesQuality;
    case AudioContainer::flac:
        return !encoding.usesQuality &&
               encoding.sampleFormat != static_cast<std::int32_t>(engine::SampleFormat::float32);
    case AudioContainer::ogg:
    case AudioContainer::opus:
        return encoding.usesQuality;
    case AudioContainer::mp3:
        // The library is only asked once the encoding is known to be a quality level.
        return encoding.usesQuality && lame_library_complete(lame_library());
    }
    return false;
}

bool container_accepts_rate(AudioContainer container, int sampleRate) {
    switch (container) {
    case AudioContainer::wav:
    case AudioContainer::aiff:
    case AudioContainer::flac:
    case AudioContainer::ogg:
        return sampleRate > 0;
    // 44100 is refused here although mp3 takes it, so the same render can suit one lossy container
    // and not the other.
    case AudioContainer::opus:
        return sampleRate == 8000 || sampleRate == 12000 || sampleRate == 16000 ||
               sampleRate == 24000 || sampleRate == 48000;
    case AudioContainer::mp3:
        return sampleRate == 44100 || sampleRate == 48000;
    }
    return false;
}

const char* container_name(AudioContainer container) {
    const auto* row = row_of(container);
    return row ? row->name : "wav";
}

const char* container_extension(AudioContainer container) {
    const auto* row = row_of(container);
    return row ? row->extension : ".wav";
}

bool container_is_lossy(AudioContainer container) {
    const auto* row = row_of(container);
    return row && row->lossy;
}

namespace {

// Each format other than pcm24 gets the 16-bit scale, float32 included.
double full_scale(engine::SampleFormat format) {
    return format == engine::SampleFormat::pcm24 ? 8388607.0 : 32767.0;
}

// Clamped, scaled and rounded half away from zero without a call into libm,
// so that a block converts in a tight loop. Adding one half is exact: the
// scaled float has at most 47 significant bits below 2^23, and where the sum
// is inexact (tiny values) it is far from a rounding edge.
inline std::int32_t to_pcm(float sample, double full) {
    double v = static_cast<double>(sample);
    v = v == v ? v : 0.0; // NaN as silence rather than cast
    // Clamping before scaling keeps the range symmetric: -1.0 becomes -32767, and -32768 is never
    // produced.
    v = std::min(std::max(v, -1.0), 1.0) * full;
    // The cast cuts towards zero, so a half with the sign of v is added first. A sample of 0.25 in
    // pcm16 is 8191.75, becomes 8192.25 and is stored as 8192; -0.25 gives -8192.
    return static_cast<std::int32_t>(v + std::copysign(0.5, v));
}

} // namespace

std::int32_t pcm_sample_value(float sample, engine::SampleFormat format) {
    return to_pcm(sample, full_scale(format));
}

// `out` must have room for samples.size() values. The scale is looked up once, outside the loop.
void pcm_sample_values(std::span<const float> samples, std::int32_t* out,
                       engine::SampleFormat format) {
    const double full = full_scale(format);
    const float* in = samples.data();
    const std::size_t count = samples.size();
    for (std::size_t i = 0; i < count; ++i) out[i] = to_pcm(in[i], full);
}

int bytes_per_sample(engine::SampleFormat format) {
    switch (format) {
    case engine::SampleFormat::pcm24:
        return 3;
    case engine::SampleFormat::float32:
        return 4;
    case engine::SampleFormat::pcm16:
        break;
    }
    return 2;
}

} // namespace vireon::services
