/*
 * Checks the value behaviour of the project data model: what a default-constructed record holds,
 * how the full Project constructor normalises its arguments, and when two records count as equal.
 * The tests build plain values, change one part and compare, with no shared fixture, so they do
 * not depend on running order. The later ones cover the text side: names converted to and from
 * enum values, automation lanes matched by key, and a device setting kept inside free-form JSON.
 */
#include "model/records.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace vireon::model {
namespace {

TEST(RecordsTest, Defaults) {
    const Track track;
    EXPECT_EQ(track.kind, TrackKind::Midi);
    EXPECT_EQ(track.volume, 1.0);
    EXPECT_EQ(track.pan, 0.0);
    EXPECT_TRUE(is_nil(track.groupId));
    EXPECT_EQ(track.instrumentConfig.get(), nlohmann::json::object());
    EXPECT_EQ(track.extras.get(), nlohmann::json::object());
    EXPECT_TRUE(track.extras.get().is_object());

    const Clip clip;
    EXPECT_EQ(clip.lengthBeats, 4.0);
    EXPECT_TRUE(is_nil(clip.id));

    const Note note;
    EXPECT_EQ(note.pitch, 60);
    EXPECT_EQ(note.velocity, 100);
    EXPECT_EQ(note.lengthBeats, 1.0);
    EXPECT_EQ(note.probability, 1.0);

    EXPECT_EQ(ControlEvent{}.controller, -1);
    EXPECT_TRUE(Device{}.enabled);
    EXPECT_EQ(MacroTarget{}.high, 1.0);

    const Project project;
    EXPECT_EQ(project.name, "Untitled");
    // Unlike a default Clip, whose id is nil, a default Project gets a real id. That is why two
    // default projects compare unequal at the end of this test.
    EXPECT_FALSE(is_nil(project.id));
    EXPECT_EQ(project.tempoEvents, (std::vector<TempoEvent>{{0, 120.0}}));
    EXPECT_EQ(project.timeSignatureEvents, (std::vector<TimeSignatureEvent>{{0, 4, 4}}));
    EXPECT_FALSE(project.loopEnabled);
    EXPECT_EQ(project.loopStartBeats, 0.0);
    EXPECT_EQ(project.loopEndBeats, 16.0);
    EXPECT_EQ(project.masterVolume, 1.0);
    EXPECT_NE(Project{}, Project{});
}

// Fills the long positional constructor with distinct values, so that a swapped argument shows up
// in the field checks. Tests vary the scalar tempo, the two event lists and the extras; the rest
// stays fixed.
Project memberwise(double tempo, std::vector<TempoEvent> tempoEvents,
                   std::vector<TimeSignatureEvent> signatures,
                   nlohmann::json extras = nlohmann::json::object()) {
    return Project(generate_uuid(), "Song", tempo, {}, std::move(extras), true, 1.0, 9.0, 0.5, {},
                   std::move(tempoEvents), std::move(signatures), 2.0, 3.0, 4.0, 2);
}

// The tempo list outranks the scalar tempo. An empty list is filled with one event at tick 0 built
// from the scalar, while a non-empty list overwrites the scalar with its first entry. An empty
// signature list becomes 4/4 at tick 0.
TEST(RecordsTest, MemberwiseConstructorTempoRules) {
    auto empty = memberwise(90.0, {}, {});
    EXPECT_EQ(empty.tempoEvents, (std::vector<TempoEvent>{{0, 90.0}}));
    EXPECT_EQ(empty.tempoBpm, 90.0);
    EXPECT_EQ(empty.timeSignatureEvents, (std::vector<TimeSignatureEvent>{{0, 4, 4}}));

    // The scalar 90 loses to the first listed event, so tempoBpm becomes 140 and both events stay.
    auto given = memberwise(90.0, {{0, 140.0}, {960, 100.0}}, {});
    EXPECT_EQ(given.tempoBpm, 140.0);
    EXPECT_EQ(given.tempoEvents.size(), 2u);

    auto waltz = memberwise(100.0, {}, {{0, 3, 4}});
    EXPECT_EQ(waltz.tempoEvents, (std::vector<TempoEvent>{{0, 100.0}}));
    EXPECT_EQ(waltz.timeSignatureEvents, (std::vector<TimeSignatureEvent>{{0, 3, 4}}));

    // Lists are kept as given, unsorted.
    auto unsorted = memberwise(120.0, {{960, 80.0}, {0, 120.0}}, {});
    // The tempo comes from the front of the list, not from the earliest tick: the event at tick
    // 960 gives 80, although the one at tick 0 says 120.
    EXPECT_EQ(unsorted.tempoBpm, 80.0);
    EXPECT_EQ(unsorted.tempoEvents.front().tick, 960);

    EXPECT_EQ(given.name, "Song");
    EXPECT_TRUE(given.loopEnabled);
    EXPECT_EQ(given.loopEndBeats, 9.0);
    EXPECT_EQ(given.masterVolume, 0.5);
    EXPECT_EQ(given.editorPlayheadBeats, 2.0);
    EXPECT_EQ(given.timelineViewStartBeats, 3.0);
    EXPECT_EQ(given.sessionViewScroll, 4.0);
    EXPECT_EQ(given.activeView, 2);
}

// Extras must be a JSON object. An array or null passed to the constructor is replaced by an empty
// object, so code reading the extras afterwards can look up keys.
TEST(RecordsTest, MemberwiseConstructorKeepsOnlyObjectExtras) {
    EXPECT_TRUE(memberwise(120.0, {}, {}, nlohmann::json::array({1, 2})).extras.is_empty_object());
    EXPECT_TRUE(memberwise(120.0, {}, {}, nullptr).extras.is_empty_object());
    EXPECT_TRUE(memberwise(120.0, {}, {}, nullptr).extras.is_object());
    // nlohmann reads a braced list of pairs with string keys as an object, so this argument is
    // kept rather than replaced.
    const auto kept = memberwise(120.0, {}, {}, {{"x-color", "teal"}});
    EXPECT_EQ(kept.extras.get(), (nlohmann::json{{"x-color", "teal"}}));
}

TEST(RecordsTest, EqualityReachesEveryLevel) {
    Project a;
    Device device;
    device.id = generate_uuid();
    device.parameters["mix"] = 0.5;
    a.masterDevices.push_back(device);
    Track track;
    track.id = generate_uuid();
    Clip clip;
    clip.notes.push_back(Note{});
    track.clips.push_back(clip);
    a.tracks.push_back(track);

    // The copy keeps the ids of the project, device and track, which is needed for the two to
    // start out equal. Resetting b from a before each later change means a single difference has
    // to be noticed on its own.
    Project b = a;
    EXPECT_EQ(a, b);
    b.masterDevices[0].parameters["mix"] = 0.6;
    EXPECT_NE(a, b);

    b = a;
    b.sessionViewScroll = 1.0;
    EXPECT_NE(a, b);

    b = a;
    // The change sits three containers deep, so equality has to descend from project to track to
    // clip to note.
    b.tracks[0].clips[0].notes[0].velocity = 99;
    EXPECT_NE(a, b);

    b = a;
    b.tracks[0].clips[0].notes[0].extras = nlohmann::json{{"k", 1}};
    EXPECT_NE(a, b);
}

// Member order does not affect equality, because a default nlohmann object stores its keys sorted.
// The values still have to match.
TEST(RecordsTest, ExtrasCompareByMembersAndCopyDeeply) {
    Track a, b;
    a.extras = nlohmann::json::parse(R"({"x": 1, "y": [true]})");
    b.extras = nlohmann::json::parse(R"({"y": [true], "x": 1})");
    EXPECT_EQ(a, b);

    // An explicitly stored empty object equals the default one.
    Track c, d;
    c.extras = nlohmann::json::object();
    EXPECT_EQ(c, d);
    // A stored null is distinct from an empty object, even though the Project constructor turns
    // null into one.
    EXPECT_NE(c.extras, JsonValue(nlohmann::json(nullptr)));

    Track copy = a;
    // Writing through the copy must leave the source untouched, so a still reads 1 after the copy
    // is set to 2.
    copy.extras.get_mutable()["x"] = 2;
    EXPECT_EQ(a.extras.get()["x"], 1);
    EXPECT_NE(copy, a);

    Track moved = std::move(copy);
    EXPECT_EQ(moved.extras.get()["x"], 2);
}

TEST(RecordsTest, NanIsNeverEqual) {
    Clip clip;
    clip.swing = std::numeric_limits<double>::quiet_NaN();
    // Both operands are the same object, so an equality operator that returned early on equal
    // addresses would fail here.
    const Clip& same = clip;
    EXPECT_FALSE(clip == same);

    Clip zero, negativeZero;
    // Negative zero equals zero under floating-point rules, though its bits differ; a bytewise
    // comparison would break this.
    negativeZero.startBeats = -0.0;
    EXPECT_EQ(zero, negativeZero);
}

// Parsing is an exact, case-sensitive match that falls back to Device, so the caller gets no sign
// that a name was unknown. Naming an out-of-range value falls back to "device" in the same way.
TEST(RecordsTest, AutomationTargetNames) {
    EXPECT_EQ(parse_automation_target("instrument"), AutomationTargetKind::Instrument);
    EXPECT_EQ(parse_automation_target("track_volume"), AutomationTargetKind::TrackVolume);
    EXPECT_EQ(parse_automation_target("track_pan"), AutomationTargetKind::TrackPan);
    EXPECT_EQ(parse_automation_target("TRACK_PAN"), AutomationTargetKind::Device);
    EXPECT_EQ(parse_automation_target(""), AutomationTargetKind::Device);
    EXPECT_EQ(parse_automation_target("device"), AutomationTargetKind::Device);
    EXPECT_STREQ(automation_target_name(AutomationTargetKind::TrackPan), "track_pan");
    EXPECT_STREQ(automation_target_name(AutomationTargetKind::Instrument), "instrument");
    EXPECT_STREQ(automation_target_name(static_cast<AutomationTargetKind>(7)), "device");
}

TEST(RecordsTest, TrackKindNamesRoundTrip) {
    const struct {
        TrackKind kind;
        const char* name;
    } kCases[] = {{TrackKind::Midi, "midi"},
                  {TrackKind::Audio, "audio"},
                  {TrackKind::Group, "group"},
                  {TrackKind::Return, "return"}};
    for (const auto& c : kCases) {
        EXPECT_STREQ(track_kind_name(c.kind), c.name);
        EXPECT_EQ(parse_track_kind(c.name), c.kind) << c.name;
    }
    // Here an unknown name yields no value instead of a default. Case, trailing spaces and extra
    // letters all count as differences.
    for (const char* unknown : {"", "drums", "Audio", "midi ", "returns"})
        EXPECT_FALSE(parse_track_kind(unknown).has_value()) << '"' << unknown << '"';
    // The reverse direction does have a default: a value outside the enum is named "midi".
    EXPECT_STREQ(track_kind_name(static_cast<TrackKind>(9)), "midi");
}

// One full match, then three calls that each change a single part of the key, so ignoring any one
// part would fail a check.
TEST(RecordsTest, LaneMatchesComparesKindDeviceAndKey) {
    const Uuid device = generate_uuid();
    const AutomationLane lane{AutomationTargetKind::TrackVolume, device, "track_volume", {}, {}};
    EXPECT_TRUE(lane.matches(AutomationTargetKind::TrackVolume, device, "track_volume"));
    EXPECT_FALSE(lane.matches(AutomationTargetKind::TrackVolume, Uuid{}, "track_volume"));
    EXPECT_FALSE(lane.matches(AutomationTargetKind::TrackPan, device, "track_volume"));
    EXPECT_FALSE(lane.matches(AutomationTargetKind::TrackVolume, device, "volume"));
}

TEST(RecordsTest, SidechainSource) {
    Device device;
    EXPECT_EQ(sidechain_source(device), "");
    set_sidechain_source(device, "abc");
    EXPECT_EQ(sidechain_source(device), "abc");

    device.extras = nlohmann::json{{"sidechain", "abc"}, {"other", 1}};
    // The call removes the sidechain key rather than storing a value under it, and the unrelated
    // key survives.
    set_sidechain_source(device, "");
    EXPECT_EQ(device.extras.get(), (nlohmann::json{{"other", 1}}));

    // Extras that are not an object are replaced by an empty one when the setter runs.
    device.extras = nlohmann::json::array({1});
    set_sidechain_source(device, "");
    EXPECT_EQ(device.extras.get(), nlohmann::json::object());

    // A value of the wrong JSON type reads the same as a missing key instead of throwing.
    device.extras = nlohmann::json{{"sidechain", 5}};
    EXPECT_EQ(sidechain_source(device), "");
}

} // namespace
} // namespace vireon::model
