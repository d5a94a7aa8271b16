/*
 * Encodes interleaved floats as FLAC through libFLAC's stream callbacks, into a pending file that
 * replaces the target only on commit. open_flac_stream refuses unfit requests and starts a
 * FlacStream. Its write method converts samples to integers and feeds the encoder, whose callbacks
 * pass the bytes on to an EncoderFile. A failed write is remembered, and finish either reports the
 * reason or completes, closes and commits the file.
 */
#include "services/audio_files/audio_writers.h"

#include "core/atomic_file.h"
#include "core/fail_with.h"
#include "services/audio_files/writer_support.h"

#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace vireon::services {

namespace {

using namespace writer_detail;
using core::fail_with;

// Bounds the conversion buffer to 9216 integers for stereo. It does not set the FLAC block size,
// which the encoder chooses itself.
constexpr std::int32_t kChunkFrames = 4608;

// The encoder writes into the file as it goes and seeks back at the end to
// complete STREAMINFO (MD5, frame sizes, total samples).
struct EncoderFile {
    core::PendingFile file;
    // Kept apart from the file size because the encoder seeks back; it is where the next bytes go.
    std::uint64_t position = 0;
};

// Appends while the position is at the end and overwrites in place after a seek back. The position
// moves on in both cases, since tell_position reports it to the encoder. A fatal status makes the
// encoder call that led here fail, which is how a disk error reaches FlacStream.
FLAC__StreamEncoderWriteStatus write_bytes(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                           size_t count, uint32_t, uint32_t, void* data) {
    auto& out = *static_cast<EncoderFile*>(data);
    const std::string_view bytes(reinterpret_cast<const char*>(buffer), count);
    const bool written = out.position == out.file.size() ? out.file.append(bytes)
                                                         : out.file.write_at(out.position, bytes);
    if (!written) return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    out.position += count;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus seek_to(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* data) {
    auto& out = *static_cast<EncoderFile*>(data);
    // Refusing an offset past the end keeps the file free of gaps; the end itself is allowed and
    // leads back to appending.
    if (offset > out.file.size()) return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    out.position = offset;
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus tell_position(const FLAC__StreamEncoder*, FLAC__uint64* offset,
                                            void* data) {
    *offset = static_cast<const EncoderFile*>(data)->position;
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

struct EncoderDeleter {
    void operator()(FLAC__StreamEncoder* e) const { FLAC__stream_encoder_delete(e); }
};

class FlacStream final : public AudioFileStream {
public:
    // The buffer size depends on the channel count, so open_flac_stream runs encoder_accepts
    // before it constructs the stream.
    FlacStream(int channels, engine::SampleFormat format)
        : channels_(channels), format_(format),
          ints_(static_cast<std::size_t>(kChunkFrames) * static_cast<std::size_t>(channels)) {}

    // The order matters: libFLAC takes its settings only before it is initialised, and
    // initialising already writes the stream's first bytes through write_bytes, so the file has to
    // be open by then.
    bool start(const std::filesystem::path& path, int sampleRate, std::int64_t totalFrames,
               std::string* error) {
        encoder_.reset(FLAC__stream_encoder_new());
        if (!encoder_) return fail_with(error, "the FLAC encoder could not be created");
        FLAC__StreamEncoder* e = encoder_.get();
        FLAC__stream_encoder_set_channels(e, static_cast<uint32_t>(channels_));
        FLAC__stream_encoder_set_bits_per_sample(e,
                                                 format_ == engine::SampleFormat::pcm24 ? 24 : 16);
        FLAC__stream_encoder_set_sample_rate(e, static_cast<uint32_t>(sampleRate));
        FLAC__stream_encoder_set_compression_level(e, 5);
        // Only an estimate for the header; an unknown length, given as a negative number, leaves
        // it unset.
        if (totalFrames > 0)
            FLAC__stream_encoder_set_total_samples_estimate(e,
                                                            static_cast<FLAC__uint64>(totalFrames));
        if (!out_.file.open(path, error)) return false;
        const auto status = FLAC__stream_encoder_init_stream(e, write_bytes, seek_to, tell_position,
                                                             nullptr, &out_);
        if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
            return fail_with(error, std::string("the FLAC encoder could not start: ") +
                                        FLAC__StreamEncoderInitStatusString[status]);
        return true;
    }

    // Converted and fed a block at a time: the encoder gathers whole frames
    // itself, so the stream is the same however the audio is cut.
    bool write(std::span<const float> interleaved) override {
        if (failed_) return false;
        const auto stride = static_cast<std::size_t>(channels_);
        const std::size_t frames = interleaved.size() / stride;
        for (std::size_t done = 0; done < frames;) {
            // 10000 frames go in as 4608, 4608 and 784.
            const std::size_t chunk = std::min<std::size_t>(kChunkFrames, frames - done);
            pcm_sample_values(interleaved.subspan(done * stride, chunk * stride), ints_.data(),
                              format_);
            // The encoder counts samples per channel here, so it gets the number of frames and not
            // the number of integers.
            if (!FLAC__stream_encoder_process_interleaved(encoder_.get(), ints_.data(),
                                                          static_cast<uint32_t>(chunk))) {
                // The failure is kept, so later pieces are refused and finish takes its error
                // path.
                failed_ = true;
                return false;
            }
            done += chunk;
        }
        frames_ += frames;
        return true;
    }

    bool finish(std::string* error) override {
        // The encoder goes first because its callbacks point into the file that is closed next. A
        // close that fails brings the disk's reason; one that succeeds leaves the encoder as the
        // cause. Nothing is committed on this path, so an existing target stays as it was.
        if (failed_) {
            // The file's own reason when the disk failed, else the encoder's.
            encoder_.reset();
            std::string reason;
            if (!out_.file.close(&reason) && !reason.empty()) return fail_with(error, reason);
            return fail_with(error, "the FLAC encoder failed while writing the samples");
        }
        // Returns before the commit, so a stream that got no frames does not replace the target
        // with an empty FLAC file.
        if (frames_ == 0) return fail_with(error, kNoAudio);
        // This encodes the last, possibly shorter block and seeks back to complete STREAMINFO, so
        // the file must still be open.
        if (!FLAC__stream_encoder_finish(encoder_.get())) {
            // A failed close has already put the disk's reason into `error`, which says more than
            // the encoder's general message.
            if (!out_.file.close(error)) return false;
            return fail_with(error, "the FLAC encoder failed to finish the file");
        }
        encoder_.reset();
        // The commit runs only after a successful close, so a file whose last bytes did not get
        // written never replaces the target.
        return out_.file.close(error) && out_.file.commit(error);
    }

private:
    int channels_;
    engine::SampleFormat format_;
    EncoderFile out_;
    // Holds a pointer to out_ as its callback data. Declared after out_, it is destroyed before
    // it.
    std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter> encoder_;
    std::vector<FLAC__int32> ints_;
    // Counts only pieces that were encoded in full.
    std::uint64_t frames_ = 0;
    bool failed_ = false;
};

} // namespace

// The objection to float32 is worded here and handed to encoder_accepts with the other checks. A
// refused request returns null before start runs, so no file has been opened.
std::unique_ptr<AudioFileStream> open_flac_stream(const std::filesystem::path& path, int channels,
                                                  int sampleRate, engine::SampleFormat format,
                                                  std::string* error,
                                                  const AudioStreamOptions& options) {
    const std::string refusal = format == engine::SampleFormat::float32
                                    ? "FLAC stores whole numbers only; 32-bit float has no FLAC "
                                      "form (use 16- or 24-bit, or a WAV/AIFF for float)"
                                    : "";
    if (!encoder_accepts(channels, sampleRate, refusal, options, error)) return nullptr;
    auto stream = std::make_unique<FlacStream>(channels, format);
    if (!stream->start(path, sampleRate, options.totalFrames, error)) return nullptr;
    return stream;
}

// The lambda lets write_through_stream open the stream with the options it chooses, so a whole
// buffer passes the same checks and the same encoder as audio that comes in pieces.
bool write_flac(const std::filesystem::path& path, std::span<const float> samples, int channels,
                int sampleRate, engine::SampleFormat format, std::string* error) {
    return write_through_stream(samples, channels, error, [&](const AudioStreamOptions& options) {
        return open_flac_stream(path, channels, sampleRate, format, error, options);
    });
}

} // namespace vireon::services
