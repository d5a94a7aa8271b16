#pragma once

#include "engine/node.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vireon::engine {

// One MIDI input; id and name are the same display name (" #2", " #3" … for
// later inputs with the same name).
struct MidiInputInfo {
    std::string id;
    std::string name;

    bool operator==(const MidiInputInfo&) const = default;
};

// Called on the driver's thread once per short message; must only queue.
using MidiInputCallback = void (*)(void* user, const uint8_t* bytes, int count);

class IMidiBackend {
public:
    virtual ~IMidiBackend() = default;
    virtual std::string name() const = 0;
    virtual std::vector<MidiInputInfo> inputs() = 0;
    // One callback serves every open input: the first open's pair stays in
    // force until the last input closes.
    virtual bool open(const std::string& id, MidiInputCallback callback, void* user,
                      std::string* error) = 0;
    virtual void closeAll() = 0;
    virtual void close(const std::string& id) = 0;
    virtual bool isOpen(const std::string& id) const = 0;
    virtual bool anyOpen() const = 0;
};

// The system's MIDI inputs (RtMidi on the ALSA sequencer).
std::unique_ptr<IMidiBackend> make_midi_backend();

// Note on/off, controller and pitch bend become engine events; everything else
// (and a message too short for its kind) is refused and `out` left alone.
bool parse_midi_message(const uint8_t* bytes, int count, Event& out);
// A line for people, e.g. "Note on C4 (60), velocity 100 (channel 1)"; empty
// for every message that parse_midi_message refuses.
std::string describe_midi_message(const uint8_t* bytes, int count);
// "C4 (60)".
std::string midi_note_text(int note);

} // namespace vireon::engine
