#pragma once

#include <cstdint>

namespace vireon::engine {

// Sample format of an uncompressed or lossless file about to be written.
enum class SampleFormat : int32_t { pcm16 = 0, pcm24 = 1, float32 = 2 };

} // namespace vireon::engine
