#include "engine/song_palette.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace vireon::engine {

namespace {

// The silent key for devices whose source track has no capture: 4096 stereo frames.
constexpr size_t kZeroKeySamples = 8192;
const float kZeroKey[kZeroKeySamples] = {};

float left_factor(float pan) {
    return pan > 0.0f ? 1.0f - pan : 1.0f;
}
float right_factor(float pan) {
    return pan < 0.0f ? 1.0f + pan : 1.0f;
}
// Balance applies to stereo only: any other channel count plays without pan.
float pan_factor(float pan, int channel, int channels) {
    if (channels != 2) return 1.0f;
    return channel == 0 ? left_factor(pan) : right_factor(pan);
}

bool has_points(const FaderCurve& curve) {
    return curve && !curve->empty();
}

// Keyed devices read their source entry's whole-song capture (interleaved,
// the entry's channel count); a source without one is a silent key.
void hand_keys(const std::vector<KeyFeed>& feeds, const std::vector<SongTrack>& tracks) {
    for (const KeyFeed& feed : feeds) {
        if (feed.node == nullptr) continue;
        const int32_t src = feed.sourceEntry;
        if (src >= 0 && src < static_cast<int32_t>(tracks.size()) &&
            !tracks[src].keyCapture.empty() && tracks[src].channels >= 1) {
            const SongTrack& source = tracks[src];
            const auto channels = static_cast<uint32_t>(source.channels);
            feed.node->setSidechainInput(source.keyCapture.data(),
                                         source.keyCapture.size() / channels, channels);
        } else {
            feed.node->setSidechainInput(kZeroKey, kZeroKeySamples / 2, 2);
        }
    }
}

void withdraw_keys(const std::vector<KeyFeed>& feeds) {
    for (const KeyFeed& feed : feeds)
        if (feed.node != nullptr) feed.node->setSidechainInput(nullptr, 0, 0);
}

ProcessContext song_context(const SongClock& clock, double sampleRate) {
    ProcessContext ctx;
    ctx.frames = clock.frames;
    ctx.sampleRate = sampleRate;
    ctx.position = clock.playhead;
    ctx.playing = !clock.tail;
    ctx.tempo = clock.tempo;
    ctx.beatsPerBar = clock.beatsPerBar;
    return ctx;
}

// Keeps `held` up to date with a note event handed to the graph.
void note_sounds(HeldNotes& held, const Event& e) {
    if (e.type != EventType::NoteOn && e.type != EventType::NoteOff) return;
    if (!HeldNotes::fits(e.channel, e.key)) return;
    held.set(e.channel, e.key, e.type == EventType::NoteOn && e.velocity > 0);
}

// Largest number of events that fall into any window of `width` frames.
size_t most_events_in_window(const std::vector<TimedEvent>& events, int32_t width) {
    size_t best = 0;
    size_t first = 0;
    for (size_t last = 0; last < events.size(); ++last) {
        while (events[last].frame - events[first].frame >= width) ++first;
        best = std::max(best, last - first + 1);
    }
    return best;
}

// Renders `frames` frames through a graph in sub-blocks no longer than it was built
// for, reading the bus input at the same offsets.
void process_in_sub_blocks(CompiledGraph& graph, BusInputNode* input, const AudioBuffer* source,
                           ProcessContext ctx, int frames, AudioBuffer& out) {
    const int32_t longest = std::max(1, graph.maxFrames);
    const int64_t start = ctx.position;
    for (int done = 0; done < frames;) {
        const int n = std::min(frames - done, longest);
        ctx.frames = n;
        ctx.position = start + done;
        if (input != nullptr) {
            input->bus = source;
            input->busOffset = done;
        }
        graph.process(ctx, out, done);
        done += n;
    }
    if (input != nullptr) {
        input->bus = nullptr;
        input->busOffset = 0;
    }
}

// Adds `source` × fader into `dest` at frame `at`; optionally keeps the faded
// signal in `tap` (every tap channel without curves, channels 0 and 1 with them).
struct Fader {
    float gain;
    float pan;
    float gate; // 0 or 1: whether the track is heard at all
    const FaderCurve* volumePoints;
    const FaderCurve* panPoints;
    size_t* volumeCursor;
    size_t* panCursor;
    float* heardGain; // where the last block ended; a changed value ramps from there
    float* heardPan;
};

// `peak` (when given) is raised to the largest faded magnitude.
void apply_fader(const Fader& fader, const AudioBuffer& source, int sourceChannels, int n,
                 int64_t pos, AudioBuffer& dest, int destChannels, int at, AudioBuffer* tap,
                 float* peak) {
    // Never write past either buffer.
    n = std::min({n, dest.frames - at, source.frames});
    destChannels = std::min(destChannels, dest.channels);
    sourceChannels = std::min(sourceChannels, source.channels);
    if (n < 1 || sourceChannels < 1 || at < 0) return;
    if (tap != nullptr && tap->frames - at < n) tap = nullptr;
    const bool curves = has_points(*fader.volumePoints) || has_points(*fader.panPoints);
    float loudest = 0.0f;
    if (!curves) {
        const float gain = fader.gain * fader.gate;
        const float fromGain = std::isnan(*fader.heardGain) ? gain : *fader.heardGain;
        const float fromPan = std::isnan(*fader.heardGain) ? fader.pan : *fader.heardPan;
        *fader.heardGain = gain;
        *fader.heardPan = fader.pan;
        const bool ramp = fromGain != gain || fromPan != fader.pan;
        for (int c = 0; c < destChannels; ++c) {
            const float g = pan_factor(fader.pan, c, destChannels) * gain;
            const float* in = source.channel(std::min(c, sourceChannels - 1));
            float* out = dest.channel(c) + at;
            float* kept = tap != nullptr && c < tap->channels ? tap->channel(c) + at : nullptr;
            if (ramp) {
                // A value changed since the last block: glide to it over this one.
                for (int i = 0; i < n; ++i) {
                    const float t = static_cast<float>(i + 1) / static_cast<float>(n);
                    const float p = fromPan + (fader.pan - fromPan) * t;
                    const float v =
                        pan_factor(p, c, destChannels) * (fromGain + (gain - fromGain) * t) * in[i];
                    out[i] += v;
                    if (kept != nullptr) kept[i] = v;
                    loudest = std::max(loudest, std::fabs(v));
                }
                continue;
            }
            for (int i = 0; i < n; ++i) {
                const float v = g * in[i];
                out[i] += v;
                if (kept != nullptr) kept[i] = v;
                loudest = std::max(loudest, std::fabs(v));
            }
        }
        if (peak != nullptr) *peak = std::max(*peak, loudest);
        return;
    }
    const std::vector<FaderPoint>* vol = fader.volumePoints->get();
    const std::vector<FaderPoint>* pan = fader.panPoints->get();
    for (int i = 0; i < n; ++i) {
        const float g = fader_value_at(vol, fader.gain, pos + i, *fader.volumeCursor) * fader.gate;
        const float p = fader_value_at(pan, fader.pan, pos + i, *fader.panCursor);
        for (int c = 0; c < destChannels; ++c) {
            const float v = pan_factor(p, c, destChannels) * g *
                            source.channel(std::min(c, sourceChannels - 1))[i];
            dest.channel(c)[at + i] += v;
            if (tap != nullptr && c < 2 && c < tap->channels) tap->channel(c)[at + i] = v;
            loudest = std::max(loudest, std::fabs(v));
        }
    }
    *fader.heardGain = std::numeric_limits<float>::quiet_NaN();
    if (peak != nullptr) *peak = std::max(*peak, loudest);
}

// Whether two chains sound alike: the same nodes, wired the same way. Bus
// inputs are made anew by every build and hold nothing.
bool same_chain(const CompiledGraph* a, const CompiledGraph* b) {
    if (a == b) return true;
    if (a == nullptr || b == nullptr) return false;
    if (a->steps.size() != b->steps.size() || a->output != b->output) return false;
    for (size_t i = 0; i < a->steps.size(); ++i) {
        const Step& x = a->steps[i];
        const Step& y = b->steps[i];
        if (x.inputSource != y.inputSource) return false;
        if (x.node == y.node) continue;
        if (dynamic_cast<const BusInputNode*>(x.node.get()) == nullptr ||
            dynamic_cast<const BusInputNode*>(y.node.get()) == nullptr)
            return false;
    }
    return true;
}

// The gain of a change fade by frames into it: a raised cosine, so that
// neither end of the fade bends the signal. Filled before main runs.
const std::array<float, kChangeFadeFrames + 1> kChangeGains = [] {
    std::array<float, kChangeFadeFrames + 1> gains{};
    constexpr double kPi = 3.14159265358979323846;
    for (int32_t at = 0; at <= kChangeFadeFrames; ++at)
        gains[static_cast<size_t>(at)] =
            static_cast<float>(0.5 - 0.5 * std::cos(kPi * at / kChangeFadeFrames));
    gains[kChangeFadeFrames] = 1.0f;
    return gains;
}();

// Moves `fade` one step a frame toward `to` over the first `n` frames of
// `buffer`, scaling its first `channels` channels by the fade's gain.
void run_change_fade(int32_t& fade, int32_t to, AudioBuffer& buffer, int channels, int n) {
    if (fade == to && fade >= kChangeFadeFrames) return;
    channels = std::min(channels, buffer.channels);
    n = std::min(n, buffer.frames);
    const int32_t step = to > fade ? 1 : -1;
    for (int i = 0; i < n; ++i) {
        if (fade != to) fade += step;
        const float g = kChangeGains[static_cast<size_t>(std::clamp(fade, 0, kChangeFadeFrames))];
        for (int c = 0; c < channels; ++c) buffer.channel(c)[i] *= g;
    }
}

// The entry of `next` that plays the same track as `old`, the same place first.
SongTrack* same_track(std::vector<SongTrack>& next, size_t place, const SongTrack& old) {
    const size_t count = next.size();
    for (size_t k = 0; k < count; ++k) {
        SongTrack& candidate = next[(place + k) % count];
        if (candidate.trackKey == old.trackKey) return &candidate;
    }
    return nullptr;
}

} // namespace

float fader_value_at(const std::vector<FaderPoint>* points, float fallback, int64_t frame,
                     size_t& cursor) {
    if (points == nullptr || points->empty()) return fallback;
    const std::vector<FaderPoint>& p = *points;
    if (cursor >= p.size()) cursor = p.size() - 1;
    while (cursor + 1 < p.size() && p[cursor + 1].frame <= frame) ++cursor;
    while (cursor > 0 && p[cursor].frame > frame) --cursor;
    if (frame < p.front().frame) return p.front().value;
    if (frame >= p.back().frame) return p.back().value;
    const FaderPoint& a = p[cursor];
    const FaderPoint& b = p[cursor + 1];
    if (b.frame > a.frame) {
        const double t =
            static_cast<double>(frame - a.frame) / static_cast<double>(b.frame - a.frame);
        const auto d = static_cast<float>(t * (static_cast<double>(b.value) - a.value));
        return a.value + d;
    }
    return b.value;
}

bool apply_live_value(SongPalette& palette, const LiveValue& value) {
    const auto in = [&](const auto& list) {
        return value.index >= 0 && static_cast<size_t>(value.index) < list.size();
    };
    switch (value.kind) {
    case LiveValue::Kind::TrackVolume:
        if (!in(palette.tracks)) return false;
        palette.tracks[value.index].volume = value.value;
        return true;
    case LiveValue::Kind::TrackPan:
        if (!in(palette.tracks)) return false;
        palette.tracks[value.index].pan = value.value;
        return true;
    case LiveValue::Kind::TrackGate:
        if (!in(palette.tracks)) return false;
        palette.tracks[value.index].gate = value.value;
        return true;
    case LiveValue::Kind::BusVolume:
        if (!in(palette.buses)) return false;
        palette.buses[value.index].volume = value.value;
        return true;
    case LiveValue::Kind::BusPan:
        if (!in(palette.buses)) return false;
        palette.buses[value.index].pan = value.value;
        return true;
    case LiveValue::Kind::BusGate:
        if (!in(palette.buses)) return false;
        palette.buses[value.index].gate = value.value;
        return true;
    case LiveValue::Kind::SendLevel:
        if (!in(palette.sends)) return false;
        palette.sends[value.index].level = value.value;
        return true;
    case LiveValue::Kind::MasterGain:
        palette.masterGain = value.value;
        return true;
    }
    return false;
}

SongPalettePlayer::SongPalettePlayer() {
    scratch_.resize(2, kMaxFrames);
    tailOut_.resize(2, kMaxFrames);
    limiter_.prepare(2, 48000.0);
}

SongPalettePlayer::~SongPalettePlayer() = default;

void SongPalettePlayer::prepare(int channels, double sampleRate) {
    if (channels >= 1 && scratch_.channels != channels) scratch_.resize(channels, kMaxFrames);
    if (channels >= 1 && tailOut_.channels != channels) tailOut_.resize(channels, kMaxFrames);
    if (channels >= 1 && sampleRate > 0.0 &&
        (limiter_.channels() != std::min(channels, dsp::TruePeakLimiter::kMaxChannels) ||
         limiter_.sample_rate() != sampleRate))
        limiter_.prepare(channels, sampleRate);
    limiterHeld_ = false;
    played_ = stopping_ = false;
    tail_ = Tail::None;
    fadeLeft_ = 0;
}

void SongPalettePlayer::set_palette(std::shared_ptr<SongPalette> palette) {
    SongPalette* raw = palette.get();
    const bool known = std::any_of(keepAlive_.begin(), keepAlive_.end(),
                                   [raw](const auto& p) { return p.get() == raw; });
    if (palette && !known) {
        // Everything the audio thread writes is sized here, before it can see the palette.
        for (SongTrack& t : palette->tracks) {
            // Room for the busiest window and for the releases of held notes.
            const int32_t width = std::max(1, t.output.frames);
            const size_t busiest = t.events ? most_events_in_window(*t.events, width) : 0;
            t.blockEvents.reserve(busiest + kReleasesPerBlock);
        }
        for (SongBus& b : palette->buses) {
            if (b.channels < 1) continue;
            if (b.mix.channels < b.channels || b.mix.frames < kMaxFrames)
                b.mix.resize(b.channels, kMaxFrames);
            const int outChannels = b.graph ? b.graph->channels : b.channels;
            if (b.output.channels < outChannels || b.output.frames < kMaxFrames)
                b.output.resize(outChannels, kMaxFrames);
        }
    }
    if (palette && !known) keepAlive_.push_back(std::move(palette));
    current_.exchange(raw);
    prune();
}

void SongPalettePlayer::cut() {
    cut_.store(true);
    set_palette(nullptr);
}

// Audio thread: after cut(), the heard palette neither fades nor hands its
// notes on; the next one silences it, as after any stretch without a palette.
void SongPalettePlayer::take_cut() {
    if (!cut_.exchange(false)) return;
    if (changeLeft_ > 0) finish_change();
    rendered_ = false;
}

void SongPalettePlayer::collect() {
    prune();
}

bool SongPalettePlayer::post_value(const LiveValue& value) {
    const uint64_t write = valueWrite_.load(std::memory_order_relaxed);
    if (write - valueRead_.load(std::memory_order_acquire) >= kValueSlots) return false;
    values_[write % kValueSlots] = value;
    valueWrite_.store(write + 1, std::memory_order_release);
    return true;
}

// Audio thread: every queued value, in order; those for another palette go.
// Values for `next`, the palette that takes over after a change, go into it.
void SongPalettePlayer::take_values(SongPalette* palette, SongPalette* next) {
    const uint64_t write = valueWrite_.load(std::memory_order_acquire);
    uint64_t read = valueRead_.load(std::memory_order_relaxed);
    uint64_t applied = 0;
    for (; read != write; ++read) {
        const LiveValue& value = values_[read % kValueSlots];
        SongPalette* target = value.palette == palette ? palette
                              : value.palette == next  ? next
                                                       : nullptr;
        if (target != nullptr && apply_live_value(*target, value)) ++applied;
    }
    valueRead_.store(read, std::memory_order_release);
    if (applied > 0) valuesApplied_.fetch_add(applied, std::memory_order_acq_rel);
}

void SongPalettePlayer::prune() {
    // inUse_ and changeTo_ before heard_: a render moves a palette from them
    // to it.
    SongPalette* cur = current_.load();
    SongPalette* used = inUse_.load();
    SongPalette* next = changeTo_.load();
    SongPalette* heard = heard_.load();
    std::erase_if(keepAlive_, [&](const auto& p) {
        return p.get() != cur && p.get() != used && p.get() != next && p.get() != heard;
    });
}

// Audio thread, when `palette` plays for the first time. After a palette
// heard up to the last block, each entry takes over the notes the graph of the
// same track held there; a track whose graph or events changed checks them
// against its new events in its next block, and a track the new palette no
// longer plays is silenced, since its graph may come back in a later one.
// After a stretch with no palette (`continuous` false) the palette heard
// before is silenced whole: what it held is gone for good.
void SongPalettePlayer::take_over_notes(SongPalette& palette, SongPalette* previous,
                                        bool continuous) {
    if (previous == nullptr) return;
    if (!continuous) {
        silence(*previous);
        return;
    }
    for (size_t i = 0; i < previous->tracks.size(); ++i) {
        SongTrack& old = previous->tracks[i];
        SongTrack* t = same_track(palette.tracks, i, old);
        if (t == nullptr) {
            silence_track(old);
            continue;
        }
        if (old.graph == t->graph) t->hasRun = old.hasRun;
        if (!(old.held.any() || old.releasing.any())) continue;
        t->held = old.held;
        t->releasing = old.releasing;
        const bool same = old.graph == t->graph && old.events == t->events;
        t->nextFrame = same ? old.nextFrame : -1;
        old.held.clear(); // taken
        old.releasing.clear();
    }
}

// Marks for release every held note of `track` whose next event from the
// playhead on is not its note-off: a jump, a rebuild or a track that was not
// heard left it sounding where nothing is written.
void SongPalettePlayer::mark_unreached(SongTrack& track, int64_t playhead) {
    HeldNotes open = track.held;
    int left = 0;
    open.for_each([&](int, int) { ++left; });
    if (const std::vector<TimedEvent>* events = track.events.get()) {
        for (size_t i = track.eventCursor; i < events->size() && left > 0; ++i) {
            const Event& e = (*events)[i].event;
            if (e.type != EventType::NoteOn && e.type != EventType::NoteOff) continue;
            if (!HeldNotes::fits(e.channel, e.key) || !open.test(e.channel, e.key)) continue;
            open.set(e.channel, e.key, false);
            --left;
            if (e.type == EventType::NoteOn && e.velocity > 0)
                track.releasing.set(e.channel, e.key, true);
        }
    }
    open.for_each([&](int channel, int key) { track.releasing.set(channel, key, true); });
    track.nextFrame = playhead;
}

// Marks the current palette in use, re-checking that it is still current, and
// applies the values queued for it. A palette heard for the first time takes
// over from the one heard before; `rendered_` says whether that one was heard
// up to the last block.
// While the song plays on, a palette whose chains differ from the heard
// one's waits until they have faded out of the heard one.
SongPalette* SongPalettePlayer::take_palette(bool playing) {
    SongPalette* palette = nullptr;
    do {
        palette = current_.load();
        inUse_.store(palette);
    } while (current_.load() != palette);
    take_cut();
    if (changeLeft_ > 0 && !playing) finish_change();
    SongPalette* previous = heard_.load();
    if (playing && changeLeft_ == 0 && previous != nullptr && previous != palette &&
        song_runs() && begin_change(*previous, palette)) {
        changeTo_.store(palette);
        changeLeft_ = change_frames(palette);
    }
    if (changeLeft_ > 0) {
        take_values(previous, changeTo_.load());
        rendered_ = true;
        return previous;
    }
    take_values(palette);
    if (palette == nullptr) {
        rendered_ = false;
        return nullptr;
    }
    // The last palette heard stays until a new one has taken over its notes;
    // the same palette back after a stretch without any goes on where it was.
    if (previous != palette) {
        take_over_notes(*palette, previous, rendered_);
        heard_.store(palette);
    }
    rendered_ = true;
    return palette;
}

void SongPalettePlayer::render(AudioBuffer& mix, int channels, int frames, int64_t playhead,
                               double tempo, int32_t beatsPerBar) {
    if (frames < 1 || channels < 1 || !(tempo > 0.0) || mix.frames < frames || frames > kMaxFrames)
        return;
    channels = std::min(channels, mix.channels);
    SongPalette* palette = take_palette(true);
    if (palette == nullptr) {
        // Nothing rings without a palette.
        stopping_ = false;
        tail_ = Tail::None;
        return;
    }
    // The engine fades a tail out before Play; one still ringing here ends now.
    if (ringing()) end_tail(*palette);

    const SongClock clock{playhead, frames, tempo, std::max(1, beatsPerBar)};
    play_song(*palette, mix, channels, clock);
    if (palette->masterLimiter) limit(*palette, mix, channels, frames);
    played_ = true;
    playedTo_ = playhead + frames;
    playedTempo_ = tempo;
    playedBeatsPerBar_ = clock.beatsPerBar;
    if (changeLeft_ > 0) {
        changeLeft_ = std::max(0, changeLeft_ - frames);
        if (changeLeft_ == 0) finish_change();
    }

    inUse_.store(nullptr);
}

int SongPalettePlayer::frames_before_change() {
    take_cut();
    if (changeLeft_ > 0) return changeLeft_;
    SongPalette* heard = heard_.load();
    if (heard == nullptr || !song_runs()) return kMaxFrames;
    SongPalette* next = nullptr;
    do {
        next = current_.load();
        inUse_.store(next);
    } while (current_.load() != next);
    if (next != heard && begin_change(*heard, next)) {
        changeTo_.store(next); // kept alive from here on
        changeLeft_ = change_frames(next);
    }
    inUse_.store(nullptr);
    return changeLeft_ > 0 ? changeLeft_ : kMaxFrames;
}

// The frames the heard palette plays on before `next` takes over: the fade,
// and when the song ends there, the limiter's look-ahead, so that what it
// holds of the fade leaves it before nothing runs it any more.
int SongPalettePlayer::change_frames(const SongPalette* next) const {
    return kChangeFadeFrames + (next == nullptr && limiterHeld_ ? limiter_.latency() : 0);
}

// Compares the chains of `heard` with those of `next` (null: the song ends).
// A chain that changes is set to fade out of `heard` and into `next`; one
// that does not goes on with the fade it had. True when any changes.
bool SongPalettePlayer::begin_change(SongPalette& heard, SongPalette* next) {
    bool changes = false;
    for (size_t i = 0; i < heard.tracks.size(); ++i) {
        SongTrack& old = heard.tracks[i];
        SongTrack* now = next != nullptr ? same_track(next->tracks, i, old) : nullptr;
        if (now != nullptr && same_chain(old.graph.get(), now->graph.get())) {
            now->fade = old.fade;
            now->fadeTo = old.fadeTo;
            continue;
        }
        if (!old.graph) continue;
        old.fadeTo = 0;
        changes = true;
        if (now != nullptr) {
            now->fade = 0;
            now->fadeTo = kChangeFadeFrames;
        }
    }
    for (SongBus& old : heard.buses) {
        SongBus* now = nullptr;
        if (next != nullptr)
            for (SongBus& candidate : next->buses)
                if (candidate.trackKey == old.trackKey) now = &candidate;
        if (now != nullptr && same_chain(old.graph.get(), now->graph.get())) {
            now->fade = old.fade;
            now->fadeTo = old.fadeTo;
            continue;
        }
        // A bus that goes away takes only what its tracks sent it.
        if (now == nullptr && (next != nullptr || !old.graph)) continue;
        old.fadeTo = 0;
        changes = true;
        if (now != nullptr) {
            now->fade = 0;
            now->fadeTo = kChangeFadeFrames;
        }
    }
    const CompiledGraph* master = next != nullptr ? next->masterGraph.get() : nullptr;
    if (same_chain(heard.masterGraph.get(), master)) {
        if (next != nullptr) {
            next->masterFade = heard.masterFade;
            next->masterFadeTo = heard.masterFadeTo;
        }
    } else {
        heard.masterFadeTo = 0;
        changes = true;
        if (next != nullptr) {
            next->masterFade = 0;
            next->masterFadeTo = kChangeFadeFrames;
        }
    }
    return changes;
}

// The changing chains have faded out (or Stop came first): the next palette
// takes over the heard one's notes and plays from here, its new chains
// fading in. The heard one keeps no fade of its own.
void SongPalettePlayer::finish_change() {
    SongPalette* heard = heard_.load();
    SongPalette* next = changeTo_.load();
    if (heard != nullptr) {
        if (next != nullptr) take_over_notes(*next, heard, true);
        for (SongTrack& t : heard->tracks) t.fade = t.fadeTo = kChangeFadeFrames;
        for (SongBus& b : heard->buses) b.fade = b.fadeTo = kChangeFadeFrames;
        heard->masterFade = heard->masterFadeTo = kChangeFadeFrames;
    }
    if (next != nullptr)
        heard_.store(next);
    else
        rendered_ = false; // the song ended here: it does not fade out again
    changeTo_.store(nullptr);
    changeLeft_ = 0;
}

// One block of the song into `mix`: tracks, sends, buses, the master gain and
// the master chain.
void SongPalettePlayer::play_song(SongPalette& palette, AudioBuffer& mix, int channels,
                                  const SongClock& clock) {
    const int frames = clock.frames;
    for (SongBus& bus : palette.buses) {
        bus.mix.clear(frames);
        bus.output.clear(frames);
    }
    render_tracks(palette, mix, channels, clock);
    mix_sends(palette, frames);
    run_buses(palette, mix, channels, clock);
    if (palette.masterGain != 1.0f) {
        for (int c = 0; c < channels; ++c) {
            float* m = mix.channel(c);
            for (int i = 0; i < frames; ++i) m[i] *= palette.masterGain;
        }
    }
    run_master_chain(palette, mix, channels, clock);
    run_change_fade(palette.masterFade, palette.masterFadeTo, mix, channels, frames);
}

void SongPalettePlayer::render_stopped(AudioBuffer& mix, int channels, int frames) {
    if (frames < 1 || channels < 1 || mix.frames < frames || frames > kMaxFrames) return;
    channels = std::min(channels, mix.channels);
    SongPalette* palette = take_palette(false);
    if (palette == nullptr) {
        // Nothing to ring on: the next play starts afresh.
        played_ = stopping_ = false;
        tail_ = Tail::None;
        fadeLeft_ = 0;
        limiterHeld_ = false;
        return;
    }
    restarted();
    if (stopping_) begin_tail(*palette);
    if (tail_ == Tail::None) {
        // The limiter forgets what it held, so the next play does not start
        // with the last one's end.
        limiterHeld_ = false;
        inUse_.store(nullptr);
        return;
    }
    const double cap = kTailSeconds * (palette->sampleRate > 0.0 ? palette->sampleRate : 48000.0);
    if (fadeLeft_ == 0 && static_cast<double>(tailFrames_ + frames + kFadeFrames) > cap)
        fadeLeft_ = kFadeFrames;
    render_tail(*palette, mix, channels, frames);
    inUse_.store(nullptr);
}

void SongPalettePlayer::fade_out(AudioBuffer& mix, int channels, int frames) {
    if (frames < 1 || channels < 1 || mix.frames < frames || frames > kMaxFrames) return;
    channels = std::min(channels, mix.channels);
    SongPalette* palette = take_palette(false);
    if (palette != nullptr && stopping_) begin_tail(*palette);
    if (palette == nullptr || tail_ == Tail::None) {
        stopping_ = false;
        tail_ = Tail::None;
        fadeLeft_ = 0;
        inUse_.store(nullptr);
        return;
    }
    if (fadeLeft_ == 0) fadeLeft_ = kFadeFrames;
    render_tail(*palette, mix, channels, std::min(frames, fadeLeft_));
    inUse_.store(nullptr);
}

// Stop: every note the song holds is released at once, and its tail rings on
// the graphs' time line from where the last play ended.
void SongPalettePlayer::begin_tail(SongPalette& palette) {
    stopping_ = false;
    for (SongTrack& t : palette.tracks) {
        t.held.for_each([&](int channel, int key) { t.releasing.set(channel, key, true); });
        t.nextFrame = -1;
    }
    tail_ = Tail::Ringing;
    tailAt_ = playedTo_;
    tailFrames_ = 0;
    quietFrames_ = 0;
    fadeLeft_ = 0;
}

// One block of the tail: the song without its events, alone in tailOut_ so
// that its level can be read, faded when a fade runs, then into `mix` and
// through the limiter with it. The tail ends when the song has been quiet for
// kQuietFrames, or when its fade is over.
void SongPalettePlayer::render_tail(SongPalette& palette, AudioBuffer& mix, int channels,
                                    int frames) {
    tailOut_.clear(frames);
    const int songChannels = std::min(channels, tailOut_.channels);
    SongClock clock{tailAt_, frames, playedTempo_, playedBeatsPerBar_};
    clock.tail = true;
    play_song(palette, tailOut_, songChannels, clock);
    const bool fading = fadeLeft_ > 0;
    float peak = 0.0f;
    for (int c = 0; c < songChannels; ++c) {
        float* out = tailOut_.channel(c);
        if (fading) {
            for (int i = 0; i < frames; ++i)
                out[i] *= static_cast<float>(std::max(0, fadeLeft_ - i - 1)) /
                          static_cast<float>(kFadeFrames);
        }
        float* m = mix.channel(c);
        for (int i = 0; i < frames; ++i) {
            peak = std::max(peak, std::fabs(out[i]));
            m[i] += out[i];
        }
    }
    if (palette.masterLimiter) limit(palette, mix, channels, frames);
    tailAt_ += frames;
    tailFrames_ += frames;
    quietFrames_ = peak < kQuietLevel ? quietFrames_ + frames : 0;
    if (fading) fadeLeft_ = std::max(0, fadeLeft_ - frames);
    if (quietFrames_ >= kQuietFrames || (fading && fadeLeft_ == 0)) end_tail(palette);
}

void SongPalettePlayer::end_tail(SongPalette& palette) {
    silence(palette);
    stopping_ = false;
    tail_ = Tail::None;
    fadeLeft_ = 0;
}

// Each track entry in play order: its events for the block, its graph (in
// sub-blocks no longer than it was built for), its fader into its bus or the
// master, and the taps its sends and keyed devices read.
void SongPalettePlayer::render_tracks(SongPalette& palette, AudioBuffer& mix, int channels,
                                      const SongClock& clock) {
    std::vector<SongTrack>& tracks = palette.tracks;
    std::vector<SongBus>& buses = palette.buses;
    const auto trackCount = static_cast<int32_t>(tracks.size());
    const auto busCount = static_cast<int32_t>(buses.size());
    const int frames = clock.frames;
    for (int32_t oi = 0; oi < trackCount; ++oi) {
        const int32_t ti =
            palette.playOrder.empty() ? oi : static_cast<int32_t>(palette.playOrder[oi]);
        if (ti < 0 || ti >= trackCount) continue;
        SongTrack& t = tracks[ti];
        if (!t.graph || t.channels < 1 || t.output.frames < 1 || t.channels > t.output.channels)
            continue;

        // A tail hands out no song events: only the releases Stop marked.
        const std::vector<TimedEvent>* events = clock.tail ? nullptr : t.events.get();
        if (events != nullptr) {
            size_t& cur = t.eventCursor;
            cur = std::min(cur, events->size());
            while (cur > 0 && (*events)[cur - 1].frame >= clock.playhead) --cur;
            while (cur < events->size() && (*events)[cur].frame < clock.playhead) ++cur;
        }
        if (!clock.tail && t.nextFrame != clock.playhead && t.held.any())
            mark_unreached(t, clock.playhead);

        bool wantPre = false, wantPost = !t.keyCapture.empty();
        for (const SendRoute& s : palette.sends) {
            if (s.level <= 0.0f || s.sourceEntry != ti) continue;
            (s.pre ? wantPre : wantPost) = true;
        }
        const bool preActive = wantPre && t.preFader.frames >= frames && t.preFader.channels > 0;
        const bool postActive =
            wantPost && t.postFader.frames >= frames && t.postFader.channels > 0;
        t.tapsWritten = false;
        const bool heard =
            t.gate > 0.0f && (t.volume > 0.0f || preActive || has_points(t.volumePoints));
        // A track heard in the last block fades out over this one.
        if (!heard && !(t.heardGain > 0.0f)) {
            // Silent, and silenced once: what it held does not sound again
            // when it is heard again, and a fader raised later glides up from
            // nothing.
            if (t.hasRun) silence_track(t);
            t.heardGain = 0.0f;
            t.heardPan = t.pan;
            continue;
        }

        AudioBuffer* dest = &mix;
        int destChannels = channels;
        if (t.outputBus >= 0 && t.outputBus < busCount) {
            dest = &buses[t.outputBus].mix;
            destChannels = dest->channels;
        }

        const Fader fader{t.volume,        t.pan,        t.gate,
                          &t.volumePoints, &t.panPoints, &t.volumeCursor,
                          &t.panCursor,    &t.heardGain, &t.heardPan};
        int64_t pos = clock.playhead;
        float peak = 0.0f;
        for (int done = 0; done < frames;) {
            const int n = std::min(frames - done, t.output.frames);
            t.blockEvents.clear();
            if (done == 0 && t.releasing.any()) release_notes(t);
            if (events != nullptr) {
                // Capacity was sized for the busiest window; never grow here.
                while (t.eventCursor < events->size() && (*events)[t.eventCursor].frame < pos + n &&
                       t.blockEvents.size() < t.blockEvents.capacity()) {
                    const TimedEvent& te = (*events)[t.eventCursor];
                    Event e = te.event;
                    e.offset = static_cast<int32_t>(std::max<int64_t>(0, te.frame - pos));
                    t.blockEvents.push_back(e);
                    ++t.eventCursor;
                    note_sounds(t.held, e);
                }
            }
            ProcessContext ctx = song_context(clock, t.sampleRate);
            ctx.frames = n;
            ctx.position = pos;
            ctx.events = t.blockEvents;

            hand_keys(t.keys, tracks);
            t.graph->process(ctx, t.output);
            t.hasRun = true;
            withdraw_keys(t.keys);
            run_change_fade(t.fade, t.fadeTo, t.output, t.channels, n);

            if (preActive) {
                for (int c = 0; c < t.preFader.channels; ++c)
                    std::memcpy(t.preFader.channel(c) + done,
                                t.output.channel(std::min(c, t.channels - 1)),
                                static_cast<size_t>(n) * sizeof(float));
            }
            apply_fader(fader, t.output, t.channels, n, pos, *dest, destChannels, done,
                        postActive ? &t.postFader : nullptr, &peak);

            if (!t.keyCapture.empty() && postActive && !clock.tail) {
                const auto size = static_cast<int64_t>(t.keyCapture.size());
                const int tapLast = t.postFader.channels - 1;
                for (int i = 0; i < n; ++i) {
                    const int64_t base = (pos + i) * t.channels;
                    if (base < 0) continue;
                    if (base + t.channels > size) break;
                    for (int c = 0; c < t.channels; ++c)
                        t.keyCapture[base + c] =
                            t.postFader.channel(std::min(c, tapLast))[done + i];
                }
            }
            pos += n;
            done += n;
        }
        t.tapsWritten = true;
        t.nextFrame = clock.tail ? -1 : clock.playhead + frames;
        if (meter_ != nullptr) meter_->hold_track_peak(t.trackIndex, peak);
    }
}

// The note-offs of the notes marked for release, at the start of the block
// and before its own events; what does not fit waits for the next block.
void SongPalettePlayer::release_notes(SongTrack& track) {
    uint64_t sent = 0;
    HeldNotes marked = track.releasing;
    marked.for_each([&](int channel, int key) {
        if (sent >= kReleasesPerBlock || track.blockEvents.size() >= track.blockEvents.capacity())
            return;
        Event off;
        off.offset = 0;
        off.type = EventType::NoteOff;
        off.channel = static_cast<uint8_t>(channel);
        off.key = static_cast<uint8_t>(key);
        off.velocity = 0;
        off.nodeIndex = kAllNodes;
        track.blockEvents.push_back(off);
        track.releasing.set(channel, key, false);
        track.held.set(channel, key, false);
        ++sent;
    });
    if (sent > 0) notesReleased_.fetch_add(sent, std::memory_order_relaxed);
}

// A track's graph reset and its notes forgotten: nothing it held can sound again.
void SongPalettePlayer::silence_track(SongTrack& track) {
    if (track.graph) track.graph->reset();
    track.held.clear();
    track.releasing.clear();
    track.nextFrame = -1;
    track.hasRun = false;
}

// Every graph of the palette reset: its tracks', its buses' and the master chain.
void SongPalettePlayer::silence(SongPalette& palette) {
    for (SongTrack& track : palette.tracks) silence_track(track);
    for (SongBus& bus : palette.buses)
        if (bus.graph) bus.graph->reset();
    if (palette.masterGraph) palette.masterGraph->reset();
}

// Sends, after every track and before any bus: pre- or post-fader taps of the
// track entries, or the output of a bus that ran before.
void SongPalettePlayer::mix_sends(SongPalette& palette, int frames) {
    std::vector<SongTrack>& tracks = palette.tracks;
    std::vector<SongBus>& buses = palette.buses;
    const auto trackCount = static_cast<int32_t>(tracks.size());
    const auto busCount = static_cast<int32_t>(buses.size());
    for (const SendRoute& s : palette.sends) {
        if (s.level <= 0.0f || s.targetBus < 0 || s.targetBus >= busCount) continue;
        AudioBuffer& target = buses[s.targetBus].mix;
        if (target.channels < 1) continue;
        const AudioBuffer* source = nullptr;
        if (s.sourceEntry >= 0 && s.sourceEntry < trackCount) {
            const SongTrack& t = tracks[s.sourceEntry];
            const AudioBuffer& tap = s.pre ? t.preFader : t.postFader;
            // A track not heard in this block sends nothing.
            if (t.tapsWritten && tap.frames >= frames) source = &tap;
        } else if (!s.pre && s.sourceBus >= 0 && s.sourceBus < busCount) {
            const SongBus& b = buses[s.sourceBus];
            source = b.graph ? &b.output : &b.mix;
        }
        if (source == nullptr || source->channels < 1) continue;
        const int n = std::min({frames, target.frames, source->frames});
        for (int c = 0; c < target.channels; ++c) {
            const float g = pan_factor(s.pan, c, target.channels) * s.level;
            const float* in = source->channel(std::min(c, source->channels - 1));
            float* out = target.channel(c);
            for (int i = 0; i < n; ++i) out[i] += g * in[i];
        }
    }
}

// Buses in order, each through its chain and fader into the bus it feeds or the
// master; a bus may feed a later one.
void SongPalettePlayer::run_buses(SongPalette& palette, AudioBuffer& mix, int channels,
                                  const SongClock& clock) {
    std::vector<SongBus>& buses = palette.buses;
    const auto busCount = static_cast<int32_t>(buses.size());
    for (SongBus& bus : buses) {
        if (bus.channels < 1) continue;
        AudioBuffer* source = &bus.mix;
        if (bus.graph && bus.input != nullptr) {
            hand_keys(bus.keys, palette.tracks);
            process_in_sub_blocks(*bus.graph, bus.input, &bus.mix,
                                  song_context(clock, bus.sampleRate),
                                  std::min(clock.frames, bus.output.frames), bus.output);
            withdraw_keys(bus.keys);
            source = &bus.output;
        }
        run_change_fade(bus.fade, bus.fadeTo, *source, bus.channels, clock.frames);
        AudioBuffer* dest = &mix;
        int destChannels = channels;
        if (bus.outputBus >= 0 && bus.outputBus < busCount) {
            dest = &buses[bus.outputBus].mix;
            destChannels = dest->channels;
        }
        const Fader busFader{bus.volume,        bus.pan,        bus.gate,
                             &bus.volumePoints, &bus.panPoints, &bus.volumeCursor,
                             &bus.panCursor,    &bus.heardGain, &bus.heardPan};
        float peak = 0.0f;
        apply_fader(busFader, *source, std::min(bus.channels, source->channels), clock.frames,
                    clock.playhead, *dest, destChannels, 0, nullptr, &peak);
        if (meter_ != nullptr) meter_->hold_track_peak(bus.trackIndex, peak);
    }
}

// The master chain, into the scratch sized by prepare, then back into the mix.
void SongPalettePlayer::run_master_chain(SongPalette& palette, AudioBuffer& mix, int channels,
                                         const SongClock& clock) {
    if (!palette.masterGraph || palette.masterInput == nullptr || scratch_.channels < 1 ||
        scratch_.frames < clock.frames)
        return;
    hand_keys(palette.masterKeys, palette.tracks);
    process_in_sub_blocks(*palette.masterGraph, palette.masterInput, &mix,
                          song_context(clock, palette.sampleRate), clock.frames, scratch_);
    withdraw_keys(palette.masterKeys);
    for (int c = 0; c < channels; ++c)
        std::memcpy(mix.channel(c), scratch_.channel(std::min(c, scratch_.channels - 1)),
                    static_cast<size_t>(clock.frames) * sizeof(float));
}

// The master safety limiter on true peaks, with its look-ahead: the mix
// leaves it limiterLatency() frames late. Its envelope runs on across blocks.
void SongPalettePlayer::limit(const SongPalette& palette, AudioBuffer& mix, int channels,
                              int frames) {
    if (!limiterHeld_) {
        limiter_.reset();
        limiterHeld_ = true;
    }
    limiter_.setup(palette.limiterThresholdDb, palette.limiterCeilingDb, palette.limiterReleaseMs);
    float* at[dsp::TruePeakLimiter::kMaxChannels];
    const int count = std::min(channels, limiter_.channels());
    for (int c = 0; c < count; ++c) at[c] = mix.channel(c);
    limiter_.process(at, count, 1, frames);
    // Channels past the limiter's own are silenced rather than left unlimited.
    for (int c = count; c < channels; ++c) std::fill_n(mix.channel(c), frames, 0.0f);
}

} // namespace vireon::engine
