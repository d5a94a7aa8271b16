// The controllers without a Qt application object: no timers run and every
// refresh happens at once, on the caller's thread.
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
#include "tests/support/signal_log.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace vireon::app {
namespace {

using vireon::testing::ProjectFixture;
using vireon::testing::SignalLog;

// A song that sounds when played.
model::Project oneNoteSong() {
    return test_songs::songOf({test_songs::leadTrack()});
}

class WithoutEventLoop : public ::testing::Test, protected ProjectFixture {};

TEST_F(WithoutEventLoop, EditsSignalAndUndoWithoutAnApplication) {
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    SignalLog log(project.get());
    const QString id = project->addTrack();
    project->setTrackVolume(id, 0.5);
    EXPECT_EQ(log.count("projectChanged"), 2);
    project->undo();
    EXPECT_EQ(project->tracks()[0].toMap()["volume"].toDouble(), 1.0);
    transport->setTempo(90);
    EXPECT_EQ(project->tempo(), 90.0);
}

TEST_F(WithoutEventLoop, EditsWhilePlayingRenderAtOnce) {
    project->resetDocument(oneNoteSong(), "");
    transport->play();
    const auto first = project->livePalette();
    ASSERT_NE(first, nullptr);
    const auto& track = project->document().tracks[0];
    project->setTrackVolume(QString::fromStdString(model::to_string(track.id)), 0.5);
    EXPECT_EQ(project->livePalette(), first) << "a value goes into the running mix";
    project->addTrack();
    EXPECT_NE(project->livePalette(), first) << "rebuilt during the edit itself";
    EXPECT_TRUE(project->pollRenderResults().empty()) << "nothing went to the worker";
    project->submitPlaybackBuild();
    EXPECT_NE(project->livePalette(), nullptr);
}

} // namespace
} // namespace vireon::app

namespace vireon::app {
namespace {

// The controllers on a real backend whose own thread runs the engine.
struct DeviceRig {
    explicit DeviceRig(const std::string& backendName) {
        audio = std::make_unique<AudioController>(engine::make_audio_backend(backendName), nullptr,
                                                  &logger);
        transport = std::make_unique<TransportController>(audio.get(), &logger, nullptr);
        project = std::make_unique<ProjectController>(
            *transport, settings, logger, data.folder("projects"), data.folder("exports"),
            data.folder("samples"), data.folder("presets"), data.folder("instruments"),
            data.folder("content"));
    }
    ~DeviceRig() {
        project.reset();
        transport.reset();
        audio.reset();
    }

    // Plays a one-clip song until the engine's clock has run a second of audio.
    void playsASecond() {
        project->resetDocument(oneNoteSong(), "");
        transport->play();
        ASSERT_TRUE(transport->playing()) << audio->status().toStdString();
        ASSERT_TRUE(project->livePalette() != nullptr || project->liveBackingTrack() != nullptr);
        engine::AudioEngine& engine = audio->engine();
        const auto rate = static_cast<std::int64_t>(engine.settings().sampleRate);
        EXPECT_TRUE(engine::testing::wait_for([&] { return engine.position.load() >= rate; },
                                              std::chrono::seconds(20)));
        transport->onClockTick();
        EXPECT_GT(transport->positionBeats(), 0.0);
        transport->stop();
        EXPECT_FALSE(engine.playing.load());
    }

    vireon::testing::TestDataFolder data;
    core::SettingsRegistry registry;
    core::Settings settings{registry};
    core::Logger logger;
    std::unique_ptr<AudioController> audio;
    std::unique_ptr<TransportController> transport;
    std::unique_ptr<ProjectController> project;
};

TEST(OnADevice, PortAudioOnAlsasNullDevicePlaysTheSong) {
    engine::testing::AlsaConfig alsa(engine::testing::AlsaConfig::kNull);
    DeviceRig rig("portaudio");
    rig.playsASecond();
}

} // namespace
} // namespace vireon::app

VIREON_IGNORE_ALSA_MODULE_LEAKS()
