#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace vireon::services {

// A recording written as it arrives: a 16-bit PCM WAV under a working name
// (the final name plus ".part") whose header sizes are filled in when it is
// finished. Every append reaches the file at once, so a process killed
// mid-take leaves the samples appended so far for recover_wav_take.
class WavTakeWriter {
public:
    WavTakeWriter() = default;
    ~WavTakeWriter();
    WavTakeWriter(const WavTakeWriter&) = delete;
    WavTakeWriter& operator=(const WavTakeWriter&) = delete;

    // Creates `partPath` (never an existing file) with the header of an empty
    // take. False with a sentence in `error` otherwise.
    bool open(const std::filesystem::path& partPath, int channels, int sampleRate,
              std::string* error);
    // Appends whole frames of interleaved samples.
    bool append(std::span<const float> samples, std::string* error);
    // Fills in the sizes, syncs and renames the file to `finalPath`, which
    // must not exist (an existing file is never replaced).
    bool finish(const std::filesystem::path& finalPath, std::string* error);
    // Closes the file and leaves it as it is.
    void close();

    bool isOpen() const { return fd_ >= 0; }
    std::uint64_t frames() const { return frames_; }
    const std::filesystem::path& partPath() const { return partPath_; }

private:
    int fd_ = -1;
    int channels_ = 1;
    std::uint64_t frames_ = 0;
    std::filesystem::path partPath_;
};

// Turns what a killed take left in `partPath` into a finished WAV at
// `finalPath` (which must not exist): the samples written whole are kept, the
// sizes filled in. Writes the number of frames kept to `frames`. A file that
// is no take of WavTakeWriter's is left alone (false with the reason).
bool recover_wav_take(const std::filesystem::path& partPath, const std::filesystem::path& finalPath,
                      std::uint64_t* frames, std::string* error);

} // namespace vireon::services
