/*
 * Turns key presses, releases and pedal changes into start and release events for numbered voices.
 * With several voices, each record holds its key, whether it sounds, whether only the pedal holds
 * it, and an age from a shared counter that decides which voice is taken next. With one voice
 * those records are not used; only the keys held back by the pedal are remembered.
 */
#include "engine/instruments/voice_allocator.h"

#include <algorithm>

namespace vireon::engine {

namespace voice_allocator_local {
namespace {

// Keeps the voice count within 1..8, so that note_on() finds a voice and indexes stay inside the
// array.
int clamp_voices(int polyphony) {
    return std::clamp(polyphony, 1, VoiceAllocator::kMaxVoices);
}

} // namespace
} // namespace voice_allocator_local

VoiceAllocator::VoiceAllocator(int polyphony)
    : polyphony_(voice_allocator_local::clamp_voices(polyphony)) {}

VoiceEvent VoiceAllocator::note_on(int key, int velocity) {
    if (polyphony_ == 1) {
        // The key is down again, so lifting the pedal must not release it.
        heldKeys_[static_cast<size_t>(key)] = false;
        return {0, false, key, velocity};
    }
    int chosen = -1;
    for (int v = polyphony_ - 1; v >= 0 && chosen < 0; --v)
        if (voices_[v].active && voices_[v].key == key) chosen = v;
    // The free voice released longest ago, else the busy one started longest ago;
    // on equal ages the lowest number.
    for (const bool busy : {false, true}) {
        // The free voices are tried first; the busy pass runs only when none was found. A voice
        // never used has age 0 and so goes before one already released.
        if (chosen >= 0) break;
        for (int v = 0; v < polyphony_; ++v) {
            if (voices_[v].active != busy) continue;
            if (chosen < 0 || voices_[v].age < voices_[chosen].age) chosen = v;
        }
    }
    Voice& voice = voices_[static_cast<size_t>(chosen)];
    voice.key = key;
    voice.active = true;
    // A key struck again under the pedal needs its own note-off before the pedal can hold it.
    voice.sustained = false;
    voice.age = ++counter_;
    return {chosen, false, key, velocity};
}

int VoiceAllocator::note_off(int key, VoiceEvent& out) {
    if (polyphony_ == 1) {
        if (pedal_) {
            heldKeys_[static_cast<size_t>(key)] = true;
            return 1;
        }
        out = {0, true, key, 0};
        return 2;
    }
    for (int v = 0; v < polyphony_; ++v) {
        Voice& voice = voices_[static_cast<size_t>(v)];
        // A voice already left to the pedal is skipped, so a second note-off for its key returns
        // 0. So does one for a key whose voice was stolen.
        if (!voice.active || voice.key != key || voice.sustained) continue;
        if (pedal_) {
            voice.sustained = true;
            return 1;
        }
        voice.active = false;
        voice.age = ++counter_;
        out = {v, true, key, 0};
        return 2;
    }
    return 0;
}

std::vector<VoiceEvent> VoiceAllocator::set_sustain(bool down) {
    std::vector<VoiceEvent> released;
    if (down == pedal_) return released;
    pedal_ = down;
    if (down) return released;
    if (polyphony_ == 1) {
        for (int k = 0; k < 128; ++k) {
            if (!heldKeys_[static_cast<size_t>(k)]) continue;
            heldKeys_[static_cast<size_t>(k)] = false;
            released.push_back({0, true, k, 0});
        }
        return released;
    }
    for (int v = 0; v < polyphony_; ++v) {
        Voice& voice = voices_[static_cast<size_t>(v)];
        // Keys still pressed keep sounding; only voices whose note-off came while the pedal was
        // down are released.
        if (!voice.active || !voice.sustained) continue;
        voice.active = false;
        voice.sustained = false;
        voice.age = ++counter_;
        released.push_back({v, true, voice.key, 0});
    }
    return released;
}

std::vector<VoiceEvent> VoiceAllocator::all_notes_off() {
    pedal_ = false;
    heldKeys_.fill(false);
    std::vector<VoiceEvent> released;
    if (polyphony_ == 1) {
        released.reserve(128);
        // One-voice mode keeps no list of sounding keys, so every key gets a release.
        for (int k = 0; k < 128; ++k) released.push_back({0, true, k, 0});
        return released;
    }
    for (int v = 0; v < polyphony_; ++v) {
        Voice& voice = voices_[static_cast<size_t>(v)];
        if (voice.active) released.push_back({v, true, voice.key, 0});
        voice.active = false;
        voice.sustained = false;
    }
    return released;
}

void VoiceAllocator::reset() {
    voices_.fill(Voice{});
    heldKeys_.fill(false);
}

void VoiceAllocator::set_polyphony(int polyphony) {
    using namespace voice_allocator_local;
    polyphony_ = clamp_voices(polyphony);
}

} // namespace vireon::engine
