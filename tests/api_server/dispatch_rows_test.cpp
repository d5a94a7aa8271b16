// The dispatcher reads and edits the document itself: no call builds a row
// of the track list that the views read, so a call costs what it touches
// whatever the song's size.
#include "tests/api_server/dispatch_fixture.h"

namespace vireon::app::testing {
namespace {

class RowsDispatch : public DispatchTest {
protected:
    void SetUp() override {
        for (int t = 0; t < 4; ++t) {
            tracks.push_back(addTrack());
            clips.push_back(addClip(tracks.back(), 0, 8));
            for (int n = 0; n < 8; ++n)
                notes.push_back(call("clips.addNote", {{"trackId", tracks.back()},
                                                       {"clipId", clips.back()},
                                                       {"pitch", 60 + n},
                                                       {"startBeats", n * 0.5},
                                                       {"lengthBeats", 0.5}})["noteId"]);
        }
        effect =
            call("devices.add", {{"trackId", tracks[1]}, {"deviceId", "vireon.delay"}})["refId"];
        // The song arrives as a whole document, as when a file is opened:
        // the views have not read it yet.
        project->resetDocument(model::Project(project->document()), QString());
    }
    std::vector<std::string> tracks, clips, notes;
    std::string effect;
};

TEST_F(RowsDispatch, NoCallBuildsTheViewsTrackRows) {
    const json calls[] = {
        {"tracks.list", json::object()},
        {"project.get", json::object()},
        {"clips.list", {{"trackId", tracks[0]}}},
        {"clips.notes", {{"trackId", tracks[0]}, {"clipId", clips[0]}}},
        {"clips.addNote",
         {{"trackId", tracks[2]},
          {"clipId", clips[2]},
          {"pitch", 72},
          {"startBeats", 7},
          {"lengthBeats", 1}}},
        {"clips.editNote",
         {{"trackId", tracks[0]},
          {"clipId", clips[0]},
          {"noteId", notes[0]},
          {"pitch", 50},
          {"startBeats", 0},
          {"lengthBeats", 1}}},
        {"clips.removeNote", {{"trackId", tracks[0]}, {"clipId", clips[0]}, {"noteId", notes[1]}}},
        {"clips.split", {{"trackId", tracks[3]}, {"clipId", clips[3]}, {"atBeats", 4}}},
        {"tracks.setVolume", {{"id", tracks[1]}, {"volume", 0.7}}},
        {"tracks.setMuted", {{"id", tracks[1]}, {"muted", true}}},
        {"tracks.rename", {{"id", tracks[1]}, {"name", "Bass"}}},
        {"devices.list", {{"trackId", tracks[1]}}},
        {"devices.setParameter",
         {{"trackId", tracks[1]}, {"deviceId", effect}, {"key", "mix"}, {"value", 0.25}}},
        {"tracks.add", json::object()},
        {"history.undo", json::object()},
        {"history.info", json::object()},
    };
    const int built = project->trackRowsBuilt();
    for (const json& entry : calls) {
        SCOPED_TRACE(entry.dump());
        EXPECT_NO_THROW(call(entry[0], entry[1]));
        EXPECT_EQ(project->trackRowsBuilt(), built);
    }
    EXPECT_EQ(api_server::rewrite_osc_track_numbers(context(), "tracks.setSolo",
                                                    R"({"id":"2","solo":true})"),
              json({{"id", tracks[1]}, {"solo", true}}).dump());
    EXPECT_EQ(project->trackRowsBuilt(), built);
}

// What a call changes reaches the history, the saved state and the track
// list the views read, as the window's own edits do.
TEST_F(RowsDispatch, EditsReachTheHistoryAndTheViews) {
    int changes = 0;
    QObject::connect(project.get(), &ProjectController::projectChanged, [&] { ++changes; });
    EXPECT_FALSE(project->dirty());
    call("clips.addNote", {{"trackId", tracks[2]},
                           {"clipId", clips[2]},
                           {"pitch", 72},
                           {"startBeats", 7},
                           {"lengthBeats", 1}});
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(project->dirty());
    EXPECT_TRUE(project->canUndo());
    EXPECT_EQ(project->tracks()[2].toMap().value("notes").toInt(), 9);
    call("tracks.setVolume", {{"id", tracks[2]}, {"volume", 0.5}});
    EXPECT_EQ(changes, 2);
    EXPECT_DOUBLE_EQ(project->tracks()[2].toMap().value("volume").toDouble(), 0.5);
    call("history.undo");
    call("history.undo");
    EXPECT_EQ(project->tracks()[2].toMap().value("notes").toInt(), 8);
    EXPECT_FALSE(project->dirty());
}

} // namespace
} // namespace vireon::app::testing
