/*
 * Checks the audio backend that has no hardware behind it, and the statistics kept per audio
 * callback. Opening validates the settings, stores the callback and user pointer, and moves the
 * state from Closed to Running; playback and capture are opened and closed separately. The last
 * test feeds record_callback_stats() by hand to follow its counters and its smoothed load.
 */
#include "engine/null_backend.h"

#include <gtest/gtest.h>

#include <string>

namespace vireon::engine {
namespace {

// Both callbacks do nothing, since the tests just compare their addresses with what the backend
// stored.
void silent(void*, float*, int) {}
void deaf(void*, const float*, int) {}

TEST(NullAudioBackend, ListsOneSilentDeviceEachWay) {
    NullAudioBackend backend;
    EXPECT_EQ(backend.name(), "Null");
    const auto outs = backend.outputDevices();
    ASSERT_EQ(outs.size(), 1u);
    EXPECT_EQ(outs[0].id, "null");
    EXPECT_EQ(outs[0].name, "Silent test output");
    EXPECT_TRUE(outs[0].isDefault);
    const auto ins = backend.inputDevices();
    ASSERT_EQ(ins.size(), 1u);
    EXPECT_EQ(ins[0].id, "null_in");
    EXPECT_EQ(ins[0].name, "Silent test input");
    EXPECT_TRUE(ins[0].isDefault);
}

TEST(NullAudioBackend, RefusesInvalidSettingsAndKeepsState) {
    struct Case {
        double rate;
        int32_t block;
        int32_t channels;
    };
    for (const Case c :
         {Case{48000.0, 0, 2}, Case{48000.0, 512, 0}, Case{0.0, 512, 2}, Case{-1.0, 512, 2}}) {
        NullAudioBackend backend;
        StreamSettings s;
        s.sampleRate = c.rate;
        s.blockFrames = c.block;
        s.channels = c.channels;
        // The old text shows that a failed open replaces what was in the string.
        std::string error = "old text";
        EXPECT_FALSE(backend.open(s, silent, nullptr, &error));
        EXPECT_EQ(error, "invalid stream settings");
        EXPECT_EQ(backend.state(), BackendState::Closed);
        EXPECT_EQ(backend.openCalls, 1);
        EXPECT_FALSE(backend.open(s, silent, nullptr, nullptr)); // a null error pointer is fine
    }
}

TEST(NullAudioBackend, ValidOpenRunsAndReportsRequestedFormat) {
    NullAudioBackend backend;
    StreamSettings s;
    s.sampleRate = 44100.0;
    s.blockFrames = 256;
    int token = 0;
    ASSERT_TRUE(backend.open(s, silent, &token, nullptr));
    EXPECT_EQ(backend.state(), BackendState::Running);
    EXPECT_EQ(backend.renderCallback(), &silent);
    EXPECT_EQ(backend.renderUser(), &token);
    // The counters are still 0 after a successful open: the backend has stored the callback
    // without calling it.
    const BackendStats st = backend.stats();
    EXPECT_EQ(st.callbacks.load(), 0u);
    EXPECT_EQ(st.frames.load(), 0u);
    EXPECT_EQ(st.blockFrames, 256);
    EXPECT_EQ(st.sampleRate, 44100.0);
    backend.close();
    EXPECT_EQ(backend.state(), BackendState::Closed);
}

TEST(NullAudioBackend, MissingDeviceFailsEveryOpenButCountsIt) {
    NullAudioBackend backend;
    backend.devicePresent = false;
    std::string error;
    EXPECT_FALSE(backend.open(StreamSettings{}, silent, nullptr, &error));
    EXPECT_EQ(error, "device not present");
    EXPECT_FALSE(backend.open(StreamSettings{}, silent, nullptr, &error));
    EXPECT_EQ(backend.openCalls, 2);
    EXPECT_EQ(backend.state(), BackendState::Closed);
}

TEST(NullAudioBackend, CaptureStoresAndForgetsItsCallback) {
    NullAudioBackend backend;
    StreamSettings bad;
    bad.channels = 0;
    std::string error;
    EXPECT_FALSE(backend.openCapture(bad, deaf, nullptr, &error));
    EXPECT_EQ(error, "invalid capture settings");
    StreamSettings mono;
    mono.channels = 1;
    // The address of error serves here as an arbitrary user pointer, and the error argument itself
    // is null.
    ASSERT_TRUE(backend.openCapture(mono, deaf, &error, nullptr));
    EXPECT_EQ(backend.captureCallback(), &deaf);
    EXPECT_EQ(backend.captureSettings().channels, 1);
    backend.closeCapture();
    EXPECT_EQ(backend.captureCallback(), nullptr);
    EXPECT_EQ(backend.state(), BackendState::Closed); // capture is independent of playback
}

// The budget is frames / rate, about 10.67 ms for 512 frames at 48000. The load moves a tenth of
// the way to each new used / budget ratio, with the ratio capped at 1: one full budget gives 0.1,
// and ten budgets then give 0.9 * 0.1 + 0.1 = 0.19. An overrun needs more than the budget, so
// using it exactly does not count.
TEST(CallbackStats, CountsFramesOverrunsAndLoad) {
    BackendStats st;
    record_callback_stats(st, 0.0, 512, 0.0);   // no rate: counted, nothing else
    record_callback_stats(st, 1.0, 0, 48000.0); // no frames: no budget
    EXPECT_EQ(st.callbacks.load(), 2u);
    EXPECT_EQ(st.frames.load(), 512u);
    EXPECT_EQ(st.overruns.load(), 0u);
    EXPECT_EQ(st.load.load(), 0.0);

    record_callback_stats(st, 512.0 / 48000.0, 512, 48000.0); // exactly the budget
    EXPECT_EQ(st.overruns.load(), 0u);
    EXPECT_NEAR(st.load.load(), 0.1, 1e-12);

    record_callback_stats(st, 10.0 * 512.0 / 48000.0, 512, 48000.0); // ten budgets
    EXPECT_EQ(st.overruns.load(), 1u);
    EXPECT_NEAR(st.load.load(), 0.9 * 0.1 + 0.1, 1e-12);

    // A negative frame count still counts as a callback but adds no frames, so the total stays at
    // 3 * 512 = 1536.
    record_callback_stats(st, 0.001, -20, 48000.0);
    EXPECT_EQ(st.callbacks.load(), 5u);
    EXPECT_EQ(st.frames.load(), 1536u);

    // The copy is a snapshot, so resetting the original leaves its numbers alone.
    const BackendStats copy = st;
    EXPECT_EQ(copy.callbacks.load(), 5u);
    st.reset();
    EXPECT_EQ(st.callbacks.load(), 0u);
    EXPECT_EQ(st.load.load(), 0.0);
    EXPECT_EQ(copy.overruns.load(), 1u);
}

} // namespace
} // namespace vireon::engine
