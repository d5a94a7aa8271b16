#pragma once

#include "engine/audio_buffer.h"

#include <cstdint>
#include <memory>

namespace vireon::engine {

// One pad of a drum rack: the recording it plays and how.
struct DrumPad {
    int32_t note = 36; // the MIDI note the pad answers to
    std::shared_ptr<const AudioData> sound;
    double gain = 1.0;
    double tuneCents = 0.0;
    double releaseMs = 80.0;
    double start = 0.0;
    double end = 0.0;
    int32_t choke = 0; // choke group
};

} // namespace vireon::engine
