/*
 * Checks the dispatcher's app, project, history and transport calls. Replies are compared as exact
 * text where their form matters, and edits are confirmed through project.get or the controllers
 * themselves, so that an answer and the state behind it must agree.
 */
#include "tests/api_server/dispatch_fixture.h"

#include "core/build_info.h"

namespace vireon::app::testing {
namespace {

TEST_F(DispatchTest, PingAnswersTheContract) {
    // The version is taken from the build, but the api and contract numbers are literals that must
    // change here when the dispatcher's do.
    EXPECT_EQ(text("app.ping", {{"anything", 1}}),
              R"({"api":1,"contract":"1.9","version":")" + core::version_string() + R"("})");
}

TEST_F(DispatchTest, ProjectNameAndTempo) {
    EXPECT_EQ(message("project.setName", json::object()),
              "the parameter \"name\" (a text) is missing or wrong");
    EXPECT_EQ(message("project.setName", {{"name", ""}}), "the project name must not be empty");
    const std::string before = project->name().toStdString();
    // A blank name is answered with ok yet changes nothing, whereas the empty name above is
    // refused.
    EXPECT_EQ(call("project.setName", {{"name", " "}}), (json{{"ok", true}}));
    EXPECT_EQ(project->name().toStdString(), before);
    call("project.setName", {{"name", "Song"}});
    EXPECT_EQ(call("project.get")["name"], "Song");

    EXPECT_EQ(message("project.setTempo", {{"bpm", "120"}}),
              "the parameter \"bpm\" (a number) is missing or wrong");
    // Tempos are limited to 20..300 and rounded to one decimal: 400 gives 300, 10 gives 20, 120.04
    // gives 120 and 98.55 gives 98.6.
    const std::pair<double, double> tempos[] = {{400, 300}, {120.04, 120}, {10, 20}, {98.55, 98.6}};
    for (const auto& [asked, got] : tempos) {
        call("project.setTempo", {{"bpm", asked}});
        EXPECT_DOUBLE_EQ(call("project.get")["tempo"].get<double>(), got) << asked;
    }
    // Replies with the tempo that was applied, not the one asked for, and sets the same project
    // tempo as project.setTempo.
    EXPECT_EQ(text("transport.setTempo", {{"bpm", 10}}), R"({"tempo":20.0})");
    EXPECT_EQ(text("transport.setTempo", {{"bpm", 120}}), R"({"tempo":120.0})");
    EXPECT_DOUBLE_EQ(project->tempo(), 120.0);
}

TEST_F(DispatchTest, HistoryUndoRedoAndInfo) {
    // Having nothing to undo is a normal answer with ok false, not an error; the loop at the end
    // of this test relies on that to stop.
    EXPECT_EQ(call("history.undo"), (json{{"ok", false}}));
    EXPECT_EQ(call("history.redo"), (json{{"ok", false}}));
    EXPECT_EQ(text("history.info"),
              R"({"canRedo":false,"canUndo":false,"redoText":"","undoText":""})");
    const std::string a = addTrack();
    const std::string b = addTrack();
    const std::string clip = addClip(a);
    call("clips.move", {{"trackId", a}, {"clipId", clip}, {"toTrackId", b}, {"startBeats", 2}});
    const json info = call("history.info");
    EXPECT_EQ(info["canUndo"], true);
    EXPECT_EQ(info["undoText"], "Move clip");
    EXPECT_EQ(call("history.undo"), (json{{"ok", true}}));
    EXPECT_EQ(call("history.redo"), (json{{"ok", true}}));
    // Unwinds the whole history; reaching zero tracks shows that adding them was undoable too.
    while (call("history.undo")["ok"] == true) {
    }
    EXPECT_EQ(call("project.get")["trackCount"], 0);
}

TEST_F(DispatchTest, TransportPlayStopAndPosition) {
    EXPECT_EQ(text("transport.stop"), R"({"playing":false})");
    const json position = call("transport.position");
    EXPECT_EQ(position["playing"], false);
    EXPECT_EQ(position["positionText"], "1.1.1");
    EXPECT_DOUBLE_EQ(position["positionBeats"].get<double>(), 0.0);
    const json played = call("transport.play");
    // Compared with the transport's own state instead of true, so the test holds whether or not
    // playback could start.
    EXPECT_EQ(played["playing"], transport->playing());
    EXPECT_EQ(text("transport.stop"), R"({"playing":false})");
}

TEST_F(DispatchTest, RenderToWavStartsInTheBackground) {
    const std::string track = addTrack();
    call("tracks.setInstrument", {{"id", track}, {"patch", "Sampler"}});
    // The reply reports the start, not a finished file, and the path is empty when none was
    // passed.
    EXPECT_EQ(text("project.renderToWav"), R"({"path":"","started":true})");
}

} // namespace
} // namespace vireon::app::testing
