/*
 * Feeds arbitrary bytes to the WAV parser and aborts when a successful read has a sample count
 * other than frames times channels, or a failed one leaves no error text.
 */
#include "engine/wav_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using vireon::engine::AudioData;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    AudioData out;
    std::string error;
    if (vireon::engine::parse_wav(bytes, out, &error)) {
        // A successful read never holds more samples than the input could carry.
        if (out.samples.size() != static_cast<size_t>(out.frames) * out.channels) std::abort();
        if (out.samples.size() > size) std::abort();
        // Results are dropped; both calls only run the later stages on whatever parsed.
        vireon::engine::peak_overview(out, 64);
        vireon::engine::resample(out, 48000.0);
    } else if (error.empty()) {
        std::abort();
    }
    return 0;
}
