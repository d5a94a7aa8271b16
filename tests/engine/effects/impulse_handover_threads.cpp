// The convolution reverb's impulse hand-over between the thread that builds
// the graph and the audio thread; built as its own program so that it also
// runs under ThreadSanitizer.

#include "signal_test_support.h"

#include "engine/effects/reverb/convolution_reverb_effect.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

namespace vireon::engine::testing {
namespace {

std::shared_ptr<const AudioData> make_impulse(int channels, int64_t frames, uint32_t seed) {
    auto data = std::make_shared<AudioData>();
    data->channels = channels;
    data->frames = frames;
    data->samples.resize(static_cast<size_t>(channels * frames));
    Noise n(seed);
    for (float& v : data->samples) v = n.next(0.5f);
    return data;
}

TEST(ConvolutionReverbHandOver, ImpulsesHandedOverWhileProcessingArriveIntact) {
    // The builder keeps handing over impulses while the audio thread runs;
    // each one is taken over or replaced, never freed while in use.
    ConvolutionReverbEffect reverb;
    reverb.prepare(48000.0, 64);
    std::atomic<bool> done{false};
    std::thread builder([&] {
        for (int i = 0; i < 40 && !done.load(); ++i) {
            reverb.set_impulse(make_impulse(1 + i % 2, 200 + 50 * i, static_cast<uint32_t>(i)));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    AudioBuffer in(2, 64), out(2, 64);
    AudioBuffer* inputs[] = {&in};
    Noise n(4);
    ProcessContext ctx;
    ctx.frames = 64;
    bool finite = true;
    for (int block = 0; block < 3000; ++block) {
        for (float& v : in.samples) v = n.next(0.5f);
        reverb.process(ctx, inputs, out);
        for (float v : out.samples) finite = finite && std::isfinite(v);
    }
    done = true;
    builder.join();
    EXPECT_TRUE(finite);
    // The last impulse handed over is the one in use.
    const auto last = make_impulse(1, 1, 9);
    reverb.set_impulse(last);
    reverb.process(ctx, inputs, out);
    EXPECT_EQ(reverb.impulse(), last);
}

} // namespace
} // namespace vireon::engine::testing
