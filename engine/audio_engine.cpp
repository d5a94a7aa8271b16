#include "engine/audio_engine.h"

#include "engine/dsp/denormals.h"
#include "engine/rounding.h"

#include <algorithm>
#include <cmath>

namespace vireon::engine {

template <typename T>
void AudioEngine::prune(std::vector<std::shared_ptr<T>>& keepAlive, const std::atomic<T*>& current,
                        const std::atomic<T*>& inUse) {
    T* cur = current.load();
    T* used = inUse.load();
    std::erase_if(keepAlive, [&](const auto& p) { return p.get() != cur && p.get() != used; });
}

// Marks the current snapshot in use, re-checking that it is still current, so
// that the GUI thread never releases what this thread reads.
template <typename T>
T* AudioEngine::take(const std::atomic<T*>& current, std::atomic<T*>& inUse) {
    T* p = nullptr;
    do {
        p = current.load();
        inUse.store(p);
    } while (current.load() != p);
    return p;
}

namespace {

const TransportSnapshot kNoTransport{};

} // namespace

AudioEngine::AudioEngine(std::unique_ptr<IAudioBackend> backend)
    : backend_(std::move(backend)), meter_(std::make_unique<LiveMeter>()) {
    songPlayer_.set_meter(meter_.get());
}

AudioEngine::~AudioEngine() {
    if (backend_) backend_->close();
    liveGraph_.reset();
}

void AudioEngine::close_stream() {
    if (backend_) backend_->close();
    liveGraph_.reset();
    testTone_ = nullptr;
}

bool AudioEngine::start(const StreamSettings& settings, std::string* error) {
    if (!prepare(settings, error)) return false;
    return backend_->open(settings_, &AudioEngine::render_callback, this, error);
}

bool AudioEngine::prepare(const StreamSettings& settings, std::string* error) {
    close_stream();
    settings_ = settings;
    ++streamGeneration_;

    NodeGraph graph;
    auto tone = std::make_shared<SineNode>();
    testTone_ = tone.get();
    graph.output = graph.add_shared_node(std::move(tone));
    auto compiled = graph.compile(settings_.sampleRate, kChunkFrames, settings_.channels, error);
    if (!compiled) {
        testTone_ = nullptr;
        return false;
    }

    liveGraph_ =
        std::make_unique<LiveGraphSlot>(settings_.channels, kChunkFrames, kCrossfadeFrames);
    liveGraph_->publish(std::move(compiled));
    mix_.resize(settings_.channels, kChunkFrames);
    metronomeBuffer_.resize(settings_.channels, kChunkFrames);
    metronome_.prepare(settings_.sampleRate, kChunkFrames);
    songPlayer_.prepare(settings_.channels, settings_.sampleRate);

    playhead_ = 0;
    position.store(0);
    playheadBeat_ = 0.0;
    lastTransportSerial_ = transportSerial_.load();
    lastSeekGeneration_ = seekGeneration_.load();
    lastStopGeneration_ = stopGeneration_.load();
    sampleClock_.store(0);
    eventQueue_ = EventQueue::create();

    testTone_->set_gain(testToneOn_ ? testToneLevel_ : 0.0f);
    if (!backend_) {
        if (error != nullptr) *error = "no audio backend";
        return false;
    }
    return true;
}

std::unique_ptr<IAudioBackend> AudioEngine::release_backend() {
    liveGraph_.reset();
    testTone_ = nullptr;
    return std::move(backend_);
}

void AudioEngine::stop() {
    close_stream();
}

void AudioEngine::render_callback(void* user, float* out, int frames) {
    static_cast<AudioEngine*>(user)->render(out, frames);
}

bool AudioEngine::set_live_graph(std::unique_ptr<CompiledGraph> graph) {
    if (!liveGraph_ || !backend_ || backend_->state() != BackendState::Running) return false;
    testTone_ = nullptr;
    if (!liveGraph_->publish(std::move(graph))) return false;
    ++liveGraphTicket_;
    return true;
}

void AudioEngine::set_backing_track(std::shared_ptr<const BackingTrack> track) {
    const BackingTrack* raw = track.get();
    if (track) {
        songPlayer_.cut();
        backingKeepAlive_.push_back(std::move(track));
    }
    backingCurrent_.exchange(raw);
    prune(backingKeepAlive_, backingCurrent_, backingInUse_);
}

void AudioEngine::set_song_palette(std::shared_ptr<SongPalette> palette) {
    backingCurrent_.exchange(nullptr);
    prune(backingKeepAlive_, backingCurrent_, backingInUse_);
    songPlayer_.set_palette(std::move(palette));
}

void AudioEngine::set_transport(std::shared_ptr<const TransportSnapshot> transport) {
    const TransportSnapshot* raw = transport.get();
    if (transport) transportKeepAlive_.push_back(std::move(transport));
    transportCurrent_.exchange(raw);
    transportSerial_.fetch_add(1);
    prune(transportKeepAlive_, transportCurrent_, transportInUse_);
}

void AudioEngine::set_monitor_ring(std::shared_ptr<MonitorRing> ring) {
    MonitorRing* raw = ring.get();
    if (ring) monitorKeepAlive_.push_back(std::move(ring));
    monitorCurrent_.exchange(raw);
    prune(monitorKeepAlive_, monitorCurrent_, monitorInUse_);
}

void AudioEngine::set_test_tone(bool on, float level) {
    testToneLevel_ = std::isnan(level) ? 0.0f : std::clamp(level, 0.0f, 1.0f);
    testToneOn_ = on;
    if (testTone_ != nullptr) testTone_->set_gain(on ? testToneLevel_ : 0.0f);
}

void AudioEngine::set_playing(bool on) {
    // The generation is bumped first so the audio thread that sees `playing`
    // also starts from the snapshot published before; one that sees a Play's
    // generation also sees the Stop before it.
    if (on)
        seekGeneration_.fetch_add(1);
    else
        stopGeneration_.fetch_add(1);
    playing.store(on);
}

double AudioEngine::latency_ms() const {
    if (!(settings_.sampleRate > 0.0)) return 0.0;
    // The block, and the safety limiter's look-ahead on the song.
    return (settings_.blockFrames + songPlayer_.limiterLatency()) * 1000.0 / settings_.sampleRate;
}

void AudioEngine::collect_garbage() {
    if (liveGraph_) liveGraph_->collect_retired();
    songPlayer_.collect();
    clipPlayer_.collect();
    prune(backingKeepAlive_, backingCurrent_, backingInUse_);
    prune(monitorKeepAlive_, monitorCurrent_, monitorInUse_);
    prune(transportKeepAlive_, transportCurrent_, transportInUse_);
}

void AudioEngine::render(float* out, int frames) {
    if (frames < 1 || out == nullptr) return;
    const int channels = settings_.channels;
    if (!liveGraph_ || channels < 1 || mix_.channels != channels) {
        std::fill_n(out, static_cast<size_t>(frames) * std::max(channels, 0), 0.0f);
        return;
    }
    const dsp::ScopedFlushDenormals noDenormals;
    const double rate = settings_.sampleRate;

    for (int written = 0; written < frames;) {
        // The serial is read before the snapshot: a newer serial never pairs
        // with an older snapshot.
        const uint64_t serial = transportSerial_.load();
        const TransportSnapshot* taken = take(transportCurrent_, transportInUse_);
        const TransportSnapshot& song = taken != nullptr ? *taken : kNoTransport;
        const int32_t generation = seekGeneration_.load();
        if (generation != lastSeekGeneration_) {
            lastSeekGeneration_ = generation;
            playhead_ = std::max<int64_t>(0, song.startFrame);
            metronome_.clickPosition = -1;
            // Play after a Stop the audio thread did not see: what the last
            // play left sounding is released and faded before this one starts.
            // A seek while playing releases only what will not be reached.
            const int32_t stops = stopGeneration_.load();
            if (stops != lastStopGeneration_) {
                lastStopGeneration_ = stops;
                songPlayer_.restarted();
            }
        } else if (serial != lastTransportSerial_) {
            playhead_ = std::max<int64_t>(0, song.frame_at(playheadBeat_));
        }
        lastTransportSerial_ = serial;
        const bool isPlaying = playing.load();
        const int64_t loopStart = song.loopStartFrame;
        const int64_t loopEnd = song.loopEndFrame;
        const bool looping = isPlaying && song.loopEnabled && loopEnd > loopStart;

        int n = std::min(frames - written, kChunkFrames);
        if (looping && playhead_ < loopEnd)
            n = static_cast<int>(std::min<int64_t>(n, loopEnd - playhead_));

        // The tempo and metre at the playhead; a chunk ends where either changes.
        int64_t nextTempo = -1;
        int64_t nextMetre = -1;
        const double bpm = song.bpm_at(playhead_, &nextTempo);
        const MetrePoint metre = song.metre_at(playhead_, &nextMetre);
        for (const int64_t next : {nextTempo, nextMetre})
            if (isPlaying && next > playhead_)
                n = static_cast<int>(std::min<int64_t>(n, next - playhead_));
        // Play while the last play's tail still rings: the tail fades out
        // first, and the playhead waits at the start until it has.
        // A live mix whose chains changed: the chunk ends where the old ones
        // have faded out, and the new ones fade in from there.
        const bool fading = isPlaying && songPlayer_.ringing();
        if (fading)
            n = std::min(n, songPlayer_.fade_left());
        else if (isPlaying)
            n = std::min(n, songPlayer_.frames_before_change());
        const double f = rate * 60.0 / bpm;

        const int64_t clock = sampleClock_.load(std::memory_order_relaxed);
        ProcessContext live;
        live.frames = n;
        live.sampleRate = rate;
        live.position = clock;
        live.playing = false;
        live.tempo = bpm;
        live.beatsPerBar = metre.beatsPerBar;
        if (eventQueue_) live.events = eventQueue_->drain(clock, n);
        liveGraph_->process(live, mix_);

        if (!isPlaying) {
            // The notes Stop released ring out.
            songPlayer_.render_stopped(mix_, channels, n);
            metronome_.clickPosition = -1;
            playhead_ = 0;
        } else if (fading) {
            songPlayer_.fade_out(mix_, channels, n);
        } else {
            if (const BackingTrack* track = take(backingCurrent_, backingInUse_)) {
                if (track->channels >= 1 && playhead_ >= 0 && playhead_ < track->frames) {
                    // Never read past the samples, whatever the declared length.
                    const int64_t held =
                        static_cast<int64_t>(track->samples.size()) / track->channels;
                    const int64_t end = std::min(track->frames, held);
                    const int k = static_cast<int>(std::clamp<int64_t>(end - playhead_, 0, n));
                    const float* src = track->samples.data();
                    for (int c = 0; c < channels; ++c) {
                        const int64_t sc = std::min(track->channels - 1, c);
                        float* dst = mix_.channel(c);
                        for (int i = 0; i < k; ++i)
                            dst[i] += src[(playhead_ + i) * track->channels + sc];
                    }
                }
                backingInUse_.store(nullptr);
            }
            clipPlayer_.render(mix_, channels, n, playhead_, f);
            songPlayer_.render(mix_, channels, n, playhead_, bpm, metre.beatsPerBar);
            // What the song sounds like, before the click.
            meter_->push_master(mix_, channels, n);
            if (metronome.load(std::memory_order_relaxed)) {
                // The click counts beats at one tempo from frame 0: give it the
                // frame the playhead's beat has at this chunk's tempo.
                ProcessContext click = live;
                // The song leaves the limiter's look-ahead late: the click waits as long.
                click.position = round_half_away(song.beat_at(playhead_) * f) -
                                 songPlayer_.limiterDelay();
                click.playing = true;
                click.tempo = bpm;
                metronome_.barStartBeat = metre.beat;
                metronome_.process(click, {}, metronomeBuffer_);
                for (int c = 0; c < channels; ++c) {
                    const float* src = metronomeBuffer_.channel(c);
                    float* dst = mix_.channel(c);
                    for (int i = 0; i < n; ++i) dst[i] += src[i] * 0.7f;
                }
            }
            const int64_t before = playhead_;
            playhead_ += n;
            if (looping && before < loopEnd && playhead_ >= loopEnd)
                playhead_ = playhead_ - loopEnd + loopStart;
        }
        playheadBeat_ = song.beat_at(playhead_);
        transportInUse_.store(nullptr);
        position.store(playhead_, std::memory_order_relaxed);

        const float gain = monitorGain.load(std::memory_order_relaxed);
        if (MonitorRing* ring = take(monitorCurrent_, monitorInUse_)) {
            if (gain > 0.0f) {
                float s = 0.0f;
                for (int i = 0; i < n; ++i) {
                    if (!ring->pop(s)) continue; // never waits for the capture thread
                    for (int c = 0; c < channels; ++c) mix_.channel(c)[i] += s * gain;
                }
            }
            monitorInUse_.store(nullptr);
        }

        float* dst = out + static_cast<size_t>(written) * channels;
        for (int c = 0; c < channels; ++c) {
            const float* src = mix_.channel(c);
            for (int i = 0; i < n; ++i) dst[static_cast<size_t>(i) * channels + c] = src[i];
        }
        sampleClock_.store(clock + n, std::memory_order_relaxed);
        written += n;
    }
}

} // namespace vireon::engine
