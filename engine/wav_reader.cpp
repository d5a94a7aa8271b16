#include "engine/wav_reader.h"

#include "core/fail_with.h"
#include "core/file_read.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <unistd.h>
#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

using core::fail_with;

// One run of samples, one scalar at a time.
void convert_scalar(const uint8_t* src, uint32_t tag, int bits, size_t count, float* dst) {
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

#if defined(__x86_64__)
// Eight samples at a time with AVX2, the same operations as the scalar form
// (so the same results); the scalar form finishes the run.
__attribute__((target("avx2"))) void convert_avx2(const uint8_t* src, uint32_t tag, int bits,
                                                  size_t count, float* dst) {
    size_t i = 0;
    if (tag == 3) {
        const __m256i exponent = _mm256_set1_epi32(0x7F800000);
        for (; i + 8 <= count; i += 8) {
            const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * i));
            const __m256i special = _mm256_cmpeq_epi32(_mm256_and_si256(raw, exponent), exponent);
            _mm256_storeu_ps(dst + i, _mm256_castsi256_ps(_mm256_andnot_si256(special, raw)));
        }
    } else if (bits == 8) {
        const __m256 scale = _mm256_set1_ps(1.0f / 128.0f);
        const __m256i bias = _mm256_set1_epi32(128);
        for (; i + 8 <= count; i += 8) {
            const __m128i raw = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + i));
            const __m256i v = _mm256_sub_epi32(_mm256_cvtepu8_epi32(raw), bias);
            _mm256_storeu_ps(dst + i, _mm256_mul_ps(_mm256_cvtepi32_ps(v), scale));
        }
    } else if (bits == 16) {
        const __m256 scale = _mm256_set1_ps(1.0f / 32768.0f);
        for (; i + 8 <= count; i += 8) {
            const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i));
            _mm256_storeu_ps(dst + i,
                             _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(raw)), scale));
        }
    } else if (bits == 24) {
        // 24 bytes hold eight samples; the 32-byte load reads 8 bytes beyond,
        // so the last eight samples are left to the scalar form.
        const __m256 scale = _mm256_set1_ps(1.0f / 8388608.0f);
        const __m256i spread = _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6);
        // Each lane's four samples into the top three bytes of four words.
        const __m256i place =
            _mm256_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1,
                             3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
        for (; i + 11 <= count; i += 8) {
            const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 3 * i));
            const __m256i words = _mm256_srai_epi32(
                _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(raw, spread), place), 8);
            _mm256_storeu_ps(dst + i, _mm256_mul_ps(_mm256_cvtepi32_ps(words), scale));
        }
    } else if (bits == 32) {
        const __m256 scale = _mm256_set1_ps(1.0f / 2147483648.0f);
        for (; i + 8 <= count; i += 8) {
            const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * i));
            _mm256_storeu_ps(dst + i, _mm256_mul_ps(_mm256_cvtepi32_ps(raw), scale));
        }
    }
    // The compiler leaves the wide registers' upper halves dirty across the
    // tail call, and every SSE instruction after it on this thread would pay
    // for the mixed state: clear them here.
    _mm256_zeroupper();
    const size_t bytesPerSample = tag == 3 ? 4 : static_cast<size_t>(bits / 8);
    convert_scalar(src + i * bytesPerSample, tag, bits, count - i, dst + i);
}
#endif

void convert_samples(const uint8_t* src, uint32_t tag, int bits, size_t count, float* dst) {
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        convert_avx2(src, tag, bits, count, dst);
        return;
    }
#endif
    convert_scalar(src, tag, bits, count, dst);
}

// Where the sound lies in the file and how it is coded.
struct WavLayout {
    uint32_t tag = 0;
    uint32_t channels = 0;
    uint32_t rate = 0;
    uint32_t bits = 0;
    uint64_t dataStart = 0;
    uint64_t dataLength = 0;
    uint64_t frames = 0;
};

enum class Walk { Found, Failed, NeedMore };

// Walks the chunks of a file of `size` bytes of which the first `available`
// are at `b`, and checks what it found. NeedMore when the walk reaches past
// the bytes available before the data chunk.
Walk read_layout(const uint8_t* b, uint64_t available, uint64_t size, WavLayout& layout,
                 std::string* error) {
    if (size < 44 || available < 12 || std::memcmp(b, "RIFF", 4) != 0 ||
        std::memcmp(b + 8, "WAVE", 4) != 0) {
        fail_with(error, "this is not a WAV file (it does not start with RIFF/WAVE)");
        return Walk::Failed;
    }

    bool haveFormat = false;
    bool haveData = false;
    WavLayout found;
    uint32_t& tag = found.tag;
    uint32_t& channels = found.channels;
    uint32_t& rate = found.rate;
    uint32_t& bits = found.bits;
    uint64_t& dataStart = found.dataStart;
    uint64_t& dataLength = found.dataLength;

    // Chunk sizes come from the file: every position is 64-bit and checked
    // against the real input size before it is read.
    uint64_t pos = 12;
    while (size - pos >= 8) {
        if (available - std::min(available, pos) < 8) return Walk::NeedMore;
        const uint8_t* chunk = b + pos;
        const uint64_t chunkSize = read_u32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (chunkSize < 16 || pos + 24 > size) {
                fail_with(error, "the WAV file's format chunk is damaged");
                return Walk::Failed;
            }
            if (pos + 8 + 26 > available && pos + 8 + 26 <= size) return Walk::NeedMore;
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

    const auto failed = [&error](const char* message) {
        fail_with(error, message);
        return Walk::Failed;
    };
    if (!haveFormat) return failed("the WAV file has no format chunk");
    if (!haveData) return failed("the WAV file has no sound data");
    if (dataLength > kMaxSoundBytes) return failed("the WAV file is too large to load");
    if (channels != 1 && channels != 2) {
        if (error)
            *error = "only mono and stereo WAV files are supported (this one has " +
                     std::to_string(channels) + " channels)";
        return Walk::Failed;
    }
    if (rate < 8000 || rate > 384000) return failed("the WAV file's sample rate is not usable");
    const bool pcm = tag == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool ieee = tag == 3 && bits == 32;
    if (!pcm && !ieee)
        return failed("this WAV format is not supported (use PCM 8/16/24/32-bit or 32-bit float)");

    found.frames = dataLength / (bits / 8) / channels;
    layout = found;
    return Walk::Found;
}

void fill(AudioData& out, std::vector<float>&& samples, const WavLayout& layout) {
    out.samples = std::move(samples);
    out.channels = static_cast<int32_t>(layout.channels);
    out.sampleRate = static_cast<double>(layout.rate);
    out.frames = static_cast<int64_t>(layout.frames);
}

// Reads exactly `length` bytes at `offset`; false on an error or an early end.
bool read_at(int descriptor, uint8_t* into, size_t length, uint64_t offset) {
    while (length > 0) {
        const ssize_t got = ::pread(descriptor, into, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        into += got;
        length -= static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

// An empty vector with room for `count` samples. A large one asks the
// system for huge pages first: filling fresh memory page by page is much of
// a long file's loading time.
std::vector<float> empty_sample_buffer(size_t count) {
    std::vector<float> samples;
    samples.reserve(count);
#if defined(__linux__)
    constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(samples.data());
    const uintptr_t end = begin + count * sizeof(float);
    const uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t last = end & ~(kHugePage - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
    return samples;
}

// The header is read first; the sound is then read in pieces of this many
// samples and converted straight into the result, so the file's bytes are
// never held whole.
constexpr size_t kHeadBytes = 64 * 1024;
constexpr size_t kPieceSamples = 64 * 1024;

// Converts `count` samples at `src` and appends them to `samples` through
// the small buffer `converted`, so the result is written once (no
// zero-filling first).
void append_converted(std::vector<float>& samples, std::vector<float>& converted,
                      const uint8_t* src, const WavLayout& layout, size_t count) {
    const size_t bytesPerSample = layout.bits / 8;
    for (size_t at = 0; at < count; at += converted.size()) {
        const size_t piece = std::min(converted.size(), count - at);
        convert_samples(src + at * bytesPerSample, layout.tag, static_cast<int>(layout.bits), piece,
                        converted.data());
        samples.insert(samples.end(), converted.begin(),
                       converted.begin() + static_cast<std::ptrdiff_t>(piece));
    }
}

bool cannot_open(const std::filesystem::path& path, std::string* error) {
    if (error) *error = "the file \"" + path.filename().string() + "\" could not be opened";
    return false;
}

// Opens the file at `path` into `file` and reads the layout from its first
// kHeadBytes, kept in `head`. Failed with the reason (the file may be left
// open); NeedMore when the chunks before the sound reach beyond the head.
Walk open_wav(const std::filesystem::path& path, core::RegularFile& file,
              std::vector<uint8_t>& head, WavLayout& layout, std::string* error) {
    // Size first: a huge (or sparse) file is refused before a byte is read.
    const core::FileReadResult opened = file.open(path, kMaxWavFileBytes);
    if (opened.error == core::FileReadError::TooLarge) {
        fail_with(error, "the WAV file is too large to load");
        return Walk::Failed;
    }
    const auto unreadable = [&] {
        cannot_open(path, error);
        return Walk::Failed;
    };
    if (!opened) return unreadable();
    const uint64_t size = file.size();
    head.resize(static_cast<size_t>(std::min<uint64_t>(size, kHeadBytes)));
    if (!read_at(file.descriptor(), head.data(), head.size(), 0)) return unreadable();
    return read_layout(head.data(), head.size(), size, layout, error);
}

} // namespace

bool load_wav_file(const std::filesystem::path& path, AudioData& out, std::string* error) {
    core::RegularFile file;
    std::vector<uint8_t> buffer;
    WavLayout layout;
    switch (open_wav(path, file, buffer, layout, error)) {
    case Walk::Failed:
        return false;
    case Walk::NeedMore: {
        // Chunks before the sound larger than the header read: the whole file.
        std::vector<uint8_t> bytes;
        if (!file.readAll(bytes)) return cannot_open(path, error);
        return parse_wav(bytes, out, error);
    }
    case Walk::Found:
        break;
    }

    const size_t bytesPerSample = layout.bits / 8;
    const size_t count = static_cast<size_t>(layout.frames * layout.channels);
    std::vector<float> samples = empty_sample_buffer(count);
    std::vector<float> converted(kPieceSamples);
    // The samples already in the header read, then the rest piece by piece.
    size_t done = 0;
    if (layout.dataStart < buffer.size()) {
        done = std::min<size_t>(count, (buffer.size() - layout.dataStart) / bytesPerSample);
        append_converted(samples, converted, buffer.data() + layout.dataStart, layout, done);
    }
    buffer.resize(kPieceSamples * bytesPerSample);
    while (done < count) {
        const size_t piece = std::min(kPieceSamples, count - done);
        if (!read_at(file.descriptor(), buffer.data(), piece * bytesPerSample,
                     layout.dataStart + done * bytesPerSample))
            return cannot_open(path, error);
        append_converted(samples, converted, buffer.data(), layout, piece);
        done += piece;
    }
    fill(out, std::move(samples), layout);
    return true;
}

bool parse_wav(const std::vector<uint8_t>& bytes, AudioData& out, std::string* error) {
    WavLayout layout;
    if (read_layout(bytes.data(), bytes.size(), bytes.size(), layout, error) != Walk::Found)
        return false;
    const size_t count = static_cast<size_t>(layout.frames * layout.channels);
    std::vector<float> samples = empty_sample_buffer(count);
    std::vector<float> converted(std::min(count, kPieceSamples));
    append_converted(samples, converted, bytes.data() + layout.dataStart, layout, count);
    fill(out, std::move(samples), layout);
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

int64_t resampled_frames(int64_t frames, double step) {
    return static_cast<int64_t>(std::floor(static_cast<double>(frames) / step));
}

void resample_frames(const float* in, int64_t inFirst, int64_t last, int channels, double step,
                     int64_t first, int64_t count, float* out) {
    const size_t width = static_cast<size_t>(std::max(channels, 0));
    float* o = out;
    for (int64_t i = first; i < first + count; ++i) {
        const double p = static_cast<double>(i) * step;
        // Rounding may not carry a position past the last input frame.
        const int64_t i0 = std::min(static_cast<int64_t>(p), last);
        const int64_t i1 = std::min(i0 + 1, last);
        const float frac = static_cast<float>(p - static_cast<double>(i0));
        const float* a = in + static_cast<size_t>(i0 - inFirst) * width;
        const float* b = in + static_cast<size_t>(i1 - inFirst) * width;
        for (size_t c = 0; c < width; ++c) o[c] = (b[c] - a[c]) * frac + a[c];
        o += width;
    }
}

void resample_reach(int64_t last, double step, int64_t first, int64_t count, int64_t& from,
                    int64_t& to) {
    from = std::min(static_cast<int64_t>(static_cast<double>(first) * step), last);
    const int64_t end =
        std::min(static_cast<int64_t>(static_cast<double>(first + count - 1) * step), last);
    to = std::min(end + 1, last) + 1;
}

AudioData resample(const AudioData& sound, double newSampleRate) {
    if (sound.frames < 1 || !(newSampleRate > 0.0) ||
        std::fabs(newSampleRate - sound.sampleRate) < 0.000001) {
        AudioData copy = sound;
        if (newSampleRate > 0.0) copy.sampleRate = newSampleRate;
        return copy;
    }
    const double step = sound.sampleRate / newSampleRate;
    const int64_t newFrames = resampled_frames(sound.frames, step);
    const size_t channels = static_cast<size_t>(std::max(sound.channels, 0));

    AudioData out;
    out.channels = sound.channels;
    out.sampleRate = newSampleRate;
    out.frames = newFrames;
    out.samples.assign(static_cast<size_t>(newFrames) * channels, 0.0f);
    resample_frames(sound.samples.data(), 0, sound.frames - 1, sound.channels, step, 0, newFrames,
                    out.samples.data());
    return out;
}

bool WavStream::open(const std::filesystem::path& path, std::string* error, bool* wholeOnly) {
    if (wholeOnly) *wholeOnly = false;
    file_.close();
    frames_ = 0;
    std::vector<uint8_t> head;
    WavLayout layout;
    const Walk walk = open_wav(path, file_, head, layout, error);
    if (walk != Walk::Found) {
        file_.close();
        if (wholeOnly) *wholeOnly = walk == Walk::NeedMore;
        return false;
    }
    tag_ = layout.tag;
    bits_ = static_cast<int>(layout.bits);
    channels_ = static_cast<int32_t>(layout.channels);
    rate_ = static_cast<double>(layout.rate);
    dataStart_ = layout.dataStart;
    frames_ = static_cast<int64_t>(layout.frames);
    return true;
}

void WavStream::reserve(int64_t frames) {
    const size_t bytes = static_cast<size_t>(std::max<int64_t>(frames, 0)) *
                         static_cast<size_t>(channels_) * static_cast<size_t>(bits_ / 8);
    // The wide conversion reads up to 8 bytes beyond the last sample.
    if (bytes_.size() < bytes + 8) bytes_.assign(bytes + 8, 0);
}

bool WavStream::read(int64_t first, int64_t count, float* out) {
    if (count < 1) return true;
    const size_t samples = static_cast<size_t>(count) * static_cast<size_t>(channels_);
    const size_t bytesPerSample = static_cast<size_t>(bits_ / 8);
    reserve(count);
    const uint64_t at = dataStart_ + static_cast<uint64_t>(first) *
                                         static_cast<uint64_t>(channels_) * bytesPerSample;
    if (!file_.isOpen() || first < 0 || first + count > frames_ ||
        !read_at(file_.descriptor(), bytes_.data(), samples * bytesPerSample, at)) {
        std::fill_n(out, samples, 0.0f);
        return false;
    }
    convert_samples(bytes_.data(), tag_, bits_, samples, out);
    return true;
}

} // namespace vireon::engine
