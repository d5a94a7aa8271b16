/*
 * Turns a project's tempo, metre and notes into a Standard MIDI File, built in memory and written
 * in one step at the end. Everything first becomes events with absolute ticks; the track writer
 * then sorts them and stores the gaps between them. Note tracks are built before the file header
 * because the header carries the chunk count. A project without notes fails before the file is
 * touched.
 */
#include "services/export/midi_export.h"

#include "core/atomic_file.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vireon::services {

namespace {

constexpr double kTicksPerBeat = 960.0;
// A channel fills the low four bits of a note's status byte, so it must stay within 0..15.
constexpr int kChannels = 16;
// Largest tick a track may reach: the deltas are 32-bit quantities, so a
// later tick is held at this one rather than wrapping.
constexpr std::int64_t kMaxTick = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kMaxTempo = 0xFFFFFF; // three bytes of microseconds

// Ticks from beats, held inside 0..kMaxTick: a note before the song start is
// written at its start, and no delta wraps.
std::int64_t ticks_of(double beats) {
    // 1.5 beats become 1440 ticks. The upper bound is tested before rounding because llround has
    // no defined result for a value beyond its range.
    const double ticks = beats * kTicksPerBeat;
    if (!(ticks > 0.0)) return 0; // also NaN
    if (ticks >= static_cast<double>(kMaxTick)) return kMaxTick;
    return std::llround(ticks);
}

std::int64_t clamp_tick(std::int64_t tick) {
    return std::clamp<std::int64_t>(tick, 0, kMaxTick);
}

// The tempo goes out as three bytes, highest first: 500000 is 0x07A120, written 07 A1 20.
MidiFileEvent tempo_event(std::int64_t tick, std::uint32_t microseconds) {
    return {clamp_tick(tick),
            {0xFF, 0x51, 0x03, std::uint8_t(microseconds >> 16), std::uint8_t(microseconds >> 8),
             std::uint8_t(microseconds)},
            1};
}

// The denominator as a power of two, truncated, within what the byte holds.
std::uint8_t denominator_power(std::int32_t denominator) {
    // 8 gives 3, 6 gives 2 (from 2.58), and zero or less counts as 1 and gives 0.
    const double power = std::log2(static_cast<double>(std::max(denominator, 1)));
    return static_cast<std::uint8_t>(std::trunc(power));
}

// Holds a value inside what a one-byte field carries.
std::uint8_t field_byte(std::int32_t value) {
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

std::string header(int trackChunks) {
    // The explicit length of 10 is needed because the literal contains zero bytes. After the tag
    // come the header length, 6, and the format, 1.
    std::string out("MThd\0\0\0\x06\0\x01", 10);
    out.push_back(static_cast<char>((trackChunks >> 8) & 0xFF));
    out.push_back(static_cast<char>(trackChunks & 0xFF));
    // 0x03C0 is 960, so these two bytes must change together with kTicksPerBeat.
    out.push_back('\x03');
    out.push_back('\xC0');
    return out;
}

} // namespace

// Collects groups of seven bits, lowest first, then emits them highest first with the top bit set
// on all but the last. 960 is 7 * 128 + 64, so it becomes 87 40; zero still gives one byte.
void append_variable_length(std::string& out, std::uint32_t value) {
    // Five groups of seven bits cover a 32-bit value.
    char groups[5];
    int count = 0;
    do {
        groups[count++] = static_cast<char>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (count > 1) out.push_back(static_cast<char>(groups[--count] | 0x80));
    out.push_back(groups[0]);
}

// The length counts bytes, not characters: type 3 with "Bass" gives FF 03 04 42 61 73 73.
std::vector<std::uint8_t> make_meta_event(std::uint8_t type, const std::string& text) {
    std::string length;
    append_variable_length(
        length, static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), kMaxTick)));
    std::vector<std::uint8_t> bytes;
    bytes.reserve(2 + length.size() + text.size());
    bytes.push_back(0xFF);
    bytes.push_back(type);
    bytes.insert(bytes.end(), length.begin(), length.end());
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

std::string write_midi_track(std::vector<MidiFileEvent> events) {
    // At equal ticks note-offs come first, so a repeated key is released before it is struck
    // again. The stable sort keeps the order of insertion for the remaining ties.
    std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    std::string data;
    std::int64_t previous = 0;
    for (const auto& event : events) {
        // Events at ticks 0, 960 and 960 get deltas 0, 960 and 0.
        const std::int64_t delta = std::max<std::int64_t>(event.tick - previous, 0);
        append_variable_length(data, static_cast<std::uint32_t>(delta));
        data.append(event.bytes.begin(), event.bytes.end());
        previous = event.tick;
    }
    // End of track, at the tick of the last event. The length is given because the literal starts
    // with a zero byte and would otherwise append nothing.
    data.append("\x00\xFF\x2F\x00", 4);
    std::string chunk = "MTrk";
    const auto length = static_cast<std::uint32_t>(data.size());
    // Big-endian length of the data alone, without the eight bytes of tag and length.
    for (int shift = 24; shift >= 0; shift -= 8)
        chunk.push_back(static_cast<char>((length >> shift) & 0xFF));
    chunk += data;
    return chunk;
}

bool export_midi_file(const model::Project& project, const std::filesystem::path& file,
                      MidiExportReport* report, std::string* error) {
    MidiExportReport result;

    // The conductor track.
    std::vector<MidiFileEvent> conductor;
    for (const auto& tempo : project.tempoEvents) {
        // Written as a negation so that NaN is skipped along with zero and negative tempos.
        if (!(tempo.bpm > 0.0)) continue;
        // Slower than the field can say is held at its largest value.
        const double microseconds = std::clamp(60000000.0 / tempo.bpm, 1.0, double(kMaxTempo));
        conductor.push_back(
            tempo_event(tempo.tick, static_cast<std::uint32_t>(std::llround(microseconds))));
        ++result.tempoEvents;
    }
    // 500000 microseconds per quarter note is 120 bpm. This default is not counted in the report.
    if (project.tempoEvents.empty()) conductor.push_back(tempo_event(0, 500000));
    // The last two bytes are 24 MIDI clocks per metronome click and eight 32nd notes per quarter
    // note.
    for (const auto& metre : project.timeSignatureEvents)
        conductor.push_back({clamp_tick(metre.tick),
                             {0xFF, 0x58, 0x04, field_byte(metre.numerator),
                              denominator_power(metre.denominator), 0x18, 0x08},
                             1});
    conductor.push_back({0, make_meta_event(3, project.name), 1});

    // One chunk per track with notes.
    std::vector<std::string> chunks;
    bool chanceNotes = false;
    for (std::size_t i = 0; i < project.tracks.size(); ++i) {
        const auto& track = project.tracks[i];
        if (track.kind == model::TrackKind::Group || track.kind == model::TrackKind::Return ||
            track.kind == model::TrackKind::Audio)
            continue;
        // Taken from the position in the project, skipped tracks included, so index 16 is back on
        // channel 0.
        const auto channel = static_cast<std::uint8_t>(i % kChannels);
        std::vector<MidiFileEvent> events;
        std::int32_t notes = 0;
        for (const auto& clip : track.clips)
            for (const auto& note : clip.notes) {
                // Note starts are relative to their clip: beat 0.5 in a clip at beat 4 lands on
                // tick 4320.
                const std::int64_t start = ticks_of(note.startBeats + clip.startBeats);
                // At least one tick, since a note-off on the same tick would sort ahead of its own
                // note-on.
                const std::int64_t length = std::max<std::int64_t>(ticks_of(note.lengthBeats), 1);
                const std::int64_t end = std::min(start + length, kMaxTick);
                const auto key = static_cast<std::uint8_t>(std::clamp(note.pitch, 0, 127));
                // The floor is 1 because a note-on with velocity 0 means note-off in MIDI.
                const auto velocity = static_cast<std::uint8_t>(std::clamp(note.velocity, 1, 127));
                events.push_back({start, {std::uint8_t(0x90 | channel), key, velocity}, 1});
                events.push_back({end, {std::uint8_t(0x80 | channel), key, 0}, 0});
                if (note.probability < 1.0) chanceNotes = true;
                ++notes;
            }
        if (notes == 0) continue;
        events.push_back({0, make_meta_event(3, track.name), 1});
        chunks.push_back(write_midi_track(std::move(events)));
        ++result.tracks;
        result.notes += notes;
    }

    // Copies the result as it stands at the call, on failure too, so counts and warnings must be
    // complete before it runs.
    const auto finish = [&](bool ok) {
        if (report) *report = result;
        return ok;
    };
    if (result.notes == 0) {
        if (error) *error = "there are no notes to export yet";
        return finish(false);
    }

    // The extra one is the conductor track, which has to be the first chunk in format 1.
    std::string bytes = header(static_cast<int>(chunks.size()) + 1);
    bytes += write_midi_track(std::move(conductor));
    for (const auto& chunk : chunks) bytes += chunk;
    if (!core::write_file_atomically(file, bytes, error)) return finish(false);

    if (chanceNotes)
        result.warnings.push_back("MIDI has no way to say a note only plays sometimes, so notes "
                                  "with a chance were written as ordinary notes");
    // Counts all project tracks, not just those written, because project position picks the
    // channel.
    if (project.tracks.size() > kChannels)
        result.warnings.push_back("a MIDI file has 16 channels, so tracks share them in turn");
    result.warnings.push_back("a MIDI file carries notes, not sound: the instruments, effects and "
                              "mix are not in it (the person opening it uses their own sounds)");
    return finish(true);
}

} // namespace vireon::services
