#pragma once

#include "engine/audio_buffer.h"
#include "engine/node.h"
#include "engine/node_graph.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vireon::engine {

struct FaderPoint {
    int64_t frame = 0; // song frame
    float value = 0.0f;
    uint32_t rampFrames = 0; // frames from the previous point, 0 for the first
};

// Points sorted by frame; null or empty means the fixed value applies.
using FaderCurve = std::shared_ptr<const std::vector<FaderPoint>>;

// The curve's value at `frame`; `cursor` is a search hint kept by the caller.
float fader_value_at(const std::vector<FaderPoint>* points, float fallback, int64_t frame,
                     size_t& cursor);

struct SidechainLink {
    DeviceNode* device = nullptr;
    int32_t sourceTrack = -1;
};

// A send, or a route from one bus to another.
struct SongSend {
    int32_t sourceTrack = -1;
    int32_t sourceBus = -1;
    int32_t targetBus = -1;
    float level = 0.0f;
    float pan = 0.0f;
    bool pre = false;
};

struct SongTrack {
    std::unique_ptr<CompiledGraph> graph;
    std::shared_ptr<const std::vector<TimedEvent>> events; // sorted by song frame
    float gain = 1.0f;
    float pan = 0.0f;
    FaderCurve volumeCurve;
    FaderCurve panCurve;
    int32_t channels = 2;
    double sampleRate = 48000.0;
    int32_t outputBus = -1;
    AudioBuffer buffer;
    // Post-fader output, interleaved by song frame; read by keyed devices as two channels.
    std::vector<float> capture;
    std::vector<SidechainLink> sidechains;
    AudioBuffer preTap;
    AudioBuffer postTap;
    std::vector<Event> blockEvents; // reserved by SongPalettePlayer::set_palette
    size_t eventCursor = 0;
    size_t volumeCursor = 0;
    size_t panCursor = 0;
};

// A group or return bus.
struct SongBus {
    std::unique_ptr<CompiledGraph> graph;
    std::vector<SidechainLink> sidechains;
    BusInputNode* inputNode = nullptr;
    float volume = 1.0f;
    float pan = 0.0f;
    FaderCurve volumeCurve;
    FaderCurve panCurve;
    size_t volumeCursor = 0;
    size_t panCursor = 0;
    int32_t channels = 2;
    double sampleRate = 48000.0;
    int32_t outputBus = -1;
    AudioBuffer input;
    AudioBuffer output;
};

// The live mix of the song. Immutable for the GUI thread once published; only
// the player writes into it while it is current.
struct SongPalette {
    std::vector<SongTrack> tracks;
    std::vector<int64_t> builderValues; // the builder's own; the player never reads it
    std::vector<int32_t> order;         // empty: index order
    std::vector<SidechainLink> masterSidechains;
    std::vector<SongBus> buses; // in processing order
    std::vector<SongSend> sends;
    double sampleRate = 48000.0;
    std::unique_ptr<CompiledGraph> masterGraph;
    BusInputNode* masterInput = nullptr;
    float masterGain = 1.0f;
    bool limiterEnabled = true;
    float limiterThresholdDb = 0.0f;
    float limiterCeilingDb = -1.0f;
    float limiterReleaseMs = 100.0f;
};

class SongPalettePlayer {
public:
    static constexpr int32_t kMaxFrames = 4096;

    SongPalettePlayer();
    ~SongPalettePlayer();
    SongPalettePlayer(const SongPalettePlayer&) = delete;
    SongPalettePlayer& operator=(const SongPalettePlayer&) = delete;

    // GUI thread, while nothing renders: sizes the master scratch for the engine's channels.
    void prepare(int channels);
    // GUI thread. Sizes the palette's lists and bus buffers, then publishes it.
    void set_palette(std::shared_ptr<SongPalette> palette);
    // GUI thread: releases palettes the audio thread no longer reaches.
    void collect();
    // Audio thread: adds song frames playhead ... playhead + frames - 1 to `mix`.
    void render(AudioBuffer& mix, int channels, int frames, int64_t playhead, double framesPerBeat);

    float limiterEnvelope() const { return envelope_; }

private:
    void prune();

    std::atomic<SongPalette*> current_{nullptr};
    std::atomic<SongPalette*> inUse_{nullptr};
    std::vector<std::shared_ptr<SongPalette>> keepAlive_;
    AudioBuffer scratch_;
    float envelope_ = 0.0f;
};

} // namespace vireon::engine
