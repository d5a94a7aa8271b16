// Before any Qt header: Qt's "slots" keyword macro would eat the palette's field.
#include "engine/clip_palette.h"

#include "app/session_controller.h"
#include "tests/app/playback_songs.h"
#include "tests/app/qt_printers.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/manual_scheduler.h"
#include "tests/support/signal_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

// Qt's "slots" keyword macro would eat the palette's field of that name.
#undef slots

namespace vireon::testing {
namespace {

using app::SessionController;
using app::test_songs::leadTrack;
using app::test_songs::songOf;

model::Track trackWith(const std::string& name, std::vector<double> clipLengths) {
    model::Track track;
    track.id = model::generate_uuid();
    track.name = name;
    for (double length : clipLengths) {
        model::Clip clip;
        clip.id = model::generate_uuid();
        clip.name = "Clip";
        clip.lengthBeats = length;
        track.clips.push_back(clip);
    }
    return track;
}

class SessionTest : public ::testing::Test, public ProjectFixture {
protected:
    ~SessionTest() override { session.reset(); }

    void make(const model::Project& doc) {
        project->resetDocument(doc, "");
        session = std::make_unique<SessionController>(*project, *transport, *audio, logger);
        session->setClock(clock.function());
    }
    // Shows every cell, as the Session view does, and runs the 40 ms poll
    // until `cells` cells hold audio (renders run on the launcher's own
    // worker thread).
    void waitForRenders(int cells) {
        session->showCells(0, 0, session->trackCount(), session->sceneCount());
        waitForReady(cells);
    }
    void waitForReady(int cells) {
        for (int i = 0; i < 12000; ++i) {
            session->poll();
            int ready = 0;
            for (const auto& slot : session->slotStates()) ready += slot.samples ? 1 : 0;
            if (ready >= cells) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        FAIL() << "the renders did not arrive";
    }
    // Plays `blocks` engine blocks and lets the transport clock and the
    // launcher's poll follow each one.
    float loudest(int blocks) {
        float peak = 0.0f;
        for (int i = 0; i < blocks; ++i) {
            backend->renderBlocks(1);
            transport->onClockTick();
            session->poll();
            for (float s : backend->lastBlock) peak = std::max(peak, std::fabs(s));
        }
        return peak;
    }

    std::unique_ptr<SessionController> session;
};

// Four two-hour clips took 8 GB in the launcher: a clip longer than the
// launcher plays is never rendered, and said so once.
TEST_F(SessionTest, AClipLongerThanTenMinutesIsNeverRendered) {
    model::Project song = songOf({trackWith("Long", {4.0, 1300.0})}); // 1300 beats: 650 s
    song.tempoBpm = 120.0;
    song.tempoEvents = {model::TempoEvent{0, 120.0}};
    make(song);
    session->showCells(0, 0, 1, 2);
    EXPECT_EQ(session->clipRendersSubmitted(), 1u);
    const std::vector<std::string> told{
        "the clip \"Clip\" of track 1 is longer than 10 minutes; the launcher does not play it"};
    EXPECT_EQ(messages(core::LogLevel::Warn, "session"), told);

    project->renameTrack(QString::fromStdString(model::to_string(song.tracks[0].id)), "Keys");
    session->refresh();
    EXPECT_EQ(session->clipRendersSubmitted(), 2u);
    EXPECT_EQ(messages(core::LogLevel::Warn, "session"), told);
}

// One entry of the track list, built alone, is the list's entry.
TEST_F(SessionTest, EachTrackEntryIsTheListsEntry) {
    make(songOf({trackWith("Bass", {4.0}), trackWith("Drums", {})}));
    const QVariantList tracks = session->sessionTracks();
    ASSERT_EQ(tracks.size(), 2);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(session->sessionTrack(i), tracks[i].toMap()) << i;
    EXPECT_TRUE(session->sessionTrack(-1).isEmpty());
    EXPECT_TRUE(session->sessionTrack(2).isEmpty());
}

TEST_F(SessionTest, SceneCountsAndCells) {
    make(songOf({}));
    EXPECT_EQ(session->trackCount(), 0);
    EXPECT_EQ(session->sceneCount(), 1);
    EXPECT_TRUE(session->sessionTracks().isEmpty());
    EXPECT_EQ(session->sessionState(0, 0), "empty");
    EXPECT_FALSE(transport->playing());
    session->launchScene(0);
    EXPECT_TRUE(transport->playing());
    EXPECT_EQ(session->playingCount(), 0);
    transport->stop();

    make(songOf({trackWith("A", {}), trackWith("B", {})}));
    EXPECT_EQ(session->sceneCount(), 1);
    EXPECT_EQ(session->sessionState(1, 0), "empty");

    make(songOf({trackWith("Bass", {4, 4, 2}), trackWith("Drums", {1})}));
    EXPECT_EQ(session->sceneCount(), 3);
    EXPECT_EQ(session->sessionScenes(), 3);
    EXPECT_EQ(session->sessionState(0, 2), "stopped");
    EXPECT_EQ(session->sessionState(1, 0), "stopped");
    EXPECT_EQ(session->sessionState(1, 1), "empty");
    EXPECT_EQ(session->sessionState(1, 2), "empty");
    EXPECT_EQ(session->sessionState(2, 0), "empty");
    EXPECT_EQ(session->sessionState(0, -1), "empty");
    EXPECT_FALSE(session->slotReady(1, 1));

    const QVariantList tracks = session->sessionTracks();
    ASSERT_EQ(tracks.size(), 2);
    const QVariantMap drums = tracks[1].toMap();
    EXPECT_EQ(drums.keys(), (QStringList{"id", "index", "instrument", "muted", "name", "solo"}));
    EXPECT_EQ(drums.value("name").toString(), "Drums");
    EXPECT_EQ(drums.value("index").toInt(), 1);

    const QVariantMap info = session->clipInfo(0, 2);
    EXPECT_EQ(info.value("name").toString(), "Bass 3");
    EXPECT_TRUE(info.value("occupied").toBool());
    EXPECT_FALSE(info.value("audio").toBool());
    EXPECT_EQ(info.value("id").toString().size(), 36);
    const QVariantMap none = session->clipInfo(1, 1);
    EXPECT_EQ(none.keys(), (QStringList{"audio", "name", "notes", "occupied"}));
    EXPECT_FALSE(none.value("occupied").toBool());
}

TEST_F(SessionTest, RenderSettingsAndKeys) {
    model::Project doc = songOf({trackWith("A", {4}), trackWith("B", {2})});
    make(doc);
    const auto& a = doc.tracks[0].clips[0];
    const auto& b = doc.tracks[1].clips[0];
    EXPECT_EQ(session->clipRenderSettings(a).lengthFrames, 96000);
    EXPECT_EQ(session->clipRenderSettings(b).lengthFrames, 48000);
    EXPECT_EQ(session->clipRenderSettings(a).blockFrames, 512u);
    EXPECT_EQ(session->clipRenderSettings(a).sampleRate, 48000.0);
    EXPECT_EQ(session->clipRenderSettings(a).samplesDir.string(),
              project->samplesDirectory().toStdString());
    EXPECT_EQ(SessionController::renderKeyFor(1, b), "1:" + model::to_string(b.id));
    EXPECT_EQ(session->slotStates()[1].renderKey, "1:" + model::to_string(b.id));
}

TEST_F(SessionTest, QuantisedLaunchWaitsForTheBarLine) {
    make(songOf({trackWith("A", {4, 4})}));
    session->setLaunchQuantise(1);
    transport->setStartBeat(5.0);
    transport->play();
    loudest(1);
    session->refresh(); // the start beat is kept in the editor state
    ASSERT_GE(transport->positionBeats(), 5.0);
    ASSERT_LT(transport->positionBeats(), 5.1);

    SignalLog log(session.get());
    session->launchSlot(0, 0);
    EXPECT_EQ(session->sessionState(0, 0), "queued");
    EXPECT_EQ(session->playingCount(), 0);
    EXPECT_EQ(log.count("sessionChanged"), 1);
    EXPECT_EQ(session->lastPalette(), nullptr); // a queued launch tells the engine nothing

    bool sawPlaying = false;
    for (int i = 0; i < 400 && !sawPlaying; ++i) {
        loudest(1);
        const std::int64_t ticks = std::llround(transport->positionBeats() * 960);
        sawPlaying = session->sessionState(0, 0) == "playing";
        if (sawPlaying)
            EXPECT_GE(ticks, 7680);
        else
            ASSERT_LT(ticks, 7680) << "still queued after the bar line";
    }
    ASSERT_TRUE(sawPlaying);
    EXPECT_EQ(session->playingCount(), 1);
    ASSERT_NE(session->lastPalette(), nullptr);
    EXPECT_TRUE(session->lastPalette()->slots[0].playing);

    // A second cell of the playing track queues; the first plays until the line.
    session->launchSlot(0, 1);
    EXPECT_EQ(session->sessionState(0, 1), "queued");
    EXPECT_EQ(session->sessionState(0, 0), "playing");
    session->stopSlot(0, 1);
    EXPECT_EQ(session->sessionState(0, 1), "stopped");
    session->stopAll();
    EXPECT_TRUE(transport->playing());
}

TEST_F(SessionTest, QuantiseCodes) {
    make(songOf({trackWith("A", {4})}));
    const std::pair<int, std::int32_t> cases[] = {{-1, 0}, {0, 0}, {1, 3}, {2, 4}, {3, 5}, {7, 5}};
    for (const auto& [q, code] : cases) {
        session->setLaunchQuantise(q);
        EXPECT_EQ(session->launchQuantise(), q);
        EXPECT_EQ(session->grid()->quantise, code) << q;
    }
    // The code outlives a rebuild.
    session->setLaunchQuantise(2);
    project->addTrack();
    session->refresh();
    EXPECT_EQ(session->grid()->quantise, 4);
    // Off: a launch plays at once and publishes in the same call.
    session->setLaunchQuantise(0);
    session->launchSlot(0, 0);
    EXPECT_EQ(session->sessionState(0, 0), "playing");
    ASSERT_NE(session->lastPalette(), nullptr);
    EXPECT_TRUE(session->lastPalette()->slots[0].playing);
    EXPECT_EQ(session->lastPalette()->slotCount, 2); // two tracks by one scene
}

TEST_F(SessionTest, EditsRebuildOnce150MsAfterTheLast) {
    make(songOf({trackWith("A", {4})}));
    EXPECT_EQ(session->rebuildCount(), 1);
    project->addTrack();
    clock.advance(100);
    project->addTrack();
    clock.advance(100);
    session->onRebuildTimer(); // the first edit's deadline has passed, not the second's
    EXPECT_EQ(session->rebuildCount(), 1);
    EXPECT_TRUE(session->rebuildPending());
    clock.advance(50);
    session->onRebuildTimer();
    EXPECT_EQ(session->rebuildCount(), 2);
    EXPECT_EQ(session->trackCount(), 3);
    session->onRebuildTimer();
    EXPECT_EQ(session->rebuildCount(), 2);

    // refresh runs a pending rebuild at once; the timer then finds nothing.
    project->addTrack();
    clock.advance(50);
    session->refresh();
    EXPECT_EQ(session->rebuildCount(), 3);
    clock.advance(200);
    session->onRebuildTimer();
    EXPECT_EQ(session->rebuildCount(), 3);
    session->refresh();
    EXPECT_EQ(session->rebuildCount(), 3);
}

// While the launcher is out of use (no cell in sight, none playing or
// waiting), an edit makes no copy of the song: the launcher reads the song
// when the Session view shows cells or a launch comes.
TEST_F(SessionTest, EditsWaitWhileTheLauncherIsOutOfUse) {
    ManualScheduler manual;
    project->resetDocument(songOf({trackWith("A", {4})}), "");
    session = std::make_unique<SessionController>(*project, *transport, *audio, logger, manual);
    session->setClock(manual.clock());
    EXPECT_EQ(session->rebuildCount(), 1);

    project->addTrack();
    manual.advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(session->rebuildCount(), 1);
    EXPECT_TRUE(session->rebuildPending());
    session->showCells(0, 0, 2, 1);
    EXPECT_EQ(session->rebuildCount(), 2);
    EXPECT_EQ(session->trackCount(), 2);

    // In sight: 150 ms after the last edit, as before.
    project->addTrack();
    manual.advance(std::chrono::milliseconds(150));
    EXPECT_EQ(session->rebuildCount(), 3);
    EXPECT_EQ(session->trackCount(), 3);

    // Out of sight again: a launch reads the edits first and plays the song as it is.
    session->showCells(0, 0, 0, 0);
    const QString a = session->sessionTracks()[0].toMap().value("id").toString();
    project->duplicateClip(a, session->clipInfo(0, 0).value("id").toString());
    manual.advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(session->rebuildCount(), 3);
    EXPECT_EQ(session->sceneCount(), 1);
    session->launchSlot(0, 1);
    EXPECT_EQ(session->rebuildCount(), 4);
    EXPECT_EQ(session->sceneCount(), 2);
    EXPECT_EQ(session->sessionState(0, 1), "playing");

    // A cell that plays keeps the launcher in use.
    project->renameTrack(a, "Keys");
    manual.advance(std::chrono::milliseconds(150));
    EXPECT_EQ(session->rebuildCount(), 5);
    session.reset();
}

TEST_F(SessionTest, AnEditStopsEveryClipButTheEditorsOwnStateDoesNot) {
    make(songOf({trackWith("A", {4}), trackWith("B", {4})}));
    session->launchSlot(0, 0);
    session->launchSlot(1, 0);
    ASSERT_EQ(session->playingCount(), 2);

    // Scrolling, switching the view and moving the playhead are not song edits.
    project->setEditorState(3.0, 8.0, 2.0, 1);
    project->setEditorState(4.0, 0.0, 0.0, 2);
    clock.advance(150);
    session->onRebuildTimer();
    EXPECT_EQ(session->rebuildCount(), 1);
    EXPECT_EQ(session->playingCount(), 2);

    // A song edit stops only the cells whose clips it removes.
    project->renameTrack(session->sessionTracks()[0].toMap().value("id").toString(), "Keys");
    clock.advance(150);
    session->onRebuildTimer();
    EXPECT_EQ(session->rebuildCount(), 2);
    EXPECT_EQ(session->playingCount(), 2);
    const QString b = session->sessionTracks()[1].toMap().value("id").toString();
    project->removeClip(b, session->clipInfo(1, 0).value("id").toString());
    clock.advance(150);
    session->onRebuildTimer();
    EXPECT_EQ(session->rebuildCount(), 3);
    EXPECT_EQ(session->playingCount(), 1);
    EXPECT_EQ(session->sessionState(0, 0), "playing");
    EXPECT_EQ(session->sessionState(1, 0), "empty");
    ASSERT_NE(session->lastPalette(), nullptr);
    EXPECT_TRUE(session->lastPalette()->slots[0].playing);

    session->stopAll();
    project->renameTrack(session->sessionTracks()[0].toMap().value("id").toString(), "Lead");
    clock.advance(150);
    session->onRebuildTimer();
    EXPECT_EQ(session->lastPalette(), nullptr) << "nothing plays: nothing is published";
}

// A fader move (or any value) while cells play leaves them playing and heard;
// a clip whose render the edit does not change keeps its render.
TEST_F(SessionTest, AVolumeChangeWhileFourCellsPlayLeavesThemPlaying) {
    make(songOf({leadTrack(), leadTrack(), leadTrack(), leadTrack()}));
    waitForRenders(4);
    transport->setStartBeat(100.0); // past the song's end: only the launcher sounds
    session->launchScene(0);
    ASSERT_EQ(session->playingCount(), 4);
    EXPECT_GT(loudest(20), 0.01f);
    const std::shared_ptr<const engine::BackingTrack> untouched = session->slotStates()[3].samples;

    const QString first = session->sessionTracks()[0].toMap().value("id").toString();
    project->setTrackVolume(first, 0.3);
    clock.advance(150);
    session->onRebuildTimer();
    EXPECT_EQ(session->rebuildCount(), 2);
    EXPECT_EQ(session->playingCount(), 4);
    for (int t = 0; t < 4; ++t) EXPECT_EQ(session->sessionState(t, 0), "playing") << t;
    EXPECT_EQ(session->slotStates()[3].samples, untouched) << "its render stands";
    EXPECT_NE(session->slotStates()[0].samples, nullptr) << "plays on until its new render";
    ASSERT_NE(session->lastPalette(), nullptr);
    EXPECT_FLOAT_EQ(session->lastPalette()->slots[0].gain, 0.3f);
    EXPECT_GT(loudest(100), 0.01f);
    EXPECT_EQ(session->playingCount(), 4);
}

TEST_F(SessionTest, ALaunchedClipIsHeardAtItsTrackVolume) {
    model::Project doc = songOf({leadTrack(), trackWith("Empty", {4})});
    doc.tracks[0].volume = 0.5;
    make(doc);
    waitForRenders(1);
    EXPECT_TRUE(session->slotReady(0, 0));
    EXPECT_FALSE(session->slotReady(1, 0)); // silent clip: no audio
    const auto& slot = session->slotStates()[0];
    EXPECT_EQ(slot.frames, 96000);
    EXPECT_EQ(slot.channels, 2);

    transport->setStartBeat(100.0); // past the song's end: only the launcher sounds
    session->launchSlot(0, 0);
    const auto palette = session->lastPalette();
    ASSERT_NE(palette, nullptr);
    ASSERT_EQ(palette->slots.size(), 2u);
    EXPECT_EQ(palette->slots[0].gain, 0.5f);
    EXPECT_EQ(palette->slots[0].index, 0);
    EXPECT_EQ(palette->slots[1].index, 1);
    EXPECT_EQ(palette->slots[1].samples, nullptr);
    EXPECT_GT(loudest(200), 0.01f);
    session->stopAll();
    loudest(2);
    EXPECT_LT(loudest(50), 1e-6f);
}

// Palettes the player has let go of and the renders of an earlier grid are
// released (on the launcher's worker thread), however many were published.
TEST_F(SessionTest, OldPalettesAndRendersAreReleased) {
    make(songOf({leadTrack()}));
    waitForRenders(1);
    const std::weak_ptr<const engine::BackingTrack> render = session->slotStates()[0].samples;
    transport->setStartBeat(100.0);
    std::vector<std::weak_ptr<const engine::ClipPalette>> palettes;
    for (int i = 0; i < 20; ++i) {
        session->launchSlot(0, 0);
        palettes.push_back(session->lastPalette());
        loudest(2);
        session->stopSlot(0, 0);
        palettes.push_back(session->lastPalette());
        loudest(2);
    }
    ASSERT_FALSE(palettes.back().expired());

    // An edit: a new grid and new renders; a launch replaces the player's palette.
    project->renameTrack(session->sessionTracks()[0].toMap().value("id").toString(), "Keys");
    clock.advance(150);
    session->onRebuildTimer();
    waitForRenders(1);
    session->launchSlot(0, 0);
    loudest(2);
    const auto released = [&] {
        if (!render.expired()) return false;
        for (const auto& palette : palettes)
            if (!palette.expired()) return false;
        return true;
    };
    for (int i = 0; i < 2000 && !released(); ++i) {
        audio->engine().collect_garbage(); // the player lets go of what it no longer plays
        session->poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(render.expired());
    int kept = 0;
    for (const auto& palette : palettes) kept += palette.expired() ? 0 : 1;
    EXPECT_EQ(kept, 0);
    EXPECT_GT(loudest(200), 0.01f); // the new grid plays
}

// Cells at index 256 and above are heard like any other.
TEST_F(SessionTest, ACellPast256IsHeard) {
    model::Project doc = songOf({trackWith("Quiet", std::vector<double>(300, 1.0)), leadTrack()});
    make(doc);
    EXPECT_EQ(session->sceneCount(), 300);
    waitForRenders(1);
    ASSERT_TRUE(session->slotReady(1, 0));
    transport->setStartBeat(100.0);
    session->launchSlot(1, 0);
    const auto palette = session->lastPalette();
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette->slotCount, 600);
    EXPECT_EQ(palette->slots[300].index, 300);
    EXPECT_TRUE(palette->slots[300].playing);
    EXPECT_GT(loudest(200), 0.01f);
}

// A track of `clips` one-beat clips (24000 frames, 192,000 bytes each at
// 48 kHz stereo), each with a note.
model::Track leadClips(int clips) {
    model::Track track = leadTrack();
    const model::Clip first = track.clips[0];
    track.clips.clear();
    for (int c = 0; c < clips; ++c) {
        model::Clip clip = first;
        clip.id = model::generate_uuid();
        clip.lengthBeats = 1.0;
        clip.notes.resize(1);
        clip.notes[0].id = model::generate_uuid();
        clip.notes[0].startBeats = 0.0;
        clip.notes[0].lengthBeats = 0.5;
        track.clips.push_back(clip);
    }
    return track;
}

constexpr std::int64_t kOneBeatClip = 24000 * 2 * sizeof(float);

int readyCells(const SessionController& session) {
    int ready = 0;
    for (const auto& slot : session.slotStates()) ready += slot.samples ? 1 : 0;
    return ready;
}

// A project of 1,312 MiB: every clip rendered whether or not anyone asked.
// Nothing renders until the Session view shows a cell or a launch needs it;
// the view's cells render only while the budget has room.
TEST_F(SessionTest, ClipsRenderOnlyWhenShownOrLaunched) {
    make(songOf({leadClips(6), leadClips(6)}));
    EXPECT_EQ(session->clipRendersSubmitted(), 0u);
    session->setRenderBudget(3 * kOneBeatClip);
    session->showCells(0, 0, 2, 2);
    EXPECT_EQ(session->clipRendersSubmitted(), 3u) << "four in sight, room for three";
    waitForReady(3);
    EXPECT_EQ(session->heldRenderBytes(), 3 * kOneBeatClip);
    // Shown again (a scroll back): nothing more fits, nothing is asked again.
    session->showCells(0, 0, 0, 0);
    session->showCells(0, 0, 2, 2);
    EXPECT_EQ(session->clipRendersSubmitted(), 3u);

    // A launch out of sight renders its cell, though the budget is full.
    session->launchSlot(1, 5);
    EXPECT_EQ(session->clipRendersSubmitted(), 4u);
    for (int i = 0; i < 12000 && !session->slotReady(1, 5); ++i) {
        session->poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(session->slotReady(1, 5));
    EXPECT_LE(session->heldRenderBytes(), 3 * kOneBeatClip);
}

// Launch and stop clip after clip: the kept renders never pass the budget,
// the stopped clips' renders make way, the playing clip's render never does,
// not even when the budget leaves room for nothing.
TEST_F(SessionTest, TheRendersKeptStayWithinTheBudget) {
    make(songOf({leadClips(8)}));
    session->setRenderBudget(2 * kOneBeatClip + kOneBeatClip / 2);
    transport->setStartBeat(100.0); // past the song's end: only the launcher sounds
    std::vector<std::weak_ptr<const engine::BackingTrack>> renders;
    for (int s = 0; s < 8; ++s) {
        session->launchSlot(0, s); // stops the track's previous clip
        for (int i = 0; i < 12000 && !session->slotReady(0, s); ++i) {
            session->poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(session->slotReady(0, s)) << s;
        EXPECT_EQ(session->sessionState(0, s), "playing");
        renders.push_back(session->slotStates()[s].samples);
        EXPECT_LE(session->heldRenderBytes(), session->renderBudget()) << s;
        EXPECT_LE(readyCells(*session), 2) << s;
    }
    EXPECT_GT(loudest(50), 0.01f);
    // The oldest went first: of the seven stopped, only the last one is kept.
    EXPECT_TRUE(session->slotReady(0, 6));
    for (int s = 0; s < 6; ++s) EXPECT_FALSE(session->slotReady(0, s)) << s;

    session->setRenderBudget(0);
    EXPECT_TRUE(session->slotReady(0, 7)) << "it plays";
    EXPECT_FALSE(session->slotReady(0, 6));
    EXPECT_EQ(session->heldRenderBytes(), kOneBeatClip);
    EXPECT_GT(loudest(50), 0.01f);

    session->stopAll();
    session->poll();
    EXPECT_EQ(session->heldRenderBytes(), 0);
    // Let go of for good: on the release thread, once no palette holds them.
    const auto allReleased = [&] {
        for (const auto& render : renders)
            if (!render.expired()) return false;
        return true;
    };
    for (int i = 0; i < 2000 && !allReleased(); ++i) {
        loudest(1);
        audio->engine().collect_garbage();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(allReleased());
}

// A scene launch hands the engine the renders themselves: the palette shares
// each playing cell's samples, copying none of them on the GUI thread.
TEST_F(SessionTest, ALaunchSharesTheRenderWithTheEngine) {
    make(songOf({leadTrack(), leadTrack(), leadTrack()}));
    waitForRenders(3);
    transport->setStartBeat(100.0);
    session->launchScene(0);
    const auto palette = session->lastPalette();
    ASSERT_NE(palette, nullptr);
    for (int t = 0; t < 3; ++t) {
        const auto& render = session->slotStates()[t].samples;
        ASSERT_NE(render, nullptr) << t;
        ASSERT_NE(palette->slots[t].samples, nullptr) << t;
        EXPECT_EQ(palette->slots[t].samples->data(), render->samples.data()) << t;
    }
    EXPECT_GT(loudest(50), 0.01f);
}

} // namespace
} // namespace vireon::testing
