// Runs the sound-card streams while this thread reads the statistics and the
// state, as the engine's owner does; built for ThreadSanitizer.
#include "engine/audio_backend.h"

#include "tests/engine/alsa_null_device.h"

#include <gtest/gtest.h>

#include <atomic>

VIREON_IGNORE_ALSA_MODULE_LEAKS()

// ALSA's PulseAudio and JACK plugin modules, probed while PortAudio lists
// devices, start threads of their own inside libraries that ThreadSanitizer
// cannot see into. Our device thread's stack never passes through them.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libpulse\nrace:libjack\nrace:libasound_module\n"
           "mutex:libpulse\nmutex:libjack\ndeadlock:libpulse\ndeadlock:libjack\n";
}

namespace vireon::engine {
namespace {

struct Counter {
    std::atomic<uint64_t> calls{0};
    uint64_t deviceOnly = 0; // touched only on the device thread
};

void render(void* user, float* out, int frames) {
    auto* c = static_cast<Counter*>(user);
    ++c->deviceOnly;
    for (int i = 0; i < frames * 2; ++i) out[i] = 0.0f;
    c->calls.fetch_add(1, std::memory_order_relaxed);
}

void capture(void* user, const float*, int) {
    auto* c = static_cast<Counter*>(user);
    ++c->deviceOnly;
    c->calls.fetch_add(1, std::memory_order_relaxed);
}

TEST(DeviceThreads, StatisticsAndStateAreReadWhileStreamsRun) {
    testing::AlsaConfig alsa(testing::AlsaConfig::kNull);
    auto backend = make_audio_backend("portaudio");
    for (int round = 0; round < 3; ++round) {
        Counter played, heard;
        StreamSettings settings;
        settings.blockFrames = 128;
        ASSERT_TRUE(backend->open(settings, render, &played, nullptr));
        ASSERT_TRUE(backend->openCapture(settings, capture, &heard, nullptr));
        uint64_t seen = 0;
        ASSERT_TRUE(testing::wait_for([&] {
            const BackendStats stats = backend->stats();
            EXPECT_GE(stats.callbacks.load(), seen);
            seen = stats.callbacks.load();
            EXPECT_EQ(backend->state(), BackendState::Running);
            return seen >= 20 && heard.calls.load() >= 20;
        }));
        backend->closeCapture();
        backend->close();
        // Closing joined the device threads, so their plain counters are ours now.
        EXPECT_EQ(played.deviceOnly, played.calls.load());
        EXPECT_EQ(heard.deviceOnly, heard.calls.load());
    }
}

TEST(DeviceThreads, LossIsSeenFromTheOwnerThread) {
    testing::AlsaConfig alsa(testing::AlsaConfig::kDying);
    auto backend = make_audio_backend("portaudio");
    Counter played;
    ASSERT_TRUE(backend->open(StreamSettings{}, render, &played, nullptr));
    EXPECT_TRUE(testing::wait_for([&] { return backend->state() == BackendState::Disconnected; }));
    ASSERT_TRUE(backend->open(StreamSettings{}, render, &played, nullptr));
    backend->close();
}

} // namespace
} // namespace vireon::engine
