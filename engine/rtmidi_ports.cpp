#include "engine/midi_ports.h"

#include <rtmidi/RtMidi.h>

namespace vireon::engine {

namespace {

// RtMidi reports through this instead of throwing, so every call can be
// checked afterwards.
struct ErrorRecord {
    bool failed = false;
    int code = 0;

    static void record(RtMidiError::Type type, const std::string&, void* user) {
        if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) {
            static_cast<ErrorRecord*>(user)->failed = true;
            return;
        }
        auto* self = static_cast<ErrorRecord*>(user);
        self->failed = true;
        self->code = static_cast<int>(type);
    }
};

constexpr const char* kClientName = "Vireon";

// Each open port has its own RtMidi client, so ports close independently.
class RtMidiConnection final : public MidiPortConnection {
public:
    RtMidiConnection(std::unique_ptr<RtMidiIn> in, std::unique_ptr<ErrorRecord> errors)
        : in_(std::move(in)), errors_(std::move(errors)) {}

    ~RtMidiConnection() override {
        // RtMidi joins its input thread when the port closes.
        in_->cancelCallback();
        in_->closePort();
    }

    bool start(MidiPortSink sink, void* context) override {
        sink_ = sink;
        context_ = context;
        errors_->failed = false;
        in_->setCallback(&RtMidiConnection::receive, this);
        return !errors_->failed;
    }

private:
    static void receive(double, std::vector<unsigned char>* message, void* user) {
        auto* self = static_cast<RtMidiConnection*>(user);
        if (message == nullptr || message->empty()) return;
        self->sink_(self->context_, message->data(), message->size());
    }

    std::unique_ptr<RtMidiIn> in_;
    std::unique_ptr<ErrorRecord> errors_;
    MidiPortSink sink_ = nullptr;
    void* context_ = nullptr;
};

// Opens a client on the ALSA sequencer; null when there is none (no
// /dev/snd/seq), which RtMidi reports by throwing from its constructor.
std::unique_ptr<RtMidiIn> make_client(ErrorRecord* errors) {
    try {
        auto in = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, kClientName);
        in->setErrorCallback(&ErrorRecord::record, errors);
        return in;
    } catch (const std::exception&) {
        return nullptr;
    }
}

class RtMidiPortSystem final : public MidiPortSystem {
public:
    std::vector<std::optional<std::string>> portNames() override {
        std::vector<std::optional<std::string>> names;
        if (!lister_) lister_ = make_client(&listErrors_);
        if (!lister_) return names;
        const unsigned count = lister_->getPortCount();
        for (unsigned i = 0; i < count; ++i) {
            listErrors_.failed = false;
            std::string name = lister_->getPortName(i);
            if (listErrors_.failed) {
                names.emplace_back(std::nullopt);
            } else {
                names.emplace_back(alsa_port_id(name));
            }
        }
        return names;
    }

    std::unique_ptr<MidiPortConnection> open(size_t port, MidiPortError* error) override {
        auto errors = std::make_unique<ErrorRecord>();
        std::unique_ptr<RtMidiIn> in = make_client(errors.get());
        if (!in) {
            if (error) error->code = RtMidiError::DRIVER_ERROR;
            return nullptr;
        }
        // System exclusive is a long message and never delivered; timing and
        // sensing bytes are dropped by the backend itself.
        in->ignoreTypes(true, false, false);
        errors->failed = false;
        in->openPort(static_cast<unsigned>(port), "input");
        if (errors->failed) {
            if (error) error->code = errors->code;
            return nullptr;
        }
        return std::make_unique<RtMidiConnection>(std::move(in), std::move(errors));
    }

private:
    ErrorRecord listErrors_;
    std::unique_ptr<RtMidiIn> lister_;
};

} // namespace

std::unique_ptr<MidiPortSystem> make_rtmidi_port_system() {
    return std::make_unique<RtMidiPortSystem>();
}

} // namespace vireon::engine
