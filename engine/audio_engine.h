#pragma once

#include "engine/audio_backend.h"
#include "engine/audio_buffer.h"
#include "engine/capture_ring.h"
#include "engine/clip_palette.h"
#include "engine/event_queue.h"
#include "engine/live_graph_slot.h"
#include "engine/live_meter.h"
#include "engine/node_graph.h"
#include "engine/song_palette.h"
#include "engine/transport_snapshot.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vireon::engine {

// Pre-rendered song audio, interleaved from song frame 0; immutable once published.
struct BackingTrack {
    std::vector<float> samples;
    int32_t channels = 2;
    int64_t frames = 0;
};

// Renders the live graph, the backing track, the session clips, the song
// palette, the metronome and the monitored input on the device thread.
class AudioEngine {
public:
    static constexpr int32_t kChunkFrames = 4096;
    static constexpr int32_t kCrossfadeFrames = 256;

    explicit AudioEngine(std::unique_ptr<IAudioBackend> backend);
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    // GUI thread. (Re)opens the stream with a fresh test-tone graph and event queue.
    bool start(const StreamSettings& settings, std::string* error);
    // GUI thread. The first half of start: closes the stream and readies the
    // engine for `settings`; the caller then opens the backend (on any thread)
    // with settings() and a callback that reaches render.
    bool prepare(const StreamSettings& settings, std::string* error);
    void stop();
    // Gives up the backend (whose open may still be under way elsewhere); the
    // engine has none afterwards and opens nothing.
    std::unique_ptr<IAudioBackend> release_backend();

    // Audio thread: fills `frames` interleaved frames.
    void render(float* interleavedOut, int frames);
    static void render_callback(void* user, float* out, int frames);

    bool set_live_graph(std::unique_ptr<CompiledGraph> graph);
    // Counts the live graphs accepted so far: a host that installed ticket n owns
    // the playing graph while the count is still n.
    uint64_t live_graph_ticket() const { return liveGraphTicket_; }
    void set_backing_track(std::shared_ptr<const BackingTrack> track);
    void set_song_palette(std::shared_ptr<SongPalette> palette);
    // GUI thread: a mixer value for the song palette's next block; false when
    // the queue is full.
    bool post_song_value(const LiveValue& value) { return songPlayer_.post_value(value); }
    uint64_t song_values_applied() const { return songPlayer_.values_applied(); }
    // Hands over the capture ring that the monitor path reads (null stops reading).
    void set_monitor_ring(std::shared_ptr<MonitorRing> ring);
    // GUI thread: the song's time (start, loop, tempos, metres); every graph, the
    // song palette and the metronome follow the tempo and metre at the playhead.
    // A new one while playing keeps the playhead on its beat. Null: 120 BPM in 4,
    // no loop, starting at frame 0.
    void set_transport(std::shared_ptr<const TransportSnapshot> transport);
    // GUI thread: the snapshot last handed over, or null.
    const TransportSnapshot* transport() const { return transportCurrent_.load(); }
    void set_test_tone(bool on, float level);
    void set_playing(bool on);
    double latency_ms() const;
    // False once a live graph has replaced the test-tone graph of the last start.
    bool test_tone_graph_live() const { return testTone_ != nullptr; }
    // GUI thread: frees retired graphs and superseded snapshots.
    void collect_garbage();

    IAudioBackend& backend() { return *backend_; }
    const StreamSettings& settings() const { return settings_; }
    // Valid until the next start; the live instrument host pushes into it.
    EventQueue* event_queue() { return eventQueue_.get(); }
    ClipPalettePlayer& clip_player() { return clipPlayer_; }
    const SongPalettePlayer& song_player() const { return songPlayer_; }
    // The song's track peaks and master output as played; one reader, on the GUI thread.
    LiveMeter& meter() { return *meter_; }
    int32_t stream_generation() const { return streamGeneration_; }
    int64_t sample_clock() const { return sampleClock_.load(std::memory_order_relaxed); }
    // Events the audio thread dropped from a full pending list since the last start.
    uint64_t dropped_events() const { return eventQueue_ ? eventQueue_->dropped() : 0; }

    // Written by the controllers on the GUI thread, read once per chunk by the audio
    // thread. The song's time goes through set_transport, the transport through
    // set_playing.
    std::atomic<bool> metronome{false};
    std::atomic<float> monitorGain{0.0f};
    std::atomic<bool> playing{false};
    // Playhead published after every chunk.
    std::atomic<int64_t> position{0};

private:
    template <typename T>
    static void prune(std::vector<std::shared_ptr<T>>& keepAlive, const std::atomic<T*>& current,
                      const std::atomic<T*>& inUse);
    template <typename T>
    static T* take(const std::atomic<T*>& current, std::atomic<T*>& inUse);
    void close_stream();

    std::unique_ptr<IAudioBackend> backend_;
    std::unique_ptr<LiveGraphSlot> liveGraph_;
    uint64_t liveGraphTicket_ = 0;
    SineNode* testTone_ = nullptr;
    AudioBuffer mix_;
    StreamSettings settings_;
    std::unique_ptr<EventQueue> eventQueue_;
    std::atomic<int32_t> seekGeneration_{0};
    std::atomic<int32_t> stopGeneration_{0};

    std::atomic<MonitorRing*> monitorCurrent_{nullptr};
    std::atomic<MonitorRing*> monitorInUse_{nullptr};
    std::vector<std::shared_ptr<MonitorRing>> monitorKeepAlive_;

    std::atomic<const TransportSnapshot*> transportCurrent_{nullptr};
    std::atomic<const TransportSnapshot*> transportInUse_{nullptr};
    std::vector<std::shared_ptr<const TransportSnapshot>> transportKeepAlive_;
    // Counts snapshots handed over; the audio thread moves the playhead when it changes.
    std::atomic<uint64_t> transportSerial_{0};

    std::atomic<const BackingTrack*> backingCurrent_{nullptr};
    std::atomic<const BackingTrack*> backingInUse_{nullptr};
    std::vector<std::shared_ptr<const BackingTrack>> backingKeepAlive_;

    int64_t playhead_ = 0;
    double playheadBeat_ = 0.0; // the playhead's beat under the last snapshot read
    uint64_t lastTransportSerial_ = 0;
    int32_t lastSeekGeneration_ = 0;
    int32_t lastStopGeneration_ = 0;
    MetronomeNode metronome_;
    AudioBuffer metronomeBuffer_;
    ClipPalettePlayer clipPlayer_;
    SongPalettePlayer songPlayer_;
    std::unique_ptr<LiveMeter> meter_;
    int32_t streamGeneration_ = 0;
    std::atomic<int64_t> sampleClock_{0};
    bool testToneOn_ = false;
    float testToneLevel_ = 0.1f;
};

} // namespace vireon::engine
