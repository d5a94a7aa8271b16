#pragma once

#include "services/audio_files/audio_container.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace vireon::services {

struct LameLibrary;

// A file of one container written as the audio comes: pieces of interleaved
// floats (full scale 1.0, whole frames) are encoded and written into a
// temporary file beside the target, which only finish puts in place. A
// stream destroyed before finish, or one whose writing failed, leaves no
// file and an existing file as it was. However the audio is cut into
// pieces, the file is the same.
class AudioFileStream {
public:
    virtual ~AudioFileStream() = default;
    // Encodes and writes one piece. False once anything failed; finish then
    // gives the reason.
    virtual bool write(std::span<const float> interleaved) = 0;
    // Ends the encoding, completes the headers, forces the file to the disk
    // and renames it over the target. False with one sentence otherwise.
    virtual bool finish(std::string* error) = 0;
    // After a finish that returned false: above 0 when the same audio must
    // be written again scaled by this gain (a lossy file that would decode
    // above full scale, see AudioStreamOptions::attempt); 0 otherwise.
    virtual float again_with_gain() const { return 0.0f; }
};

struct AudioStreamOptions {
    // The frames that will be written, when known: headers are then right
    // from the start, and 0 is refused at once ("there is no audio to write").
    // Below 0 when not known.
    std::int64_t totalFrames = -1;
    // Lossy containers (Ogg Vorbis, Ogg Opus, MP3): the audio is scaled by
    // `gain`. An encoding that would decode above full scale asks to be made
    // again (again_with_gain) unless it is the last of kLossyAttempts.
    float gain = 1.0f;
    int attempt = 0;
};

inline constexpr int kLossyAttempts = 4;

// Opens a stream of the container after checking the encoding, channels and rate
// as write_audio_file does: null with one sentence in `error` otherwise.
std::unique_ptr<AudioFileStream> open_audio_file_stream(const std::filesystem::path& path,
                                                        AudioContainer container,
                                                        const EncodingSpec& encoding, int channels,
                                                        int sampleRate, std::string* error,
                                                        const AudioStreamOptions& options = {});

// The streams of each container, as the whole-buffer writers use them.
std::unique_ptr<AudioFileStream> open_wav_stream(const std::filesystem::path& path, int channels,
                                                 int sampleRate, engine::SampleFormat format,
                                                 std::string* error,
                                                 const AudioStreamOptions& options = {});
std::unique_ptr<AudioFileStream> open_aiff_stream(const std::filesystem::path& path, int channels,
                                                  int sampleRate, engine::SampleFormat format,
                                                  std::string* error,
                                                  const AudioStreamOptions& options = {});
std::unique_ptr<AudioFileStream> open_flac_stream(const std::filesystem::path& path, int channels,
                                                  int sampleRate, engine::SampleFormat format,
                                                  std::string* error,
                                                  const AudioStreamOptions& options = {});
std::unique_ptr<AudioFileStream> open_vorbis_stream(const std::filesystem::path& path, int channels,
                                                    int sampleRate, int qualityLevel,
                                                    std::string* error,
                                                    const AudioStreamOptions& options = {});
std::unique_ptr<AudioFileStream> open_opus_stream(const std::filesystem::path& path, int channels,
                                                  int sampleRate, int qualityLevel,
                                                  std::string* error,
                                                  const AudioStreamOptions& options = {});
std::unique_ptr<AudioFileStream> open_mp3_stream(const LameLibrary& library,
                                                 const std::filesystem::path& path, int channels,
                                                 int sampleRate, int qualityLevel,
                                                 std::string* error,
                                                 const AudioStreamOptions& options = {});

} // namespace vireon::services
