#include "services/audio_files/audio_writers.h"

#include "core/atomic_file.h"
#include "core/fail_with.h"
#include "services/audio_files/lame_library.h"
#include "services/audio_files/writer_support.h"

#include <algorithm>
#include <array>
#include <vector>

namespace vireon::services {

namespace {

using namespace writer_detail;
using core::fail_with;

constexpr int kFrameSamples = 1152; // one MPEG-1 Layer III frame
constexpr int kOutputBytes = 16384;
constexpr int kModeJointStereo = 1;
constexpr int kModeMono = 3;
constexpr int kVbrDefault = 4;

int vbr_quality(int level) {
    switch (level) {
    case kQualityLow:
        return 7;
    case kQualityHigh:
        return 1;
    default:
        return 4;
    }
}

// Closes the encoder on every path once it exists.
class LameEncoder {
public:
    explicit LameEncoder(const LameLibrary& lib) : lib_(lib), handle_(lib.lame_init()) {}
    ~LameEncoder() {
        if (handle_) lib_.lame_close(handle_);
    }
    LameEncoder(const LameEncoder&) = delete;
    LameEncoder& operator=(const LameEncoder&) = delete;
    LameLibrary::Handle get() const { return handle_; }

private:
    const LameLibrary& lib_;
    LameLibrary::Handle handle_;
};

} // namespace

bool write_mp3(const std::filesystem::path& path, std::span<const float> samples, int channels,
               int sampleRate, int qualityLevel, std::string* error) {
    return write_mp3(lame_library(), path, samples, channels, sampleRate, qualityLevel, error);
}

bool write_mp3(const LameLibrary& lib, const std::filesystem::path& path,
               std::span<const float> samples, int channels, int sampleRate, int qualityLevel,
               std::string* error) {
    if (!lame_library_complete(lib))
        return fail_with(error,
                         "the MP3 encoder is not installed (libmp3lame was not found next to "
                         "the program; MP3 export needs it)");
    if (channels < 1 || sampleRate < 1) return fail_with(error, kNotPositive);
    if (channels > 2)
        return fail_with(error, "MP3 carries at most 2 channels (" + std::to_string(channels) +
                                    " were given); export a surround mix as WAV or FLAC instead");
    if (sampleRate != 44100 && sampleRate != 48000)
        return fail_with(error, "MP3 cannot encode at " + std::to_string(sampleRate) +
                                    " Hz without resampling it (MP3 is written at 44.1 or 48 kHz; "
                                    "export MP3 at 48 kHz)");
    const auto frames = static_cast<std::int32_t>(samples.size() / channels);
    if (frames <= 0) return fail_with(error, kNoAudio);

    LameEncoder encoder(lib);
    const auto h = encoder.get();
    if (!h) return fail_with(error, "the MP3 encoder could not start");
    lib.lame_set_in_samplerate(h, sampleRate);
    lib.lame_set_out_samplerate(h, sampleRate);
    lib.lame_set_num_channels(h, channels);
    lib.lame_set_mode(h, channels == 1 ? kModeMono : kModeJointStereo);
    lib.lame_set_quality(h, 2);
    lib.lame_set_VBR(h, kVbrDefault);
    lib.lame_set_VBR_q(h, vbr_quality(qualityLevel));
    lib.lame_set_write_id3tag_automatic(h, 0);
    if (lib.lame_init_params(h) < 0)
        return fail_with(error, "the MP3 encoder rejected its settings");
    const int outRate = lib.lame_get_out_samplerate(h);
    if (outRate != sampleRate)
        return fail_with(error, "the MP3 encoder would resample " + std::to_string(sampleRate) +
                                    " Hz to " + std::to_string(outRate) +
                                    " Hz, so the file would not be what it claims");

    std::string out;
    out.reserve(samples.size() / 4 + kOutputBytes);
    std::array<float, kFrameSamples> left{};
    std::array<float, kFrameSamples> right{};
    std::vector<unsigned char> buffer(kOutputBytes);
    for (std::int32_t done = 0; done < frames;) {
        const int chunk = std::min(kFrameSamples, frames - done);
        const float* in = samples.data() + static_cast<std::size_t>(done) * channels;
        for (int f = 0; f < chunk; ++f) {
            left[f] = in[f * channels];
            right[f] = in[f * channels + channels - 1];
        }
        const int bytes = lib.lame_encode_buffer_ieee_float(h, left.data(), right.data(), chunk,
                                                            buffer.data(), kOutputBytes);
        if (bytes < 0) return fail_with(error, "the MP3 encoder failed while encoding");
        out.append(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(bytes));
        done += chunk;
    }
    const int tail = lib.lame_encode_flush(h, buffer.data(), kOutputBytes);
    if (tail < 0) return fail_with(error, "the MP3 encoder failed while finishing the file");
    out.append(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(tail));
    if (out.empty()) return fail_with(error, "the MP3 encoder produced no data");

    const std::size_t tagBytes = lib.lame_get_lametag_frame(h, buffer.data(), buffer.size());
    if (tagBytes == 0)
        return fail_with(
            error, "the MP3 encoder produced no gapless tag, so the file's length would be wrong");
    if (tagBytes > out.size())
        return fail_with(error,
                         "the MP3 encoder's gapless tag is larger than the file it belongs to");
    out.replace(0, tagBytes, reinterpret_cast<const char*>(buffer.data()), tagBytes);
    return core::write_file_atomically(path, out, error);
}

} // namespace vireon::services
