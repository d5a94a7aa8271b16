/*
 * Turns the notes of a track into a list of start and end events and checks their ticks, keys and
 * order. The helpers build a track with a single clip, and collect_note_events takes it through
 * the clip's position and cut, swing, chance and the track's note effects. Positions go in as
 * beats and come out as ticks, 960 to the beat. The last test skips the clip and feeds events
 * straight to apply_track_note_effects, to reach pairings that are awkward to draw as notes.
 */
#include "services/render/note_events.h"

#include "model/ids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include <string>
#include <vector>

namespace vireon::services {
namespace {

// Each call makes a new id, and the chance rule reads the id, so a test that needs a known outcome
// must set the id itself. A probability of 1.0 keeps the note.
model::Note note(double start, double length, std::int32_t pitch = 60, double probability = 1.0) {
    model::Note out;
    out.id = model::generate_uuid();
    out.startBeats = start;
    out.lengthBeats = length;
    out.pitch = pitch;
    out.probability = probability;
    return out;
}

// Note starts count from the start of the clip, not of the song. The name "Keys" turns up in the
// warning text checked below.
model::Track track_with(std::vector<model::Note> notes, double clipStart = 0.0,
                        double clipLength = 4.0, double swing = 0.0) {
    model::Clip clip;
    clip.startBeats = clipStart;
    clip.lengthBeats = clipLength;
    clip.swing = swing;
    clip.notes = std::move(notes);
    model::Track track;
    track.name = "Keys";
    track.clips.push_back(clip);
    return track;
}

// For tracks that should give no warnings; a test that expects one calls collect_note_events
// directly.
std::vector<NoteEvent> collect(const model::Track& track) {
    std::vector<std::string> warnings;
    auto events = collect_note_events(track, warnings);
    EXPECT_TRUE(warnings.empty());
    return events;
}

// The clip covers beats 2 to 6. The note at 4.0 starts right at its end and is dropped. The other
// starts at beat 5.5, tick 5280, and would last until 7.5, but is cut at beat 6, tick 5760.
TEST(NoteEvents, ClipCutAndPositions) {
    const auto events = collect(track_with({note(4.0, 1.0), note(3.5, 2.0, 62)}, 2.0));
    const std::vector<NoteEvent> expected = {{5280, false, 62, 100}, {5760, true, 62, 0}};
    EXPECT_EQ(events, expected);
}

// Swing 0.5 delays the second and fourth sixteenths by half of 240 ticks: 240 becomes 360 and 720
// becomes 840. The starts at 0 and 480 stay.
TEST(NoteEvents, SwingDelaysOffSixteenths) {
    const auto events = collect(track_with(
        {note(0.0, 0.1), note(0.25, 0.1), note(0.5, 0.1), note(0.75, 0.1)}, 0.0, 4.0, 0.5));
    std::vector<std::int64_t> starts;
    for (const NoteEvent& event : events)
        if (!event.off) starts.push_back(event.tick);
    EXPECT_EQ(starts, (std::vector<std::int64_t>{0, 360, 480, 840}));
}

TEST(NoteEvents, SwungNoteMayPassClipEnd) {
    // The note is cut to the clip first and delayed afterwards. It starts at 3600 + 240 = 3840,
    // the clip's end, so cutting after the swing would lose it.
    const auto events = collect(track_with({note(3.75, 1.0)}, 0.0, 4.0, 1.0));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].tick, 3840);
    EXPECT_EQ(events[1].tick, 4080); // clip end plus the sixteenth delay
}

TEST(NoteEvents, ChanceIsDecidedByTheNoteItself) {
    std::vector<model::Note> notes;
    for (int i = 0; i < 40; ++i) notes.push_back(note(i * 0.1, 0.05, 60, 0.5));
    notes.push_back(note(0.0, 1.0, 70, 0.0));
    const model::Track track = track_with(notes, 0.0, 8.0);
    const auto first = collect(track);
    EXPECT_EQ(first, collect(track));
    // A kept note gives two events, so these bounds ask for 6 to 34 of the 40 notes. They are wide
    // because the ids, and with them the choices, are newly generated.
    EXPECT_GT(first.size(), 10u);
    EXPECT_LT(first.size(), 70u);
    for (const NoteEvent& event : first) EXPECT_NE(event.key, 70);
    // Moving the clip does not change the choice.
    model::Track moved = track;
    moved.clips[0].startBeats = 16.0;
    // Only the counts can be compared, as the ticks have all moved by 16 beats. The copied notes
    // keep their ids.
    EXPECT_EQ(collect(moved).size(), first.size());
}

// Worked values of the chance rule, computed outside this code base: r is
// (((round(start x 960) x 2654435761) XOR fnv1a64(id)) mod 100000) / 100000,
// with the standard FNV-1a offset basis 14695981039346656037.
struct ChanceCase {
    const char* id;
    double start;
    // The note's draw, from 0 up to but not including 1; it plays when this is below its
    // probability.
    double r;
};
// The last two rows share a start and differ only in id, yet draw 0.22013 and 0.94826. The row at
// 0.50084 sits just above the 0.5 limit tested below.
constexpr ChanceCase kChanceCases[] = {
    {"6f1c0a52-3b7e-4d19-9a40-000000001000", 0.0, 0.77671},
    {"6f1c0a52-3b7e-4d19-9a40-000000001001", 0.5, 0.07252},
    {"6f1c0a52-3b7e-4d19-9a40-000000001002", 1.0, 0.35917},
    {"6f1c0a52-3b7e-4d19-9a40-000000001003", 1.25, 0.65834},
    {"6f1c0a52-3b7e-4d19-9a40-000000001004", 1.5, 0.80187},
    {"6f1c0a52-3b7e-4d19-9a40-000000001005", 2.0, 0.77128},
    {"6f1c0a52-3b7e-4d19-9a40-000000001006", 2.75, 0.27377},
    {"6f1c0a52-3b7e-4d19-9a40-000000001007", 3.5, 0.68974},
    {"6f1c0a52-3b7e-4d19-9a40-000000001008", 0.25, 0.79711},
    {"6f1c0a52-3b7e-4d19-9a40-000000001009", 0.75, 0.00108},
    {"6f1c0a52-3b7e-4d19-9a40-00000000100a", 2.5, 0.50084},
    {"6f1c0a52-3b7e-4d19-9a40-00000000100b", 3.0, 0.22013},
    {"6f1c0a52-3b7e-4d19-9a40-00000000100c", 3.0, 0.94826},
};

TEST(NoteEvents, ChanceRuleWorkedValues) {
    const struct {
        double probability;
        std::vector<std::int32_t> kept; // indexes into kChanceCases
    } rows[] = {
        {0.3, {1, 6, 9, 11}},
        {0.5, {1, 2, 6, 9, 11}},
        {0.9, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.probability);
        std::vector<model::Note> notes;
        std::vector<std::int32_t> expected;
        for (std::int32_t i = 0; i < static_cast<std::int32_t>(std::size(kChanceCases)); ++i) {
            const ChanceCase& c = kChanceCases[i];
            // The key carries the row's index through the conversion, so that 40 can be taken off
            // again to see which rows played.
            model::Note n = note(c.start, 0.1, 40 + i, row.probability);
            // Replaces the generated id with the one the worked value belongs to.
            ASSERT_TRUE(model::parse_uuid(c.id, n.id));
            notes.push_back(n);
            if (c.r < row.probability) expected.push_back(i);
        }
        EXPECT_EQ(expected, row.kept); // the table agrees with its own r values
        std::vector<std::int32_t> kept;
        for (const NoteEvent& event : collect(track_with(notes)))
            if (!event.off) kept.push_back(event.key - 40);
        // Events come in order of time, while the table does not: row 8 starts at 0.25, after row
        // 7 at 3.5.
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(kept, row.kept);
    }
}

// Both notes have key 60 and meet at tick 960. The end must come first, or it would stop the note
// that has just started. The velocity effect at its defaults changes nothing, so the way through
// the effects must give the very same list.
TEST(NoteEvents, EndBeforeStartAtOneTickWithAndWithoutEffects) {
    model::Track track = track_with({note(0.0, 1.0), note(1.0, 1.0)});
    const auto plain = collect(track);
    ASSERT_EQ(plain.size(), 4u);
    EXPECT_TRUE(plain[1].off);
    EXPECT_FALSE(plain[2].off);
    model::NoteEffect velocity;
    velocity.typeId = "vireon.note.velocity";
    track.noteEffects.push_back(velocity);
    const auto shaped = collect(track);
    EXPECT_EQ(shaped, plain);
}

TEST(NoteEvents, UnknownAndDisabledEffects) {
    model::Track track = track_with({note(0.0, 1.0, 61)});
    model::NoteEffect unknown;
    unknown.typeId = "vireon.note.echo";
    model::NoteEffect scale;
    scale.typeId = "vireon.note.scale";
    track.noteEffects = {unknown, scale};
    std::vector<std::string> warnings;
    const auto events = collect_note_events(track, warnings);
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "track \"Keys\": unknown note effect \"vireon.note.echo\"; skipped"}));
    ASSERT_EQ(events.size(), 2u);
    // The scale after the unknown effect still runs and snaps 61 to 60.
    EXPECT_EQ(events[0].key, 60);

    // A disabled effect is not looked up for a warning, even when its type is unknown.
    track.noteEffects[0].enabled = false;
    track.noteEffects[1].enabled = false;
    warnings.clear();
    EXPECT_EQ(collect_note_events(track, warnings)[0].key, 61);
    EXPECT_TRUE(warnings.empty());
}

// The first end has no start before it and is dropped. The next start and end share tick 100, and
// key 62 never ends. Both notes are given a length, which the length effect then raises to its
// least, 30 ticks, hence the ends at 130 and 230.
TEST(NoteEvents, PairingGivesEveryNoteOneTick) {
    model::Track track;
    track.name = "T";
    model::NoteEffect length;
    length.typeId = "vireon.note.length";
    track.noteEffects.push_back(length);
    std::vector<std::string> warnings;
    // A zero-length note, an unmatched end and a note left open.
    const std::vector<NoteEvent> in = {
        {100, true, 60, 0}, {100, false, 60, 90}, {100, true, 60, 0}, {200, false, 62, 80}};
    const auto out = apply_track_note_effects(track, in, warnings);
    const std::vector<NoteEvent> expected = {
        {100, false, 60, 90}, {130, true, 60, 0}, {200, false, 62, 80}, {230, true, 62, 0}};
    EXPECT_EQ(out, expected);
}

} // namespace
} // namespace vireon::services
