#pragma once

// Shared by the writers of this folder only.

#include "engine/sample_format.h"

#include <cstdint>
#include <span>
#include <string>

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

} // namespace vireon::services::writer_detail
