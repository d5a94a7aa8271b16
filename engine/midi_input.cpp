/*
 * Turns raw MIDI bytes into engine events and display text, and runs the set of open inputs over a
 * port system. An input is found by a display name that list() builds from the current ports, and
 * its connection lives in open_ for as long as it is open. Every connection delivers through the
 * static deliver, which filters and pads the bytes and passes them to the one shared callback.
 * That callback pair may change only while no connection exists, which is why the opening and
 * closing paths clear it after open_ has become empty.
 */
#include "engine/midi_input.h"
#include "engine/midi_ports.h"

#include <cctype>

namespace vireon::engine {

// ---- Messages -------------------------------------------------------------

bool parse_midi_message(const uint8_t* bytes, int count, Event& out) {
    // The first byte must be a status byte: data bytes that rely on an earlier status are refused.
    if (bytes == nullptr || count < 1 || bytes[0] < 0x80) return false;
    const uint8_t status = bytes[0];
    const uint8_t kind = status & 0xF0;
    // The four kinds accepted here all carry two data bytes, so program change (0xC0) and channel
    // pressure (0xD0) are refused whatever their length.
    if (count < 3 || (kind != 0x80 && kind != 0x90 && kind != 0xB0 && kind != 0xE0)) return false;
    const uint8_t first = bytes[1] & 0x7F;
    const uint8_t second = bytes[2] & 0x7F;

    Event e;
    e.offset = 0;
    e.channel = status & 0x0F;
    e.nodeIndex = kAllNodes;
    e.knobIndex = 0;
    e.value = 0.0f;
    e.rampFrames = 0;
    if (kind == 0x80 || kind == 0x90) {
        // By MIDI convention a note-on with velocity 0 is a release, so 90 3C 00 becomes a NoteOff
        // for key 60.
        e.type = (kind == 0x80 || second == 0) ? EventType::NoteOff : EventType::NoteOn;
        e.key = first;
        e.velocity = second;
    } else if (kind == 0xB0) {
        e.type = EventType::Controller;
        e.key = first;
        e.velocity = second;
    } else {
        e.type = EventType::PitchBend;
        e.key = 0;
        e.velocity = 0;
        // The low seven bits come first. Bytes 00 40 give 64 * 128 - 8192 = 0, the centre; 00 00
        // gives -1 and 7F 7F gives 8191 / 8192, just under 1.
        const double v = (second * 128.0 + first - 8192.0) * (1.0 / 8192.0);
        e.value = static_cast<float>(v < -1.0 ? -1.0 : (v > 1.0 ? 1.0 : v));
    }
    out = e;
    return true;
}

std::string midi_note_text(int note) {
    static const char* const kNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                           "F#", "G",  "G#", "A",  "A#", "B"};
    // Note 60 has remainder 0 and octave 60 / 12 - 1 = 4, so it reads "C4 (60)". Adding 12 before
    // the second remainder keeps the table index within 0 to 11 for a negative note too.
    return std::string(kNames[((note % 12) + 12) % 12]) + std::to_string(note / 12 - 1) + " (" +
           std::to_string(note) + ")";
}

std::string describe_midi_message(const uint8_t* bytes, int count) {
    Event e;
    if (!parse_midi_message(bytes, count, e)) return {};
    // Events count channels from 0, people from 1.
    const std::string channel = " (channel " + std::to_string(e.channel + 1) + ")";
    switch (e.type) {
    case EventType::NoteOn:
        return "Note on " + midi_note_text(e.key) + ", velocity " + std::to_string(e.velocity) +
               channel;
    case EventType::NoteOff:
        return "Note off " + midi_note_text(e.key) + channel;
    case EventType::Controller:
        return "Controller " + std::to_string(e.key) + " = " + std::to_string(e.velocity) + channel;
    case EventType::PitchBend:
        return "Pitch bend " + std::to_string(static_cast<int>(e.value * 100.0)) + " %" + channel;
    default:
        return {};
    }
}

// ---- Backend over a port system -------------------------------------------

std::string alsa_port_id(const std::string& name) {
    // RtMidi names an ALSA port "client:port 20:0"; the numbers change on replug.
    std::size_t end = name.size();
    std::size_t digits = end;
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) --digits;
    // A name that does not end in a colon and digits is returned whole.
    if (digits == end || digits == 0 || name[digits - 1] != ':') return name;
    std::size_t colon = digits - 1;
    std::size_t client = colon;
    while (client > 0 && std::isdigit(static_cast<unsigned char>(name[client - 1]))) --client;
    // At least one character must stand before the space, or cutting the numbers would leave an
    // empty name.
    if (client == colon || client < 2 || name[client - 1] != ' ') return name;
    // Drops the space as well: "Synth:Port 1 20:0" becomes "Synth:Port 1", and the 1 stays because
    // the scan stops at the space before 20.
    return name.substr(0, client - 1);
}

MidiInputBackend::MidiInputBackend(std::unique_ptr<MidiPortSystem> ports, std::string name)
    : ports_(std::move(ports)), name_(std::move(name)) {}

MidiInputBackend::~MidiInputBackend() {
    // The mutex is declared after open_ and so would be destroyed before it. Clearing the map here
    // ends all deliveries while the mutex and the callback pair still exist.
    open_.clear();
}

std::vector<MidiInputBackend::Listed> MidiInputBackend::list() {
    std::vector<Listed> out;
    std::map<std::string, int> seen;
    const auto names = ports_->portNames();
    for (size_t port = 0; port < names.size(); ++port) {
        if (!names[port]) continue; // a port that cannot be read is left out
        const std::string& name = *names[port];
        // Two ports called "Keys" are listed as "Keys" and "Keys #2", numbered in port order.
        const int n = ++seen[name];
        const std::string display = n == 1 ? name : name + " #" + std::to_string(n);
        // Keeps the port system's own index, which differs from the position in this list once an
        // unreadable port has been skipped.
        out.push_back({{display, display}, port});
    }
    return out;
}

std::vector<MidiInputInfo> MidiInputBackend::inputs() {
    std::vector<MidiInputInfo> out;
    for (auto& entry : list()) out.push_back(std::move(entry.info));
    return out;
}

bool MidiInputBackend::open(const std::string& id, MidiInputCallback callback, void* user,
                            std::string* error) {
    // The callback and user passed for an input that is already open are ignored.
    if (isOpen(id)) return true;
    // Ports are listed afresh on each open, so the index handed to the port system belongs to the
    // present order.
    const auto listed = list();
    const Listed* found = nullptr;
    for (const auto& entry : listed) {
        if (entry.info.id == id) {
            found = &entry;
            break;
        }
    }
    if (found == nullptr) {
        if (error) *error = "that MIDI device is not plugged in";
        return false;
    }
    // The pair is written only while no port delivers, so the driver threads
    // never see it change.
    if (callback_ == nullptr) {
        callback_ = callback;
        user_ = user;
    }
    MidiPortError failure;
    std::unique_ptr<MidiPortConnection> connection = ports_->open(found->port, &failure);
    if (!connection) {
        // The pair is withdrawn only if no other input is still using it.
        if (open_.empty()) callback_ = nullptr, user_ = nullptr;
        if (error)
            *error = failure.inUse
                         ? "the MIDI device is in use by another program (close it and try again)"
                         : "the system could not open the MIDI device (code " +
                               std::to_string(failure.code) + ")";
        return false;
    }
    MidiPortConnection* started = connection.get();
    // The map owns the connection before it starts, so a refused start is undone by erasing the
    // entry; the raw pointer stays valid until then.
    open_[id] = std::move(connection);
    if (!started->start(&MidiInputBackend::deliver, this)) {
        open_.erase(id);
        if (open_.empty()) callback_ = nullptr, user_ = nullptr;
        if (error) *error = "the system could not start the MIDI device";
        return false;
    }
    return true;
}

void MidiInputBackend::close(const std::string& id) {
    const auto it = open_.find(id);
    if (it == open_.end()) return;
    open_.erase(it); // destroying the connection ends its deliveries
    // Checked after the erase: while another input is open its driver thread may be reading the
    // pair.
    if (open_.empty()) {
        callback_ = nullptr;
        user_ = nullptr;
    }
}

void MidiInputBackend::closeAll() {
    // The connections must go first, since a delivery still running reads callback_ and user_.
    open_.clear();
    callback_ = nullptr;
    user_ = nullptr;
}

bool MidiInputBackend::isOpen(const std::string& id) const {
    return open_.find(id) != open_.end();
}

// Driver thread: keeps channel messages only, as up to three bytes with the
// count their status calls for. Each open port has a driver thread of its own,
// so deliveries are serialised here: the callback sees one producer.
void MidiInputBackend::deliver(void* context, const uint8_t* bytes, size_t count) {
    auto* self = static_cast<MidiInputBackend*>(context);
    if (self == nullptr || self->callback_ == nullptr || bytes == nullptr || count == 0) return;
    const uint8_t status = bytes[0];
    // System messages (exclusive, common and real-time) and stray data bytes
    // never reach the callback.
    if (status < 0x80 || status >= 0xF0) return;
    // Data bytes that did not arrive are filled with 0, so the callback can read the full length
    // given below.
    const uint8_t message[3] = {status, count > 1 ? bytes[1] : uint8_t(0),
                                count > 2 ? bytes[2] : uint8_t(0)};
    // Program change and channel pressure have one data byte, the other channel messages two.
    const int length = (status >= 0xC0 && status <= 0xDF) ? 2 : 3;
    // The lock is held through the callback, so a slow callback stalls the driver threads of the
    // other ports.
    std::lock_guard<std::mutex> one_producer(self->deliverMutex_);
    self->callback_(self->user_, message, length);
}

std::unique_ptr<IMidiBackend> make_midi_backend() {
    return std::make_unique<MidiInputBackend>(make_rtmidi_port_system(), "ALSA");
}

} // namespace vireon::engine
