#pragma once

#include "engine/midi_input.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vireon::testing {

// MIDI inputs that a test plugs in, unplugs and plays. `makeBackend()` gives
// the program's own backend ("ALSA") over them, so ids, repeated names, the
// message filter and the one-producer guard are the real ones; only the ports
// are scripted. Every open port delivers on a thread of its own, as a driver
// does. Callable from any thread.
class FakeMidiBackend {
public:
    enum class OpenResult {
        Ok,
        InUse,      // another program holds the port
        Fails,      // the system refuses with a code
        StartFails, // opens, then will not start
    };

    FakeMidiBackend();
    ~FakeMidiBackend();
    FakeMidiBackend(const FakeMidiBackend&) = delete;
    FakeMidiBackend& operator=(const FakeMidiBackend&) = delete;

    // A backend over these ports; it may outlive this object.
    std::unique_ptr<engine::IMidiBackend> makeBackend();

    // A plugged-in port at the end of the list; its id is the name, or the
    // name with " #2", " #3" … when an earlier plugged port has the same name.
    void add(const std::string& name);
    // The port of this id leaves the list; an open connection stays but
    // delivers nothing until it is closed.
    void unplug(const std::string& id);
    // The first unplugged port of that name comes back at its old place.
    void plug(const std::string& name);
    // What opening the port of this id does from now on.
    void setOpenResult(const std::string& id, OpenResult result, int code = 5);

    // Delivers the messages in order on the port's own thread and waits until
    // they have been handed over; false (nothing delivered) when the port is
    // unplugged or not open.
    bool inject(const std::string& id, const std::vector<uint8_t>& bytes);
    bool inject(const std::string& id, const std::vector<std::vector<uint8_t>>& messages);

    // How many connections were opened and are open now.
    int opens() const;
    int openNow() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace vireon::testing
