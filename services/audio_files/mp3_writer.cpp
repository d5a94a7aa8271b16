/*
 * Encodes interleaved float audio as variable-bitrate MP3 through the run-time LAME table, into a
 * pending file that is committed only at the end. Opening a stream first checks the library,
 * channel count and rate, then configures LAME and opens the file. Blocks then pass through
 * encode(), which applies the guard's gain and appends whatever bytes LAME returns. finish()
 * drains LAME, checks the decoded peak and puts the gapless tag over the first frame, in that
 * order. The whole-buffer writers use the same stream through a factory, so each attempt starts
 * with a new encoder.
 */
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
// LAME's stated worst case for one call is 1.25 * samples + 7200 bytes: 1.25 * 1152 + 7200 = 8640,
// which fits.
constexpr int kOutputBytes = 16384;
// These three repeat values of LAME's own enums, since its header is not included here.
constexpr int kModeJointStereo = 1;
constexpr int kModeMono = 3;
constexpr int kVbrDefault = 4;

// LAME's VBR scale runs backwards: 0 is best and 9 smallest, so a higher level gives a lower
// number. Any other level gets the middle setting, 4.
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
    // lame_init() may return null, so get() has to be checked before the handle is used.
    explicit LameEncoder(const LameLibrary& lib) : lib_(lib), handle_(lib.lame_init()) {}
    ~LameEncoder() {
        if (handle_) lib_.lame_close(handle_);
    }
    // A copy would close the same handle twice.
    LameEncoder(const LameEncoder&) = delete;
    LameEncoder& operator=(const LameEncoder&) = delete;
    LameLibrary::Handle get() const { return handle_; }

private:
    // Held by reference: the table must outlive the encoder, whose destructor still calls through
    // it.
    const LameLibrary& lib_;
    LameLibrary::Handle handle_;
};

// LAME's full scale, on which it reports the decoded peak.
constexpr float kLameFullScale = 32767.0f;

// Frames are encoded as they come and written as LAME hands them out; the
// gapless tag replaces the file's first frame at the end. LAME decodes each
// frame it makes again (when built with its decoder): a file that would
// decode above full scale is made again, turned down (DecodedPeakGuard).
class Mp3Stream final : public BlockEncoderStream {
public:
    Mp3Stream(const LameLibrary& lib, int channels, const AudioStreamOptions& options)
        : BlockEncoderStream(channels, kFrameSamples), lib_(lib), encoder_(lib),
          channels_(channels), buffer_(kOutputBytes), guard_(options) {}

    bool start(const std::filesystem::path& path, int sampleRate, int qualityLevel,
               std::string* error) {
        const auto h = encoder_.get();
        if (!h) return fail_with(error, "the MP3 encoder could not start");
        // All settings must come before lame_init_params(), which validates them and fixes the
        // encoder's configuration.
        lib_.lame_set_in_samplerate(h, sampleRate);
        // Set explicitly, because LAME may otherwise pick a lower output rate to suit the quality.
        lib_.lame_set_out_samplerate(h, sampleRate);
        lib_.lame_set_num_channels(h, channels_);
        lib_.lame_set_mode(h, channels_ == 1 ? kModeMono : kModeJointStereo);
        // This selects the effort of LAME's algorithms, not the VBR quality set below.
        lib_.lame_set_quality(h, 2);
        lib_.lame_set_VBR(h, kVbrDefault);
        lib_.lame_set_VBR_q(h, vbr_quality(qualityLevel));
        // An ID3 tag written by LAME itself would come first in the stream, and finish() would
        // then overwrite it instead of the first frame.
        lib_.lame_set_write_id3tag_automatic(h, 0);
        // Both pointers are optional, so they are tested before the call. A LAME without its
        // decoder answers with a negative value; decoding_ then stays false and finish() skips the
        // peak check.
        decoding_ = lib_.lame_set_decode_on_the_fly && lib_.lame_get_PeakSample &&
                    lib_.lame_set_decode_on_the_fly(h, 1) >= 0;
        if (lib_.lame_init_params(h) < 0)
            return fail_with(error, "the MP3 encoder rejected its settings");
        // Only after lame_init_params() is this the rate LAME will really use.
        const int outRate = lib_.lame_get_out_samplerate(h);
        if (outRate != sampleRate)
            return fail_with(error, "the MP3 encoder would resample " + std::to_string(sampleRate) +
                                        " Hz to " + std::to_string(outRate) +
                                        " Hz, so the file would not be what it claims");
        return file_.open(path, error);
    }

    bool finish(std::string* error) override {
        if (!encode_last_block(error)) return false;
        // encode() leaves failure_ empty when only the append failed; that case skips the block
        // below and goes on to close().
        if (!ok_ && !failure_.empty()) return fail_with(error, failure_);
        if (ok_) {
            // Pushes out the samples LAME still holds. It must precede the peak and the tag, as
            // both have to cover the last frames.
            const int tail = lib_.lame_encode_flush(encoder_.get(), buffer_.data(), kOutputBytes);
            if (tail < 0)
                return fail_with(error, "the MP3 encoder failed while finishing the file");
            file_.append(std::string_view(reinterpret_cast<const char*>(buffer_.data()),
                                          static_cast<std::size_t>(tail)));
            if (file_.size() == 0) return fail_with(error, "the MP3 encoder produced no data");
            // Brings the peak to a scale where 1.0 is full: a reported 36044 becomes about 1.1. A
            // refusal returns before close() and commit(), and no error text is set here.
            if (decoding_ &&
                !guard_.keeps(lib_.lame_get_PeakSample(encoder_.get()) / kLameFullScale))
                return false;

            // Available only now, since the tag records totals such as the frame count and the end
            // padding.
            const std::size_t tagBytes =
                lib_.lame_get_lametag_frame(encoder_.get(), buffer_.data(), buffer_.size());
            if (tagBytes == 0)
                return fail_with(error, "the MP3 encoder produced no gapless tag, so the file's "
                                        "length would be wrong");
            if (tagBytes > file_.size())
                return fail_with(
                    error, "the MP3 encoder's gapless tag is larger than the file it belongs to");
            // LAME emitted a placeholder frame of this size at the start, so the frames after it
            // keep their offsets.
            file_.write_at(
                0, std::string_view(reinterpret_cast<const char*>(buffer_.data()), tagBytes));
        }
        // commit() runs only if close() succeeded.
        return file_.close(error) && file_.commit(error);
    }

    float again_with_gain() const override { return guard_.again_with_gain(); }

private:
    // `frames` may be at most kFrameSamples, the fixed size of the two planes. LAME may return 0
    // bytes while it gathers input, which is no failure.
    bool encode(const float* in, int frames) override {
        const float gain = guard_.gain();
        for (int f = 0; f < frames; ++f) {
            left_[static_cast<std::size_t>(f)] = in[f * channels_] * gain;
            // The last channel of the frame feeds the right side. For f = 3, stereo reads samples
            // 6 and 7, while mono reads sample 3 for both.
            right_[static_cast<std::size_t>(f)] = in[f * channels_ + channels_ - 1] * gain;
        }
        const int bytes = lib_.lame_encode_buffer_ieee_float(
            encoder_.get(), left_.data(), right_.data(), frames, buffer_.data(), kOutputBytes);
        if (bytes < 0) {
            failure_ = "the MP3 encoder failed while encoding";
            return false;
        }
        return file_.append(std::string_view(reinterpret_cast<const char*>(buffer_.data()),
                                             static_cast<std::size_t>(bytes)));
    }

    const LameLibrary& lib_;
    LameEncoder encoder_;
    int channels_;
    core::PendingFile file_;
    std::array<float, kFrameSamples> left_{};
    std::array<float, kFrameSamples> right_{};
    // Shared by encoding, flushing and the tag, so its bytes must reach the file before the next
    // LAME call.
    std::vector<unsigned char> buffer_;
    // encode() has no error parameter, so the text waits here until finish() reports it.
    std::string failure_;
    DecodedPeakGuard guard_;
    bool decoding_ = false;
};

} // namespace

std::unique_ptr<AudioFileStream> open_mp3_stream(const LameLibrary& lib,
                                                 const std::filesystem::path& path, int channels,
                                                 int sampleRate, int qualityLevel,
                                                 std::string* error,
                                                 const AudioStreamOptions& options) {
    // Must come before the stream is built, whose constructor already calls through lame_init.
    if (!lame_library_complete(lib)) {
        fail_with(error, "the MP3 encoder is not installed (libmp3lame was not found next to the "
                         "program; MP3 export needs it)");
        return nullptr;
    }
    std::string refusal;
    // The channel count is tested first: 6 channels at 96000 Hz are refused for the channels, not
    // the rate. An empty refusal means that neither test objected.
    if (channels > 2)
        refusal = "MP3 carries at most 2 channels (" + std::to_string(channels) +
                  " were given); export a surround mix as WAV or FLAC instead";
    else if (sampleRate != 44100 && sampleRate != 48000)
        refusal = "MP3 cannot encode at " + std::to_string(sampleRate) +
                  " Hz without resampling it (MP3 is written at 44.1 or 48 kHz; export MP3 at "
                  "48 kHz)";
    if (!encoder_accepts(channels, sampleRate, refusal, options, error)) return nullptr;
    auto stream = std::make_unique<Mp3Stream>(lib, channels, options);
    // On failure the stream is destroyed here, which closes the LAME handle.
    if (!stream->start(path, sampleRate, qualityLevel, error)) return nullptr;
    return stream;
}

bool write_mp3(const std::filesystem::path& path, std::span<const float> samples, int channels,
               int sampleRate, int qualityLevel, std::string* error) {
    return write_mp3(lame_library(), path, samples, channels, sampleRate, qualityLevel, error);
}

bool write_mp3(const LameLibrary& lib, const std::filesystem::path& path,
               std::span<const float> samples, int channels, int sampleRate, int qualityLevel,
               std::string* error) {
    // The lambda captures by reference, so it may be called only while this function is running.
    return write_through_stream(samples, channels, error, [&](const AudioStreamOptions& options) {
        return open_mp3_stream(lib, path, channels, sampleRate, qualityLevel, error, options);
    });
}

} // namespace vireon::services
