#pragma once

#include "engine/audio_buffer.h"
#include "engine/dsp/dynamics.h"
#include "engine/dsp/true_peak_limiter.h"
#include "engine/live_meter.h"
#include "engine/node.h"
#include "engine/node_graph.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace vireon::engine {

// Frames over which a chain that changes while the song plays fades out of the
// old live mix, and then into the new one.
constexpr int32_t kChangeFadeFrames = 256;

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

// A keyed device and the track entry whose output keys it.
struct KeyFeed {
    DeviceNode* node = nullptr; // not owning
    int32_t sourceEntry = -1;   // index into SongPalette::tracks, -1: none
};

// A send from a track entry or a bus into a return bus.
struct SendRoute {
    int32_t sourceEntry = -1; // -1 when the send comes from a bus
    int32_t sourceBus = -1;   // -1 when it comes from a track
    int32_t targetBus = -1;
    float level = 0.0f;
    float pan = 0.0f;
    bool pre = false;        // taken before the source's fader
    int32_t trackIndex = -1; // the project track it leaves and its place
    int32_t sendIndex = -1;  // among that track's sends, for live values
};

// The notes a track's graph was given and has not been told to release, by
// event channel (the voice) and key.
class HeldNotes {
public:
    static constexpr int kChannels = 16;
    static constexpr int kKeys = 128;

    // Notes outside the table (no voice or key the instruments answer) are not kept.
    static bool fits(int channel, int key) {
        return channel >= 0 && channel < kChannels && key >= 0 && key < kKeys;
    }
    bool test(int channel, int key) const {
        const int bit = channel * kKeys + key;
        return (words_[bit / 64] >> (bit % 64) & 1u) != 0;
    }
    void set(int channel, int key, bool on) {
        const int bit = channel * kKeys + key;
        const uint64_t mask = uint64_t{1} << (bit % 64);
        words_[bit / 64] = on ? words_[bit / 64] | mask : words_[bit / 64] & ~mask;
    }
    bool any() const {
        for (const uint64_t w : words_)
            if (w != 0) return true;
        return false;
    }
    void clear() { words_.fill(0); }
    // Calls f(channel, key) for every note held, in channel then key order.
    template <typename F>
    void for_each(F&& f) const {
        for (size_t w = 0; w < words_.size(); ++w)
            for (uint64_t bits = words_[w]; bits != 0; bits &= bits - 1) {
                const int bit = static_cast<int>(w * 64) + __builtin_ctzll(bits);
                f(bit / kKeys, bit % kKeys);
            }
    }

private:
    std::array<uint64_t, kChannels * kKeys / 64> words_{};
};

struct SongTrack {
    // Shared with the next palettes while its track is unchanged; only the
    // palette that plays runs it.
    std::shared_ptr<CompiledGraph> graph;
    int32_t trackIndex = -1; // the project track it plays, for the meters
    std::shared_ptr<const std::vector<TimedEvent>> events; // sorted by song frame
    float volume = 1.0f;
    float pan = 0.0f;
    float gate = 1.0f; // 0 while the track is not heard (muted, or another is solo)
    FaderCurve volumePoints;
    FaderCurve panPoints;
    int32_t channels = 2;
    double sampleRate = 48000.0;
    int32_t outputBus = -1; // index into SongPalette::buses, -1: the master
    AudioBuffer output;
    // Post-fader output for the whole song, interleaved `channels` per frame, when
    // the track keys a device.
    std::vector<float> keyCapture;
    std::vector<KeyFeed> keys;
    AudioBuffer preFader;
    AudioBuffer postFader;
    std::vector<Event> blockEvents; // reserved by SongPalettePlayer::set_palette
    size_t eventCursor = 0;         // playback cursors, 64-bit
    size_t volumeCursor = 0;
    size_t panCursor = 0;
    // Where the last block's fader ended (NaN: no block yet); a changed value
    // ramps from there over the next block.
    float heardGain = std::numeric_limits<float>::quiet_NaN();
    float heardPan = 0.0f;
    bool tapsWritten = false; // the pre- and post-fader taps hold this block
    // Which project track this entry plays, the same in every build (0: unknown);
    // a new palette takes over the sounding notes of the entry with its key.
    uint64_t trackKey = 0;
    HeldNotes held;      // what the graph sounds
    HeldNotes releasing; // held notes that will not be reached: released next block
    // The song frame the next block starts at when nothing jumps; -1 when the
    // graph's notes must be checked against the events at the playhead.
    int64_t nextFrame = -1;
    // The graph ran since it was last reset (unknown at first): a track that
    // stops being heard is reset once, so that nothing it held sounds again
    // when it is heard again.
    bool hasRun = true;
    // How far the graph's output is faded in (0 ... kChangeFadeFrames) and
    // where it is going: a chain that changes fades out of the old mix and
    // into the new.
    int32_t fade = kChangeFadeFrames;
    int32_t fadeTo = kChangeFadeFrames;
};

// A group or return bus.
struct SongBus {
    std::unique_ptr<CompiledGraph> graph; // empty when the bus has no device
    int32_t trackIndex = -1;              // the project track it plays, for the meters
    std::vector<KeyFeed> keys;
    BusInputNode* input = nullptr; // head of `graph`, not owning
    float volume = 1.0f;
    float pan = 0.0f;
    float gate = 1.0f; // 0 while the bus is muted
    float heardGain = std::numeric_limits<float>::quiet_NaN();
    float heardPan = 0.0f;
    FaderCurve volumePoints;
    FaderCurve panPoints;
    size_t volumeCursor = 0;
    size_t panCursor = 0;
    int32_t channels = 2;
    double sampleRate = 48000.0;
    int32_t outputBus = -1;
    bool isReturn = false;
    uint64_t trackKey = 0; // as SongTrack::trackKey
    int32_t fade = kChangeFadeFrames; // as SongTrack::fade, over the bus's chain
    int32_t fadeTo = kChangeFadeFrames;
    AudioBuffer mix;
    AudioBuffer output;
};

// The live mix of the song. Immutable for the GUI thread once published; only
// the player writes into it while it is current.
struct SongPalette {
    std::vector<SongTrack> tracks;
    std::vector<uint32_t> buildOrder; // track indices, key sources first
    std::vector<uint32_t> playOrder;  // indices into `tracks`; empty: entry order
    std::vector<KeyFeed> masterKeys;
    std::vector<SongBus> buses; // in processing order
    std::vector<SendRoute> sends;
    double sampleRate = 48000.0;
    std::unique_ptr<CompiledGraph> masterGraph;
    BusInputNode* masterInput = nullptr;
    float masterGain = 1.0f;
    bool masterLimiter = true;
    float limiterThresholdDb = 0.0f;
    float limiterCeilingDb = -1.0f;
    float limiterReleaseMs = 100.0f;
    // As SongTrack::fade, over the whole mix after the master chain.
    int32_t masterFade = kChangeFadeFrames;
    int32_t masterFadeTo = kChangeFadeFrames;
    // By project track index: its entry in `tracks` and its bus, -1 for none.
    std::vector<int32_t> entryOfTrack;
    std::vector<int32_t> busOfTrack;
};

// A mixer value changed while the song plays. The player applies it at the
// start of its next block to the palette it names, and drops it for any other.
struct LiveValue {
    enum class Kind : uint8_t {
        TrackVolume,
        TrackPan,
        TrackGate,
        BusVolume,
        BusPan,
        BusGate,
        SendLevel,
        MasterGain,
    };
    Kind kind = Kind::TrackVolume;
    int32_t index = -1; // entry, bus or send index; unused for the master
    float value = 0.0f;
    const SongPalette* palette = nullptr;
};

// Writes `value` into `palette`; false when its index is out of range. The
// player calls it on the audio thread; before publishing, so may its owner.
bool apply_live_value(SongPalette& palette, const LiveValue& value);

// Where the song is for one block: the graphs' time line, tempo and metre.
// A tail block hands the graphs no song events and says the transport is
// stopped: only the releases of the notes Stop ended sound on.
struct SongClock {
    int64_t playhead = 0;
    int frames = 0;
    double tempo = 120.0;
    int32_t beatsPerBar = 4;
    bool tail = false;
};

class SongPalettePlayer {
public:
    static constexpr int32_t kMaxFrames = 4096;

    SongPalettePlayer();
    ~SongPalettePlayer();
    SongPalettePlayer(const SongPalettePlayer&) = delete;
    SongPalettePlayer& operator=(const SongPalettePlayer&) = delete;

    // GUI thread, while nothing renders: sizes the master scratch and the
    // safety limiter for the engine's channels and rate.
    void prepare(int channels, double sampleRate = 48000.0);
    // GUI thread. Sizes the palette's lists and bus buffers, then publishes it.
    void set_palette(std::shared_ptr<SongPalette> palette);
    // GUI thread: no palette from the next block on, and what was heard ends
    // there without a fade (another source takes the song's place).
    void cut();
    // GUI thread: releases palettes the audio thread no longer reaches.
    void collect();
    // GUI thread: queues a value for the next block; false when the queue is
    // full (the caller rebuilds the mix instead).
    bool post_value(const LiveValue& value);
    // Values applied by the audio thread since the start.
    uint64_t values_applied() const { return valuesApplied_.load(std::memory_order_acquire); }
    // Audio thread: adds song frames playhead ... playhead + frames - 1 to `mix`,
    // with the song's tempo and metre at the playhead.
    void render(AudioBuffer& mix, int channels, int frames, int64_t playhead, double tempo,
                int32_t beatsPerBar);
    // Audio thread, while the transport is stopped: the first call releases
    // every note the song holds, with the instruments' own releases; their
    // tails (and the effects') play into `mix` until the song is quiet, for
    // kTailSeconds at most, and then every graph of the song is reset, so the
    // next play starts from silence.
    void render_stopped(AudioBuffer& mix, int channels, int frames);
    // Audio thread: Play (again). What the last play left sounding is
    // released as at Stop, and rings until fade_out() has faded it.
    void restarted() {
        if (!played_) return;
        played_ = false;
        stopping_ = true;
    }
    // Audio thread: a tail of the last play still sounds.
    bool ringing() const {
        return tail_ != Tail::None || (stopping_ && current_.load() != nullptr);
    }
    // Audio thread, when Play comes while a tail rings: the tail fades to
    // nothing over its next fade_left() frames, this block taking `frames` of
    // them, and the song's graphs are reset at the end.
    void fade_out(AudioBuffer& mix, int channels, int frames);
    int fade_left() const { return fadeLeft_ > 0 ? fadeLeft_ : kFadeFrames; }

    // Audio thread, before a block is sized: a newly published palette whose
    // chains differ from the ones heard (an effect added, removed, bypassed or
    // moved, an instrument changed, a track removed, or no palette at all)
    // does not take over at once: the old chains fade out over the frames
    // returned here while the rest plays on, then the new ones fade in. The
    // engine ends its block there. kMaxFrames when nothing is to change.
    int frames_before_change();

    float limiterEnvelope() const { return limiter_.envelope(); }
    // Frames by which the safety limiter delays the mix while it is on.
    int limiterLatency() const { return limiter_.latency(); }
    // The frames by which the song the limiter holds leaves late now (0 while
    // it holds none).
    int limiterDelay() const { return limiterHeld_ ? limiter_.latency() : 0; }
    // Before the first render: where each block's track peaks go (null: nowhere).
    void set_meter(LiveMeter* meter) { meter_ = meter; }
    // Releases of held notes that no event reaches, sent since the start.
    uint64_t notes_released() const { return notesReleased_.load(std::memory_order_relaxed); }

    // Room kept in every track's block list for the releases of one block.
    static constexpr size_t kReleasesPerBlock = 256;
    // The longest tail after Stop, and the fade that ends a longer one or
    // one that Play interrupts.
    static constexpr double kTailSeconds = 10.0;
    static constexpr int kFadeFrames = 256;
    // A tail ends once the song has stayed below this level for kQuietFrames.
    static constexpr float kQuietLevel = 3.16e-6f; // -110 dBFS
    static constexpr int64_t kQuietFrames = 4096;

private:
    enum class Tail : uint8_t { None, Ringing };

    void prune();
    SongPalette* take_palette(bool playing);
    void finish_change();
    void take_cut();
    int change_frames(const SongPalette* next) const;
    // The song plays on from the last block (no Stop, Play or tail between).
    bool song_runs() const { return rendered_ && played_ && !stopping_ && tail_ == Tail::None; }
    void forget_heard();
    void play_song(SongPalette& palette, AudioBuffer& mix, int channels, const SongClock& clock);
    void begin_tail(SongPalette& palette);
    void render_tail(SongPalette& palette, AudioBuffer& mix, int channels, int frames);
    void end_tail(SongPalette& palette);
    void render_tracks(SongPalette& palette, AudioBuffer& mix, int channels,
                       const SongClock& clock);
    void mix_sends(SongPalette& palette, int frames);
    void run_buses(SongPalette& palette, AudioBuffer& mix, int channels, const SongClock& clock);
    void run_master_chain(SongPalette& palette, AudioBuffer& mix, int channels,
                          const SongClock& clock);
    void limit(const SongPalette& palette, AudioBuffer& mix, int channels, int frames);
    void take_values(SongPalette* palette, SongPalette* next = nullptr);
    bool begin_change(SongPalette& heard, SongPalette* next);
    void take_over_notes(SongPalette& palette, SongPalette* previous, bool continuous);
    void mark_unreached(SongTrack& track, int64_t playhead);
    void release_notes(SongTrack& track);
    static void silence_track(SongTrack& track);
    static void silence(SongPalette& palette);

    std::atomic<SongPalette*> current_{nullptr};
    std::atomic<SongPalette*> inUse_{nullptr};
    // The palette rendered last, kept alive until another has taken over its
    // sounding notes (the audio thread writes it, the GUI thread reads it).
    std::atomic<SongPalette*> heard_{nullptr};
    // The palette that takes over once the changing chains of the heard one
    // have faded out (null: none, or the song ends there).
    std::atomic<SongPalette*> changeTo_{nullptr};
    int changeLeft_ = 0; // frames of that fade-out still to come; 0: none
    std::atomic<bool> cut_{false}; // cut() asked for the heard palette to end at once
    std::atomic<uint64_t> notesReleased_{0};
    std::vector<std::shared_ptr<SongPalette>> keepAlive_;
    AudioBuffer scratch_;
    AudioBuffer tailOut_; // the song alone while its tail is measured
    dsp::TruePeakLimiter limiter_;
    bool limiterHeld_ = false; // the limiter holds frames of the present play
    // Audio thread: the last block played, and the tail that follows Stop.
    bool rendered_ = false; // a palette played (or rang) in the last block
    bool played_ = false;
    bool stopping_ = false; // the notes of the last play are to be released
    int64_t playedTo_ = 0;
    double playedTempo_ = 120.0;
    int32_t playedBeatsPerBar_ = 4;
    Tail tail_ = Tail::None;
    int64_t tailAt_ = 0;     // the graphs' time line, running on from the last block played
    int64_t tailFrames_ = 0; // frames of tail so far
    int64_t quietFrames_ = 0;
    int fadeLeft_ = 0; // frames of fade still to come; 0: not fading
    LiveMeter* meter_ = nullptr;
    // Single producer (GUI thread), single consumer (audio thread).
    static constexpr uint64_t kValueSlots = 1024;
    LiveValue values_[kValueSlots];
    alignas(64) std::atomic<uint64_t> valueWrite_{0};
    alignas(64) std::atomic<uint64_t> valueRead_{0};
    std::atomic<uint64_t> valuesApplied_{0};
};

} // namespace vireon::engine
