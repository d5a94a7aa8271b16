#pragma once

#include "engine/midi_input.h"

#include <map>
#include <mutex>
#include <optional>

namespace vireon::engine {

// Receives each message of an open port on the driver's thread.
using MidiPortSink = void (*)(void* context, const uint8_t* bytes, size_t count);

// An opened port. Destroying it stops delivery: no sink call follows.
class MidiPortConnection {
public:
    virtual ~MidiPortConnection() = default;
    // Starts delivering messages; false when the driver refuses.
    virtual bool start(MidiPortSink sink, void* context) = 0;
};

struct MidiPortError {
    bool inUse = false; // the port belongs to another program
    int code = 0;       // the driver's code for any other failure
};

// The ports of the system's MIDI layer in the order it numbers them: RtMidi in
// the program, a fake in tests.
class MidiPortSystem {
public:
    virtual ~MidiPortSystem() = default;
    // One entry per port; empty where the port's name cannot be read.
    virtual std::vector<std::optional<std::string>> portNames() = 0;
    // Null and `error` filled when the port cannot be opened.
    virtual std::unique_ptr<MidiPortConnection> open(size_t port, MidiPortError* error) = 0;
};

// Names, opens and closes inputs over a port system and turns what arrives
// into short messages for one callback.
class MidiInputBackend final : public IMidiBackend {
public:
    MidiInputBackend(std::unique_ptr<MidiPortSystem> ports, std::string name);
    ~MidiInputBackend() override;
    MidiInputBackend(const MidiInputBackend&) = delete;
    MidiInputBackend& operator=(const MidiInputBackend&) = delete;

    std::string name() const override { return name_; }
    std::vector<MidiInputInfo> inputs() override;
    bool open(const std::string& id, MidiInputCallback callback, void* user,
              std::string* error) override;
    void closeAll() override;
    void close(const std::string& id) override;
    bool isOpen(const std::string& id) const override;
    bool anyOpen() const override { return !open_.empty(); }

private:
    struct Listed {
        MidiInputInfo info;
        size_t port;
    };
    std::vector<Listed> list();
    static void deliver(void* context, const uint8_t* bytes, size_t count);

    std::unique_ptr<MidiPortSystem> ports_;
    std::string name_;
    std::map<std::string, std::unique_ptr<MidiPortConnection>> open_;
    std::mutex deliverMutex_; // held by one driver thread at a time
    MidiInputCallback callback_ = nullptr;
    void* user_ = nullptr;
};

// An ALSA port name without RtMidi's trailing " client:port" numbers.
std::string alsa_port_id(const std::string& name);

// The RtMidi port system; with no ALSA sequencer it lists no ports.
std::unique_ptr<MidiPortSystem> make_rtmidi_port_system();

} // namespace vireon::engine
