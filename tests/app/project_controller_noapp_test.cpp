// The controllers without a Qt application object: their timers and deferred
// calls run on a manual scheduler, only when the test moves it on.
#include "app/project_controller.h"

#include "app/audio_controller.h"
#include "app/transport_controller.h"
#include "core/logger.h"
#include "core/settings.h"
#include "core/settings_registry.h"
#include "model/records.h"
#include "tests/app/playback_songs.h"
#include "tests/engine/alsa_null_device.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/manual_scheduler.h"
#include "tests/support/signal_log.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace vireon::app {
namespace {

using namespace std::chrono_literals;
using vireon::testing::OnManualScheduler;
using vireon::testing::ProjectFixture;
using vireon::testing::SignalLog;

// A song that sounds when played.
model::Project oneNoteSong() {
    return test_songs::songOf({test_songs::leadTrack()});
}

class WithoutEventLoop : public ::testing::Test,
                         protected OnManualScheduler,
                         protected ProjectFixture {
protected:
    // The scheduler base is listed before ProjectFixture, so manual is already built when the
    // fixture takes it, and it is destroyed after the fixture's controllers.
    WithoutEventLoop() : ProjectFixture(manual) {}
};

TEST_F(WithoutEventLoop, EditsSignalAndUndoWithoutAnApplication) {
    // The test means nothing if an application object exists, so it stops here rather than
    // carrying on with one.
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    SignalLog log(project.get());
    const QString id = project->addTrack();
    project->setTrackVolume(id, 0.5);
    // One signal comes from adding the track and one from the volume change.
    EXPECT_EQ(log.count("projectChanged"), 2);
    project->undo();
    // A single undo takes back the volume change alone: the track is still there at index 0, and
    // its volume is 1.0 again.
    EXPECT_EQ(project->tracks()[0].toMap()["volume"].toDouble(), 1.0);
    transport->setTempo(90);
    EXPECT_EQ(project->tempo(), 90.0);
}

TEST_F(WithoutEventLoop, AnEditWhilePlayingIsRebuiltWhenTheSchedulerRuns) {
    project->resetDocument(oneNoteSong(), "");
    transport->play();
    const auto first = project->livePalette();
    ASSERT_NE(first, nullptr);
    const auto& track = project->document().tracks[0];
    project->setTrackVolume(QString::fromStdString(model::to_string(track.id)), 0.5);
    EXPECT_EQ(project->livePalette(), first) << "a value goes into the running mix";
    // Counted after the volume change, so the figures below measure the two added tracks alone.
    const std::uint64_t jobs = project->renderJobsSubmitted();
    project->addTrack();
    project->addTrack();
    EXPECT_EQ(project->renderJobsSubmitted(), jobs) << "not before the scheduler runs";
    // The first run carries out the deferred rebuild, which hands the worker one job for both
    // edits.
    manual.runPending();
    EXPECT_EQ(project->renderJobsSubmitted(), jobs + 1) << "both edits in one rebuild";
    // The worker runs in real time on its own, so this wait uses the real clock, up to 20 seconds,
    // until its result has been posted to the scheduler.
    ASSERT_TRUE(manual.waitForPosted(20s));
    EXPECT_EQ(project->livePalette(), first) << "the worker's mix waits for the posted take";
    // The second run carries out the posted take, and that is what swaps the palette. It also
    // empties the results, so the poll below finds nothing.
    manual.runPending();
    EXPECT_NE(project->livePalette(), first);
    EXPECT_TRUE(project->pollRenderResults().empty()) << "already taken";
}

TEST_F(WithoutEventLoop, ThePositionMovesOnEveryFortyMilliseconds) {
    project->resetDocument(oneNoteSong(), "");
    transport->play();
    ASSERT_TRUE(transport->playing());
    // The engine has moved on by 200 blocks, but the controller's position is refreshed by a
    // timer, so it stays the same at 39 ms and changes at 40 ms.
    backend->renderBlocks(200);
    const double before = transport->positionBeats();
    manual.advance(39ms);
    EXPECT_EQ(transport->positionBeats(), before);
    manual.advance(1ms);
    EXPECT_GT(transport->positionBeats(), before);
}

TEST_F(WithoutEventLoop, TheMetersReadThePlayingMixEveryFortyMilliseconds) {
    project->resetDocument(oneNoteSong(), "");
    transport->play();
    backend->renderBlocks(200);
    EXPECT_EQ(project->masterLevel(), 0.0);
    manual.advance(39ms);
    EXPECT_EQ(project->masterLevel(), 0.0);
    // The blocks were rendered before the clock moved, so the level was waiting to be read. It
    // shows at 39 + 1 = 40 ms.
    manual.advance(1ms);
    EXPECT_GT(project->masterLevel(), 0.0);
}

TEST_F(WithoutEventLoop, CapturedSamplesAreDrainedEveryThirtyMilliseconds) {
    std::string error;
    ASSERT_TRUE(audio->startInputCapture(&error)) << error;
    SignalLog log(audio.get());
    ASSERT_TRUE(backend->pushCapture({0.5f, -0.25f}));
    manual.advance(29ms);
    EXPECT_EQ(log.count("recordedSamplesReady"), 0);
    manual.advance(1ms);
    EXPECT_EQ(log.count("recordedSamplesReady"), 1);
    // Both pushed samples arrive under a single signal and leave in one take.
    EXPECT_EQ(audio->takeRecordedSamples().size(), 2u);
}

TEST_F(WithoutEventLoop, TheRecoveryCopyIsWrittenThreeSecondsAfterTheLastEdit) {
    ASSERT_TRUE(settings.setValue("project.auto_save", true));
    project->setDiscardClock(manual.clock());
    SignalLog log(project.get());
    project->addTrack();
    manual.advance(2000ms);
    // The second edit starts the wait again. Counted from the first edit, 2000 + 2999 = 4999 ms
    // have passed without a copy, and it comes at 5000 ms. Without the restart it would have come
    // at 3000 ms.
    project->addTrack();
    manual.advance(2999ms);
    EXPECT_EQ(log.count("recoverySaved"), 0);
    manual.advance(1ms);
    EXPECT_EQ(log.count("recoverySaved"), 1);
    EXPECT_TRUE(project->recoveryAvailable());
}

} // namespace
} // namespace vireon::app

namespace vireon::app {
namespace {

// The controllers on a real backend whose own thread runs the engine.
struct DeviceRig : vireon::testing::OnManualScheduler {
    explicit DeviceRig(const std::string& backendName) {
        // Audio comes first because the transport is given a pointer to it, and the project in
        // turn a reference to the transport.
        audio = std::make_unique<AudioController>(engine::make_audio_backend(backendName), nullptr,
                                                  &logger, manual);
        transport = std::make_unique<TransportController>(audio.get(), &logger, nullptr, manual);
        project = std::make_unique<ProjectController>(
            *transport, settings, logger, data.folder("projects"), data.folder("exports"),
            data.folder("samples"), data.folder("presets"), data.folder("instruments"),
            data.folder("content"), manual);
    }
    // Taken down in the reverse order, so that no controller outlives the one it was given.
    ~DeviceRig() {
        project.reset();
        transport.reset();
        audio.reset();
    }

    // Plays a one-clip song until the engine's clock has run a second of audio.
    void playsASecond() {
        project->resetDocument(oneNoteSong(), "");
        transport->play();
        // A failed ASSERT leaves this method but not the calling test.
        ASSERT_TRUE(transport->playing()) << audio->status().toStdString();
        ASSERT_TRUE(project->livePalette() != nullptr || project->liveBackingTrack() != nullptr);
        engine::AudioEngine& engine = audio->engine();
        const auto rate = static_cast<std::int64_t>(engine.settings().sampleRate);
        // The position counts up to the sample rate, so at a rate of 48000 the wait ends once it
        // reaches 48000, one second of audio. The device's thread sets the pace, hence the
        // real-time limit.
        EXPECT_TRUE(engine::testing::wait_for([&] { return engine.position.load() >= rate; },
                                              std::chrono::seconds(20)));
        // The engine has played by itself, but the transport's timer is on the manual scheduler,
        // so the position is not refreshed until the clock moves 40 ms.
        manual.advance(40ms);
        EXPECT_GT(transport->positionBeats(), 0.0);
        transport->stop();
        EXPECT_FALSE(engine.playing.load());
    }

    // The settings refer to the registry and the controllers use the data folder, settings and
    // logger, so these are declared first and destroyed last.
    vireon::testing::TestDataFolder data;
    core::SettingsRegistry registry;
    core::Settings settings{registry};
    core::Logger logger;
    std::unique_ptr<AudioController> audio;
    std::unique_ptr<TransportController> transport;
    std::unique_ptr<ProjectController> project;
};

TEST(OnADevice, PortAudioOnAlsasNullDevicePlaysTheSong) {
    // Declared before the rig, so that the configuration is in place when the backend is made and
    // remains until the rig is gone.
    engine::testing::AlsaConfig alsa(engine::testing::AlsaConfig::kNull);
    DeviceRig rig("portaudio");
    rig.playsASecond();
}

} // namespace
} // namespace vireon::app

VIREON_IGNORE_ALSA_MODULE_LEAKS()
