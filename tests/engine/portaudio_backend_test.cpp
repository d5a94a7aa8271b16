/*
 * Exercises playback, capture, device listing and failure states of the audio backend against ALSA
 * configurations that the tests select. Apart from the factory check, a test puts an ALSA
 * configuration in place, makes the backend, opens a stream with a plain function and a user
 * pointer, then waits on atomic counters before it closes and compares. The user pointer leads to
 * a probe on the test's stack, so the stream must end before the probe does. Exact counts are
 * compared after close, when no callback can move them.
 */
#include "engine/audio_backend.h"

#include "tests/engine/alsa_null_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <unistd.h>

VIREON_IGNORE_ALSA_MODULE_LEAKS()

namespace vireon::engine {
namespace {

using testing::AlsaConfig;
using testing::wait_for;

// The atomics are written by the callback while the test thread polls them. The two plain ints
// must be set before open hands the probe over, since the callback reads them without
// synchronisation.
struct RenderProbe {
    std::atomic<uint64_t> calls{0};
    std::atomic<uint64_t> frames{0};
    std::atomic<int> badBlocks{0};
    // Must equal the stream's channel count, because it sizes the write: 256 frames of 2 channels
    // fill 512 interleaved samples.
    int channels = 2;
    int block = 512;
};

void render_probe(void* user, float* out, int frames) {
    auto* probe = static_cast<RenderProbe*>(user);
    // A wrong block size is counted here and asserted later on the test thread.
    if (frames != probe->block) probe->badBlocks.fetch_add(1);
    for (int i = 0; i < frames * probe->channels; ++i) out[i] = 0.25f;
    probe->frames.fetch_add(uint64_t(frames));
    // Counted last, so a test that sees call n also finds the frames of that call included.
    probe->calls.fetch_add(1);
}

struct CaptureProbe {
    std::atomic<uint64_t> calls{0};
    std::atomic<uint64_t> frames{0};
    std::atomic<float> last{0.0f};
    // Bounds the reads from the input block, so it has to match the channels the stream was opened
    // with.
    int channels = 1;
};

void capture_probe(void* user, const float* in, int frames) {
    auto* probe = static_cast<CaptureProbe*>(user);
    // Touch every sample the block promises, so a short block shows under ASan.
    float sum = 0.0f;
    for (int i = 0; i < frames * probe->channels; ++i) sum += in[i];
    // Storing the sum gives the reads a use, so the loop cannot be dropped as dead code.
    probe->last.store(sum);
    probe->frames.fetch_add(uint64_t(frames));
    probe->calls.fetch_add(1);
}

TEST(AudioBackendFactory, ChoosesByExactName) {
    // Matching is case-sensitive: "null" is accepted here, while "Null" falls through to the sound
    // card in the next test.
    EXPECT_EQ(make_audio_backend("null")->name(), "Null");
    EXPECT_EQ(make_audio_backend("quiet")->name(), "Null");
    // The list holds just the sound-card name, although "null" and "quiet" are accepted too.
    EXPECT_EQ(audio_backend_names(), std::vector<std::string>{"portaudio"});
}

TEST(PortAudioBackend, OtherNamesGiveTheSoundCard) {
    // Declared ahead of the backend, so it is in place when the backend is made and, as locals die
    // in reverse order, outlasts it.
    AlsaConfig alsa(AlsaConfig::kNull);
    for (const char* name : {"Null", "", "portaudio", "miniaudio"})
        EXPECT_EQ(make_audio_backend(name)->name(), "ALSA") << name;
}

TEST(PortAudioBackend, ListsTheDefaultDevices) {
    AlsaConfig alsa(AlsaConfig::kNull);
    auto backend = make_audio_backend("portaudio");
    for (const auto& list : {backend->outputDevices(), backend->inputDevices()}) {
        int defaults = 0;
        bool sawDefault = false;
        for (const auto& d : list) {
            defaults += d.isDefault;
            // Overwritten by each default entry, so it speaks for one device only together with
            // the count of exactly 1 below.
            if (d.isDefault) sawDefault = d.id == "default" && d.name == "default";
        }
        EXPECT_EQ(defaults, 1);
        EXPECT_TRUE(sawDefault);
    }
}

TEST(PortAudioBackend, RendersCountsAndCloses) {
    AlsaConfig alsa(AlsaConfig::kNull);
    auto backend = make_audio_backend("portaudio");
    EXPECT_EQ(backend->state(), BackendState::Closed);
    RenderProbe probe;
    StreamSettings settings;
    settings.sampleRate = 44100.0;
    // One assignment sets both the request and the probe's expectation, so they cannot drift
    // apart.
    settings.blockFrames = probe.block = 256;
    std::string error = "stale";
    ASSERT_TRUE(backend->open(settings, render_probe, &probe, &error)) << error;
    EXPECT_EQ(backend->state(), BackendState::Running);
    ASSERT_TRUE(wait_for([&] { return probe.calls.load() >= 50; }));
    backend->close();
    EXPECT_EQ(backend->state(), BackendState::Closed);

    // Taken after close; on a running stream a callback could land between the two reads and make
    // equal counters differ.
    const BackendStats stats = backend->stats();
    EXPECT_EQ(stats.callbacks.load(), probe.calls.load());
    EXPECT_EQ(stats.frames.load(), probe.frames.load());
    // Blocks are always full: 50 callbacks must give exactly 12800 frames.
    EXPECT_EQ(stats.frames.load(), stats.callbacks.load() * 256);
    EXPECT_EQ(stats.blockFrames, 256);
    EXPECT_EQ(stats.sampleRate, 44100.0);
    EXPECT_GE(stats.load.load(), 0.0);
    EXPECT_LE(stats.load.load(), 1.0);
    EXPECT_EQ(probe.badBlocks.load(), 0);

    // Nothing is called back after close.
    const uint64_t after = probe.calls.load();
    // A 256-frame block at 44100 Hz lasts about 5.8 ms, so a stream still running at that pace
    // would call back about three times in this pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(probe.calls.load(), after);

    // A new open starts the statistics again.
    RenderProbe second;
    second.block = 512;
    ASSERT_TRUE(backend->open(StreamSettings{}, render_probe, &second, nullptr));
    ASSERT_TRUE(wait_for([&] { return second.calls.load() >= 1; }));
    backend->close();
    // Counts carried over from the first run, at least 50 callbacks, would break this equality.
    EXPECT_EQ(backend->stats().callbacks.load(), second.calls.load());
    EXPECT_EQ(probe.calls.load(), after);
}

TEST(PortAudioBackend, WithoutCallbackRendersSilenceAndStillCounts) {
    AlsaConfig alsa(AlsaConfig::kNull);
    auto backend = make_audio_backend("portaudio");
    ASSERT_TRUE(backend->open(StreamSettings{}, nullptr, nullptr, nullptr));
    // With no callback there is no probe to watch, so progress is read from the backend's
    // statistics while the stream runs.
    EXPECT_TRUE(wait_for([&] { return backend->stats().callbacks.load() >= 10; }));
    backend->close();
}

TEST(PortAudioBackend, NamedDeviceAndExclusiveFallBack) {
    AlsaConfig alsa(AlsaConfig::kNull);
    auto backend = make_audio_backend("portaudio");
    // An unknown id, with or without exclusive mode, and an exclusive request on an empty id must
    // all still open a stream.
    struct Case {
        const char* id;
        bool exclusive;
    } cases[] = {{"no such card", false}, {"no such card", true}, {"", true}, {"default", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        RenderProbe probe;
        StreamSettings settings;
        settings.deviceId = c.id;
        settings.exclusive = c.exclusive;
        std::string error;
        ASSERT_TRUE(backend->open(settings, render_probe, &probe, &error)) << error;
        // Falling back counts as success and leaves no message.
        EXPECT_TRUE(error.empty());
        EXPECT_EQ(backend->state(), BackendState::Running);
        EXPECT_TRUE(wait_for([&] { return probe.calls.load() >= 1; }));
        backend->close(); // the probe ends with this round
    }
}

TEST(PortAudioBackend, RefusedRequestsFail) {
    AlsaConfig alsa(AlsaConfig::kNull);
    auto backend = make_audio_backend("portaudio");
    RenderProbe probe;
    // Starts from a running stream, so the first refused open also has to end it.
    ASSERT_TRUE(backend->open(StreamSettings{}, render_probe, &probe, nullptr));

    // Each row spoils one setting and keeps the others valid. The text after the colon is
    // PortAudio's own wording for the error.
    struct Case {
        int channels, block;
        double rate;
        const char* message;
    } cases[] = {
        {0, 512, 48000, "could not open the sound card: Invalid number of channels"},
        {100000, 512, 48000, "could not open the sound card: Invalid number of channels"},
        {2, 0, 48000, "could not open the sound card: Buffer too small"},
        {2, 512, 0, "could not open the sound card: Invalid sample rate"},
    };
    for (const auto& c : cases) {
        StreamSettings settings;
        settings.channels = c.channels;
        settings.blockFrames = c.block;
        settings.sampleRate = c.rate;
        std::string error;
        EXPECT_FALSE(backend->open(settings, render_probe, &probe, &error));
        EXPECT_EQ(error, c.message);
        // The earlier stream was closed all the same.
        EXPECT_EQ(backend->state(), BackendState::Failed);
    }
    const uint64_t calls = probe.calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(probe.calls.load(), calls);
    backend->close();
    // Close does not turn Failed into Closed; the successful open below is what clears it.
    EXPECT_EQ(backend->state(), BackendState::Failed);
    ASSERT_TRUE(backend->open(StreamSettings{}, render_probe, &probe, nullptr));
    EXPECT_EQ(backend->state(), BackendState::Running);
    backend->close();
}

TEST(PortAudioBackend, NoDeviceFailsWithAMessage) {
    AlsaConfig alsa(AlsaConfig::kMissing);
    auto backend = make_audio_backend("portaudio");
    for (const auto& d : backend->outputDevices()) EXPECT_NE(d.id, "default");
    // A real card could make the opens below succeed, so the test leaves here. The check above has
    // already run on such a machine.
    if (!backend->outputDevices().empty()) GTEST_SKIP() << "this machine has a sound card";
    EXPECT_TRUE(backend->inputDevices().empty());
    std::string error;
    // The null probe is fine only because open fails: render_probe would dereference it on its
    // first call.
    EXPECT_FALSE(backend->open(StreamSettings{}, render_probe, nullptr, &error));
    EXPECT_EQ(error, "could not open the sound card: Device unavailable");
    EXPECT_EQ(backend->state(), BackendState::Failed);
    EXPECT_FALSE(backend->openCapture(StreamSettings{}, capture_probe, nullptr, &error));
    EXPECT_EQ(error, "could not open the microphone: Device unavailable");
}

TEST(PortAudioBackend, LostDeviceReportsDisconnected) {
    AlsaConfig alsa(AlsaConfig::kDying);
    auto backend = make_audio_backend("portaudio");
    RenderProbe probe;
    ASSERT_TRUE(backend->open(StreamSettings{}, render_probe, &probe, nullptr));
    // Nothing in the test stops the stream; the chosen configuration lets it open and then fail.
    ASSERT_TRUE(wait_for([&] { return backend->state() == BackendState::Disconnected; }));
    // Close keeps the loss visible for the owner, who reopens.
    backend->close();
    EXPECT_EQ(backend->state(), BackendState::Disconnected);
}

TEST(PortAudioBackend, ClosingIsNotALoss) {
    AlsaConfig alsa(AlsaConfig::kNull);
    auto backend = make_audio_backend("portaudio");
    for (int i = 0; i < 3; ++i) {
        // From the second round on, open replaces a stream that is still running, and the end of
        // the old one must not show up as a loss.
        ASSERT_TRUE(backend->open(StreamSettings{}, nullptr, nullptr, nullptr));
        EXPECT_EQ(backend->state(), BackendState::Running);
    }
    backend->close();
    // Leaves time for a late end-of-stream notice, which must not change Closed to Disconnected.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(backend->state(), BackendState::Closed);
}

TEST(PortAudioBackend, CapturesFromTheDefaultInput) {
    AlsaConfig alsa(AlsaConfig::kNull);
    auto backend = make_audio_backend("portaudio");
    CaptureProbe probe;
    StreamSettings settings;
    settings.channels = probe.channels = 1;
    settings.blockFrames = 128;
    // An unknown input id falls back to the default input, as it does for playback.
    settings.deviceId = "gone";
    std::string error;
    ASSERT_TRUE(backend->openCapture(settings, capture_probe, &probe, &error)) << error;
    ASSERT_TRUE(wait_for([&] { return probe.calls.load() >= 10; }));
    backend->closeCapture();
    EXPECT_EQ(probe.frames.load(), probe.calls.load() * 128);
    // Capture runs beside playback and leaves its statistics alone.
    EXPECT_EQ(backend->state(), BackendState::Closed);
    // Playback was never opened here, so a nonzero count could only come from capture.
    EXPECT_EQ(backend->stats().callbacks.load(), 0u);

    const uint64_t calls = probe.calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(probe.calls.load(), calls);
}

TEST(PortAudioBackend, PlaybackAndCaptureTogether) {
    AlsaConfig alsa(AlsaConfig::kNull);
    // The probes outlive the backend, whose destructor ends both streams.
    RenderProbe render;
    CaptureProbe capture;
    // The default settings carry two channels, so the probe's default of one would read only half
    // of each block.
    capture.channels = 2;
    auto backend = make_audio_backend("portaudio");
    ASSERT_TRUE(backend->open(StreamSettings{}, render_probe, &render, nullptr));
    ASSERT_TRUE(backend->openCapture(StreamSettings{}, capture_probe, &capture, nullptr));
    EXPECT_TRUE(wait_for([&] { return render.calls.load() >= 5 && capture.calls.load() >= 5; }));
}

TEST(PortAudioBackend, InvalidCaptureSettings) {
    AlsaConfig alsa(AlsaConfig::kNull);
    auto backend = make_audio_backend("portaudio");
    // The unary plus turns each lambda into a plain function pointer, giving the three entries the
    // one type that the braced list needs.
    for (auto change :
         {+[](StreamSettings& s) { s.channels = 0; }, +[](StreamSettings& s) { s.blockFrames = 0; },
          +[](StreamSettings& s) { s.sampleRate = 0; }}) {
        StreamSettings settings;
        change(settings);
        std::string error;
        EXPECT_FALSE(backend->openCapture(settings, capture_probe, nullptr, &error));
        // The three bad settings share one fixed message, unlike playback, where the PortAudio
        // text tells them apart.
        EXPECT_EQ(error, "invalid capture settings");
    }
}

} // namespace
} // namespace vireon::engine
