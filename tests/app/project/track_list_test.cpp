/*
 * Checks what a list of tracks reads from a project: knob values, sidechain keys, whole rows, and
 * which rows a change makes out of date. The tests build small projects in memory and need no
 * editor. Expected knob values are mostly worked out from freshly created devices, so they follow
 * the engine's defaults instead of repeating them. Rows point into the project they were made
 * from, so it must outlive them.
 */
#include "app/project/track_list.h"

#include "engine/instruments/device_registry.h"
#include "engine/instruments/patch.h"
#include "model/records.h"
#include "services/render/track_instrument.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

namespace vireon::app::project {
namespace {

model::Device listedDevice(const std::string& typeId) {
    model::Device device;
    device.id = model::generate_uuid();
    device.typeId = typeId;
    return device;
}

model::Track listedTrack(const std::string& name) {
    model::Track track;
    track.id = model::generate_uuid();
    track.name = name;
    return track;
}

TEST(TrackListFeature, DeviceValuesAreTheDefaultsUnderTheStoredOnes) {
    model::Device delay = listedDevice("vireon.delay");
    delay.parameters["mix"] = 0.7;
    delay.parameters["not_a_knob"] = 2.0;
    const KnobValues values = device_values(delay);
    const auto fresh = engine::create_device("vireon.delay");
    ASSERT_TRUE(fresh);
    // `mix` overwrites a default while `not_a_knob` adds an entry no spec has, hence one more
    // value than there are specs.
    EXPECT_EQ(values.size(), fresh->knobs.specs().size() + 1);
    for (const engine::KnobSpec& entry : fresh->knobs.specs()) {
        const double expected = std::string(entry.id) == "mix" ? 0.7 : entry.defaultValue;
        EXPECT_EQ(values.at(entry.id), expected) << entry.id;
    }
    EXPECT_EQ(values.at("not_a_knob"), 2.0);

    // An unknown type has no defaults to start from, so only the stored value comes back.
    model::Device unknown = listedDevice("vireon.nothing");
    unknown.parameters["x"] = 1.0;
    EXPECT_EQ(device_values(unknown), (KnobValues{{"x", 1.0}}));
}

TEST(TrackListFeature, FmValuesComeFromTheBuiltInstrument) {
    model::Track bell = listedTrack("Bell");
    bell.instrumentPatch = "FM Bell";
    const KnobValues values = fm_values(bell);
    engine::Patch patch;
    // Builds the same instrument a second time to learn what the patch sets; its node 0 is the one
    // compared with the FM device.
    ASSERT_TRUE(services::build_track_instrument("FM Bell", nlohmann::json::object(), {}, patch));
    const auto fm = engine::create_device("vireon.mod.fm");
    ASSERT_TRUE(fm);
    ASSERT_EQ(values.size(), fm->knobs.specs().size());
    for (const engine::KnobSpec& entry : fm->knobs.specs()) {
        // A knob the patch does not set must show the device's default.
        const auto stored = patch.nodes[0].knobs.find(entry.id);
        const double expected =
            stored != patch.nodes[0].knobs.end() ? stored->second : entry.defaultValue;
        EXPECT_EQ(values.at(entry.id), expected) << entry.id;
    }
    for (const char* name : {"Modular Lead", "Sampler", "No Such Patch", ""}) {
        model::Track other = listedTrack(name);
        other.instrumentPatch = name;
        EXPECT_TRUE(fm_values(other).empty()) << name;
    }
}

TEST(TrackListFeature, SidechainKeysNameTheKeyingTrack) {
    model::Project project;
    model::Track kick = listedTrack("");
    model::Track hats = listedTrack("Hats");
    model::Track bass = listedTrack("Bass");
    model::Device keyed = listedDevice("vireon.compressor");
    model::set_sidechain_source(keyed, model::to_string(kick.id));
    model::Device orphan = listedDevice("vireon.compressor");
    model::set_sidechain_source(orphan, model::to_string(model::generate_uuid()));
    model::Device second = listedDevice("vireon.compressor");
    model::set_sidechain_source(second, model::to_string(hats.id));
    // Four devices but two keys: the orphan's source id belongs to no track and the delay has no
    // source. The other two keep the order of the device list.
    bass.devices = {keyed, orphan, listedDevice("vireon.delay"), second};
    project.tracks = {kick, hats, bass};

    const std::vector<SidechainKey> keys = sidechain_keys(project, project.tracks[2]);
    ASSERT_EQ(keys.size(), 2u) << "the orphan's key track is gone";
    EXPECT_EQ(keys[0].deviceId, keyed.id);
    EXPECT_EQ(keys[0].keyTrackId, kick.id);
    EXPECT_EQ(keys[0].keyTrackName, "(unnamed track)");
    EXPECT_EQ(keys[1].deviceId, second.id);
    EXPECT_EQ(keys[1].keyTrackId, hats.id);
    EXPECT_EQ(keys[1].keyTrackName, "Hats");
    // Being the source of another track's key gives the kick no key of its own.
    EXPECT_TRUE(sidechain_keys(project, project.tracks[0]).empty());
}

TEST(TrackListFeature, ARowCountsNotesAndNamesItsGroupAndDevices) {
    model::Project project;
    model::Track group = listedTrack("GROUP 1");
    group.kind = model::TrackKind::Group;
    model::Track lead = listedTrack("Lead");
    lead.groupId = group.id;
    model::Clip first;
    first.notes.resize(3);
    model::Clip second;
    second.notes.resize(2);
    // An empty clip sits between two full ones; the count runs over the whole track, 3 + 0 + 2 =
    // 5.
    lead.clips = {first, model::Clip(), second};
    model::Device delay = listedDevice("vireon.delay");
    delay.parameters["mix"] = 0.25;
    lead.devices = {delay};
    project.tracks = {group, lead};

    const TrackRow row = track_row(project, 1);
    // Compares addresses: the row points at the project's own track instead of a copy, so changing
    // the size of project.tracks can leave it dangling.
    EXPECT_EQ(row.track, &project.tracks[1]);
    EXPECT_EQ(row.index, 1);
    EXPECT_EQ(row.noteCount, 5);
    EXPECT_EQ(row.groupId, model::to_string(group.id));
    ASSERT_EQ(row.devices.size(), 1u);
    EXPECT_EQ(row.devices[0].device, &project.tracks[1].devices[0]);
    EXPECT_EQ(row.devices[0].values, device_values(delay));

    const TrackRow top = track_row(project, 0);
    // A group counts only its own clips; the 5 notes of Lead, which sums into it, are left out.
    EXPECT_EQ(top.noteCount, 0);
    EXPECT_EQ(top.groupId, "") << "sums into the master";
}

TEST(TrackListFeature, AChangeToOneTrackLeavesOnlyItsRowStale) {
    model::Project project;
    project.tracks = {listedTrack("Kick"), listedTrack("Bass")};
    const model::Uuid bass = project.tracks[1].id;
    using model::ChangeScope;
    using Kind = StaleRows::Kind;
    struct Case {
        const char* what;
        model::ChangeTarget target;
        std::size_t shown;
        Kind kind;
        std::size_t row;
    };
    // The scope outweighs the track id: a tempo change names the bass track and still touches no
    // row. A single row is picked when the track is found and `shown` equals the project's 2
    // tracks; with an unknown id, no id or a count of 3 the answer falls back to all rows.
    const Case cases[] = {
        {"a knob of one track", {ChangeScope::DeviceValue, bass, {}, {}}, 2, Kind::One, 1},
        {"a clip of one track", {ChangeScope::Clip, bass, {}, {}}, 2, Kind::One, 1},
        {"a track since removed",
         {ChangeScope::TrackValue, model::generate_uuid(), {}, {}},
         2,
         Kind::All,
         0},
        {"a list of another length", {ChangeScope::TrackValue, bass, {}, {}}, 3, Kind::All, 0},
        {"no track named", {ChangeScope::Structure, {}, {}, {}}, 2, Kind::All, 0},
        {"the tempo", {ChangeScope::Tempo, bass, {}, {}}, 2, Kind::None, 0},
        {"the master", {ChangeScope::MasterValue, {}, {}, {}}, 2, Kind::None, 0},
        {"the editor's views", {ChangeScope::Editor, {}, {}, {}}, 2, Kind::None, 0},
    };
    for (const Case& c : cases) {
        const StaleRows stale = stale_track_rows(project, c.target, c.shown);
        EXPECT_EQ(stale.kind, c.kind) << c.what;
        // The row number is compared for Kind::One alone, as the other kinds name no single row.
        if (c.kind == Kind::One) {
            EXPECT_EQ(stale.row, c.row) << c.what;
        }
    }
}
} // namespace
} // namespace vireon::app::project
