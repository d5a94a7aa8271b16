#include "engine/wav_reader.h"

#include "core/file_read.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vireon::engine {

namespace {

constexpr uint64_t kMaxSoundBytes = 536870912; // 512 MiB
// The sound's bound plus room for other chunks (cue points, text, artwork).
constexpr uint64_t kMaxWavFileBytes = kMaxSoundBytes + (uint64_t{64} << 20);

uint16_t read_u16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t read_u32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool fail(std::string* error, const char* message) {
    if (error) *error = message;
    return false;
}

void convert_samples(const uint8_t* src, uint32_t tag, int bits, size_t count, float* dst) {
    if (tag == 3) {
        for (size_t i = 0; i < count; ++i, src += 4) {
            const uint32_t raw = read_u32(src);
            float v;
            std::memcpy(&v, &raw, sizeof v);
            // Infinities and NaNs share the all-ones exponent.
            dst[i] = (raw & 0x7F800000u) == 0x7F800000u ? 0.0f : v;
        }
        return;
    }
    switch (bits) {
    case 8:
        for (size_t i = 0; i < count; ++i)
            dst[i] = static_cast<float>(static_cast<int>(src[i]) - 128) * (1.0f / 128.0f);
        break;
    case 16:
        for (size_t i = 0; i < count; ++i, src += 2)
            dst[i] = static_cast<float>(static_cast<int16_t>(read_u16(src))) * (1.0f / 32768.0f);
        break;
    case 24:
        for (size_t i = 0; i < count; ++i, src += 3) {
            // Assemble in the top three bytes, then shift back to extend the sign.
            const uint32_t raw = (static_cast<uint32_t>(src[0]) << 8) |
                                 (static_cast<uint32_t>(src[1]) << 16) |
                                 (static_cast<uint32_t>(src[2]) << 24);
            dst[i] = static_cast<float>(static_cast<int32_t>(raw) >> 8) * (1.0f / 8388608.0f);
        }
        break;
    case 32:
        for (size_t i = 0; i < count; ++i, src += 4)
            dst[i] =
                static_cast<float>(static_cast<int32_t>(read_u32(src))) * (1.0f / 2147483648.0f);
        break;
    default:
        break;
    }
}

} // namespace

bool load_wav_file(const std::filesystem::path& path, AudioData& out, std::string* error) {
    // Size first: a huge (or sparse) file is refused before a byte is read.
    core::RegularFile file;
    core::FileReadResult opened = file.open(path, kMaxWavFileBytes);
    if (opened.error == core::FileReadError::TooLarge)
        return fail(error, "the WAV file is too large to load");
    std::vector<uint8_t> bytes;
    if (!opened || !file.readAll(bytes)) {
        if (error) *error = "the file \"" + path.filename().string() + "\" could not be opened";
        return false;
    }
    return parse_wav(bytes, out, error);
}

bool parse_wav(const std::vector<uint8_t>& bytes, AudioData& out, std::string* error) {
    const uint8_t* b = bytes.data();
    const uint64_t size = bytes.size();
    if (size < 44 || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0)
        return fail(error, "this is not a WAV file (it does not start with RIFF/WAVE)");

    bool haveFormat = false;
    bool haveData = false;
    uint32_t tag = 0;
    uint32_t channels = 0;
    uint32_t rate = 0;
    uint32_t bits = 0;
    uint64_t dataStart = 0;
    uint64_t dataLength = 0;

    // Chunk sizes come from the file: every position is 64-bit and checked
    // against the real input size before it is read.
    uint64_t pos = 12;
    while (size - pos >= 8) {
        const uint8_t* chunk = b + pos;
        const uint64_t chunkSize = read_u32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (chunkSize < 16 || pos + 24 > size)
                return fail(error, "the WAV file's format chunk is damaged");
            tag = read_u16(chunk + 8);
            channels = read_u16(chunk + 10);
            rate = read_u32(chunk + 12);
            bits = read_u16(chunk + 22);
            if (tag == 0xFFFE && chunkSize >= 26 && pos + 8 + 26 <= size)
                tag = read_u16(chunk + 8 + 24);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            dataStart = pos + 8;
            dataLength = std::min(chunkSize, size - dataStart);
            haveData = true;
            break;
        }
        const uint64_t next = pos + 8 + chunkSize + (chunkSize & 1);
        if (next > size) break;
        pos = next;
    }

    if (!haveFormat) return fail(error, "the WAV file has no format chunk");
    if (!haveData) return fail(error, "the WAV file has no sound data");
    if (dataLength > kMaxSoundBytes) return fail(error, "the WAV file is too large to load");
    if (channels != 1 && channels != 2) {
        if (error)
            *error = "only mono and stereo WAV files are supported (this one has " +
                     std::to_string(channels) + " channels)";
        return false;
    }
    if (rate < 8000 || rate > 384000)
        return fail(error, "the WAV file's sample rate is not usable");
    const bool pcm = tag == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool ieee = tag == 3 && bits == 32;
    if (!pcm && !ieee)
        return fail(error,
                    "this WAV format is not supported (use PCM 8/16/24/32-bit or 32-bit float)");

    const uint64_t bytesPerSample = bits / 8;
    const uint64_t frames = dataLength / bytesPerSample / channels;
    const size_t count = static_cast<size_t>(frames * channels);
    std::vector<float> samples(count);
    convert_samples(b + dataStart, tag, static_cast<int>(bits), count, samples.data());

    out.samples = std::move(samples);
    out.channels = static_cast<int32_t>(channels);
    out.sampleRate = static_cast<double>(rate);
    out.frames = static_cast<int64_t>(frames);
    return true;
}

std::vector<float> peak_overview(const AudioData& sound, int buckets) {
    std::vector<float> peaks(static_cast<size_t>(std::max(buckets, 0)), 0.0f);
    if (buckets < 1 || sound.frames < 1 || sound.channels < 1) return peaks;
    const int64_t frames = sound.frames;
    const size_t channels = static_cast<size_t>(sound.channels);
    // Never read past the samples that are really there.
    const int64_t readable =
        std::min<int64_t>(frames, static_cast<int64_t>(sound.samples.size() / channels));
    const float* s = sound.samples.data();
    for (int64_t f = 0; f < readable; ++f) {
        const int64_t bucket = std::min<int64_t>(buckets * f / frames, buckets - 1);
        float& peak = peaks[static_cast<size_t>(bucket)];
        const float* frame = s + static_cast<size_t>(f) * channels;
        for (size_t c = 0; c < channels; ++c) {
            const float a = std::fabs(frame[c]);
            if (a > peak) peak = a; // NaN compares false and never raises a bucket
        }
    }
    return peaks;
}

AudioData resample(const AudioData& sound, double newSampleRate) {
    if (sound.frames < 1 || !(newSampleRate > 0.0) ||
        std::fabs(newSampleRate - sound.sampleRate) < 0.000001) {
        AudioData copy = sound;
        if (newSampleRate > 0.0) copy.sampleRate = newSampleRate;
        return copy;
    }
    const double step = sound.sampleRate / newSampleRate;
    const int64_t newFrames =
        static_cast<int64_t>(std::floor(static_cast<double>(sound.frames) / step));
    const size_t channels = static_cast<size_t>(std::max(sound.channels, 0));

    AudioData out;
    out.channels = sound.channels;
    out.sampleRate = newSampleRate;
    out.frames = newFrames;
    out.samples.assign(static_cast<size_t>(newFrames) * channels, 0.0f);

    const float* in = sound.samples.data();
    float* o = out.samples.data();
    const int64_t last = sound.frames - 1;
    for (int64_t i = 0; i < newFrames; ++i) {
        const double p = static_cast<double>(i) * step;
        // Rounding may not carry a position past the last input frame.
        const int64_t i0 = std::min(static_cast<int64_t>(p), last);
        const int64_t i1 = std::min(i0 + 1, last);
        const float frac = static_cast<float>(p - static_cast<double>(i0));
        const float* a = in + static_cast<size_t>(i0) * channels;
        const float* b = in + static_cast<size_t>(i1) * channels;
        for (size_t c = 0; c < channels; ++c) o[c] = (b[c] - a[c]) * frac + a[c];
        o += channels;
    }
    return out;
}

} // namespace vireon::engine
