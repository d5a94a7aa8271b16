// Counts every heap allocation while the engine renders in steady state.
// Built as its own program: it replaces the global allocation functions
// (operator new in tests/support/allocation_counter.cpp, malloc and its kin here).

#include "../engine_scene.h"
#include "engine/audio_buffer.h"
#include "engine/null_backend.h"
#include "tests/support/allocation_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VIREON_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VIREON_SANITIZED 1
#endif
#endif

#ifndef VIREON_SANITIZED
// malloc and its kin too, so that allocations outside operator new are seen.
using vireon::engine::testing::note_allocation;

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t size) {
    note_allocation();
    return __libc_malloc(size);
}
void* calloc(size_t n, size_t size) {
    note_allocation();
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t size) {
    note_allocation();
    return __libc_realloc(p, size);
}
void free(void* p) {
    __libc_free(p);
}
}
#endif

namespace vireon::engine {
namespace {

struct Counting {
    Counting() {
        testing::reset_allocation_count();
        testing::count_allocations_on_all_threads(true);
    }
    ~Counting() { testing::count_allocations_on_all_threads(false); }
    long count() const { return testing::allocation_count(); }
};

TEST(EngineAllocations, CounterSeesAllocations) {
    long seen = 0;
    {
        Counting counting;
        // Volatile, so that the compiler keeps each allocation and its release.
        int* volatile p = new int(3);
        delete p;
        void* volatile raw = std::malloc(16);
        std::free(raw);
        seen = counting.count();
    }
#ifdef VIREON_SANITIZED
    EXPECT_EQ(seen, 1); // operator new only
#else
    EXPECT_EQ(seen, 3); // operator new, the malloc under it, and the plain malloc
#endif
}

TEST(EngineAllocations, SteadyStateRenderNeverAllocates) {
    constexpr int64_t kSongFrames = 48000 * 20;
    auto backend = std::make_unique<NullAudioBackend>();
    NullAudioBackend* device = backend.get();
    AudioEngine engine(std::move(backend));
    std::string error;
    ASSERT_TRUE(engine.start(StreamSettings{}, &error)) << error;
    ASSERT_TRUE(engine.set_live_graph(
        testing::voice_chain(std::make_shared<testing::ToneNode>(), AudioEngine::kChunkFrames)));
    const std::shared_ptr<SongPalette> song = testing::busy_palette(kSongFrames);
    engine.set_song_palette(song);
    engine.clip_player().set_palette(testing::busy_clips());
    auto ring = std::make_shared<MonitorRing>();
    engine.set_monitor_ring(ring);
    engine.monitorGain = 0.5f;
    engine.metronome = true;
    // 120 BPM, then 97 from block 500: start at beat 2, loop beats 4 to 13.
    const auto songTime = [](double bpm) {
        auto time = std::make_shared<TransportSnapshot>();
        const double framesPerBeat = 48000.0 * 60.0 / bpm;
        time->tempos = {{0, 0.0, bpm}};
        time->metres = {{0, 0, 4}};
        time->startFrame = std::llround(2.0 * framesPerBeat);
        time->loopEnabled = true;
        time->loopStartFrame = std::llround(4.0 * framesPerBeat);
        time->loopEndFrame = std::llround(13.0 * framesPerBeat);
        return time;
    };
    std::shared_ptr<const TransportSnapshot> slower = songTime(97.0);
    engine.set_transport(songTime(120.0));
    engine.set_transport(songTime(120.0)); // the hand-over list holds two from now on
    engine.set_playing(true);

    const RenderCallback render = device->renderCallback();
    void* user = device->renderUser();
    std::vector<float> out(2 * 10000);
    for (int i = 0; i < 8; ++i) render(user, out.data(), 512); // warm up: take everything over

    // The meters are read as the GUI thread reads them, into storage made beforehand.
    LiveMeter& meter = engine.meter();
    std::vector<float> heard(LiveMeter::kRingSamples);
    float trackPeak = 0.0f;
    size_t heardSamples = 0;

    long allocations = 0;
    {
        Counting counting;
        for (int block = 0; block < 1500; ++block) {
            if (block % 4 == 0) {
                for (int32_t t = 0; t < 6; ++t)
                    trackPeak = std::max(trackPeak, meter.take_track_peak(t));
                heardSamples += meter.pop_master(heard.data(), heard.size());
            }
            if (block % 7 == 0) engine.event_queue()->push(testing::live_note(true, 60));
            if (block % 7 == 3) engine.event_queue()->push(testing::live_note(false, 60));
            for (int i = 0; i < 64; ++i) ring->push(0.01f);
            if (block == 500) engine.set_transport(std::move(slower));
            // Mixer values while playing, as the GUI thread posts them.
            if (block % 5 == 1) {
                const float v = 0.2f + 0.1f * static_cast<float>(block % 4);
                engine.post_song_value({LiveValue::Kind::TrackVolume, 3, v, song.get()});
                engine.post_song_value({LiveValue::Kind::TrackPan, 4, -v, song.get()});
                engine.post_song_value(
                    {LiveValue::Kind::TrackGate, 5, block % 2 == 0 ? 1.0f : 0.0f, song.get()});
                engine.post_song_value({LiveValue::Kind::MasterGain, -1, 1.0f - v, song.get()});
            }
            const int frames = block % 100 == 99 ? 10000 : (block % 3 == 0 ? 333 : 512);
            render(user, out.data(), frames);
        }
        allocations = counting.count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(engine.song_values_applied(), 4u * 300u) << "every posted value was applied";
    EXPECT_GT(engine.position.load(), 0);
    EXPECT_GT(trackPeak, 0.0f) << "the audio thread published track peaks";
    EXPECT_GT(heardSamples, 0u) << "and master blocks";
    EXPECT_EQ(meter.dropped_frames(), 0u);
    float peak = 0.0f;
    for (float v : out) peak = std::max(peak, std::abs(v));
    EXPECT_GT(peak, 0.0f);
    EXPECT_LT(peak, 1.0f); // the limiter holds the ceiling
    EXPECT_EQ(engine.dropped_events(), 0u);
}

// A tone that rests while no key is down, so that its voice may sleep.
class RestingTone : public testing::ToneNode {
public:
    bool reports_voice_state() const override { return true; }
    VoiceState voice_state() const override {
        return on ? VoiceState::Sounding : VoiceState::Resting;
    }
};

// Four voices of resting tones summed, each voice free to sleep.
std::unique_ptr<CompiledGraph> sleeping_voices() {
    NodeGraph g;
    const int32_t sum = g.add_node(std::make_unique<testing::SumNode>());
    g.voiceOfBox.push_back(-1);
    for (int v = 0; v < 4; ++v) {
        const int32_t tone = g.add_node(std::make_unique<RestingTone>());
        const int32_t scale = g.add_node(std::make_unique<testing::ScaleNode>(0.5f));
        g.voiceOfBox.push_back(v);
        g.voiceOfBox.push_back(v);
        g.connect(static_cast<uint32_t>(tone), static_cast<uint32_t>(scale), 0);
        g.connect(static_cast<uint32_t>(scale), static_cast<uint32_t>(sum),
                  static_cast<uint32_t>(v));
    }
    g.output = sum;
    return g.compile(48000.0, AudioEngine::kChunkFrames, 2, nullptr);
}

// Each newly installed instrument graph and song palette is taken over, cross-
// faded and played, its voices falling asleep and waking, without allocating.
TEST(EngineAllocations, NewlyInstalledGraphsFirstBlocksNeverAllocate) {
    constexpr int64_t kSongFrames = 48000 * 20;
    auto backend = std::make_unique<NullAudioBackend>();
    NullAudioBackend* device = backend.get();
    AudioEngine engine(std::move(backend));
    std::string error;
    ASSERT_TRUE(engine.start(StreamSettings{}, &error)) << error;
    engine.set_song_palette(testing::busy_palette(kSongFrames));
    engine.set_playing(true);
    const RenderCallback render = device->renderCallback();
    void* user = device->renderUser();
    std::vector<float> out(2 * 512);
    for (int i = 0; i < 8; ++i) render(user, out.data(), 512);

    long allocations = 0;
    float peak = 0.0f;
    for (int install = 0; install < 6; ++install) {
        std::unique_ptr<CompiledGraph> graph = sleeping_voices();
        ASSERT_EQ(graph->voices.size(), 4u);
        ASSERT_TRUE(engine.set_live_graph(std::move(graph)));
        if (install % 2 == 1) engine.set_song_palette(testing::busy_palette(kSongFrames));
        Counting counting;
        for (int block = 0; block < 12; ++block) {
            if (block == 1) engine.event_queue()->push(testing::live_note(true, 60 + install));
            if (block == 6) engine.event_queue()->push(testing::live_note(false, 60 + install));
            render(user, out.data(), block % 2 ? 333 : 512);
            for (float v : out) peak = std::max(peak, std::abs(v));
        }
        allocations += counting.count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_GT(peak, 0.0f);
}

// A sound made up as it is read: a tone on each channel.
class ToneInput final : public StretchInput {
public:
    explicit ToneInput(int channels) : channels_(channels) {}
    void read(int64_t first, int64_t count, float* out) override {
        for (int64_t f = first; f < first + count; ++f)
            for (int c = 0; c < channels_; ++c)
                *out++ =
                    0.5f * static_cast<float>(std::sin(0.01 * static_cast<double>(f * (c + 1))));
    }

private:
    int channels_;
};

// Offline renders stretch warped clips as they play: once prepared, a stretcher
// plays, goes back to an earlier frame and is prepared again for another sound
// of no more channels without touching the heap.
TEST(EngineAllocations, StretcherPlaysWithoutAllocating) {
    TimeStretcher stretcher;
    stretcher.prepare(2, 30000, 1.3);
    std::vector<float> block(2 * 256);
    ToneInput stereo(2);
    ToneInput mono(1);
    Counting counting;
    for (int64_t f = 0; f + 256 <= stretcher.frames(); f += 256)
        stretcher.play(stereo, f, 256, block.data());
    stretcher.play(stereo, 0, 256, block.data());
    stretcher.prepare(1, 20000, 0.3);
    for (int64_t f = 0; f + 256 <= stretcher.frames(); f += 256)
        stretcher.play(mono, f, 256, block.data());
    EXPECT_EQ(counting.count(), 0);
}

} // namespace
} // namespace vireon::engine
