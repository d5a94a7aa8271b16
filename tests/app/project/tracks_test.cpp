/*
 * Checks edits of tracks: adding, naming, copying, removing, levels, sends and routing into
 * groups. The tests hold ids as text, pass them to the edit functions through editor(), and read
 * the result back from the fixture's document. An edit that is refused or changes nothing must
 * leave `changes` alone, so tests save the count and compare it afterwards. undoText() names the
 * latest step; undoSteps() also takes steps back, so it comes last in a test.
 */
#include "app/project/tracks.h"

#include "model/records.h"
#include "tests/app/project/feature_fixture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace vireon::app::project {
namespace {

using testing::idText;
using testing::kInf;
using testing::kNaN;

// Id text of a new track; "" when refused.
std::string newTrackId(const Result<model::Uuid>& result) {
    return result ? idText(result.value()) : std::string();
}

// Groups are stored as Uuid but the tests hold text; comparing parsed values keeps letter case out
// of it.
model::Uuid uuidOfText(const std::string& id) {
    model::Uuid uuid;
    model::parse_uuid(id, uuid);
    return uuid;
}

class TracksFeatureTest : public ::testing::Test, protected testing::FeatureFixture {
protected:
    std::string nameOf(const std::string& id) { return trackOf(id).name; }
    std::string newTrack() { return newTrackId(add_track(editor())); }
    std::string newGroup() { return newTrackId(add_group_track(editor())); }
};

TEST_F(TracksFeatureTest, AddTrackNamesStartAtTheTrackCount) {
    EXPECT_EQ(nameOf(newTrack()), "Track 1");
    const std::string second = newTrack();
    const std::string third = newTrack();
    // The renames and the removal leave two tracks, so the next add tries 3 first. Number 2 is
    // free by then but lies below the starting number and is passed over.
    ASSERT_TRUE(rename_track(editor(), second, "Track 3").ok());
    ASSERT_TRUE(rename_track(editor(), third, "Track 9").ok());
    ASSERT_TRUE(remove_track(editor(), third).ok());
    // "Track 1", "Track 3": the search starts at 3, which is taken.
    EXPECT_EQ(nameOf(newTrack()), "Track 4");
    EXPECT_EQ(undoText(), "Add track");
    EXPECT_EQ(document.tracks.back().kind, model::TrackKind::Midi);
}

TEST_F(TracksFeatureTest, KindNamesCountFromOne) {
    // Two plain tracks come first to show that the number of an audio track does not depend on the
    // track count.
    newTrack();
    newTrack();
    const std::string audio1 = newTrackId(add_audio_track(editor()));
    EXPECT_EQ(nameOf(audio1), "Audio 1");
    EXPECT_EQ(trackOf(audio1).kind, model::TrackKind::Audio);
    const std::string audio2 = newTrackId(add_audio_track(editor()));
    // Leaves a gap at 2, which the next audio track fills; a plain track would start its search at
    // the count instead.
    ASSERT_TRUE(rename_track(editor(), audio2, "Audio 3").ok());
    EXPECT_EQ(nameOf(newTrackId(add_audio_track(editor()))), "Audio 2");
    const std::string group = newGroup();
    EXPECT_EQ(nameOf(group), "GROUP 1");
    EXPECT_EQ(trackOf(group).kind, model::TrackKind::Group);
    EXPECT_EQ(undoText(), "Add group");
    const std::string ret = newTrackId(add_return_track(editor()));
    EXPECT_EQ(nameOf(ret), "RETURN 1");
    EXPECT_EQ(trackOf(ret).kind, model::TrackKind::Return);
    EXPECT_EQ(undoText(), "Add return");
    history->undo();
    EXPECT_EQ(editor().track(ret), nullptr);
}

TEST_F(TracksFeatureTest, DuplicateNamesAndIds) {
    const std::string bass = addTrack("Bass");
    const std::string bass2 = newTrackId(duplicate_track(editor(), bass));
    EXPECT_EQ(nameOf(bass2), "Bass 2");
    EXPECT_EQ(nameOf(newTrackId(duplicate_track(editor(), bass))), "Bass 3");
    // The suffix goes on the whole name: a copy of "Bass 2" is not read as number 2 of "Bass", or
    // it would be called "Bass 4".
    EXPECT_EQ(nameOf(newTrackId(duplicate_track(editor(), bass2))), "Bass 2 2");
    EXPECT_EQ(undoText(), "Add track");
    const int before = changes;
    EXPECT_FALSE(duplicate_track(editor(), "nonsense").ok());
    EXPECT_FALSE(duplicate_track(editor(), idText(model::generate_uuid())).ok());
    EXPECT_EQ(changes, before);
}

TEST_F(TracksFeatureTest, DuplicateCopiesEverythingWithNewIdsAndRemapsDeviceTargets) {
    // The source has one of each thing here that carries or refers to an id: a device, a clip with
    // a note, a lane and a macro target on the device, and a volume lane with no device.
    model::Track source;
    source.id = model::generate_uuid();
    source.name = "Lead";
    source.volume = 0.5;
    model::Device delay;
    delay.id = model::generate_uuid();
    delay.typeId = "vireon.delay";
    delay.parameters["mix"] = 0.3;
    source.devices.push_back(delay);
    model::Clip clip;
    clip.id = model::generate_uuid();
    model::Note note;
    note.id = model::generate_uuid();
    clip.notes.push_back(note);
    source.clips.push_back(clip);
    model::AutomationLane deviceLane;
    deviceLane.kind = model::AutomationTargetKind::Device;
    deviceLane.deviceId = delay.id;
    deviceLane.key = "mix";
    deviceLane.points.push_back({1.0, 0.5, {}});
    model::AutomationLane volumeLane;
    volumeLane.kind = model::AutomationTargetKind::TrackVolume;
    volumeLane.key = "track_volume";
    source.automation = {deviceLane, volumeLane};
    model::Macro macro;
    macro.id = model::generate_uuid();
    macro.targets.push_back({delay.id, "mix", 0.0, 1.0, {}});
    source.macros.push_back(macro);
    rewrite([&](model::Project& doc) { doc.tracks.push_back(source); });

    const std::string copyId = newTrackId(duplicate_track(editor(), idText(source.id)));
    // A reference into document.tracks, so it may be used only until an edit changes that list.
    const model::Track& copy = trackOf(copyId);
    EXPECT_NE(copy.id, source.id);
    EXPECT_EQ(copy.volume, 0.5);
    ASSERT_EQ(copy.devices.size(), 1u);
    EXPECT_NE(copy.devices[0].id, delay.id);
    EXPECT_EQ(copy.devices[0].parameters.at("mix"), 0.3);
    ASSERT_EQ(copy.clips.size(), 1u);
    EXPECT_NE(copy.clips[0].id, clip.id);
    EXPECT_NE(copy.clips[0].notes[0].id, note.id);
    ASSERT_EQ(copy.automation.size(), 2u);
    // The lane and the macro target must point at the copied device. With the old id they would
    // still refer to the source track's delay.
    EXPECT_EQ(copy.automation[0].deviceId, copy.devices[0].id);
    EXPECT_EQ(copy.automation[0].points, deviceLane.points);
    // The volume lane has no device, and remapping must leave it so.
    EXPECT_TRUE(model::is_nil(copy.automation[1].deviceId));
    // The macro itself keeps its id; only its target is remapped.
    EXPECT_EQ(copy.macros[0].id, macro.id);
    EXPECT_EQ(copy.macros[0].targets[0].deviceId, copy.devices[0].id);
    // The source is untouched.
    const model::Track& again = trackOf(idText(source.id));
    EXPECT_EQ(again.automation[0].deviceId, delay.id);
    EXPECT_EQ(again.macros[0].targets[0].deviceId, delay.id);
}

TEST_F(TracksFeatureTest, RenameRefusesBlanksAndTheSameName) {
    const std::string id = addTrack("Keys");
    const int before = changes;
    EXPECT_FALSE(rename_track(editor(), id, "").ok());
    EXPECT_FALSE(rename_track(editor(), id, "Keys").ok());
    EXPECT_FALSE(rename_track(editor(), "x", "Other").ok());
    EXPECT_EQ(changes, before);
    EXPECT_TRUE(rename_track(editor(), id, "Pads").ok());
    EXPECT_EQ(nameOf(id), "Pads");
    EXPECT_EQ(undoText(), "Rename track");
}

TEST_F(TracksFeatureTest, RemoveAndUndoPutsTheTrackBack) {
    const std::string a = addTrack("A");
    const std::string b = addTrack("B");
    // Removes the first of two, so undo has to put it back at its old place; a track appended at
    // the end would fail the order check.
    EXPECT_TRUE(remove_track(editor(), a).ok());
    EXPECT_EQ(undoText(), "Remove track");
    ASSERT_EQ(document.tracks.size(), 1u);
    history->undo();
    ASSERT_EQ(document.tracks.size(), 2u);
    EXPECT_EQ(idText(document.tracks[0].id), a);
    EXPECT_EQ(idText(document.tracks[1].id), b);
}

// Setting the state already held is no change. The undo text follows the value set, so one
// function gives two texts.
TEST_F(TracksFeatureTest, MuteAndSoloFollowTheNewState) {
    const std::string id = addTrack();
    EXPECT_TRUE(set_track_muted(editor(), id, true).ok());
    const int before = changes;
    EXPECT_FALSE(set_track_muted(editor(), id, true).ok());
    EXPECT_EQ(changes, before);
    EXPECT_EQ(undoText(), "Mute track");
    EXPECT_TRUE(set_track_muted(editor(), id, false).ok());
    EXPECT_EQ(undoText(), "Unmute track");
    EXPECT_TRUE(set_track_solo(editor(), id, true).ok());
    EXPECT_EQ(undoText(), "Solo track");
    EXPECT_FALSE(set_track_solo(editor(), id, true).ok());
    EXPECT_TRUE(set_track_solo(editor(), id, false).ok());
    EXPECT_EQ(undoText(), "Unsolo track");
}

TEST_F(TracksFeatureTest, LevelsRoundClampAndIgnoreNonFinite) {
    const std::string id = addTrack();
    // Volumes are clamped to 0..1.5 and rounded to hundredths, with halves going up: 0.125 becomes
    // 0.13. Each row must differ from the value left by the row before, since setting a held value
    // is refused. The last row leaves 0.75 for the checks below.
    const struct {
        double in;
        double volume;
    } volumes[] = {{0.755, 0.76}, {2, 1.5}, {-1, 0.0}, {0.125, 0.13}, {0.75, 0.75}};
    for (const auto& c : volumes) {
        EXPECT_TRUE(set_track_volume(editor(), id, c.in).ok()) << c.in;
        EXPECT_EQ(trackOf(id).volume, c.volume) << c.in;
    }
    const int before = changes;
    EXPECT_FALSE(set_track_volume(editor(), id, 0.7549).ok()) << "0.75 once rounded";
    for (double bad : {kNaN, kInf, -kInf}) {
        SCOPED_TRACE(bad);
        // The three calls all run while the list is built, before the first check.
        for (const Result<>& result :
             {set_track_volume(editor(), id, bad), set_track_pan(editor(), id, bad),
              set_master_volume(editor(), bad)}) {
            EXPECT_FALSE(result.ok());
            EXPECT_EQ(result.message(), "") << "ignored without a word";
        }
    }
    EXPECT_EQ(changes, before);
    EXPECT_EQ(trackOf(id).volume, 0.75);
    EXPECT_TRUE(set_track_pan(editor(), id, -3).ok());
    EXPECT_EQ(trackOf(id).pan, -1.0);
    EXPECT_TRUE(set_track_pan(editor(), id, 0.333).ok());
    EXPECT_EQ(trackOf(id).pan, 0.33);
    EXPECT_TRUE(set_master_volume(editor(), 0.755).ok());
    EXPECT_EQ(document.masterVolume, 0.76);
    EXPECT_TRUE(set_master_volume(editor(), 9).ok());
    EXPECT_EQ(document.masterVolume, 1.5);
    EXPECT_FALSE(set_master_volume(editor(), 1.501).ok());
    EXPECT_EQ(undoText(), "Set master volume");
}

TEST_F(TracksFeatureTest, FaderDragLeavesOneStep) {
    const std::string id = addTrack();
    // Each step is one hundredth below the last, so none is refused as unchanged; the drag ends at
    // 1.0 - 20 * 0.01 = 0.8.
    for (int i = 1; i <= 20; ++i) ASSERT_TRUE(set_track_volume(editor(), id, 1.0 - i * 0.01).ok());
    EXPECT_EQ(trackOf(id).volume, 0.8);
    EXPECT_EQ(undoSteps(), 2) << "add and one volume step";
}

TEST_F(TracksFeatureTest, Sends) {
    const std::string id = addTrack();
    const std::string ret = addTrack("RETURN 1", model::TrackKind::Return);
    const int before = changes;
    // Level 0 on a send that does not exist makes no entry and counts as no change.
    EXPECT_FALSE(set_track_send(editor(), id, ret, 0).ok());
    EXPECT_FALSE(set_track_send(editor(), id, "not an id", 0.5).ok());
    EXPECT_FALSE(set_track_send(editor(), id, ret, kNaN).ok());
    EXPECT_FALSE(set_track_send_pan(editor(), id, ret, kNaN).ok());
    EXPECT_FALSE(set_track_send_pre(editor(), "x", ret, true).ok());
    EXPECT_EQ(changes, before);
    EXPECT_TRUE(trackOf(id).sends.empty());

    EXPECT_TRUE(set_track_send(editor(), id, ret, 0.5).ok());
    ASSERT_EQ(trackOf(id).sends.size(), 1u);
    EXPECT_EQ(trackOf(id).sends[0].level, 0.5);
    EXPECT_FALSE(trackOf(id).sends[0].pre);
    EXPECT_TRUE(set_track_send_pan(editor(), id, ret, 0.333).ok());
    // A send's pan is clamped but not rounded to hundredths: 0.333 stays, where a track's pan
    // becomes 0.33.
    EXPECT_EQ(trackOf(id).sends[0].pan, 0.333);
    EXPECT_TRUE(set_track_send_pan(editor(), id, ret, -4).ok());
    EXPECT_EQ(trackOf(id).sends[0].pan, -1.0);
    EXPECT_FALSE(set_track_send_pan(editor(), id, ret, -1.0).ok());
    // Level 0 takes the entry out of the list, so the part below starts without a send.
    EXPECT_TRUE(set_track_send(editor(), id, ret, 0).ok());
    EXPECT_TRUE(trackOf(id).sends.empty());

    // Pre or pan on a send not made yet is kept without making it audible.
    EXPECT_TRUE(set_track_send_pre(editor(), id, ret, true).ok());
    ASSERT_EQ(trackOf(id).sends.size(), 1u);
    EXPECT_TRUE(trackOf(id).sends[0].pre);
    EXPECT_EQ(trackOf(id).sends[0].level, 0.0);
    EXPECT_EQ(undoText(), "Set send pre/post");
    EXPECT_FALSE(set_track_send_pre(editor(), id, ret, true).ok());
    EXPECT_TRUE(set_track_send_pan(editor(), id, ret, -0.5).ok());
    EXPECT_EQ(trackOf(id).sends[0].level, 0.0);
    EXPECT_EQ(trackOf(id).sends[0].pan, -0.5);
    const int kept = changes;
    // The level is 0 already, so the entry stays and keeps its pre flag and pan. The checks after
    // the next edit depend on that.
    EXPECT_FALSE(set_track_send(editor(), id, ret, 0).ok()) << "already silent";
    EXPECT_EQ(changes, kept);
    EXPECT_TRUE(set_track_send(editor(), id, ret, 0.3).ok());
    ASSERT_EQ(trackOf(id).sends.size(), 1u);
    EXPECT_EQ(trackOf(id).sends[0].level, 0.3);
    EXPECT_TRUE(trackOf(id).sends[0].pre);
    EXPECT_EQ(trackOf(id).sends[0].pan, -0.5);
}

TEST_F(TracksFeatureTest, NoLoopThroughAChainOfThreeGroups) {
    const std::string g1 = newGroup();
    const std::string g2 = newGroup();
    const std::string g3 = newGroup();
    EXPECT_TRUE(set_track_group(editor(), g1, g2).ok());
    EXPECT_TRUE(set_track_group(editor(), g2, g3).ok());
    const int chained = changes;
    // The group id stored on g1 does not show the loop by itself; the chain has to be followed
    // from g1 through g2 to meet g3.
    EXPECT_FALSE(set_track_group(editor(), g3, g1).ok()) << "g3 <- g2 <- g1 would close the loop";
    EXPECT_TRUE(model::is_nil(trackOf(g3).groupId));
    EXPECT_FALSE(set_track_group(editor(), g3, g2).ok());
    EXPECT_EQ(changes, chained);
    // Going up from g3 never meets g1, so the move is allowed; it replaces g1's route through g2.
    EXPECT_TRUE(set_track_group(editor(), g1, g3).ok()) << "a shortcut down the chain is no loop";
    EXPECT_EQ(trackOf(g1).groupId, uuidOfText(g3));
}

TEST_F(TracksFeatureTest, AStoredLoopRefusesRoutingIntoIt) {
    const std::string a = addTrack();
    const std::string g1 = newGroup();
    const std::string g2 = newGroup();
    // A file that already routes two groups into each other.
    rewrite([&](model::Project& doc) {
        // Tracks 1 and 2 are g1 and g2 in the order they were added, after the plain track at 0.
        // set_track_group() would refuse the second of these routes, so both are written directly.
        doc.tracks[1].groupId = uuidOfText(g2);
        doc.tracks[2].groupId = uuidOfText(g1);
    });
    // The track is not part of the loop, but following g1 upward never reaches the master. The
    // walk must end all the same and answer with a refusal.
    EXPECT_FALSE(set_track_group(editor(), a, g1).ok());
    EXPECT_TRUE(model::is_nil(trackOf(a).groupId));
    EXPECT_EQ(changes, 0);
}

TEST_F(TracksFeatureTest, GroupRoutingNeedsAGroupWithoutCycles) {
    const std::string a = addTrack();
    const std::string g1 = newGroup();
    const std::string g2 = newGroup();
    const std::string other = addTrack();
    const int before = changes;
    EXPECT_FALSE(set_track_group(editor(), a, "").ok()) << "already on the master";
    EXPECT_FALSE(set_track_group(editor(), a, other).ok()) << "not a group";
    // A well-formed id of no track is refused, unlike text that is no id, which routes to the
    // master further down.
    EXPECT_FALSE(set_track_group(editor(), a, idText(model::generate_uuid())).ok());
    EXPECT_FALSE(set_track_group(editor(), g1, g1).ok()) << "itself";
    EXPECT_EQ(changes, before);

    std::string upper = g1;
    // toupper() needs a value that fits unsigned char, as a negative char would be undefined
    // behaviour. The upper-case id must still find g1.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(set_track_group(editor(), a, upper).ok());
    EXPECT_EQ(trackOf(a).groupId, uuidOfText(g1));
    EXPECT_EQ(undoText(), "Route track to group");
    EXPECT_TRUE(set_track_group(editor(), g1, g2).ok()) << "groups nest";
    EXPECT_EQ(trackOf(g1).groupId, uuidOfText(g2));
    const int nested = changes;
    EXPECT_FALSE(set_track_group(editor(), g2, g1).ok()) << "g1 already sums into g2";
    EXPECT_EQ(changes, nested);
    EXPECT_TRUE(model::is_nil(trackOf(g2).groupId));

    EXPECT_TRUE(set_track_group(editor(), a, "not an id").ok());
    EXPECT_TRUE(model::is_nil(trackOf(a).groupId)) << "a non-id text means the master";
}

TEST_F(TracksFeatureTest, UnknownTracksAreRefusedSilently) {
    // One real track is present, so an edit that fell back to some existing track would be noticed
    // in the count.
    addTrack();
    const int before = changes;
    for (const std::string& id : {std::string("x"), idText(model::generate_uuid())}) {
        SCOPED_TRACE(id);
        for (const Result<>& result :
             {remove_track(editor(), id), rename_track(editor(), id, "Name"),
              set_track_muted(editor(), id, true), set_track_solo(editor(), id, true),
              set_track_volume(editor(), id, 0.5), set_track_pan(editor(), id, 0.5),
              set_track_group(editor(), id, ""), set_track_send(editor(), id, id, 0.5)}) {
            EXPECT_FALSE(result.ok());
            // A refusal of this kind is no problem to report: ok() is false, yet problem() is
            // false too and the message is empty.
            EXPECT_FALSE(result.problem());
            EXPECT_EQ(result.message(), "");
        }
    }
    EXPECT_EQ(changes, before);
}

} // namespace
} // namespace vireon::app::project
