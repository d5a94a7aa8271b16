/*
 * Turns note and pitch wheel events into one control signal, written in runs between events.
 * process applies the knob events, settles whether notes glide, then passes due events to take,
 * which keeps the held keys in press order and calls press or release. Those set the pitch target,
 * velocity and gate, from which the chosen output is worked out. Held keys, pitch, bend, velocity
 * and gate last across blocks until reset, so a held key needs no new events to keep sounding.
 */
#include "engine/instruments/keyboard_cv_node.h"

#include "engine/dsp/dsp_math.h"
#include "engine/instruments/module_io.h"

#include <algorithm>
#include <cmath>

namespace vireon::engine {
namespace keyboard_cv_local {
namespace {

enum Knob : uint32_t { kOutput, kGlideMs, kVoice, kBendRange, kNote, kVelocityCurve };

constexpr KnobSpec kKnobs[] = {
    {kOutput, "output", "Output", "", 0.0f, 2.0f, 0.0f, KnobKind::Stepped,
     "Which signal this module sends: 0 = pitch, 1 = gate (key down), 2 = velocity (how hard the "
     "key was hit)."},
    {kGlideMs, "glide_ms", "Glide", "ms", 0.0f, 2000.0f, 0.0f, KnobKind::Continuous,
     "Slides smoothly between notes instead of jumping (portamento)."},
    {kVoice, "voice", "Voice", "", -1.0f, 15.0f, -1.0f, KnobKind::Stepped,
     "Which voice number this keyboard answers to. -1 = every key. The polyphonic player gives "
     "each copy of a patch its own number, so each copy plays its own note."},
    {kBendRange, "bend_range", "Bend range", "st", 0.0f, 24.0f, 2.0f, KnobKind::Continuous,
     "How far the pitch wheel of a MIDI keyboard bends the pitch, in semitones (2 is the usual "
     "setting)."},
    {kNote, "note", "Only note", "", -1.0f, 127.0f, -1.0f, KnobKind::Stepped,
     "-1 = this keyboard answers to every key. A number from 0 to 127 makes it answer only to "
     "that one MIDI note (a drum kit uses this: 36 is the kick, 38 the snare)."},
    {kVelocityCurve, "velocity_curve", "Vel curve", "", 0.0f, 4.0f, 1.0f, KnobKind::Continuous,
     "How the keyboard's velocity responds: 1.0 is a straight line (a key hit 60% as hard sounds "
     "60% loud). Above 1.0 soft hits get quieter still (a gentler, more expressive curve that "
     "gives a mix more headroom); below 1.0 soft hits are louder (brighter, more compressed "
     "feel). 0 sends every note at full strength (no velocity response)."},
};

enum Output { kPitch = 0, kGate = 1, kVelocity = 2 };

// One octave is 1.0 and middle C (key 60) is 0, so key 72 gives 1.0 and key 57 gives -0.25.
float pitch_of(int key) {
    return static_cast<float>(key - 60) / 12.0f;
}

} // namespace
} // namespace keyboard_cv_local

KeyboardCvNode::KeyboardCvNode() : DeviceNode(keyboard_cv_local::kKnobs) {
    pitch_.reset(0.0f);
    bend_.reset(0.0f);
}
KeyboardCvNode::~KeyboardCvNode() = default;

// A rate that is zero, negative or not a number becomes 48000, since the smoothers' times depend
// on it. The reset drops any held notes.
void KeyboardCvNode::prepare(double sampleRate, int /*maxFrames*/) {
    sampleRate_ = sampleRate > 0.0 ? sampleRate : 48000.0;
    reset();
}

void KeyboardCvNode::reset() {
    heldCount_ = 0;
    pitch_.reset(0.0f);
    bend_.reset(0.0f);
    velocity_ = 0.0f;
    gate_ = false;
}

// Expects take to have removed this key from the list already, so no key is held twice. Pressing
// the only held key again therefore counts as a first key.
void KeyboardCvNode::press(int key, float velocity01, int glideFrom) {
    using namespace keyboard_cv_local;
    const bool firstKey = heldCount_ == 0;
    // With 16 keys down the oldest makes room. Both arrays shift left by one together, so an index
    // still names the same key and its velocity.
    if (heldCount_ == kMaxHeld) {
        std::copy(heldKeys_ + 1, heldKeys_ + kMaxHeld, heldKeys_);
        std::copy(heldVelocities_ + 1, heldVelocities_ + kMaxHeld, heldVelocities_);
        --heldCount_;
    }
    heldKeys_[heldCount_] = key;
    heldVelocities_[heldCount_] = velocity01;
    ++heldCount_;
    // A first key glides from the last note played, which another voice may
    // have played; without a glide it starts on its own pitch.
    if (firstKey && glide_ && glideFrom >= 0) {
        pitch_.reset(pitch_of(glideFrom));
        move_pitch_to(key);
    } else if (firstKey) {
        pitch_.reset(pitch_of(key));
    } else {
        move_pitch_to(key);
    }
    velocity_ = velocity01;
    gate_ = true;
}

void KeyboardCvNode::move_pitch_to(int key) {
    using namespace keyboard_cv_local;
    if (glide_)
        pitch_.set_target(pitch_of(key));
    else
        pitch_.reset(pitch_of(key)); // exactly the key's pitch
}

// Runs after take has removed the key. With no key left only the gate falls; pitch and velocity
// stay, so a sound that fades out after the release keeps its note.
void KeyboardCvNode::release() {
    if (heldCount_ > 0) {
        // The most recently pressed key still down sounds again.
        move_pitch_to(heldKeys_[heldCount_ - 1]);
        velocity_ = heldVelocities_[heldCount_ - 1];
    } else {
        gate_ = false;
    }
}

void KeyboardCvNode::take(const Event& e, int voice, int onlyNote) {
    // The bend comes before the voice and note filters, so it applies whatever channel or key the
    // event carries. std::clamp would let NaN through, so that becomes 0 first.
    if (e.type == EventType::PitchBend) {
        bend_.set_target(std::isnan(e.value) ? 0.0f : std::clamp(e.value, -1.0f, 1.0f));
        return;
    }
    if (e.type != EventType::NoteOn && e.type != EventType::NoteOff) return;
    if (voice >= 0 && e.channel != voice) return;
    if (onlyNote >= 0 && e.key != onlyNote) return;

    const int key = e.key;
    int32_t* end = heldKeys_ + heldCount_;
    // The key leaves the list for a press as well as a release, so pressing it again makes it the
    // newest. With 60, 64, 67 held, another press of 60 leaves 64, 67, 60.
    int32_t* found = std::find(heldKeys_, end, key);
    if (found != end) {
        const auto at = found - heldKeys_;
        std::copy(found + 1, end, found);
        std::copy(heldVelocities_ + at + 1, heldVelocities_ + heldCount_, heldVelocities_ + at);
        --heldCount_;
    }
    // A note-on with velocity 0 counts as a release, as in MIDI.
    if (e.type == EventType::NoteOn && e.velocity > 0)
        press(key, static_cast<float>(e.velocity) / 127.0f, e.glideFrom);
    else
        release();
}

void KeyboardCvNode::process(const ProcessContext& ctx, std::span<AudioBuffer* const> /*inputs*/,
                             AudioBuffer& out) {
    using namespace keyboard_cv_local;
    const int n = begin_module_block(knobs, ctx, out);
    if (n < 1) return;

    // Read the knobs once for the block.
    const int output = whole(knobs.value(kOutput));
    const int voice = whole(knobs.value(kVoice));
    const int onlyNote = whole(knobs.value(kNote));
    const float glideMs = knobs.value(kGlideMs);
    const float bendOctaves = knobs.value(kBendRange) / 12.0f;
    const float curve = knobs.value(kVelocityCurve);
    bend_.prepare(0.005, sampleRate_);
    // Set before any event is taken, because press and move_pitch_to use it to choose between
    // gliding and jumping.
    glide_ = glideMs > 0.0f;
    if (glide_) pitch_.prepare(0.001 * glideMs, sampleRate_);

    const auto level = [&](float pitch, float bend) {
        switch (output) {
        case kPitch:
            return pitch + bend * bendOctaves;
        case kGate:
            return gate_ ? 1.0f : 0.0f;
        default:
            if (curve <= 0.0f) return 1.0f;
            if (curve == 1.0f) return velocity_;
            // A velocity of 0.5 gives 0.25 with curve 2 and about 0.71 with curve 0.5.
            return std::pow(velocity_, curve);
        }
    };
    // Between events the signal holds still (unless a glide runs): a block
    // without a change is one held value.
    ModuleOutput writer(out, n);
    size_t next = 0;
    for (int i = 0; i < n;) {
        // Take the events due at this sample; nothing changes until the next.
        while (next < ctx.events.size() && ctx.events[next].offset <= i)
            take(ctx.events[next++], voice, onlyNote);
        // Events due up to i have been taken, so the next lies past i and the run is never empty.
        // Two events at 10 in a block of 64 give the runs 0 to 10 and 10 to 64.
        const int end = next < ctx.events.size() ? std::min(n, ctx.events[next].offset) : n;

        if (output != kPitch) {
            // The glides run on unheard, so that a later pitch output starts
            // where it would have.
            if (!pitch_.settled()) pitch_.process(end - i);
            if (!bend_.settled()) bend_.process(end - i);
            writer.fill(i, end, level(0.0f, 0.0f));
        } else if (pitch_.settled() && bend_.settled()) {
            writer.fill(i, end, level(pitch_.value(), bend_.value()));
        } else {
            float* signal = writer.samples();
            for (int k = i; k < end; ++k) {
                const float pitch = pitch_.process();
                signal[k] = level(pitch, bend_.process());
            }
        }
        i = end;
    }
    writer.finish();
}

} // namespace vireon::engine
