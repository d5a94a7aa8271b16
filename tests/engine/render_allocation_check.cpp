// The sound-card callback path (clock readings, the render call, the
// statistics) must not allocate. The replaced global operator new counts
// allocations made on the device thread once it has called back, so this is a
// program of its own.
#include "engine/audio_backend.h"

#include "tests/engine/alsa_null_device.h"
#include "tests/support/allocation_counter.h"

#include <gtest/gtest.h>

#include <atomic>

VIREON_IGNORE_ALSA_MODULE_LEAKS()

namespace vireon::engine {
namespace {

std::atomic<uint64_t> g_calls{0};

void render(void*, float* out, int frames) {
    testing::count_allocations_on_this_thread(true);
    for (int i = 0; i < frames * 2; ++i) out[i] = 0.0f;
    g_calls.fetch_add(1, std::memory_order_relaxed);
}

TEST(RenderCallback, CountsStatisticsWithoutAllocating) {
    testing::AlsaConfig alsa(testing::AlsaConfig::kNull);
    auto backend = make_audio_backend("portaudio");
    StreamSettings settings;
    settings.blockFrames = 64;
    ASSERT_TRUE(backend->open(settings, render, nullptr, nullptr));
    ASSERT_TRUE(testing::wait_for([] { return g_calls.load() >= 500; }));
    const long allocations = testing::allocation_count();
    const BackendStats stats = backend->stats();
    backend->close();
    EXPECT_EQ(allocations, 0);
    EXPECT_GE(stats.callbacks.load(), 500u);
    EXPECT_EQ(backend->stats().frames.load(), backend->stats().callbacks.load() * 64);
}

} // namespace
} // namespace vireon::engine
