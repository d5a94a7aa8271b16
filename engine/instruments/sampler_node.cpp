/*
 * Plays one recording, one note at a time: a note sets pitch and loudness, and an envelope fades
 * it in and out. process() reads the knobs into a BlockSettings, tests the sounding note against
 * the current sound and choke group, then alternates take_event() and render() so that notes begin
 * on their own sample. Position, envelope and play state live in the node and carry a note across
 * blocks. Samplers that share a ChokeState silence one another through it, and ChokeLink lets that
 * state be swapped during rendering.
 */
#include "engine/instruments/sampler_node.h"

#include "engine/instruments/module_io.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace vireon::engine {
namespace sampler_local {
namespace {

// The values are the knob indexes and follow the row order of kKnobs. patch_graph.cpp names kVoice
// and kChoke by the plain numbers 8 and 12, so a knob inserted before them must be matched there.
enum Knob : uint32_t {
    kGain,
    kRootNote,
    kTuneCents,
    kAttackMs,
    kReleaseMs,
    kLoop,
    kOneShot,
    kFollowPitch,
    kVoice,
    kNote,
    kStart,
    kEnd,
    kChoke,
    kKeyLow,
    kKeyHigh,
    kVelLow,
    kVelHigh,
    kKnobCount
};

constexpr KnobSpec kKnobs[] = {
    {kGain, "gain", "Gain", "%", 0.0f, 2.0f, 1.0f, KnobKind::Continuous,
     "How loud the recording is (100 % = as recorded)."},
    {kRootNote, "root_note", "Root note", "", 0.0f, 127.0f, 60.0f, KnobKind::Stepped,
     "The key that plays the recording exactly as it is (60 = middle C). Keys above it play it "
     "higher and faster, keys below lower and slower."},
    {kTuneCents, "tune_cents", "Tune", "ct", -100.0f, 100.0f, 0.0f, KnobKind::Continuous,
     "Fine tuning in cents (100 cents = one semitone)."},
    {kAttackMs, "attack_ms", "Attack", "ms", 0.0f, 2000.0f, 2.0f, KnobKind::Continuous,
     "How quickly the sound fades in after a key press (a few milliseconds avoids a click)."},
    {kReleaseMs, "release_ms", "Release", "ms", 1.0f, 5000.0f, 80.0f, KnobKind::Continuous,
     "How long the sound takes to fade out after the key comes up."},
    {kLoop, "loop", "Loop", "", 0.0f, 1.0f, 0.0f, KnobKind::Toggle,
     "On: the recording repeats for as long as the key is held. Off: it plays once."},
    {kOneShot, "one_shot", "One shot", "", 0.0f, 1.0f, 0.0f, KnobKind::Toggle,
     "On: the recording plays to its end whatever the key does (right for drum hits). Off: "
     "letting go of the key fades it out."},
    {kFollowPitch, "follow_pitch", "Follow pitch", "", 0.0f, 1.0f, 1.0f, KnobKind::Toggle,
     "On: different keys play the recording at different pitches. Off: every key plays it at its "
     "own pitch (drum pads)."},
    {kVoice, "voice", "Voice", "", -1.0f, 15.0f, -1.0f, KnobKind::Stepped,
     "Which voice number this sampler answers to. -1 = every key. The polyphonic player gives "
     "each copy its own number."},
    {kNote, "note", "Only note", "", -1.0f, 127.0f, -1.0f, KnobKind::Stepped,
     "-1 = answers to every key. A number from 0 to 127 makes it answer only to that MIDI note (a "
     "drum pad)."},
    {kStart, "start", "Start", "s", 0.0f, 180.0f, 0.0f, KnobKind::Continuous,
     "Where in the recording playback begins (0 = the very start). Trims the beginning of the "
     "sound."},
    {kEnd, "end", "End", "s", 0.0f, 180.0f, 0.0f, KnobKind::Continuous,
     "Where in the recording playback stops (0 = play to the end of the sound). Trims the tail."},
    {kChoke, "choke", "Choke", "", 0.0f, 16.0f, 0.0f, KnobKind::Stepped,
     "Choke group: pads of the same Drum Rack sharing a group (1 to 16) silence each other — a "
     "hit on one cuts the others off (0 = not in a group). Put the open and closed hi-hats in one "
     "group so they cannot both ring."},
    {kKeyLow, "key_low", "Key low", "", 0.0f, 127.0f, 0.0f, KnobKind::Stepped,
     "The lowest key this module answers to. Together with Key high it makes the module play a "
     "RANGE of keys instead of one (an SFZ region or a split keyboard). Leave at 0 and 127 to "
     "answer every key."},
    {kKeyHigh, "key_high", "Key high", "", 0.0f, 127.0f, 127.0f, KnobKind::Stepped,
     "The highest key this module answers to (see Key low)."},
    {kVelLow, "vel_low", "Vel low", "", 0.0f, 127.0f, 0.0f, KnobKind::Stepped,
     "The softest key press that still plays this module. With Vel high it picks one recording "
     "out of a set — a piano's soft and hard notes are different recordings, not the same one "
     "played louder."},
    {kVelHigh, "vel_high", "Vel high", "", 0.0f, 127.0f, 127.0f, KnobKind::Stepped,
     "The hardest key press this module answers to (see Vel low)."},
};
// This compares the counts only; the row order has to be kept by hand.
static_assert(std::size(kKnobs) == kKnobCount);

// Shortest attack and release, in milliseconds.
constexpr float kMinAttackMs = 2.0f;
constexpr float kMinReleaseMs = 1.0f;

bool on(float v) {
    return v >= 0.5f;
}

// The rendering thread's use of the choke link for one call.
class ChokeUse {
public:
    // The state pointer may be used only between enter() and leave(), which the scope of this
    // object marks out.
    explicit ChokeUse(ChokeLink& link) : link_(link), state_(link.enter()) {}
    ~ChokeUse() { link_.leave(); }
    // A copy would call leave() a second time for a single enter().
    ChokeUse(const ChokeUse&) = delete;
    ChokeUse& operator=(const ChokeUse&) = delete;
    ChokeState* get() const { return state_; }

private:
    ChokeLink& link_;
    ChokeState* state_;
};

} // namespace
} // namespace sampler_local

// Swaps the state without waiting for the renderer. The renderer sees the raw pointer in current_,
// while owner_ and retired_ keep what it points to alive. Nothing here guards those two against a
// second caller, so calls must come one at a time.
void ChokeLink::attach(std::shared_ptr<ChokeState> state) {
    // Release what the renderer has left behind since earlier hand-overs.
    const uint64_t now = passes_.load(std::memory_order_seq_cst);
    // An entry goes once the pass count has moved on, because the renderer has then left the pass
    // in which it could hold that state.
    std::erase_if(retired_, [now](const Retired& r) { return r.pass != now; });
    if (state == owner_) return;
    // The store must come before the count is read. In the other order the renderer could enter in
    // between, take the old pointer, and go unnoticed while the state is freed.
    current_.store(state.get(), std::memory_order_seq_cst);
    const uint64_t pass = passes_.load(std::memory_order_seq_cst);
    // An even count: the renderer is outside, and its next entry sees the
    // new state. An odd one: it may hold the old state until it leaves.
    if (owner_ && (pass & 1u) != 0) retired_.push_back({std::move(owner_), pass});
    // With an even count this drops the link's share of the old state on the calling thread.
    owner_ = std::move(state);
}

// What stays fixed for one block; only the gain ramps inside it. take_event() turns tune, root
// note and attack into step sizes, so a change to them waits for the next note, while loop, start
// and end act on a sounding note.
struct SamplerNode::BlockSettings {
    KnobRamp gain{1.0f, 0.0f};
    float tune = 0.0f;
    int root = 60;
    int voice = -1;
    int note = -1;
    int choke = 0;
    int keyLow = 0, keyHigh = 127, velLow = 0, velHigh = 127;
    float attackSeconds = 0.002f;
    float releaseSeconds = 0.08f;
    bool loop = false, oneShot = false, followPitch = true;
    // Region of the sound, in its frames.
    double start = 0.0, end = 1.0, length = 1.0;
    int64_t loopPartner = 0; // frame read after the last one while looping
    double rateRatio = 1.0;
};

std::span<const KnobSpec> sampler_knobs() {
    return sampler_local::kKnobs;
}

SamplerNode::SamplerNode() : DeviceNode(sampler_local::kKnobs) {}

// Replaces the sound directly, with no hand-over like that of the choke state, so it must not run
// during process(). build_patch_graph() calls it on a node it has just created.
void SamplerNode::set_sample(std::shared_ptr<const AudioData> sound) {
    sound_ = std::move(sound);
}

void SamplerNode::set_choke_state(std::shared_ptr<ChokeState> state) {
    choke_.attach(std::move(state));
}

void SamplerNode::prepare(double sampleRate, int /*maxFrames*/) {
    // The rate is a divisor for the envelope steps and the playback rate, so it has to be above
    // zero.
    sampleRate_ = sampleRate > 0.0 ? sampleRate : 48000.0;
    reset();
}

void SamplerNode::reset() {
    using namespace sampler_local;
    clear_voice();
    currentKey_ = -1;
    // The choke state may be shared, so this clears it for the other samplers of the group too.
    const ChokeUse choke(choke_);
    if (choke.get()) choke.get()->clear();
}

void SamplerNode::clear_voice() {
    playState_ = PlayState::Idle;
    position_ = 0.0;
    envelope_ = 0.0f;
    // -1 means that this note has not entered a key in a choke slot.
    chokeKey_ = -1;
}

// Applies one event to the single voice. The voice, note and key range tests cover presses and
// releases alike; the velocity range is tested for presses alone.
void SamplerNode::take_event(const Event& e, const BlockSettings& s, ChokeState* choke) {
    if (e.type != EventType::NoteOn && e.type != EventType::NoteOff) return;
    // An event carries its voice number in its channel; a voice setting of -1 lets all of them
    // through.
    if (s.voice >= 0 && e.channel != s.voice) return;
    if (s.note >= 0 && e.key != s.note) return;
    if (e.key < s.keyLow || e.key > s.keyHigh) return;
    const auto rate = static_cast<float>(sampleRate_);

    // A press with velocity 0 counts as a release. This comes before the velocity test, since a
    // release need not carry a velocity inside the range that let the note start.
    if (e.type == EventType::NoteOff || e.velocity == 0) {
        // After a newer key has taken over the voice, the release of the older key must not fade
        // it.
        if (playState_ == PlayState::Idle || s.oneShot || e.key != currentKey_) return;
        // A straight fade from the present level over the release time.
        playState_ = PlayState::Release;
        // From a full envelope, 80 ms at 48000 Hz is a step of 1/3840. From half level the step is
        // half as large, so the fade takes just as long.
        releaseStep_ = std::max(0.001f, envelope_) / (rate * s.releaseSeconds);
        return;
    }

    if (e.velocity < s.velLow || e.velocity > s.velHigh) return;
    if (s.choke > 0 && choke) {
        // Only the key number passes between samplers and no other data depends on it, so relaxed
        // order is enough.
        choke->slots[std::min(s.choke, ChokeState::kSlots - 1)].store(e.key,
                                                                      std::memory_order_relaxed);
        chokeKey_ = e.key;
    }
    double semitones = s.tune / 100.0;
    if (s.followPitch) semitones += e.key - s.root;
    // Frames of the recording per output sample. Key 72 with root 60 doubles the speed; a 44100 Hz
    // recording played at 48000 Hz adds a ratio of 0.91875, so the step is 1.8375.
    step_ = std::exp2(semitones / 12.0) * s.rateRatio;
    // A new note takes over the voice even while another still sounds, starting again from the
    // region's start and a silent envelope.
    position_ = s.start;
    envelope_ = 0.0f;
    velocityGain_ = static_cast<float>(e.velocity) / 127.0f;
    attackStep_ = 1.0f / (rate * s.attackSeconds);
    currentKey_ = e.key;
    playState_ = PlayState::Attack;
}

// Writes samples from `from` up to, not including, `to`, and leaves the voice ready for the next
// run. It needs a position inside the sound, which process() checks beforehand. Once the voice
// goes idle the remaining samples keep the zeros from the clear.
void SamplerNode::render(const AudioData& sound, float* left, float* right, int from, int to,
                         const BlockSettings& s) {
    const float* data = sound.samples.data();
    const int64_t frames = sound.frames;
    const int64_t stride = sound.channels;
    // Samples are interleaved. A mono sound feeds both sides from its one channel, and channels
    // past the second are not read.
    const int64_t second = sound.channels > 1 ? 1 : 0;
    for (int i = from; i < to && playState_ != PlayState::Idle; ++i) {
        // The ramp is indexed from the start of the block, not of this run, so the gain stays
        // continuous across events.
        const float level = s.gain[i] * velocityGain_;
        // Read the sound at the position, linearly interpolated.
        const auto i0 = static_cast<int64_t>(position_);
        int64_t i1 = i0 + 1;
        // The last frame has no successor: a loop blends it toward the region's first frame,
        // otherwise it is held. This also keeps the read inside the samples.
        if (i1 >= frames) i1 = s.loop ? s.loopPartner : i0;
        const auto t = static_cast<float>(position_ - static_cast<double>(i0));
        const float* a = data + i0 * stride;
        const float* b = data + i1 * stride;
        const float l = a[0] + (b[0] - a[0]) * t;
        const float r = a[second] + (b[second] - a[second]) * t;
        const float amplitude = level * envelope_;
        left[i] = amplitude * l;
        if (right) right[i] = amplitude * r;

        // Step the envelope; a finished release stops where it is.
        if (playState_ == PlayState::Attack) {
            envelope_ += attackStep_;
            if (envelope_ >= 1.0f) {
                envelope_ = 1.0f;
                playState_ = PlayState::Full;
            }
        } else if (playState_ == PlayState::Release) {
            envelope_ -= releaseStep_;
            if (envelope_ <= 0.0f) {
                envelope_ = 0.0f;
                playState_ = PlayState::Idle;
                break;
            }
        }

        // Advance; at the end loop back while held, else the note ends.
        position_ += step_;
        if (position_ >= s.end) {
            // A released note no longer loops, so it ends at the region's end even if its fade is
            // unfinished.
            if (s.loop && playState_ != PlayState::Release) {
                // The remainder keeps the fraction and copes with steps longer than the region:
                // with start 100 and end 200, position 203.5 becomes 103.5.
                position_ = s.start + std::fmod(position_ - s.start, s.length);
            } else {
                envelope_ = 0.0f;
                playState_ = PlayState::Idle;
            }
        }
    }
}

void SamplerNode::process(const ProcessContext& ctx, std::span<AudioBuffer* const> /*inputs*/,
                          AudioBuffer& out) {
    using namespace sampler_local;
    const int n = begin_module_block(knobs, ctx, out);
    if (n < 1) return;
    out.clear(n);

    // Without a usable sound the block stays silent and its notes are dropped.
    const AudioData* sound = sound_.get();
    // render() indexes the samples by frame and channel without further checks, so the buffer must
    // hold all the frames it claims.
    if (!sound || sound->frames < 1 || sound->channels < 1 ||
        sound->samples.size() < static_cast<size_t>(sound->frames) * sound->channels)
        return;
    // Held to the end of the block, because both the choke test and take_event() use the pointer.
    const ChokeUse choke(choke_);

    // Read the knobs once for the block.
    BlockSettings s;
    s.gain = knob_ramp(knobs, kGain, n);
    s.tune = knobs.value(kTuneCents);
    s.root = whole(knobs.value(kRootNote));
    s.voice = whole(knobs.value(kVoice));
    s.note = whole(knobs.value(kNote));
    s.choke = whole(knobs.value(kChoke));
    s.keyLow = std::clamp(whole(knobs.value(kKeyLow)), 0, 127);
    s.keyHigh = std::clamp(whole(knobs.value(kKeyHigh)), 0, 127);
    s.velLow = std::clamp(whole(knobs.value(kVelLow)), 0, 127);
    s.velHigh = std::clamp(whole(knobs.value(kVelHigh)), 0, 127);
    // The floors keep the divisors in take_event() above zero: an attack of 0 becomes 2 ms, or 96
    // samples at 48000 Hz.
    s.attackSeconds = std::max(kMinAttackMs, knobs.value(kAttackMs)) * 0.001f;
    s.releaseSeconds = std::max(kMinReleaseMs, knobs.value(kReleaseMs)) * 0.001f;
    s.loop = on(knobs.value(kLoop));
    s.oneShot = on(knobs.value(kOneShot));
    s.followPitch = on(knobs.value(kFollowPitch));

    // The region of the sound that plays: start S, end E, loop length L.
    const auto frames = static_cast<double>(sound->frames);
    const double soundRate = sound->sampleRate;
    // The start stays on or before the last frame: 2 s into a 1 s sound at 44100 Hz becomes frame
    // 44099.
    s.start = std::min(std::max(knobs.value(kStart) * soundRate, 0.0), frames - 1.0);
    const double endSeconds = knobs.value(kEnd);
    const double endFrame = endSeconds > 0.0 ? endSeconds * soundRate : frames;
    // An end at or before the start still leaves one frame to play, so the region is never empty
    // and the loop length can serve as a divisor.
    s.end = std::min(std::max(endFrame, s.start + 1.0), frames);
    s.length = std::max(1.0, s.end - s.start);
    s.loopPartner = static_cast<int64_t>(s.start);
    s.rateRatio = soundRate / sampleRate_;

    // A note left behind by a sound that has since changed cannot play on.
    if (playState_ != PlayState::Idle && !(position_ >= 0.0 && position_ < frames)) clear_voice();

    // Choke: another pad of the group started a note since ours; cut at once.
    if (s.choke > 0 && choke.get() && playState_ != PlayState::Idle) {
        const int32_t key = choke.get()->slots[std::min(s.choke, ChokeState::kSlots - 1)].load(
            std::memory_order_relaxed);
        // Pads on the same key sound together, since the slot then holds their own key. If this
        // note entered 42 and another pad enters 46, this one stops. The test runs once, ahead of
        // the block's events, so a note starting in this block is not cut by an older entry.
        if (key != -1 && key != chokeKey_) {
            playState_ = PlayState::Idle;
            envelope_ = 0.0f;
            chokeKey_ = -1;
        }
    }

    // Render in runs between the block's events.
    float* left = out.channel(0);
    float* right = out.channels > 1 ? out.channel(1) : nullptr;
    const std::span<const Event> events = ctx.events;
    size_t next = 0;
    // With 256 frames and events at 0 and 100, this takes the first, renders 0 to 100, takes the
    // second, and renders 100 to 256. Events must be sorted by offset.
    for (int i = 0; i < n;) {
        // Taking everything due at or before i means the next offset lies beyond it, so each pass
        // moves forward.
        while (next < events.size() && events[next].offset <= i)
            take_event(events[next++], s, choke.get());
        const int end = next < events.size() ? std::min(n, events[next].offset) : n;
        if (playState_ != PlayState::Idle) render(*sound, left, right, i, end, s);
        i = end;
    }
    // Further channels repeat the right one; the loop runs only with more than two channels, where
    // `right` is set.
    for (int c = 2; c < out.channels; ++c) std::copy_n(right, n, out.channel(c));
}

} // namespace vireon::engine
