#pragma once

// Shared by the writers of this folder only.

#include "core/fail_with.h"
#include "engine/sample_format.h"
#include "services/audio_files/audio_file_stream.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vireon::services::writer_detail {

inline constexpr const char* kNotPositive = "channels and sample rate must be positive";
inline constexpr const char* kNoAudio = "there is no audio to write";
inline constexpr const char* kVendor = "Vireon Sound System";

inline void append_le(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

inline void append_be(std::string& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Appends the samples in the format and byte order asked for.
void append_samples(std::string& out, std::span<const float> samples, engine::SampleFormat format,
                    bool bigEndian);
// Overwrites four bytes at `offset` with a size.
void patch_size(std::string& out, std::size_t offset, std::uint32_t value, bool bigEndian);

// Gathers pieces of interleaved audio into blocks of a fixed number of
// frames, so an encoder sees the same blocks however the audio was cut.
class FrameBlocks {
public:
    FrameBlocks(int channels, int blockFrames)
        : channels_(static_cast<std::size_t>(std::max(channels, 1))),
          blockSamples_(channels_ * static_cast<std::size_t>(std::max(blockFrames, 1))) {
        held_.reserve(blockSamples_);
    }

    // Calls take(const float* interleaved, int frames) for every whole
    // block; false as soon as take does.
    template <class Take>
    bool add(std::span<const float> samples, Take&& take) {
        while (!samples.empty()) {
            if (held_.empty() && samples.size() >= blockSamples_) {
                if (!take(samples.data(), frames_of(blockSamples_))) return false;
                samples = samples.subspan(blockSamples_);
                continue;
            }
            const std::size_t n = std::min(blockSamples_ - held_.size(), samples.size());
            held_.insert(held_.end(), samples.begin(), samples.begin() + static_cast<long>(n));
            samples = samples.subspan(n);
            if (held_.size() == blockSamples_) {
                if (!take(held_.data(), frames_of(blockSamples_))) return false;
                held_.clear();
            }
        }
        return true;
    }

    // The last, shorter block (whole frames only), when there is one.
    template <class Take>
    bool flush(Take&& take) {
        const int frames = frames_of(held_.size());
        const bool ok = frames == 0 || take(held_.data(), frames);
        held_.clear();
        return ok;
    }

private:
    int frames_of(std::size_t samples) const { return static_cast<int>(samples / channels_); }

    std::size_t channels_;
    std::size_t blockSamples_;
    std::vector<float> held_;
};

// A stream whose encoder takes blocks of a fixed number of frames: write
// gathers the audio into them and hands each to encode, however it was cut.
class BlockEncoderStream : public AudioFileStream {
public:
    bool write(std::span<const float> interleaved) final {
        if (ok_)
            ok_ = blocks_.add(interleaved,
                              [this](const float* in, int frames) { return take(in, frames); });
        return ok_;
    }

protected:
    BlockEncoderStream(int channels, int blockFrames) : blocks_(channels, blockFrames) {}

    // One block of interleaved frames (the last may be shorter); false on failure.
    virtual bool encode(const float* in, int frames) = 0;

    // The first step of finish: the last, shorter block encoded. False with
    // "there is no audio to write" when not a frame came.
    bool encode_last_block(std::string* error) {
        if (ok_)
            ok_ = blocks_.flush([this](const float* in, int frames) { return take(in, frames); });
        if (ok_ && frames_ == 0) return core::fail_with(error, kNoAudio);
        return true;
    }

    std::int64_t frames_ = 0; // handed to encode so far
    bool ok_ = true;          // false once anything failed

private:
    bool take(const float* in, int frames) {
        frames_ += frames;
        return encode(in, frames);
    }

    FrameBlocks blocks_;
};

// The checks an encoder's opener makes around its own: channels and rate
// first, then the container's `refusal` (empty when it accepts), then the
// length when it is told. False with the sentence in `error` otherwise.
inline bool encoder_accepts(int channels, int sampleRate, const std::string& refusal,
                            const AudioStreamOptions& options, std::string* error) {
    if (channels < 1 || sampleRate < 1) return core::fail_with(error, kNotPositive);
    if (!refusal.empty()) return core::fail_with(error, refusal);
    if (options.totalFrames == 0) return core::fail_with(error, kNoAudio);
    return true;
}

// The largest sample a lossy file may decode to: a hair under full scale, so
// that decoders that round differently stay within it too.
inline constexpr float kDecodedCeiling = 0.995f;

// A lossy stream's guard against decoding above full scale: the gain its
// audio is scaled by, and, once the whole file is encoded and its decoded
// peak known, whether the file may be kept or must be made again quieter.
class DecodedPeakGuard {
public:
    explicit DecodedPeakGuard(const AudioStreamOptions& options)
        : gain_(options.gain), attempt_(options.attempt),
          last_(options.attempt >= kLossyAttempts - 1) {}

    float gain() const { return gain_; }

    // `in` scaled by the gain into `out` (n samples); a gain of 1 copies.
    void scale(const float* in, std::size_t n, float* out) const {
        const float gain = gain_;
        for (std::size_t i = 0; i < n; ++i) out[i] = in[i] * gain;
    }

    // False when a file that decodes to `decodedPeak` must be made again
    // (again_with_gain() then says how loud); the last attempt is kept. A
    // lossy codec's peaks do not follow the gain exactly (Vorbis at a low
    // quality decoded 1.0003, then 1.017 at 1.5 % less gain), so each attempt
    // after the first aims 2 % lower than the one before.
    bool keeps(float decodedPeak) {
        if (decodedPeak <= kDecodedCeiling || last_) return true;
        float aim = kDecodedCeiling;
        for (int i = 0; i < attempt_; ++i) aim *= 0.98f;
        again_ = gain_ * (aim / decodedPeak);
        return false;
    }

    float again_with_gain() const { return again_; }

private:
    float gain_;
    int attempt_;
    bool last_;
    float again_ = 0.0f;
};

using StreamOpener =
    std::function<std::unique_ptr<AudioFileStream>(const AudioStreamOptions& options)>;

// A whole buffer through the streams `open` makes: written once, or again
// as often as the stream asks (the lossy ones).
bool write_through_stream(std::span<const float> samples, int channels, std::string* error,
                          const StreamOpener& open);

} // namespace vireon::services::writer_detail
