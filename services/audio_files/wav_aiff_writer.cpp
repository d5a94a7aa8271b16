#include "services/audio_files/audio_writers.h"

#include "core/atomic_file.h"
#include "core/fail_with.h"
#include "services/audio_files/writer_support.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace vireon::services {

namespace {

using namespace writer_detail;
using core::fail_with;

// The sizes of both formats are 32-bit: refuse what would wrap.
bool fits_32_bit_sizes(std::uint64_t headerBytes, std::uint64_t dataBytes, const char* format,
                       std::string* error) {
    if (headerBytes + dataBytes + 1 - 8 <= std::numeric_limits<std::uint32_t>::max()) return true;
    return fail_with(error,
                     std::string("the audio is too long for a ") + format +
                         " file (its sizes are 32-bit, so it holds less than 4 GiB); export it "
                         "as FLAC or export a shorter range");
}

// One AIFF chunk: id, size, body and a pad byte after an odd body.
void append_chunk(std::string& out, const char* id, const std::string& body) {
    out.append(id, 4);
    append_be(out, body.size(), 4);
    out += body;
    if (body.size() % 2 != 0) out.push_back('\0');
}

} // namespace

namespace writer_detail {

// Appends every sample in the byte order asked for: the samples dominate the
// file, so they are written straight into the grown buffer.
void append_samples(std::string& out, std::span<const float> samples, engine::SampleFormat format,
                    bool bigEndian) {
    const int bps = bytes_per_sample(format);
    const std::size_t start = out.size();
    out.resize(start + samples.size() * static_cast<std::size_t>(bps));
    auto* p = reinterpret_cast<unsigned char*>(out.data() + start);
    for (const float s : samples) {
        std::uint32_t v;
        if (format == engine::SampleFormat::float32)
            std::memcpy(&v, &s, 4);
        else
            v = static_cast<std::uint32_t>(pcm_sample_value(s, format));
        for (int b = 0; b < bps; ++b) {
            const int shift = bigEndian ? 8 * (bps - 1 - b) : 8 * b;
            p[b] = static_cast<unsigned char>((v >> shift) & 0xFF);
        }
        p += bps;
    }
}

void patch_size(std::string& out, std::size_t offset, std::uint32_t value, bool bigEndian) {
    std::string bytes;
    if (bigEndian)
        append_be(bytes, value, 4);
    else
        append_le(bytes, value, 4);
    out.replace(offset, 4, bytes);
}

} // namespace writer_detail

void append_ieee_extended(std::string& out, double rate) {
    if (!(rate > 0.0)) {
        out.append(10, '\0');
        return;
    }
    int exponent = 0;
    const double mantissa = std::frexp(rate, &exponent); // rate = mantissa * 2^exponent
    double scaled = std::ldexp(mantissa, 64);
    if (scaled >= 18446744073709551616.0) {
        scaled = std::ldexp(mantissa, 63);
        ++exponent;
    }
    append_be(out, static_cast<std::uint64_t>(exponent - 1 + 16383), 2);
    append_be(out, static_cast<std::uint64_t>(scaled), 8);
}

std::string wav_header(int channels, int sampleRate, engine::SampleFormat format,
                       std::uint64_t samples) {
    const bool isFloat = format == engine::SampleFormat::float32;
    const std::uint32_t bps = static_cast<std::uint32_t>(bytes_per_sample(format));
    const std::uint64_t dataBytes = std::uint64_t{bps} * samples;
    const auto frames = static_cast<std::uint32_t>(samples / static_cast<std::uint64_t>(channels));

    std::string out;
    out += "RIFF";
    append_le(out, 0, 4);
    out += "WAVEfmt ";
    append_le(out, isFloat ? 18 : 16, 4);
    append_le(out, isFloat ? 3 : 1, 2);
    append_le(out, static_cast<std::uint32_t>(channels), 2);
    append_le(out, static_cast<std::uint32_t>(sampleRate), 4);
    append_le(out,
              bps * static_cast<std::uint32_t>(channels) * static_cast<std::uint32_t>(sampleRate),
              4);
    append_le(out, bps * static_cast<std::uint32_t>(channels), 2);
    append_le(out, bps * 8, 2);
    if (isFloat) {
        append_le(out, 0, 2);
        out += "fact";
        append_le(out, 4, 4);
        append_le(out, frames, 4);
    }
    out += "data";
    append_le(out, static_cast<std::uint32_t>(dataBytes), 4);
    patch_size(out, 4, static_cast<std::uint32_t>(out.size() + dataBytes - 8), false);
    return out;
}

bool write_wav(const std::filesystem::path& path, std::span<const float> samples, int channels,
               int sampleRate, engine::SampleFormat format, std::string* error) {
    if (channels < 1 || sampleRate < 1) return fail_with(error, kNotPositive);
    const bool isFloat = format == engine::SampleFormat::float32;
    const std::uint64_t dataBytes =
        std::uint64_t{static_cast<std::uint32_t>(bytes_per_sample(format))} * samples.size();
    if (!fits_32_bit_sizes(isFloat ? 58 : 44, dataBytes, "WAV", error)) return false;

    std::string out = wav_header(channels, sampleRate, format, samples.size());
    out.reserve(out.size() + dataBytes);
    append_samples(out, samples, format, false);
    return core::write_file_atomically(path, out, error);
}

bool write_aiff(const std::filesystem::path& path, std::span<const float> samples, int channels,
                int sampleRate, engine::SampleFormat format, std::string* error) {
    if (channels < 1 || sampleRate < 1) return fail_with(error, kNotPositive);
    const bool isFloat = format == engine::SampleFormat::float32;
    const std::uint32_t bps = static_cast<std::uint32_t>(bytes_per_sample(format));
    const std::uint64_t dataBytes = std::uint64_t{bps} * samples.size();
    if (!fits_32_bit_sizes(isFloat ? 92 : 54, dataBytes, "AIFF", error)) return false;
    const auto frames = static_cast<std::uint32_t>(samples.size() / channels);

    std::string out;
    out.reserve(dataBytes + 160);
    out += "FORM";
    append_be(out, 0, 4);
    out += isFloat ? "AIFC" : "AIFF";
    if (isFloat) {
        out += "FVER";
        append_be(out, 4, 4);
        append_be(out, 0xA2805140u, 4);
    }

    std::string comm;
    append_be(comm, static_cast<std::uint32_t>(channels), 2);
    append_be(comm, frames, 4);
    append_be(comm, bps * 8, 2);
    append_ieee_extended(comm, sampleRate);
    if (isFloat) {
        comm += "fl32";
        static constexpr char kName[] = "32-bit floating point";
        comm.push_back(static_cast<char>(sizeof(kName) - 1));
        comm.append(kName, sizeof(kName) - 1);
    }
    append_chunk(out, "COMM", comm);

    // SSND is written in place rather than through a body copy.
    out += "SSND";
    append_be(out, 8 + dataBytes, 4);
    append_be(out, 0, 8); // offset and block size
    append_samples(out, samples, format, true);
    if (dataBytes % 2 != 0) out.push_back('\0');
    patch_size(out, 4, static_cast<std::uint32_t>(out.size() - 8), true);
    return core::write_file_atomically(path, out, error);
}

bool write_audio_file(const std::filesystem::path& path, std::span<const float> samples,
                      int channels, int sampleRate, AudioContainer container,
                      const EncodingSpec& spec, std::string* error) {
    const bool missingMp3 = container == AudioContainer::mp3 && spec.usesQuality;
    if (!missingMp3 && !container_supports(container, spec)) {
        const std::string name = container_name(container);
        if (spec.usesQuality)
            return fail_with(error,
                             "this container has no quality levels (only Ogg Vorbis does); " +
                                 name + " stores a bit depth instead");
        return fail_with(error, "this container cannot hold that quality: " + name);
    }
    const auto format = static_cast<engine::SampleFormat>(spec.sampleFormat);
    switch (container) {
    case AudioContainer::wav:
        return write_wav(path, samples, channels, sampleRate, format, error);
    case AudioContainer::aiff:
        return write_aiff(path, samples, channels, sampleRate, format, error);
    case AudioContainer::flac:
        return write_flac(path, samples, channels, sampleRate, format, error);
    case AudioContainer::ogg:
        return write_ogg_vorbis(path, samples, channels, sampleRate, spec.qualityLevel, error);
    case AudioContainer::opus:
        return write_ogg_opus(path, samples, channels, sampleRate, spec.qualityLevel, error);
    case AudioContainer::mp3:
        return write_mp3(path, samples, channels, sampleRate, spec.qualityLevel, error);
    }
    return fail_with(error, "this container cannot hold that quality: wav");
}

} // namespace vireon::services
