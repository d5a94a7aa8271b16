#pragma once

#include "core/file_read.h"
#include "engine/audio_buffer.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vireon::engine {

// Reads a whole RIFF/WAVE file (PCM 8/16/24/32-bit or 32-bit float, mono or
// stereo) into interleaved floats at the file's own rate. `out` changes only on
// success; `error` may be null. Only regular files (links followed) are read,
// and one far larger than the sound's 512 MiB bound is refused before reading.
bool load_wav_file(const std::filesystem::path& path, AudioData& out, std::string* error);
bool parse_wav(const std::vector<uint8_t>& bytes, AudioData& out, std::string* error);

// One value per bucket: the largest absolute sample of the bucket's frames.
std::vector<float> peak_overview(const AudioData& sound, int buckets);

// Linear-interpolation sample-rate conversion.
AudioData resample(const AudioData& sound, double newSampleRate);

// How many frames resample() makes of `frames` frames at `step` (the old rate
// over the new).
int64_t resampled_frames(int64_t frames, double step);

// Frames [first, first + count) of the conversion by `step` of a sound whose
// last frame is `last`, from `in`, which holds the sound's frames from
// `inFirst` on (at least up to the last frame those frames read); the same
// floats as resample().
void resample_frames(const float* in, int64_t inFirst, int64_t last, int channels, double step,
                     int64_t first, int64_t count, float* out);

// The sound frames from which resample_frames() reads frames [first, first +
// count): [from, to).
void resample_reach(int64_t last, double step, int64_t first, int64_t count, int64_t& from,
                    int64_t& to);

// A WAV file's sound read a piece at a time while the file stays open, each
// sample converted as load_wav_file() converts it. For offline renders of long
// recordings: a read is a system call.
class WavStream {
public:
    // False with load_wav_file()'s reason when the file cannot be read; false
    // with `wholeOnly` set when only load_wav_file() can read it (chunks before
    // the sound larger than the first read).
    bool open(const std::filesystem::path& path, std::string* error, bool* wholeOnly = nullptr);

    int32_t channels() const { return channels_; }
    double sampleRate() const { return rate_; }
    int64_t frames() const { return frames_; }

    // Room for reads of up to `frames` frames without allocating.
    void reserve(int64_t frames);
    // Frames [first, first + count) of the sound, interleaved; they must lie in
    // the sound. False when the file could not be read (the frames are then
    // silent).
    bool read(int64_t first, int64_t count, float* out);

private:
    core::RegularFile file_;
    uint32_t tag_ = 0;
    int bits_ = 0;
    int32_t channels_ = 0;
    double rate_ = 0.0;
    uint64_t dataStart_ = 0;
    int64_t frames_ = 0;
    std::vector<uint8_t> bytes_;
};

} // namespace vireon::engine
