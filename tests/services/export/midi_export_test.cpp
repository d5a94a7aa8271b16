/*
 * Checks the MIDI exporter from the bytes it leaves on disk. Small builders make a project in
 * memory, the exporter writes it to a temporary folder, and the result is compared byte for byte,
 * searched for single events, or read back by a parser that shares no code with the writer. The
 * report and error that come with each export are checked beside the file. Positions in the
 * expectations are ticks, 960 to a beat.
 */
#include "services/export/midi_export.h"

#include "tests/core/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vireon::services {
namespace {

using core::testing::read_file;
using core::testing::TempFolder;

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

model::Note note(int pitch, double start, double length, int velocity = 100) {
    model::Note n;
    n.pitch = pitch;
    n.velocity = velocity;
    n.startBeats = start;
    n.lengthBeats = length;
    return n;
}

// Always makes one clip, even for an empty note list, so a track named "Empty" still has a clip
// with nothing in it. Note starts count from the clip: a note at 1 in a clip at 1 sounds on beat
// 2.
model::Track track(std::string name, std::vector<model::Note> notes,
                   model::TrackKind kind = model::TrackKind::Midi, double clipStart = 0.0) {
    model::Track t;
    t.name = std::move(name);
    t.kind = kind;
    model::Clip clip;
    clip.startBeats = clipStart;
    clip.notes = std::move(notes);
    t.clips.push_back(std::move(clip));
    return t;
}

// A small reader of Standard MIDI Files written apart from the writer: it
// follows running status and every event kind, and keeps absolute ticks.
struct ParsedEvent {
    int track;
    std::int64_t tick;
    std::string bytes;
};

struct ParsedFile {
    int format = -1, tracks = -1, division = -1;
    std::vector<ParsedEvent> events;
    // Stays false unless the walk reaches the exact end of the data, so tests assert it before
    // they trust the events.
    bool ok = false;
};

// Walks the header, then each track chunk by its stated length. A wrong tag or length returns
// early with ok still false, while a read past the end throws from at() and fails the test that
// way.
ParsedFile parse_smf(const std::string& b) {
    ParsedFile f;
    auto u8 = [&](std::size_t i) { return static_cast<std::uint8_t>(b.at(i)); };
    // Numbers in the file are big-endian: the bytes 0x03, 0xC0 give 3 * 256 + 192 = 960.
    auto be = [&](std::size_t i, int n) {
        std::uint32_t v = 0;
        for (int k = 0; k < n; ++k) v = v << 8 | u8(i + k);
        return v;
    };
    if (b.compare(0, 4, "MThd") != 0 || be(4, 4) != 6) return f;
    f.format = int(be(8, 2));
    f.tracks = int(be(10, 2));
    f.division = int(be(12, 2));
    std::size_t at = 14;
    for (int t = 0; t < f.tracks; ++t) {
        if (b.compare(at, 4, "MTrk") != 0) return f;
        const std::size_t end = at + 8 + be(at + 4, 4);
        at += 8;
        std::int64_t tick = 0;
        int status = 0;
        bool ended = false;
        while (at < end) {
            std::uint32_t delta = 0;
            std::uint8_t c;
            // Seven bits per byte, with the top bit set on all but the last: 0x87, 0x40 gives 7 *
            // 128 + 64 = 960.
            do {
                c = u8(at++);
                delta = delta << 7 | (c & 0x7F);
            } while (c & 0x80);
            tick += delta;
            std::size_t start = at;
            // Under running status the next byte is data with its top bit clear. The earlier
            // status then stays in force and nothing is consumed here.
            if (u8(at) & 0x80) status = u8(at++);
            // The status is put in front even when the file left it out, so tests can compare
            // events without caring about running status.
            std::string event(1, char(status));
            if (status == 0xFF) {
                const std::uint8_t type = u8(at++);
                std::uint32_t length = 0;
                do {
                    c = u8(at++);
                    length = length << 7 | (c & 0x7F);
                } while (c & 0x80);
                // Cut from the 0xFF on, so the type and length bytes stay in the event ahead of
                // its payload.
                event = b.substr(start, at - start + length);
                at += length;
                if (type == 0x2F) ended = true;
            } else {
                // Program change and channel pressure carry one data byte, other channel messages
                // two. A wrong count here would misread the delta times that follow.
                const int data = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
                event += b.substr(at, data);
                at += data;
            }
            f.events.push_back({t, tick, event});
        }
        // A chunk must contain an end-of-track event and finish exactly where its length said.
        if (!ended || at != end) return f;
    }
    // Bytes left over after the last track also make the file invalid.
    f.ok = at == b.size();
    return f;
}

// The largest 32-bit value needs five bytes: its top four bits go into 0x8F, then four groups of
// seven bits follow. 128 is the first value that needs two.
TEST(Midi, VariableLengthQuantities) {
    const struct {
        std::uint32_t value;
        std::string out;
    } cases[] = {{0, bytes({0})},
                 {127, bytes({0x7F})},
                 {128, bytes({0x81, 0})},
                 {960, bytes({0x87, 0x40})},
                 {0xFFFFFFFF, bytes({0x8F, 0xFF, 0xFF, 0xFF, 0x7F})}};
    for (const auto& c : cases) {
        std::string out;
        append_variable_length(out, c.value);
        EXPECT_EQ(out, c.out) << c.value;
    }
    // The helper returns the bare event: 0xFF, type, length, text. The delta time is not part of
    // it.
    const auto meta = make_meta_event(3, "ab");
    EXPECT_EQ(meta, (std::vector<std::uint8_t>{0xFF, 3, 2, 'a', 'b'}));
}

TEST(Midi, OneNoteFileIsByteExact) {
    TempFolder dir;
    model::Project project;
    project.name = "Untitled";
    project.tracks.push_back(track("Piano", {note(60, 0, 1)}));
    MidiExportReport report;
    ASSERT_TRUE(export_midi_file(project, dir / "a.mid", &report, nullptr));
    // With no tempo or meter in the project the file gets 120 BPM (0x07A120 = 500000 us per beat)
    // and 4/4. The first chunk holds 7 + 8 + 12 + 4 = 31 bytes, the second 4 + 9 + 5 + 4 = 22. The
    // note-on comes before the track name, both at tick 0.
    const std::string expected =
        bytes({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0x03, 0xC0}) + "MTrk" +
        bytes({0, 0, 0, 31}) + bytes({0, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20}) +
        bytes({0, 0xFF, 0x58, 4, 4, 2, 0x18, 8}) + bytes({0, 0xFF, 3, 8}) + "Untitled" +
        bytes({0, 0xFF, 0x2F, 0}) + "MTrk" + bytes({0, 0, 0, 22}) + bytes({0, 0x90, 0x3C, 0x64}) +
        bytes({0, 0xFF, 3, 5}) + "Piano" + bytes({0x87, 0x40, 0x80, 0x3C, 0}) +
        bytes({0, 0xFF, 0x2F, 0});
    // 14 header bytes, then 8 + 31 and 8 + 22 for the two chunks.
    EXPECT_EQ(expected.size(), 83u);
    EXPECT_EQ(read_file(dir / "a.mid"), expected);

    EXPECT_EQ(report.tracks, 1);
    EXPECT_EQ(report.notes, 1);
    // The default tempo counts as one event although the project lists none.
    EXPECT_EQ(report.tempoEvents, 1);
    EXPECT_EQ(report.warnings,
              std::vector<std::string>{"a MIDI file carries notes, not sound: the instruments, "
                                       "effects and mix are not in it (the person opening it "
                                       "uses their own sounds)"});
}

TEST(Midi, IndependentReaderSeesEveryNoteAtItsTick) {
    TempFolder dir;
    model::Project project;
    project.tempoEvents = {{1920, 90.0}, {0, 140.0}};
    // The file stores the lower number as a power of two: 8 becomes 3, 6 drops to 4 and is stored
    // as 2, and 0 is stored as 0.
    project.timeSignatureEvents = {{0, 6, 8}, {3840, 7, 6}, {7680, 300, 0}};
    // Zero velocity is raised to 1, since a note-on with velocity 0 means note-off in MIDI, and
    // zero length becomes one tick.
    auto chance = note(64, 0.5, 0.0, 0);
    chance.probability = 0.5;
    project.tracks.push_back(
        track("A", {note(130, 1, 1, 200), note(-3, 2, 1), chance}, model::TrackKind::Midi, 1));
    // The group track has a note but gets no chunk, and neither does the track without notes. That
    // leaves two note tracks plus the tempo track, three in all.
    project.tracks.push_back(track("Bus", {note(60, 0, 1)}, model::TrackKind::Group));
    project.tracks.push_back(track("Empty", {}));
    for (int i = 3; i < 17; ++i) project.tracks.push_back(track("T", {}, model::TrackKind::Audio));
    project.tracks.push_back(track("Seventeenth", {note(62, 0, 1)}));
    MidiExportReport report;
    ASSERT_TRUE(export_midi_file(project, dir / "a.mid", &report, nullptr));
    const ParsedFile f = parse_smf(read_file(dir / "a.mid"));
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.format, 1);
    EXPECT_EQ(f.tracks, 3);
    EXPECT_EQ(f.division, 960);

    // Each event becomes "track@tick:" and its first three bytes. For meta events that is 0xFF,
    // type and length, so their payloads are searched for in the raw file further down.
    std::vector<std::string> seen;
    for (const auto& e : f.events)
        seen.push_back(std::to_string(e.track) + "@" + std::to_string(e.tick) + ":" +
                       std::to_string(std::uint8_t(e.bytes[0])) + "," +
                       std::to_string(std::uint8_t(e.bytes[1])) +
                       (e.bytes.size() > 2 ? "," + std::to_string(std::uint8_t(e.bytes[2])) : ""));
    // At tick 2880 the note-off comes before the next note-on, so a note that starts where another
    // ends is not cut short. Pitches 130 and -3 are held at 127 and 0, velocity 200 at 127.
    const std::vector<std::string> expected{
        // Tempo events sorted by tick; 140 bpm is 428571 us, 90 bpm 666667 us.
        "0@0:255,81,3", "0@0:255,88,4", "0@0:255,3,8", "0@1920:255,81,3", "0@3840:255,88,4",
        "0@7680:255,88,4", "0@7680:255,47,0",
        // Track 0 on channel 0: the chance note (1.5 beats, one tick long).
        "1@0:255,3,1", "1@1440:144,64,1", "1@1441:128,64,0", "1@1920:144,127,127",
        "1@2880:128,127,0", "1@2880:144,0,100", "1@3840:128,0,0", "1@3840:255,47,0",
        // The last track (index 17: the others count too) shares channel 1.
        "2@0:145,62,100", "2@0:255,3,11", "2@960:129,62,0", "2@960:255,47,0"};
    EXPECT_EQ(seen, expected);
    const std::string file = read_file(dir / "a.mid");
    EXPECT_NE(file.find(bytes({0xFF, 0x51, 3, 0x06, 0x8A, 0x1B})), std::string::npos);
    EXPECT_NE(file.find(bytes({0xFF, 0x58, 4, 6, 3, 0x18, 8})), std::string::npos);
    EXPECT_NE(file.find(bytes({0xFF, 0x58, 4, 7, 2, 0x18, 8})), std::string::npos);
    // A numerator beyond the byte is held at 255 rather than wrapped to 44.
    EXPECT_NE(file.find(bytes({0xFF, 0x58, 4, 255, 0, 0x18, 8})), std::string::npos);
    EXPECT_EQ(report.tracks, 2);
    EXPECT_EQ(report.notes, 4);
    EXPECT_EQ(report.tempoEvents, 2);
    ASSERT_EQ(report.warnings.size(), 3u);
    EXPECT_EQ(report.warnings[0].rfind("MIDI has no way to say", 0), 0u);
    EXPECT_EQ(report.warnings[1], "a MIDI file has 16 channels, so tracks share them in turn");
}

TEST(Midi, NotesBeforeTheStartDoNotDelayLaterEvents) {
    TempFolder dir;
    model::Project project;
    project.tracks.push_back(track("A", {note(60, -2, 1), note(62, 0.5, 1)}));
    ASSERT_TRUE(export_midi_file(project, dir / "a.mid", nullptr, nullptr));
    const ParsedFile f = parse_smf(read_file(dir / "a.mid"));
    ASSERT_TRUE(f.ok);
    std::vector<std::int64_t> noteTicks;
    // Leaves out the track name and end-of-track events, which would add ticks of their own.
    for (const auto& e : f.events)
        if (e.track == 1 && std::uint8_t(e.bytes[0]) != 0xFF) noteTicks.push_back(e.tick);
    // The early note is held at the start: on at 0, off one beat later.
    EXPECT_EQ(noteTicks, (std::vector<std::int64_t>{0, 480, 960, 1440}));
}

TEST(Midi, ExtremeTemposAreHeldInsideTheirField) {
    TempFolder dir;
    model::Project project;
    // 1 BPM would be 60000000 us per beat, beyond the three-byte field, so it is held at 0xFFFFFF;
    // 1e12 BPM rounds to nothing and is held at 1. The entry at tick -5 with 0 BPM is not counted.
    project.tempoEvents = {{0, 1.0}, {960, 1e12}, {-5, 0.0}};
    project.tracks.push_back(track("A", {note(60, 0, 1)}));
    MidiExportReport report;
    ASSERT_TRUE(export_midi_file(project, dir / "a.mid", &report, nullptr));
    const std::string file = read_file(dir / "a.mid");
    EXPECT_NE(file.find(bytes({0xFF, 0x51, 3, 0xFF, 0xFF, 0xFF})), std::string::npos);
    EXPECT_NE(file.find(bytes({0xFF, 0x51, 3, 0, 0, 1})), std::string::npos);
    EXPECT_EQ(report.tempoEvents, 2);
}

TEST(Midi, NothingToExport) {
    TempFolder dir;
    model::Project project;
    project.tempoEvents = {{0, 0.0}};
    project.tracks.push_back(track("Drums", {note(60, 0, 1)}, model::TrackKind::Audio));
    project.tracks.push_back(track("Empty", {}));
    MidiExportReport report;
    // Planted so the test can tell that a failed export resets the report instead of adding to it.
    report.warnings.push_back("stale");
    std::string error;
    EXPECT_FALSE(export_midi_file(project, dir / "a.mid", &report, &error));
    EXPECT_EQ(error, "there are no notes to export yet");
    EXPECT_EQ(report.tracks, 0);
    EXPECT_EQ(report.tempoEvents, 0);
    EXPECT_TRUE(report.warnings.empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "a.mid"));

    project.tracks.push_back(track("B", {note(60, 0, 1)}));
    // A plain file sits where the export needs a folder. With track B there is now a note to
    // write, so the export gets past the earlier error and fails on the disk instead.
    core::testing::write_file(dir / "f", "x");
    EXPECT_FALSE(export_midi_file(project, dir / "f" / "a.mid", &report, &error));
    EXPECT_EQ(error.rfind("cannot create folder ", 0), 0u) << error;
    // The counts are filled in before the write is tried, the warnings are not.
    EXPECT_EQ(report.notes, 1);
    EXPECT_TRUE(report.warnings.empty());
}

} // namespace
} // namespace vireon::services
