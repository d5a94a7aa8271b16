// The GUI-side producer (events, palettes, graphs, knobs, transport) against a
// rendering thread and a capture thread. Meant to run under ThreadSanitizer.

#include "../engine_scene.h"
#include "engine/null_backend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace vireon::engine {
namespace {

// The GUI work runs on the test's own thread while two helper threads render and feed the ring.
// The test asserts little itself: finite output and continued rendering.
TEST(EngineStress, GuiProducerAgainstRenderingThread) {
    constexpr int64_t kSongFrames = 48000 * 4;
    auto backend = std::make_unique<NullAudioBackend>();
    // Ownership moves into the engine on the next line, so this raw pointer is good only while the
    // engine lives.
    NullAudioBackend* device = backend.get();
    AudioEngine engine(std::move(backend));
    std::string error;
    ASSERT_TRUE(engine.start(StreamSettings{}, &error)) << error;
    auto captureRing = std::make_shared<MonitorRing>();
    engine.set_monitor_ring(captureRing);

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::atomic<bool> finite{true};
    std::thread audio([&] {
        const RenderCallback render = device->renderCallback();
        void* user = device->renderUser();
        std::vector<float> out(2 * 4500);
        for (int i = 0; !stop.load(); ++i) {
            // Blocks cycle through 256, 320, 384, 448 and 512 frames, with 4500 on every eleventh
            // pass. 4500 stereo frames is also the size of the buffer above, so a larger block
            // needs a larger buffer.
            const int frames = i % 11 == 10 ? 4500 : 256 + (i % 5) * 64;
            render(user, out.data(), frames);
            // The stride is odd, so the sampled values alternate between left and right. The flag
            // is never set back to true, so one bad sample fails the test.
            for (int k = 0; k < frames * 2; k += 97)
                if (!std::isfinite(out[k])) finite = false;
            blocks.fetch_add(1);
        }
    });
    std::thread capture([&] {
        for (int i = 0; !stop.load(); ++i) {
            captureRing->push(0.001f * (i % 100));
            if (i % 256 == 0) std::this_thread::yield();
        }
    });

    // The GUI thread. A voice shared by consecutive palettes, as the node cache shares it.
    auto shared = std::make_shared<testing::ToneNode>();
    for (int it = 0; it < 240; ++it) {
        EventQueue* queue = engine.event_queue();
        queue->push(testing::live_note(it % 2 == 0, static_cast<uint8_t>(60 + it % 12)));
        TimedEvent knob;
        // Stamped 300 frames ahead of the clock, so the event is not yet due when it is queued.
        knob.frame = engine.sample_clock() + 300;
        knob.event.type = EventType::Knob;
        knob.event.value = static_cast<float>(it % 10) / 10.0f;
        knob.event.rampFrames = it % 3 == 0 ? 0 : 400;
        queue->push(knob);
        // A second way to the same kind of knob: a direct call on a node the audio thread may be
        // rendering, beside the queued event.
        shared->set_knob(0, static_cast<float>(it % 7) / 7.0f);

        // The differing periods make the hand-overs meet in changing combinations; pass 110, for
        // example, swaps both clips and backing track.
        if (it % 12 == 0) engine.set_song_palette(testing::busy_palette(kSongFrames, shared));
        if (it % 15 == 5) engine.clip_player().set_palette(testing::busy_clips());
        if (it % 20 == 7)
            engine.set_live_graph(testing::voice_chain(std::make_shared<testing::ToneNode>(),
                                                       AudioEngine::kChunkFrames));
        if (it % 40 == 30) {
            auto track = std::make_shared<BackingTrack>();
            track->channels = 2;
            track->frames = 48000;
            track->samples.assign(96000, 0.05f);
            engine.set_backing_track(track);
        }
        if (it % 33 == 0)
            engine.set_monitor_ring(it % 66 == 0 ? captureRing : std::make_shared<MonitorRing>());
        {
            auto time = std::make_shared<TransportSnapshot>();
            const double framesPerBeat = 48000.0 * 60.0 / (90.0 + it % 60);
            // The second tempo point gives the beat that the first tempo reaches at frame 96000.
            // At 120 BPM a beat is 24000 frames, so that is beat 4.
            time->tempos = {{0, 0.0, 90.0 + it % 60}, {96000, 96000 / framesPerBeat, 140.0}};
            time->metres = {{0, 0, 4}, {48000, 2, 3}};
            time->startFrame = std::llround((it % 8) * framesPerBeat);
            time->loopStartFrame = std::llround(framesPerBeat);
            // The loop starts at beat 1 and ends at beat 2 to 6, so it is at least a beat long.
            // The start may lie past it: pass 7 starts at beat 7 with the loop ending at beat 4.
            time->loopEndFrame = std::llround((2.0 + it % 5) * framesPerBeat);
            time->loopEnabled = it % 4 != 0;
            engine.set_transport(std::move(time));
        }
        engine.metronome = it % 3 == 0;
        engine.monitorGain = it % 5 == 0 ? 0.0f : 0.5f;
        engine.set_test_tone(it % 2 == 0, 0.2f);
        if (it % 9 == 0) engine.set_playing(it % 18 != 0);
        (void)engine.position.load();
        (void)engine.dropped_events();
        engine.collect_garbage();
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    // Let the audio thread take the last hand-overs before stopping.
    const long seen = blocks.load();
    while (blocks.load() < seen + 20) std::this_thread::yield();
    stop = true;
    // Join before stopping the engine, because the thread calls into the engine through the
    // callback and user pointer it took.
    audio.join();
    capture.join();
    engine.stop();
    engine.collect_garbage();
    EXPECT_TRUE(finite.load());
    EXPECT_GT(blocks.load(), 20);
}

} // namespace
} // namespace vireon::engine
