#include "engine/song_palette.h"

#include "engine/dsp/dsp_math.h"
#include "engine/dsp/dynamics.h"

#include <algorithm>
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
float pan_factor(float pan, int channel) {
    return channel == 0 ? left_factor(pan) : right_factor(pan);
}

bool has_points(const FaderCurve& curve) {
    return curve && !curve->empty();
}

void hand_keys(const std::vector<SidechainLink>& links, std::vector<SongTrack>& tracks) {
    for (const SidechainLink& link : links) {
        if (link.device == nullptr) continue;
        const int32_t src = link.sourceTrack;
        if (src >= 0 && src < static_cast<int32_t>(tracks.size()) && !tracks[src].capture.empty()) {
            const std::vector<float>& cap = tracks[src].capture;
            link.device->setSidechainInput(cap.data(), cap.size() / 2, 2);
        } else {
            link.device->setSidechainInput(kZeroKey, kZeroKeySamples / 2, 2);
        }
    }
}

void withdraw_keys(const std::vector<SidechainLink>& links) {
    for (const SidechainLink& link : links)
        if (link.device != nullptr) link.device->setSidechainInput(nullptr, 0, 0);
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
    const FaderCurve* volumeCurve;
    const FaderCurve* panCurve;
    size_t* volumeCursor;
    size_t* panCursor;
};

void apply_fader(const Fader& fader, const AudioBuffer& source, int sourceChannels, int n,
                 int64_t pos, AudioBuffer& dest, int destChannels, int at, AudioBuffer* tap) {
    // Never write past either buffer.
    n = std::min({n, dest.frames - at, source.frames});
    destChannels = std::min(destChannels, dest.channels);
    sourceChannels = std::min(sourceChannels, source.channels);
    if (n < 1 || sourceChannels < 1 || at < 0) return;
    if (tap != nullptr && tap->frames - at < n) tap = nullptr;
    const bool curves = has_points(*fader.volumeCurve) || has_points(*fader.panCurve);
    if (!curves) {
        for (int c = 0; c < destChannels; ++c) {
            const float g = pan_factor(fader.pan, c) * fader.gain;
            const float* in = source.channel(std::min(c, sourceChannels - 1));
            float* out = dest.channel(c) + at;
            float* kept = tap != nullptr && c < tap->channels ? tap->channel(c) + at : nullptr;
            for (int i = 0; i < n; ++i) {
                const float v = g * in[i];
                out[i] += v;
                if (kept != nullptr) kept[i] = v;
            }
        }
        return;
    }
    const std::vector<FaderPoint>* vol = fader.volumeCurve->get();
    const std::vector<FaderPoint>* pan = fader.panCurve->get();
    for (int i = 0; i < n; ++i) {
        const float g = fader_value_at(vol, fader.gain, pos + i, *fader.volumeCursor);
        const float p = fader_value_at(pan, fader.pan, pos + i, *fader.panCursor);
        for (int c = 0; c < destChannels; ++c) {
            const float v =
                pan_factor(p, c) * g * source.channel(std::min(c, sourceChannels - 1))[i];
            dest.channel(c)[at + i] += v;
            if (tap != nullptr && c < 2 && c < tap->channels) tap->channel(c)[at + i] = v;
        }
    }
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

SongPalettePlayer::SongPalettePlayer() {
    scratch_.resize(2, kMaxFrames);
}

SongPalettePlayer::~SongPalettePlayer() = default;

void SongPalettePlayer::prepare(int channels) {
    if (channels >= 1 && scratch_.channels != channels) scratch_.resize(channels, kMaxFrames);
}

void SongPalettePlayer::set_palette(std::shared_ptr<SongPalette> palette) {
    SongPalette* raw = palette.get();
    const bool known = std::any_of(keepAlive_.begin(), keepAlive_.end(),
                                   [raw](const auto& p) { return p.get() == raw; });
    if (palette && !known) {
        // Everything the audio thread writes is sized here, before it can see the palette.
        for (SongTrack& t : palette->tracks) {
            if (t.events) {
                const int32_t width = std::max(1, t.buffer.frames);
                t.blockEvents.reserve(most_events_in_window(*t.events, width));
            }
        }
        for (SongBus& b : palette->buses) {
            if (b.channels < 1) continue;
            if (b.input.channels < b.channels || b.input.frames < kMaxFrames)
                b.input.resize(b.channels, kMaxFrames);
            const int outChannels = b.graph ? b.graph->channels : b.channels;
            if (b.output.channels < outChannels || b.output.frames < kMaxFrames)
                b.output.resize(outChannels, kMaxFrames);
        }
    }
    if (palette && !known) keepAlive_.push_back(std::move(palette));
    current_.exchange(raw);
    prune();
}

void SongPalettePlayer::collect() {
    prune();
}

void SongPalettePlayer::prune() {
    SongPalette* cur = current_.load();
    SongPalette* used = inUse_.load();
    std::erase_if(keepAlive_, [&](const auto& p) { return p.get() != cur && p.get() != used; });
}

void SongPalettePlayer::render(AudioBuffer& mix, int channels, int frames, int64_t playhead,
                               double framesPerBeat) {
    if (frames < 1 || channels < 1 || !(framesPerBeat > 0.0) || mix.frames < frames ||
        frames > kMaxFrames)
        return;
    channels = std::min(channels, mix.channels);
    SongPalette* palette = nullptr;
    do {
        palette = current_.load();
        inUse_.store(palette);
    } while (current_.load() != palette);
    if (palette == nullptr) return;

    std::vector<SongTrack>& tracks = palette->tracks;
    std::vector<SongBus>& buses = palette->buses;
    const auto trackCount = static_cast<int32_t>(tracks.size());
    const auto busCount = static_cast<int32_t>(buses.size());
    auto valid_bus = [&](int32_t b) { return b >= 0 && b < busCount; };
    auto valid_track = [&](int32_t t) { return t >= 0 && t < trackCount; };

    for (SongBus& bus : buses) {
        bus.input.clear(frames);
        bus.output.clear(frames);
    }

    // Tracks.
    for (int32_t oi = 0; oi < trackCount; ++oi) {
        const int32_t ti = palette->order.empty() ? oi : palette->order[oi];
        if (!valid_track(ti)) continue;
        SongTrack& t = tracks[ti];
        if (!t.graph || t.channels < 1 || t.buffer.frames < 1 || t.channels > t.buffer.channels)
            continue;

        const std::vector<TimedEvent>* events = t.events.get();
        if (events != nullptr) {
            size_t& cur = t.eventCursor;
            cur = std::min(cur, events->size());
            while (cur > 0 && (*events)[cur - 1].frame >= playhead) --cur;
            while (cur < events->size() && (*events)[cur].frame < playhead) ++cur;
        }

        bool wantPre = false, wantPost = !t.capture.empty();
        for (const SongSend& s : palette->sends) {
            if (s.level <= 0.0f || s.sourceTrack != ti) continue;
            (s.pre ? wantPre : wantPost) = true;
        }
        const bool preActive = wantPre && t.preTap.frames >= frames && t.preTap.channels > 0;
        const bool postActive = wantPost && t.postTap.frames >= frames && t.postTap.channels > 0;
        if (!(t.gain > 0.0f || preActive || has_points(t.volumeCurve))) continue;

        AudioBuffer* dest = &mix;
        int destChannels = channels;
        if (valid_bus(t.outputBus)) {
            dest = &buses[t.outputBus].input;
            destChannels = dest->channels;
        }

        const Fader fader{t.gain,      t.pan,           &t.volumeCurve,
                          &t.panCurve, &t.volumeCursor, &t.panCursor};
        int64_t pos = playhead;
        for (int done = 0; done < frames;) {
            const int n = std::min(frames - done, t.buffer.frames);
            t.blockEvents.clear();
            if (events != nullptr) {
                // Capacity was sized for the busiest window; never grow here.
                while (t.eventCursor < events->size() && (*events)[t.eventCursor].frame < pos + n &&
                       t.blockEvents.size() < t.blockEvents.capacity()) {
                    const TimedEvent& te = (*events)[t.eventCursor];
                    Event e = te.event;
                    e.offset = static_cast<int32_t>(std::max<int64_t>(0, te.frame - pos));
                    t.blockEvents.push_back(e);
                    ++t.eventCursor;
                }
            }
            ProcessContext ctx;
            ctx.frames = n;
            ctx.sampleRate = t.sampleRate;
            ctx.position = pos;
            ctx.playing = true;
            ctx.tempo = t.sampleRate * 60.0 / framesPerBeat;
            ctx.beatsPerBar = 4;
            ctx.events = t.blockEvents;

            hand_keys(t.sidechains, tracks);
            t.graph->process(ctx, t.buffer);
            withdraw_keys(t.sidechains);

            if (preActive) {
                for (int c = 0; c < t.preTap.channels; ++c)
                    std::memcpy(t.preTap.channel(c) + done,
                                t.buffer.channel(std::min(c, t.channels - 1)),
                                static_cast<size_t>(n) * sizeof(float));
            }
            apply_fader(fader, t.buffer, t.channels, n, pos, *dest, destChannels, done,
                        postActive ? &t.postTap : nullptr);

            if (!t.capture.empty() && postActive) {
                const auto size = static_cast<int64_t>(t.capture.size());
                const int tapLast = t.postTap.channels - 1;
                for (int i = 0; i < n; ++i) {
                    const int64_t base = (pos + i) * t.channels;
                    if (base < 0) continue;
                    if (base + t.channels > size) break;
                    for (int c = 0; c < t.channels; ++c)
                        t.capture[base + c] = t.postTap.channel(std::min(c, tapLast))[done + i];
                }
            }
            pos += n;
            done += n;
        }
    }

    // Sends, after every track and before any bus.
    for (const SongSend& s : palette->sends) {
        if (s.level <= 0.0f || !valid_bus(s.targetBus)) continue;
        AudioBuffer& target = buses[s.targetBus].input;
        if (target.channels < 1) continue;
        const AudioBuffer* source = nullptr;
        if (valid_track(s.sourceTrack)) {
            const SongTrack& t = tracks[s.sourceTrack];
            const AudioBuffer& tap = s.pre ? t.preTap : t.postTap;
            if (tap.frames >= frames) source = &tap;
        } else if (!s.pre && valid_bus(s.sourceBus)) {
            const SongBus& b = buses[s.sourceBus];
            source = b.graph ? &b.output : &b.input;
        }
        if (source == nullptr || source->channels < 1) continue;
        const int n = std::min({frames, target.frames, source->frames});
        for (int c = 0; c < target.channels; ++c) {
            const auto g = static_cast<float>(static_cast<double>(pan_factor(s.pan, c))) * s.level;
            const float* in = source->channel(std::min(c, source->channels - 1));
            float* out = target.channel(c);
            for (int i = 0; i < n; ++i) out[i] += g * in[i];
        }
    }

    // Buses, in order; a bus may feed a later one.
    for (SongBus& bus : buses) {
        if (bus.channels < 1) continue;
        const AudioBuffer* source = &bus.input;
        if (bus.graph && bus.inputNode != nullptr) {
            ProcessContext ctx;
            ctx.sampleRate = bus.sampleRate;
            ctx.position = playhead;
            ctx.playing = true;
            ctx.tempo = bus.sampleRate * 60.0 / framesPerBeat;
            ctx.beatsPerBar = 4;
            hand_keys(bus.sidechains, tracks);
            process_in_sub_blocks(*bus.graph, bus.inputNode, &bus.input, ctx,
                                  std::min(frames, bus.output.frames), bus.output);
            withdraw_keys(bus.sidechains);
            source = &bus.output;
        }
        AudioBuffer* dest = &mix;
        int destChannels = channels;
        if (valid_bus(bus.outputBus)) {
            dest = &buses[bus.outputBus].input;
            destChannels = dest->channels;
        }
        const Fader busFader{bus.volume,    bus.pan,           &bus.volumeCurve,
                             &bus.panCurve, &bus.volumeCursor, &bus.panCursor};
        apply_fader(busFader, *source, std::min(bus.channels, source->channels), frames, playhead,
                    *dest, destChannels, 0, nullptr);
    }

    if (palette->masterGain != 1.0f) {
        for (int c = 0; c < channels; ++c) {
            float* m = mix.channel(c);
            for (int i = 0; i < frames; ++i) m[i] *= palette->masterGain;
        }
    }

    // Master chain, into the scratch sized by prepare.
    if (palette->masterGraph && palette->masterInput != nullptr && scratch_.channels > 0 &&
        scratch_.frames >= frames) {
        ProcessContext ctx;
        ctx.sampleRate = palette->sampleRate;
        ctx.position = playhead;
        ctx.playing = true;
        ctx.tempo = palette->sampleRate * 60.0 / framesPerBeat;
        ctx.beatsPerBar = 4;
        hand_keys(palette->masterSidechains, tracks);
        process_in_sub_blocks(*palette->masterGraph, palette->masterInput, &mix, ctx, frames,
                              scratch_);
        withdraw_keys(palette->masterSidechains);
        for (int c = 0; c < channels; ++c)
            std::memcpy(mix.channel(c), scratch_.channel(std::min(c, scratch_.channels - 1)),
                        static_cast<size_t>(frames) * sizeof(float));
    }

    if (palette->limiterEnabled) {
        const double threshold = dsp::db_to_gain(static_cast<double>(palette->limiterThresholdDb));
        const double ceiling = dsp::db_to_gain(static_cast<double>(palette->limiterCeilingDb));
        double rate = 48000.0;
        if (!tracks.empty())
            rate = tracks.front().sampleRate;
        else if (!buses.empty())
            rate = buses.front().sampleRate;
        // One-pole release: a longer time decays more slowly.
        const auto release = static_cast<float>(
            dsp::smoothing_coefficient(palette->limiterReleaseMs / 1000.0, rate));
        for (int i = 0; i < frames; ++i) {
            float peak = 0.0f;
            for (int c = 0; c < channels; ++c) peak = std::max(peak, std::abs(mix.channel(c)[i]));
            envelope_ = dsp::follow_peak(envelope_, peak, release);
            const double g = dsp::limiter_gain(envelope_, threshold, ceiling);
            const auto gf = static_cast<float>(g);
            for (int c = 0; c < channels; ++c) mix.channel(c)[i] *= gf;
        }
    }

    inUse_.store(nullptr);
}

} // namespace vireon::engine
