/*
 * Writes interleaved float samples as WAV or AIFF files and routes a chosen container and encoding
 * to its writer or stream opener. A PCM stream puts out a header for the announced length,
 * converts and appends samples as they arrive, and on finish writes the header again if the count
 * turned out different. That works because the header's length depends on the container and sample
 * format and not on the sample count. Whole-buffer writes go through the same streams:
 * write_through_stream opens one, feeds it everything, finishes it, and starts over with a new
 * gain if the stream asks for that.
 */
#include "services/audio_files/audio_writers.h"

#include "core/atomic_file.h"
#include "core/fail_with.h"
#include "services/audio_files/lame_library.h"
#include "services/audio_files/writer_support.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace vireon::services {

namespace {

using namespace writer_detail;
using core::fail_with;

// The sizes of both formats are 32-bit: refuse what would wrap.
bool fits_32_bit_sizes(std::uint64_t headerBytes, std::uint64_t dataBytes, const char* format,
                       std::string* error) {
    // The outer size field leaves out its own 8 bytes, id and size, and the 1 allows for a pad
    // byte after odd data. With a 44-byte WAV header the largest data passed is 4294967295 - 37 =
    // 4294967258 bytes.
    if (headerBytes + dataBytes + 1 - 8 <= std::numeric_limits<std::uint32_t>::max()) return true;
    return fail_with(error,
                     std::string("the audio is too long for a ") + format +
                         " file (its sizes are 32-bit, so it holds less than 4 GiB); export it "
                         "as FLAC or export a shorter range");
}

// Bytes of the sound data of `samples` samples.
std::uint64_t data_bytes(engine::SampleFormat format, std::uint64_t samples) {
    return std::uint64_t{static_cast<std::uint32_t>(bytes_per_sample(format))} * samples;
}

// Bytes of the header before the first sample.
std::uint64_t header_bytes(bool aiff, engine::SampleFormat format) {
    const bool isFloat = format == engine::SampleFormat::float32;
    // These must equal the lengths wav_header and aiff_header build. WAV is 12 + 24 (fmt) + 8
    // (data) = 44; float adds 2 to fmt and a 12-byte fact chunk, 58. AIFF is 12 + 26 (COMM) + 16
    // (SSND) = 54; float adds a 12-byte FVER and 26 bytes of COMM, 92.
    return aiff ? (isFloat ? 92 : 54) : (isFloat ? 58 : 44);
}

// What both headers state of a file of `samples` interleaved samples.
struct PcmSizes {
    // Both header builders unpack this struct by position, so the order of the fields is part of
    // its contract. Swapping bps and frames would still compile, both being 32-bit.
    bool isFloat = false;
    std::uint32_t bps = 0; // bytes per sample
    std::uint64_t dataBytes = 0;
    std::uint32_t frames = 0;
};

// Needs channels of at least 1, since it divides by it; open_pcm_stream refuses less before a
// header is built. For 96000 stereo 16-bit samples it gives 192000 data bytes and 48000 frames.
PcmSizes pcm_sizes(int channels, engine::SampleFormat format, std::uint64_t samples) {
    PcmSizes sizes;
    sizes.isFloat = format == engine::SampleFormat::float32;
    sizes.bps = static_cast<std::uint32_t>(bytes_per_sample(format));
    sizes.dataBytes = data_bytes(format, samples);
    sizes.frames = static_cast<std::uint32_t>(samples / static_cast<std::uint64_t>(channels));
    return sizes;
}

// One AIFF chunk: id, size, body and a pad byte after an odd body.
void append_chunk(std::string& out, const char* id, const std::string& body) {
    out.append(id, 4);
    // The size is that of the body alone; the pad byte below is not counted in it, as the chunk
    // format requires.
    append_be(out, body.size(), 4);
    out += body;
    if (body.size() % 2 != 0) out.push_back('\0');
}

} // namespace

namespace writer_detail {

// Appends every sample in the byte order asked for, straight into the grown
// buffer: floats copied as they are where the order allows, integers
// converted a block at a time by the tight conversion.
void append_samples(std::string& out, std::span<const float> samples, engine::SampleFormat format,
                    bool bigEndian) {
    const int bps = bytes_per_sample(format);
    const std::size_t start = out.size();
    out.resize(start + samples.size() * static_cast<std::size_t>(bps));
    auto* p = reinterpret_cast<unsigned char*>(out.data() + start);
    // True when the wanted order differs from the machine's: on a little-endian host AIFF swaps
    // and WAV does not, on a big-endian host the reverse.
    const bool swap = bigEndian == (std::endian::native == std::endian::little);
    if (format == engine::SampleFormat::float32) {
        if (!swap) {
            std::memcpy(p, samples.data(), samples.size() * sizeof(float));
            return;
        }
        for (const float s : samples) {
            std::uint32_t v;
            std::memcpy(&v, &s, 4);
            // Swapped as an integer, not as a float, because the reversed bytes may form a NaN
            // pattern that a float move could alter.
            v = __builtin_bswap32(v);
            std::memcpy(p, &v, 4);
            p += 4;
        }
        return;
    }
    constexpr std::size_t kBlock = 1024;
    std::int32_t values[kBlock];
    for (std::size_t at = 0; at < samples.size(); at += kBlock) {
        // The last block may be short: 2500 samples go as 1024, 1024 and 452.
        const std::size_t n = std::min(kBlock, samples.size() - at);
        pcm_sample_values(samples.subspan(at, n), values, format);
        if (bps == 2) {
            for (std::size_t i = 0; i < n; ++i) {
                // The cast keeps the low 16 bits, the two's complement form both formats store: -2
                // becomes 0xFFFE.
                const auto v = static_cast<std::uint16_t>(values[i]);
                const std::uint16_t stored = swap ? __builtin_bswap16(v) : v;
                std::memcpy(p, &stored, 2);
                p += 2;
            }
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                const auto v = static_cast<std::uint32_t>(values[i]);
                // Shifts pick the bytes out by value, so the host's order plays no part here and
                // swap is not consulted. 0x123456 goes out as 12 34 56 for AIFF and 56 34 12 for
                // WAV.
                p[0] = static_cast<unsigned char>(bigEndian ? v >> 16 : v);
                p[1] = static_cast<unsigned char>(v >> 8);
                p[2] = static_cast<unsigned char>(bigEndian ? v : v >> 16);
                p += 3;
            }
        }
    }
}

// Overwrites four bytes already in the buffer, so the length stays the same. The headers use it to
// fill the outer size, which is known once everything after it has been appended.
void patch_size(std::string& out, std::size_t offset, std::uint32_t value, bool bigEndian) {
    std::string bytes;
    if (bigEndian)
        append_be(bytes, value, 4);
    else
        append_le(bytes, value, 4);
    out.replace(offset, 4, bytes);
}

} // namespace writer_detail

// Appends the 80-bit big-endian float in which AIFF stores its sample rate: two bytes of sign and
// exponent, then a 64-bit mantissa whose leading one is stored. 44100 is 0.6729 * 2^16, which
// gives the exponent 16 - 1 + 16383 = 0x400E and a mantissa starting AC 44.
void append_ieee_extended(std::string& out, double rate) {
    // Written as a negation so that NaN also lands here, along with zero and negative rates; ten
    // zero bytes encode 0.
    if (!(rate > 0.0)) {
        out.append(10, '\0');
        return;
    }
    int exponent = 0;
    const double mantissa = std::frexp(rate, &exponent); // rate = mantissa * 2^exponent
    // frexp returns a mantissa from 0.5 up to 1, so scaling by 2^64 puts its top bit at bit 63,
    // where the format keeps the leading one.
    double scaled = std::ldexp(mantissa, 64);
    if (scaled >= 18446744073709551616.0) {
        scaled = std::ldexp(mantissa, 63);
        ++exponent;
    }
    // The format counts its mantissa from 1 up to 2, twice frexp's, hence the 1 taken off before
    // the bias of 16383 is added.
    append_be(out, static_cast<std::uint64_t>(exponent - 1 + 16383), 2);
    append_be(out, static_cast<std::uint64_t>(scaled), 8);
}

std::string wav_header(int channels, int sampleRate, engine::SampleFormat format,
                       std::uint64_t samples) {
    const auto [isFloat, bps, dataBytes, frames] = pcm_sizes(channels, format, samples);

    std::string out;
    out += "RIFF";
    // Holds the place of the RIFF size, patched at the end at offset 4.
    append_le(out, 0, 4);
    out += "WAVEfmt ";
    // The float form carries a 2-byte extension length, written below as 0, which makes its fmt
    // body 18 bytes instead of 16.
    append_le(out, isFloat ? 18 : 16, 4);
    // Format tag: 3 is IEEE float, 1 is integer PCM.
    append_le(out, isFloat ? 3 : 1, 2);
    append_le(out, static_cast<std::uint32_t>(channels), 2);
    append_le(out, static_cast<std::uint32_t>(sampleRate), 4);
    // Bytes per second: 16-bit stereo at 44100 Hz gives 2 * 2 * 44100 = 176400.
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
    // The samples are not in the buffer yet, so their size is added to the header's. One second of
    // 16-bit stereo at 44100 Hz gives 44 + 176400 - 8 = 176436.
    patch_size(out, 4, static_cast<std::uint32_t>(out.size() + dataBytes - 8), false);
    return out;
}

namespace {

// The AIFF (or AIFF-C for float32) header of a file that holds `samples`
// interleaved samples, up to the first sample of SSND.
std::string aiff_header(int channels, int sampleRate, engine::SampleFormat format,
                        std::uint64_t samples) {
    const auto [isFloat, bps, dataBytes, frames] = pcm_sizes(channels, format, samples);

    std::string out;
    out += "FORM";
    append_be(out, 0, 4);
    out += isFloat ? "AIFC" : "AIFF";
    if (isFloat) {
        out += "FVER";
        append_be(out, 4, 4);
        append_be(out, 0xA2805140u, 4);
    }

    // Built apart from the output so that append_chunk can take the size from it: 18 bytes for
    // integers, 44 for float.
    std::string comm;
    append_be(comm, static_cast<std::uint32_t>(channels), 2);
    append_be(comm, frames, 4);
    append_be(comm, bps * 8, 2);
    append_ieee_extended(comm, sampleRate);
    if (isFloat) {
        comm += "fl32";
        static constexpr char kName[] = "32-bit floating point";
        // The name is a Pascal string, a count byte and then the characters without a terminator.
        // The count of 21 plus the text makes 22 bytes, so the chunk needs no pad.
        comm.push_back(static_cast<char>(sizeof(kName) - 1));
        comm.append(kName, sizeof(kName) - 1);
    }
    append_chunk(out, "COMM", comm);

    out += "SSND";
    // Written by hand and not through append_chunk because the body is streamed in later. The 8
    // covers the offset and block size fields that come before the samples.
    append_be(out, 8 + dataBytes, 4);
    append_be(out, 0, 8); // offset and block size
    // The pad byte counts in the FORM size but not in the SSND size, and has to match the one
    // finish appends. A single mono 24-bit sample gives an SSND size of 11 and a FORM size of 54 +
    // 3 + 1 - 8 = 50.
    const std::uint64_t pad = dataBytes % 2;
    patch_size(out, 4, static_cast<std::uint32_t>(out.size() + dataBytes + pad - 8), true);
    return out;
}

// WAV or AIFF: the header for the announced length first, the samples as
// they come, and the header written again at the end when the length
// differs (or was not known).
class PcmFileStream final : public AudioFileStream {
public:
    PcmFileStream(bool aiff, int channels, int sampleRate, engine::SampleFormat format)
        : aiff_(aiff), channels_(channels), sampleRate_(sampleRate), format_(format) {}

    // Has to succeed before the first write, as it opens the file and lays down the header that
    // the samples follow.
    bool start(const std::filesystem::path& path, std::uint64_t announcedSamples,
               std::string* error) {
        announced_ = announcedSamples;
        if (!file_.open(path, error)) return false;
        file_.append(header(announced_));
        return true;
    }

    // Checks the total including this call before converting anything, so a call that would pass
    // the 32-bit limit adds no bytes. A failure is sticky: later calls return false at once.
    bool write(std::span<const float> interleaved) override {
        if (failed_) return false;
        if (!fits_32_bit_sizes(header_bytes(aiff_, format_),
                               data_bytes(format_, samples_ + interleaved.size()),
                               aiff_ ? "AIFF" : "WAV", &failure_)) {
            failed_ = true;
            return false;
        }
        // Converted a slice at a time, so the scratch stays small.
        constexpr std::size_t kSlice = std::size_t{1} << 16;
        for (std::size_t at = 0; at < interleaved.size(); at += kSlice) {
            const auto slice = interleaved.subspan(at, std::min(kSlice, interleaved.size() - at));
            scratch_.clear();
            append_samples(scratch_, slice, format_, aiff_);
            if (!file_.append(scratch_)) {
                failed_ = true;
                return false;
            }
        }
        // Counted after the last slice went out, so samples_ covers complete calls.
        samples_ += interleaved.size();
        return true;
    }

    bool finish(std::string* error) override {
        // A size refusal recorded by write ends here, before close and commit.
        if (!failure_.empty()) return fail_with(error, failure_);
        // The explicit length matters: built from the bare literal, the view would be empty.
        if (aiff_ && data_bytes(format_, samples_) % 2 != 0)
            file_.append(std::string_view("\0", 1));
        // Replaces the first header byte for byte, since both have the same length. An unknown
        // length was announced as 0, so a stream that received samples is corrected here.
        if (samples_ != announced_) file_.write_at(0, header(samples_));
        return file_.close(error) && file_.commit(error);
    }

private:
    std::string header(std::uint64_t samples) const {
        return aiff_ ? aiff_header(channels_, sampleRate_, format_, samples)
                     : wav_header(channels_, sampleRate_, format_, samples);
    }

    bool aiff_;
    int channels_;
    int sampleRate_;
    engine::SampleFormat format_;
    core::PendingFile file_;
    // Like samples_, this counts interleaved samples over all channels, not frames.
    std::uint64_t announced_ = 0;
    std::uint64_t samples_ = 0;
    std::string scratch_;
    // Filled by the size check in write and handed to the caller by finish, since write has no
    // error parameter.
    std::string failure_;
    bool failed_ = false;
};

// Validates, then builds and starts the stream. Of the options it reads just totalFrames; the gain
// and attempt set by write_through_stream have no effect on PCM.
std::unique_ptr<AudioFileStream> open_pcm_stream(bool aiff, const std::filesystem::path& path,
                                                 int channels, int sampleRate,
                                                 engine::SampleFormat format, std::string* error,
                                                 const AudioStreamOptions& options) {
    if (channels < 1 || sampleRate < 1) {
        fail_with(error, kNotPositive);
        return nullptr;
    }
    const std::uint64_t announced =
        options.totalFrames > 0
            ? static_cast<std::uint64_t>(options.totalFrames) * static_cast<std::uint64_t>(channels)
            : 0;
    // Refuses a length known to be too long before the file is opened; write repeats the check for
    // lengths that were unknown or understated.
    if (!fits_32_bit_sizes(header_bytes(aiff, format), data_bytes(format, announced),
                           aiff ? "AIFF" : "WAV", error))
        return nullptr;
    auto stream = std::make_unique<PcmFileStream>(aiff, channels, sampleRate, format);
    if (!stream->start(path, announced, error)) return nullptr;
    return stream;
}

} // namespace

std::unique_ptr<AudioFileStream> open_wav_stream(const std::filesystem::path& path, int channels,
                                                 int sampleRate, engine::SampleFormat format,
                                                 std::string* error,
                                                 const AudioStreamOptions& options) {
    return open_pcm_stream(false, path, channels, sampleRate, format, error, options);
}

std::unique_ptr<AudioFileStream> open_aiff_stream(const std::filesystem::path& path, int channels,
                                                  int sampleRate, engine::SampleFormat format,
                                                  std::string* error,
                                                  const AudioStreamOptions& options) {
    return open_pcm_stream(true, path, channels, sampleRate, format, error, options);
}

namespace writer_detail {

// Calls the opener once per pass, so it must be able to open the same target repeatedly. The
// previous stream is destroyed at the end of its pass, before the next one is opened.
bool write_through_stream(std::span<const float> samples, int channels, std::string* error,
                          const StreamOpener& open) {
    AudioStreamOptions options;
    options.totalFrames =
        channels > 0
            ? static_cast<std::int64_t>(samples.size() / static_cast<std::size_t>(channels))
            : 0;
    for (;;) {
        const auto stream = open(options);
        if (!stream) return false;
        // The result is not looked at, because finish decides whether the pass succeeded.
        stream->write(samples);
        if (stream->finish(error)) return true;
        const float again = stream->again_with_gain();
        // A positive gain asks for another pass over all the samples with it applied; zero, a
        // negative value or NaN ends the loop as a failure.
        if (!(again > 0.0f)) return false;
        options.gain = again;
        ++options.attempt;
    }
}

} // namespace writer_detail

bool write_wav(const std::filesystem::path& path, std::span<const float> samples, int channels,
               int sampleRate, engine::SampleFormat format, std::string* error) {
    return write_through_stream(samples, channels, error, [&](const AudioStreamOptions& options) {
        return open_wav_stream(path, channels, sampleRate, format, error, options);
    });
}

bool write_aiff(const std::filesystem::path& path, std::span<const float> samples, int channels,
                int sampleRate, engine::SampleFormat format, std::string* error) {
    return write_through_stream(samples, channels, error, [&](const AudioStreamOptions& options) {
        return open_aiff_stream(path, channels, sampleRate, format, error, options);
    });
}

namespace {

// The encoding against the container, as both entries below check it.
bool container_holds(AudioContainer container, const EncodingSpec& encoding, std::string* error) {
    // An mp3 encoding with a quality passes whatever container_supports answers, which leaves the
    // verdict to the mp3 writer or opener called afterwards.
    const bool missingMp3 = container == AudioContainer::mp3 && encoding.usesQuality;
    if (missingMp3 || container_supports(container, encoding)) return true;
    const std::string name = container_name(container);
    if (encoding.usesQuality)
        return fail_with(error, "this container has no quality levels (only Ogg Vorbis does); " +
                                    name + " stores a bit depth instead");
    return fail_with(error, "this container cannot hold that quality: " + name);
}

} // namespace

bool write_audio_file(const std::filesystem::path& path, std::span<const float> samples,
                      int channels, int sampleRate, AudioContainer container,
                      const EncodingSpec& encoding, std::string* error) {
    if (!container_holds(container, encoding, error)) return false;
    // Matters to wav, aiff and flac; the other containers take qualityLevel instead.
    const auto format = static_cast<engine::SampleFormat>(encoding.sampleFormat);
    switch (container) {
    case AudioContainer::wav:
        return write_wav(path, samples, channels, sampleRate, format, error);
    case AudioContainer::aiff:
        return write_aiff(path, samples, channels, sampleRate, format, error);
    case AudioContainer::flac:
        return write_flac(path, samples, channels, sampleRate, format, error);
    case AudioContainer::ogg:
        return write_ogg_vorbis(path, samples, channels, sampleRate, encoding.qualityLevel, error);
    case AudioContainer::opus:
        return write_ogg_opus(path, samples, channels, sampleRate, encoding.qualityLevel, error);
    case AudioContainer::mp3:
        return write_mp3(path, samples, channels, sampleRate, encoding.qualityLevel, error);
    }
    // Reached by a container value that matches no case above.
    return fail_with(error, "this container cannot hold that quality: wav");
}

// Makes the same choice as write_audio_file but hands back the open stream, so the caller writes
// and finishes it. No second pass is run here, unlike in write_through_stream.
std::unique_ptr<AudioFileStream> open_audio_file_stream(const std::filesystem::path& path,
                                                        AudioContainer container,
                                                        const EncodingSpec& encoding, int channels,
                                                        int sampleRate, std::string* error,
                                                        const AudioStreamOptions& options) {
    if (!container_holds(container, encoding, error)) return nullptr;
    const auto format = static_cast<engine::SampleFormat>(encoding.sampleFormat);
    const int quality = encoding.qualityLevel;
    switch (container) {
    case AudioContainer::wav:
        return open_wav_stream(path, channels, sampleRate, format, error, options);
    case AudioContainer::aiff:
        return open_aiff_stream(path, channels, sampleRate, format, error, options);
    case AudioContainer::flac:
        return open_flac_stream(path, channels, sampleRate, format, error, options);
    case AudioContainer::ogg:
        return open_vorbis_stream(path, channels, sampleRate, quality, error, options);
    case AudioContainer::opus:
        return open_opus_stream(path, channels, sampleRate, quality, error, options);
    case AudioContainer::mp3:
        return open_mp3_stream(lame_library(), path, channels, sampleRate, quality, error, options);
    }
    fail_with(error, "this container cannot hold that quality: wav");
    return nullptr;
}

} // namespace vireon::services
