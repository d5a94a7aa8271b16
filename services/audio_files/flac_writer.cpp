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

constexpr std::int32_t kChunkFrames = 4608;

// The file in memory with a write position, so that the encoder can seek back
// at the end and complete STREAMINFO (MD5, frame sizes, total samples).
struct MemoryFile {
    std::string bytes;
    std::size_t position = 0;
};

FLAC__StreamEncoderWriteStatus write_bytes(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                           size_t count, uint32_t, uint32_t, void* data) {
    auto& file = *static_cast<MemoryFile*>(data);
    if (file.position == file.bytes.size()) {
        file.bytes.append(reinterpret_cast<const char*>(buffer), count);
    } else {
        if (file.position + count > file.bytes.size()) file.bytes.resize(file.position + count);
        std::memcpy(file.bytes.data() + file.position, buffer, count);
    }
    file.position += count;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus seek_to(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* data) {
    auto& file = *static_cast<MemoryFile*>(data);
    if (offset > file.bytes.size()) return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    file.position = static_cast<std::size_t>(offset);
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus tell_position(const FLAC__StreamEncoder*, FLAC__uint64* offset,
                                            void* data) {
    *offset = static_cast<const MemoryFile*>(data)->position;
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

struct EncoderDeleter {
    void operator()(FLAC__StreamEncoder* e) const { FLAC__stream_encoder_delete(e); }
};

} // namespace

bool write_flac(const std::filesystem::path& path, std::span<const float> samples, int channels,
                int sampleRate, engine::SampleFormat format, std::string* error) {
    if (channels < 1 || sampleRate < 1) return fail_with(error, kNotPositive);
    if (format == engine::SampleFormat::float32)
        return fail_with(error,
                         "FLAC stores whole numbers only; 32-bit float has no FLAC form (use "
                         "16- or 24-bit, or a WAV/AIFF for float)");
    const auto frames = static_cast<std::int32_t>(samples.size() / channels);
    if (frames <= 0) return fail_with(error, kNoAudio);

    std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter> encoder(FLAC__stream_encoder_new());
    if (!encoder) return fail_with(error, "the FLAC encoder could not be created");
    FLAC__StreamEncoder* e = encoder.get();
    FLAC__stream_encoder_set_channels(e, static_cast<uint32_t>(channels));
    FLAC__stream_encoder_set_bits_per_sample(e, format == engine::SampleFormat::pcm24 ? 24 : 16);
    FLAC__stream_encoder_set_sample_rate(e, static_cast<uint32_t>(sampleRate));
    FLAC__stream_encoder_set_compression_level(e, 5);
    FLAC__stream_encoder_set_total_samples_estimate(e, static_cast<FLAC__uint64>(frames));

    MemoryFile file;
    file.bytes.reserve(samples.size() * (format == engine::SampleFormat::pcm24 ? 2 : 1) + 8192);
    const auto status =
        FLAC__stream_encoder_init_stream(e, write_bytes, seek_to, tell_position, nullptr, &file);
    if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        return fail_with(error, std::string("the FLAC encoder could not start: ") +
                                    FLAC__StreamEncoderInitStatusString[status]);
    // Converted and fed a block at a time: the encoder buffers whole frames
    // itself, so the stream is the same as from one call, without a second
    // copy of the whole input in memory.
    std::vector<FLAC__int32> ints(static_cast<std::size_t>(kChunkFrames) * channels);
    for (std::int32_t done = 0; done < frames;) {
        const std::int32_t chunk = std::min(kChunkFrames, frames - done);
        const float* in = samples.data() + static_cast<std::size_t>(done) * channels;
        const std::size_t count = static_cast<std::size_t>(chunk) * channels;
        pcm_sample_values(std::span<const float>(in, count), ints.data(), format);
        if (!FLAC__stream_encoder_process_interleaved(e, ints.data(),
                                                      static_cast<uint32_t>(chunk))) {
            FLAC__stream_encoder_finish(e);
            return fail_with(error, "the FLAC encoder failed while writing the samples");
        }
        done += chunk;
    }
    if (!FLAC__stream_encoder_finish(e))
        return fail_with(error, "the FLAC encoder failed to finish the file");
    encoder.reset();
    return core::write_file_atomically(path, file.bytes, error);
}

} // namespace vireon::services
