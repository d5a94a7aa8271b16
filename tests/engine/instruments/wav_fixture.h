/*
 * Builds a complete WAV file in memory, a 44-byte header followed by the samples, and writes it to
 * disk in one go.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace vireon::engine::testing {

// Writes a mono 16-bit PCM WAV file of `frames` frames of a quiet sine.
inline void write_test_wav(const std::filesystem::path& path, std::int64_t frames,
                           std::uint32_t sampleRate = 48000) {
    std::string bytes;
    const auto put = [&bytes](std::uint32_t value, int size) {
        // Appends the lowest byte first, as WAV requires, whatever the byte order of the host.
        for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xff);
    };
    const auto dataBytes = static_cast<std::uint32_t>(frames * 2);
    bytes += "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 100 frames give 200 data bytes and a size of
    // 236.
    put(36 + dataBytes, 4);
    bytes += "WAVEfmt ";
    put(16, 4);
    put(1, 2); // PCM
    put(1, 2); // mono
    put(sampleRate, 4);
    put(sampleRate * 2, 4);
    put(2, 2);
    put(16, 2);
    bytes += "data";
    put(dataBytes, 4);
    for (std::int64_t i = 0; i < frames; ++i) {
        const double value = 8000.0 * std::sin(0.05 * static_cast<double>(i));
        // Going through int16_t first keeps negative samples valid, since converting a negative
        // double straight to an unsigned type is undefined.
        put(static_cast<std::uint16_t>(static_cast<std::int16_t>(value)), 2);
    }
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace vireon::engine::testing
