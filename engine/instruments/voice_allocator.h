#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace vireon::engine {

// A voice allocator's decision: start or release `key` on voice copy `voice`.
struct VoiceEvent {
    int32_t voice = 0;
    bool release = false;
    int32_t key = 0;
    int32_t velocity = 0; // 0 in every release

    bool operator==(const VoiceEvent&) const = default;
};

// Picks the voice copy that plays each key: a key stays on the voice that plays
// it, a new key takes the voice free longest, and when all are busy the one
// started or released longest ago is stolen. Handles the sustain pedal and a
// one-voice mode (polyphony 1) in which every note goes to voice 0. A plain
// object for one thread; allocates only for the lists it returns.
class VoiceAllocator {
public:
    static constexpr int kMaxVoices = 8;

    struct Voice {
        int32_t key = -1;
        bool active = false;
        bool sustained = false;
        uint64_t age = 0; // counter value at the last start or release
    };

    explicit VoiceAllocator(int polyphony);

    // `key` must be 0..127.
    VoiceEvent note_on(int key, int velocity);
    // `key` must be 0..127. 0: nothing to release; 1: the pedal holds it back;
    // 2: the release is in `out`.
    int note_off(int key, VoiceEvent& out);
    std::vector<VoiceEvent> set_sustain(bool down);
    std::vector<VoiceEvent> all_notes_off();
    // Frees every voice; the polyphony, the counter and the pedal stay.
    void reset();
    void set_polyphony(int polyphony);

    int polyphony() const { return polyphony_; }
    bool sustain() const { return pedal_; }
    const std::array<Voice, kMaxVoices>& voices() const { return voices_; }

private:
    std::array<Voice, kMaxVoices> voices_{};
    std::array<bool, 128> heldKeys_{};
    int32_t polyphony_ = kMaxVoices;
    uint64_t counter_ = 0;
    bool pedal_ = false;
};

} // namespace vireon::engine
