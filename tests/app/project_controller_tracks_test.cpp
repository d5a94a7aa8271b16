#include "app/project_controller.h"

#include "model/records.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/qml_values.h"
#include "tests/support/signal_log.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace vireon::app {
namespace {

using vireon::testing::ProjectFixture;
using vireon::testing::SignalLog;

using vireon::testing::kInf;
using vireon::testing::kNaN;

model::Uuid uuidOf(const QString& id) {
    model::Uuid uuid;
    model::parse_uuid(id.toStdString(), uuid);
    return uuid;
}

using vireon::testing::textOf;

class ProjectTracksTest : public ::testing::Test, protected ProjectFixture {
protected:
    const model::Track& track(const QString& id) { return *project->findTrack(id); }
    std::string nameOf(const QString& id) { return track(id).name; }
};

TEST_F(ProjectTracksTest, AddTrackNamesStartAtTheTrackCount) {
    EXPECT_EQ(nameOf(project->addTrack()), "Track 1");
    const QString second = project->addTrack();
    const QString third = project->addTrack();
    project->renameTrack(second, "Track 3");
    project->renameTrack(third, "Track 9");
    project->removeTrack(third);
    // "Track 1", "Track 3": the search starts at 3, which is taken.
    EXPECT_EQ(nameOf(project->addTrack()), "Track 4");
    EXPECT_EQ(project->undoText(), "Add track");
    EXPECT_EQ(project->trackKind(textOf(project->document().tracks.back().id)), "midi");
}

TEST_F(ProjectTracksTest, KindNamesCountFromOne) {
    project->addTrack();
    project->addTrack();
    const QString audio1 = project->addAudioTrack();
    EXPECT_EQ(nameOf(audio1), "Audio 1");
    EXPECT_EQ(project->trackKind(audio1), "audio");
    const QString audio2 = project->addAudioTrack();
    project->renameTrack(audio2, "Audio 3");
    EXPECT_EQ(nameOf(project->addAudioTrack()), "Audio 2");
    const QString group = project->addGroupTrack();
    EXPECT_EQ(nameOf(group), "GROUP 1");
    EXPECT_EQ(project->trackKind(group), "group");
    EXPECT_EQ(project->undoText(), "Add group");
    const QString ret = project->addReturnTrack();
    EXPECT_EQ(nameOf(ret), "RETURN 1");
    EXPECT_EQ(project->undoText(), "Add return");
    project->undo();
    EXPECT_EQ(project->findTrack(ret), nullptr);
}

TEST_F(ProjectTracksTest, DuplicateNamesAndIds) {
    const QString bass = project->addTrack();
    project->renameTrack(bass, "Bass");
    const QString bass2 = project->duplicateTrack(bass);
    EXPECT_EQ(nameOf(bass2), "Bass 2");
    EXPECT_EQ(nameOf(project->duplicateTrack(bass)), "Bass 3");
    EXPECT_EQ(nameOf(project->duplicateTrack(bass2)), "Bass 2 2");
    EXPECT_EQ(project->undoText(), "Add track");
    EXPECT_EQ(project->duplicateTrack("nonsense"), "");
    EXPECT_EQ(project->duplicateTrack(textOf(model::generate_uuid())), "");
}

TEST_F(ProjectTracksTest, DuplicateCopiesEverythingWithNewIdsAndRemapsDeviceTargets) {
    model::Project doc;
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
    doc.tracks.push_back(source);
    project->resetDocument(doc, "");

    const QString copyId = project->duplicateTrack(textOf(source.id));
    const model::Track& copy = track(copyId);
    EXPECT_NE(copy.id, source.id);
    EXPECT_EQ(copy.volume, 0.5);
    ASSERT_EQ(copy.devices.size(), 1u);
    EXPECT_NE(copy.devices[0].id, delay.id);
    EXPECT_EQ(copy.devices[0].parameters.at("mix"), 0.3);
    ASSERT_EQ(copy.clips.size(), 1u);
    EXPECT_NE(copy.clips[0].id, clip.id);
    EXPECT_NE(copy.clips[0].notes[0].id, note.id);
    ASSERT_EQ(copy.automation.size(), 2u);
    EXPECT_EQ(copy.automation[0].deviceId, copy.devices[0].id);
    EXPECT_EQ(copy.automation[0].points, deviceLane.points);
    EXPECT_TRUE(model::is_nil(copy.automation[1].deviceId));
    EXPECT_EQ(copy.macros[0].id, macro.id);
    EXPECT_EQ(copy.macros[0].targets[0].deviceId, copy.devices[0].id);
    // The source is untouched.
    const model::Track& again = track(textOf(source.id));
    EXPECT_EQ(again.automation[0].deviceId, delay.id);
    EXPECT_EQ(again.macros[0].targets[0].deviceId, delay.id);
}

TEST_F(ProjectTracksTest, RenameTrimsAndRefusesBlanks) {
    const QString id = project->addTrack();
    project->renameTrack(id, "  Keys ");
    EXPECT_EQ(nameOf(id), "Keys");
    EXPECT_EQ(project->undoText(), "Rename track");
    const int revision = project->revision();
    project->renameTrack(id, "   ");
    project->renameTrack(id, "Keys");
    project->renameTrack("x", "Other");
    EXPECT_EQ(project->revision(), revision);
}

TEST_F(ProjectTracksTest, RemoveAndUndoPutsTheTrackBack) {
    const QString a = project->addTrack();
    const QString b = project->addTrack();
    project->removeTrack(a);
    EXPECT_EQ(project->undoText(), "Remove track");
    ASSERT_EQ(project->document().tracks.size(), 1u);
    project->undo();
    EXPECT_EQ(textOf(project->document().tracks[0].id), a);
    EXPECT_EQ(textOf(project->document().tracks[1].id), b);
}

TEST_F(ProjectTracksTest, MuteAndSoloFollowTheNewState) {
    const QString id = project->addTrack();
    project->setTrackMuted(id, true);
    const int revision = project->revision();
    project->setTrackMuted(id, true);
    EXPECT_EQ(project->revision(), revision);
    EXPECT_EQ(project->undoText(), "Mute track");
    project->setTrackMuted(id, false);
    EXPECT_EQ(project->undoText(), "Unmute track");
    project->setTrackSolo(id, true);
    EXPECT_EQ(project->undoText(), "Solo track");
    project->setTrackSolo(id, false);
    EXPECT_EQ(project->undoText(), "Unsolo track");
}

TEST_F(ProjectTracksTest, LevelsRoundClampAndIgnoreNonFinite) {
    const QString id = project->addTrack();
    const struct {
        double in;
        double volume;
    } volumes[] = {{0.755, 0.76}, {2, 1.5}, {-1, 0.0}, {0.125, 0.13}, {0.75, 0.75}};
    for (const auto& c : volumes) {
        project->setTrackVolume(id, c.in);
        EXPECT_EQ(track(id).volume, c.volume) << c.in;
    }
    const int revision = project->revision();
    project->setTrackVolume(id, 0.7549);
    for (double bad : {kNaN, kInf, -kInf}) {
        project->setTrackVolume(id, bad);
        project->setTrackPan(id, bad);
        project->setMasterVolume(bad);
    }
    EXPECT_EQ(project->revision(), revision);
    EXPECT_EQ(track(id).volume, 0.75);
    project->setTrackPan(id, -3);
    EXPECT_EQ(track(id).pan, -1.0);
    project->setTrackPan(id, 0.333);
    EXPECT_EQ(track(id).pan, 0.33);
    project->setMasterVolume(0.755);
    EXPECT_EQ(project->masterVolume(), 0.76);
    project->setMasterVolume(9);
    EXPECT_EQ(project->masterVolume(), 1.5);
    EXPECT_EQ(project->undoText(), "Set master volume");
}

TEST_F(ProjectTracksTest, FaderDragLeavesOneStep) {
    const QString id = project->addTrack();
    for (int i = 1; i <= 20; ++i) project->setTrackVolume(id, 1.0 - i * 0.01);
    EXPECT_EQ(undoSteps(), 2) << "add and one volume step";
}

TEST_F(ProjectTracksTest, Sends) {
    const QString id = project->addTrack();
    const QString ret = project->addReturnTrack();
    const int revision = project->revision();
    project->setTrackSend(id, ret, 0);
    project->setTrackSend(id, "not an id", 0.5);
    project->setTrackSend(id, ret, kNaN);
    project->setTrackSendPan(id, ret, kNaN);
    EXPECT_EQ(project->revision(), revision);
    EXPECT_TRUE(track(id).sends.empty());

    project->setTrackSend(id, ret, 0.5);
    ASSERT_EQ(track(id).sends.size(), 1u);
    EXPECT_EQ(track(id).sends[0].level, 0.5);
    EXPECT_FALSE(track(id).sends[0].pre);
    project->setTrackSendPan(id, ret, 0.333);
    EXPECT_EQ(track(id).sends[0].pan, 0.333);
    project->setTrackSendPan(id, ret, -4);
    EXPECT_EQ(track(id).sends[0].pan, -1.0);
    project->setTrackSend(id, ret, 0);
    EXPECT_TRUE(track(id).sends.empty());

    // Pre or pan on a send not made yet is kept without making it audible.
    project->setTrackSendPre(id, ret, true);
    ASSERT_EQ(track(id).sends.size(), 1u);
    EXPECT_TRUE(track(id).sends[0].pre);
    EXPECT_EQ(track(id).sends[0].level, 0.0);
    EXPECT_EQ(project->undoText(), "Set send pre/post");
    project->setTrackSendPan(id, ret, -0.5);
    EXPECT_EQ(track(id).sends[0].level, 0.0);
    EXPECT_EQ(track(id).sends[0].pan, -0.5);
    const int kept = project->revision();
    project->setTrackSend(id, ret, 0); // already silent
    EXPECT_EQ(project->revision(), kept);
    project->setTrackSend(id, ret, 0.3);
    ASSERT_EQ(track(id).sends.size(), 1u);
    EXPECT_EQ(track(id).sends[0].level, 0.3);
    EXPECT_TRUE(track(id).sends[0].pre);
    EXPECT_EQ(track(id).sends[0].pan, -0.5);
}

TEST_F(ProjectTracksTest, NoLoopThroughAChainOfThreeGroups) {
    const QString g1 = project->addGroupTrack();
    const QString g2 = project->addGroupTrack();
    const QString g3 = project->addGroupTrack();
    project->setTrackGroup(g1, g2);
    project->setTrackGroup(g2, g3);
    const int chained = project->revision();
    project->setTrackGroup(g3, g1); // g3 <- g2 <- g1 would close the loop
    EXPECT_EQ(project->revision(), chained);
    EXPECT_TRUE(model::is_nil(track(g3).groupId));
    project->setTrackGroup(g3, g2);
    EXPECT_EQ(project->revision(), chained);
    project->setTrackGroup(g1, g3); // a shortcut down the chain is no loop
    EXPECT_EQ(track(g1).groupId, uuidOf(g3));
}

TEST_F(ProjectTracksTest, GroupRoutingNeedsAGroupWithoutCycles) {
    const QString a = project->addTrack();
    const QString g1 = project->addGroupTrack();
    const QString g2 = project->addGroupTrack();
    const QString other = project->addTrack();
    const int revision = project->revision();
    project->setTrackGroup(a, "");
    project->setTrackGroup(a, other);                          // not a group
    project->setTrackGroup(a, textOf(model::generate_uuid())); // no such track
    project->setTrackGroup(g1, g1);                            // itself
    EXPECT_EQ(project->revision(), revision);

    project->setTrackGroup(a, g1.toUpper());
    EXPECT_EQ(track(a).groupId, uuidOf(g1));
    EXPECT_EQ(project->undoText(), "Route track to group");
    project->setTrackGroup(g1, g2); // groups nest
    EXPECT_EQ(track(g1).groupId, uuidOf(g2));
    const int nested = project->revision();
    project->setTrackGroup(g2, g1); // g1 already sums into g2
    EXPECT_EQ(project->revision(), nested);
    EXPECT_TRUE(model::is_nil(track(g2).groupId));

    project->setTrackGroup(a, "not an id");
    EXPECT_TRUE(model::is_nil(track(a).groupId)) << "a non-id text means the master";
}

TEST_F(ProjectTracksTest, UnknownTracksAreIgnoredSilently) {
    project->addTrack();
    SignalLog log(project.get());
    const QString missing = textOf(model::generate_uuid());
    for (const QString& id : {QString("x"), missing}) {
        project->removeTrack(id);
        project->setTrackMuted(id, true);
        project->setTrackSolo(id, true);
        project->setTrackVolume(id, 0.5);
        project->setTrackPan(id, 0.5);
        project->setTrackGroup(id, "");
        EXPECT_EQ(project->trackKind(id), "");
    }
    EXPECT_TRUE(log.names().isEmpty());
    EXPECT_EQ(project->message(), "");
}

} // namespace
} // namespace vireon::app
