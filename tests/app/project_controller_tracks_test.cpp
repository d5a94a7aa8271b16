/*
 * Each test adds tracks through the controller, keeps the id strings it hands back and passes them
 * to the later calls. Results are read from the model track behind an id or from the controller's
 * own getters. Undo text, the revision number and the logged signals show whether a call made an
 * edit at all.
 */
#include "app/project_controller.h"

#include "model/records.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/qml_values.h"
#include "tests/support/signal_log.h"

#include <gtest/gtest.h>

#include <string>

// The facade's side of tracks and the mixer: ids as text, trimmed names,
// the calls reaching the document and no word for an unknown track. The rules
// are tested in tests/app/project/tracks_test.cpp.
namespace vireon::app {
namespace {

using vireon::testing::ProjectFixture;
using vireon::testing::SignalLog;

// Turns an id string into the form the model stores, so that the two can be compared. The parse
// result is not looked at, so pass only ids the controller handed out.
model::Uuid uuidOf(const QString& id) {
    model::Uuid uuid;
    model::parse_uuid(id.toStdString(), uuid);
    return uuid;
}

using vireon::testing::textOf;

class ProjectTracksTest : public ::testing::Test, protected ProjectFixture {
protected:
    // The id must name an existing track: findTrack gives nullptr for one that is gone, and it is
    // dereferenced here.
    const model::Track& track(const QString& id) { return *project->findTrack(id); }
    std::string nameOf(const QString& id) { return track(id).name; }
};

TEST_F(ProjectTracksTest, KindNamesCountFromOne) {
    project->addTrack();
    project->addTrack();
    const QString audio1 = project->addAudioTrack();
    // The two plain tracks added before do not count, because each kind has its own numbering.
    EXPECT_EQ(nameOf(audio1), "Audio 1");
    EXPECT_EQ(project->trackKind(audio1), "audio");
    const QString audio2 = project->addAudioTrack();
    project->renameTrack(audio2, "Audio 3");
    // "Audio 1" and "Audio 3" are taken, so the new track gets the free number 2; counting the
    // audio tracks would give a second "Audio 3".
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
    // "Bass 2" is taken by the first copy, so the number moves on to 3.
    EXPECT_EQ(nameOf(project->duplicateTrack(bass)), "Bass 3");
    // The number goes after the whole name of the source, even when that already ends in one:
    // "Bass 2" gives "Bass 2 2", not "Bass 4".
    EXPECT_EQ(nameOf(project->duplicateTrack(bass2)), "Bass 2 2");
    EXPECT_EQ(project->undoText(), "Add track");
    EXPECT_EQ(project->duplicateTrack("nonsense"), "");
    EXPECT_EQ(project->duplicateTrack(textOf(model::generate_uuid())), "");
}

TEST_F(ProjectTracksTest, RenameTrimsAndRefusesBlanks) {
    const QString id = project->addTrack();
    project->renameTrack(id, "  Keys ");
    EXPECT_EQ(nameOf(id), "Keys");
    EXPECT_EQ(project->undoText(), "Rename track");
    // Taken after the accepted rename, so a blank name, the name it already has and an unknown id
    // must each leave the number as it is.
    const int revision = project->revision();
    project->renameTrack(id, "   ");
    project->renameTrack(id, "Keys");
    project->renameTrack("x", "Other");
    EXPECT_EQ(project->revision(), revision);
}

TEST_F(ProjectTracksTest, MixerCallsReachTheDocument) {
    const QString id = project->addTrack();
    const QString group = project->addGroupTrack();
    const QString ret = project->addReturnTrack();
    project->setTrackMuted(id, true);
    project->setTrackSolo(id, true);
    // The next values test the limits as well: 0.755 is stored as 0.76, and a pan of -3 stops at
    // -1.
    project->setTrackVolume(id, 0.755);
    project->setTrackPan(id, -3);
    // Upper case shows that the id is matched by value and not as text.
    project->setTrackGroup(id, group.toUpper());
    project->setTrackSend(id, ret, 0.5);
    project->setTrackSendPre(id, ret, true);
    project->setTrackSendPan(id, ret, 0.25);
    project->setMasterVolume(9);
    const model::Track& t = track(id);
    EXPECT_TRUE(t.muted);
    EXPECT_TRUE(t.solo);
    EXPECT_EQ(t.volume, 0.76);
    EXPECT_EQ(t.pan, -1.0);
    EXPECT_EQ(t.groupId, uuidOf(group));
    // The three send calls name the same return, so they must share one entry; the check also
    // guards the indexing below.
    ASSERT_EQ(t.sends.size(), 1u);
    EXPECT_EQ(t.sends[0].level, 0.5);
    EXPECT_TRUE(t.sends[0].pre);
    EXPECT_EQ(t.sends[0].pan, 0.25);
    EXPECT_EQ(project->masterVolume(), 1.5);
    // The faders' top, as the views read it, is where the volume stops.
    EXPECT_EQ(project->property("maxVolume").toDouble(), 1.5);
    EXPECT_EQ(project->undoText(), "Set master volume");
    project->undo();
    EXPECT_EQ(project->masterVolume(), 1.0);
    EXPECT_FALSE(project->problem());
}

TEST_F(ProjectTracksTest, UnknownTracksAreIgnoredSilently) {
    project->addTrack();
    // Attached after the track is added, so that the signals of that edit are not in the log.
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
