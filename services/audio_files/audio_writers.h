#pragma once

#include "services/audio_files/audio_container.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace vireon::services {

struct LameLibrary;

// Every writer takes interleaved floats (full scale 1.0, whole frames) and
// writes them through the container's AudioFileStream
// (audio_file_stream.h): a failure leaves no partial file and an existing
// file as it was. On failure the result is false and `error`, when not
// null, holds one sentence.

// The one entry for a finished render: checks the encoding against the container
// and calls that container's writer.
bool write_audio_file(const std::filesystem::path& path, std::span<const float> samples,
                      int channels, int sampleRate, AudioContainer container,
                      const EncodingSpec& encoding, std::string* error);

// RIFF/WAVE; float32 is written as IEEE float with a "fact" chunk.
bool write_wav(const std::filesystem::path& path, std::span<const float> samples, int channels,
               int sampleRate, engine::SampleFormat format, std::string* error);
// The header of a WAV file that holds `samples` interleaved samples.
std::string wav_header(int channels, int sampleRate, engine::SampleFormat format,
                       std::uint64_t samples);
// AIFF, or AIFF-C ("fl32") for float32.
bool write_aiff(const std::filesystem::path& path, std::span<const float> samples, int channels,
                int sampleRate, engine::SampleFormat format, std::string* error);

bool write_flac(const std::filesystem::path& path, std::span<const float> samples, int channels,
                int sampleRate, engine::SampleFormat format, std::string* error);
bool write_ogg_vorbis(const std::filesystem::path& path, std::span<const float> samples,
                      int channels, int sampleRate, int qualityLevel, std::string* error);
bool write_ogg_opus(const std::filesystem::path& path, std::span<const float> samples, int channels,
                    int sampleRate, int qualityLevel, std::string* error);

// MP3 through the process's LAME library, or through the given one.
bool write_mp3(const std::filesystem::path& path, std::span<const float> samples, int channels,
               int sampleRate, int qualityLevel, std::string* error);
bool write_mp3(const LameLibrary& library, const std::filesystem::path& path,
               std::span<const float> samples, int channels, int sampleRate, int qualityLevel,
               std::string* error);

// The Ogg Opus identification header (19 bytes) and comment header packets.
std::string make_opus_head(std::uint8_t channels, std::uint16_t preSkip,
                           std::uint32_t inputSampleRate);
std::string make_opus_tags(const std::string& vendor);

// The 80-bit IEEE extended number of an AIFF sample rate; ten zero bytes for
// a rate of 0 or less.
void append_ieee_extended(std::string& out, double rate);

} // namespace vireon::services
