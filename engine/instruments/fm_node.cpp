/*
 * Turns note events into the sound of four sine operators that bend one another's phase, one note
 * at a time. For each block, process reads the knobs into a BlockSettings, then alternates between
 * take_event, which starts or releases the note, and render, which fills the frames up to the next
 * event. render picks the template instance for the chosen algorithm, and that instance ticks the
 * operators from 4 down to 1, so that a modulator's output is ready before it is read. Phases,
 * envelopes and the feedback sample carry over from run to run in the node's members.
 */
#include "engine/instruments/fm_node.h"

#include "engine/dsp/dsp_math.h"
#include "engine/dsp/fast_math.h"
#include "engine/instruments/module_io.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>

namespace vireon::engine {
namespace fm_local {
namespace {

// kKnobs lists its rows in this same order. The four operator groups must stay consecutive and
// laid out alike, because process reaches operators 2 to 4 by adding multiples of kOpStride to
// operator 1's knobs.
enum Knob : uint32_t {
    kAlgorithm,
    kFeedback,
    kGain,
    kReleaseMs,
    kTuneCents,
    kVoice,
    kNote,
    kOp1Ratio,
    kOp1Level,
    kOp1AttackMs,
    kOp1DecayMs,
    kOp1Sustain,
    kOp2Ratio,
    kOp2Level,
    kOp2AttackMs,
    kOp2DecayMs,
    kOp2Sustain,
    kOp3Ratio,
    kOp3Level,
    kOp3AttackMs,
    kOp3DecayMs,
    kOp3Sustain,
    kOp4Ratio,
    kOp4Level,
    kOp4AttackMs,
    kOp4DecayMs,
    kOp4Sustain,
    kKnobCount
};
// Operator k's knobs are operator 1's, k rows of five further down.
constexpr uint32_t kOpStride = kOp2Ratio - kOp1Ratio;

constexpr const char* kRatioHelp =
    "How many times faster than the key's pitch this operator vibrates (1 = the note itself, 2 = "
    "an octave up; odd or fractional ratios make bells).";
constexpr const char* kLevelHelp = "How loud this operator is (a carrier) or how strongly it bends "
                                   "the operators it modulates (a modulator).";
constexpr const char* kAttackHelp = "How quickly this operator fades in after a key press.";
constexpr const char* kDecayHelp = "How long this operator takes to fall from full to its sustain "
                                   "level.";
constexpr const char* kSustainHelp = "The level this operator stays at while the key is held (0 = "
                                     "it dies away like a struck bell).";

constexpr KnobSpec kKnobs[] = {
    {kAlgorithm, "algorithm", "Algorithm", "", 0.0f, 7.0f, 0.0f, KnobKind::Stepped,
     "Who modulates whom (0 = a chain of all four, 3 = two pairs, 7 = four plain tones)."},
    {kFeedback, "feedback", "Feedback", "%", 0.0f, 1.0f, 0.0f, KnobKind::Continuous,
     "Operator 4 modulates itself: more feedback makes its tone buzzier and brighter."},
    {kGain, "gain", "Gain", "%", 0.0f, 2.0f, 1.0f, KnobKind::Continuous, "How loud the synth is."},
    {kReleaseMs, "release_ms", "Release", "ms", 1.0f, 5000.0f, 200.0f, KnobKind::Continuous,
     "How long every operator takes to fade out after the key comes up."},
    {kTuneCents, "tune_cents", "Tune", "ct", -100.0f, 100.0f, 0.0f, KnobKind::Continuous,
     "Fine tuning in cents (100 cents = one semitone)."},
    {kVoice, "voice", "Voice", "", -1.0f, 15.0f, -1.0f, KnobKind::Stepped,
     "Which voice number this synth answers to. -1 = every key. The polyphonic player gives each "
     "copy its own number."},
    {kNote, "note", "Only note", "", -1.0f, 127.0f, -1.0f, KnobKind::Stepped,
     "-1 = answers to every key; 0 to 127 = only that MIDI note."},
    {kOp1Ratio, "op1_ratio", "Op 1 ratio", "x", 0.25f, 16.0f, 1.0f, KnobKind::Continuous,
     kRatioHelp},
    {kOp1Level, "op1_level", "Op 1 level", "%", 0.0f, 1.0f, 1.0f, KnobKind::Continuous, kLevelHelp},
    {kOp1AttackMs, "op1_attack_ms", "Op 1 attack", "ms", 0.0f, 2000.0f, 1.0f, KnobKind::Continuous,
     kAttackHelp},
    {kOp1DecayMs, "op1_decay_ms", "Op 1 decay", "ms", 1.0f, 5000.0f, 300.0f, KnobKind::Continuous,
     kDecayHelp},
    {kOp1Sustain, "op1_sustain", "Op 1 sustain", "%", 0.0f, 1.0f, 1.0f, KnobKind::Continuous,
     kSustainHelp},
    {kOp2Ratio, "op2_ratio", "Op 2 ratio", "x", 0.25f, 16.0f, 1.0f, KnobKind::Continuous,
     kRatioHelp},
    {kOp2Level, "op2_level", "Op 2 level", "%", 0.0f, 1.0f, 0.0f, KnobKind::Continuous, kLevelHelp},
    {kOp2AttackMs, "op2_attack_ms", "Op 2 attack", "ms", 0.0f, 2000.0f, 1.0f, KnobKind::Continuous,
     kAttackHelp},
    {kOp2DecayMs, "op2_decay_ms", "Op 2 decay", "ms", 1.0f, 5000.0f, 300.0f, KnobKind::Continuous,
     kDecayHelp},
    {kOp2Sustain, "op2_sustain", "Op 2 sustain", "%", 0.0f, 1.0f, 1.0f, KnobKind::Continuous,
     kSustainHelp},
    {kOp3Ratio, "op3_ratio", "Op 3 ratio", "x", 0.25f, 16.0f, 1.0f, KnobKind::Continuous,
     kRatioHelp},
    {kOp3Level, "op3_level", "Op 3 level", "%", 0.0f, 1.0f, 0.0f, KnobKind::Continuous, kLevelHelp},
    {kOp3AttackMs, "op3_attack_ms", "Op 3 attack", "ms", 0.0f, 2000.0f, 1.0f, KnobKind::Continuous,
     kAttackHelp},
    {kOp3DecayMs, "op3_decay_ms", "Op 3 decay", "ms", 1.0f, 5000.0f, 300.0f, KnobKind::Continuous,
     kDecayHelp},
    {kOp3Sustain, "op3_sustain", "Op 3 sustain", "%", 0.0f, 1.0f, 1.0f, KnobKind::Continuous,
     kSustainHelp},
    {kOp4Ratio, "op4_ratio", "Op 4 ratio", "x", 0.25f, 16.0f, 1.0f, KnobKind::Continuous,
     kRatioHelp},
    {kOp4Level, "op4_level", "Op 4 level", "%", 0.0f, 1.0f, 0.0f, KnobKind::Continuous, kLevelHelp},
    {kOp4AttackMs, "op4_attack_ms", "Op 4 attack", "ms", 0.0f, 2000.0f, 1.0f, KnobKind::Continuous,
     kAttackHelp},
    {kOp4DecayMs, "op4_decay_ms", "Op 4 decay", "ms", 1.0f, 5000.0f, 300.0f, KnobKind::Continuous,
     kDecayHelp},
    {kOp4Sustain, "op4_sustain", "Op 4 sustain", "%", 0.0f, 1.0f, 1.0f, KnobKind::Continuous,
     kSustainHelp},
};
// Catches a knob added to the enum without a row, or the reverse. It compares counts, so the order
// of the rows has to be kept by hand.
static_assert(std::size(kKnobs) == kKnobCount);

// Radians of phase offset per unit of modulator output.
constexpr double kModulationDepth = 6.0;
// Phase offsets are summed in radians and read in turns.
constexpr double kTurnsPerRadian = 1.0 / dsp::kTwoPi;
// Radians of operator 4's self-modulation at full feedback.
constexpr float kFeedbackDepth = 3.0f;
// Carriers are summed at this level over the square root of their count.
constexpr float kCarrierLevel = 0.18f;
// A released envelope below this is silent.
constexpr float kSilentEnvelope = 0.00001f;

// Step of an exponential glide that covers 95 % of the way (three time
// constants) in `ms` milliseconds, at least 1, at `rate`.
float glide_coefficient(float rate, float ms) {
    // The time constant is a third of the glide: 300 ms at 48000 Hz is 14400 samples, so 4800 go
    // to the helper. After three of them e^-3, about 5 %, of the distance is left.
    return static_cast<float>(
        dsp::smoothing_coefficient_samples(rate * std::max(1.0f, ms) * 0.001f / 3.0f));
}

} // namespace
} // namespace fm_local

// The knobs of one block, converted to per-frame units. All runs of the block share them, so
// within a block just the gain and the operator levels can move.
struct FmNode::BlockSettings {
    int algorithm = 0;
    float feedbackScale = 0.0f;
    KnobRamp gain{1.0f, 0.0f};
    double tune = 0.0;
    int voice = -1;
    int key = -1;
    float release = 0.0f;
    float normaliser = fm_local::kCarrierLevel;
    // Indexed by operator number minus one, like the bits of the masks. attackStep is added to the
    // envelope as it is, while decay is a fraction of the distance still to go.
    std::array<float, kOperators> ratio{}, level{}, sustain{}, attackStep{}, decay{};
    // The operators' levels frame by frame, so that a level moved under a
    // held note glides.
    std::array<KnobRamp, kOperators> levelPath{};
};

FmNode::FmNode() : DeviceNode(fm_local::kKnobs) {}

void FmNode::prepare(double sampleRate, int /*maxFrames*/) {
    // A rate that is zero, negative or NaN fails the test and becomes 48000, since phase
    // increments and envelope steps divide by it.
    sampleRate_ = sampleRate > 0.0 ? sampleRate : 48000.0;
    reset();
}

// Drops the note at once, without a release. velocity_ may keep its old value: render runs only
// while active_ is set, and the note on that sets it writes the velocity too.
void FmNode::reset() {
    operators_ = {};
    active_ = false;
    held_ = false;
    currentNote_ = -1;
    feedbackSample_ = 0.0f;
}

// Applies one event to the note state, ahead of the frame it falls on. A voice or key setting of
// -1 lets all through; otherwise the voice is compared with the event's channel, so several copies
// of the node can share one event stream.
void FmNode::take_event(const Event& e, const BlockSettings& s) {
    if (e.type != EventType::NoteOn && e.type != EventType::NoteOff) return;
    if (s.voice >= 0 && e.channel != s.voice) return;
    if (s.key >= 0 && e.key != s.key) return;
    if (e.type == EventType::NoteOn && e.velocity > 0) {
        // A new note cuts and restarts whatever was sounding.
        currentNote_ = e.key;
        held_ = true;
        active_ = true;
        velocity_ = static_cast<float>(e.velocity) / 127.0f;
        // Operators at level 0 start their attack as well, so their envelopes are already in step
        // if the level is raised during the note.
        for (FmOperator& op : operators_) op = {0.0, 0.0f, FmStage::Attack, 0.0f};
        feedbackSample_ = 0.0f;
        return;
    }
    // Note off, or note on with velocity 0.
    if (!active_ || e.key != currentNote_) return;
    // The note off of a key that a later note has replaced returned above, so it cannot cut the
    // newer note.
    held_ = false;
    // The release starts from the envelope's present height, so a key let go halfway through the
    // attack fades from there without a jump.
    for (FmOperator& op : operators_)
        if (op.stage != FmStage::Idle) op.stage = FmStage::Release;
}

// What one run of frames between two events reads: the block's settings and
// the sounding note's per-operator increments and output scales (times the
// level at the frame).
struct FmNode::Run {
    // Held by reference, so a Run must not outlive the block's settings; render builds one on its
    // stack for each call.
    const BlockSettings& s;
    // In turns per frame, the unit of the operator's phase.
    std::array<double, kOperators> increment{};
    std::array<float, kOperators> scale{};
    std::array<KnobRamp, kOperators> level{}; // 1 unless the level moves
    std::array<bool, kOperators> audible{};
};

// The operators' sounding state, held in locals for the length of a run.
struct FmNode::Voice {
    std::array<FmOperator, kOperators> op;
    float feedbackSample;
};

namespace fm_local {
namespace {

// Moves one envelope on by a frame. Idle has no way out here, and Decay has none either: with
// sustain 0 the envelope sinks toward 0, but the operator counts as sounding until the key comes
// up.
void step_envelope(FmOperator& op, float attackStep, float sustain, float decay, float release) {
    switch (op.stage) {
    case FmStage::Attack:
        // An attack of 1 ms at 48000 Hz gives a step of 1/48, so full height comes after about 48
        // frames.
        op.envelope += attackStep;
        if (op.envelope >= 1.0f) {
            op.envelope = 1.0f;
            op.stage = FmStage::Decay;
        }
        break;
    case FmStage::Decay: // glides toward the sustain level while the key is held
        // The sustain knob is read anew for each block, so turning it under a held note makes the
        // envelope glide to the new level.
        op.envelope += (sustain - op.envelope) * decay;
        break;
    case FmStage::Release:
        op.envelope -= op.envelope * release;
        // A proportional fall does not reach zero in useful time, so this threshold ends it. From
        // full height that takes ln(100000), about 11.5 time constants: roughly 770 ms for a
        // release of 200 ms.
        if (op.envelope < kSilentEnvelope) {
            op.envelope = 0.0f;
            op.stage = FmStage::Idle;
        }
        break;
    case FmStage::Idle:
        break;
    }
}

} // namespace
} // namespace fm_local

// One frame of operator K under algorithm A: its envelope, its sine with the
// outputs of its modulators (computed earlier in the frame, as modulators
// have higher numbers) as phase offset, and its phase step.
template <int A, int K>
inline void FmNode::tick(Voice& v, const Run& run, int frame, float& mix) {
    using namespace fm_local;
    // The masks are compile-time constants, so branches that do not apply to this operator drop
    // out of the loop. Algorithm 1 with K = 0 has the mask 0b0110 and sums operators 2 and 3.
    constexpr uint32_t modulators = kFmAlgorithms[A].modulators[K];
    constexpr bool carrier = (kFmAlgorithms[A].carriers >> K) & 1u;
    constexpr bool feedback = K == kOperators - 1;
    const BlockSettings& s = run.s;
    FmOperator& op = v.op[K];
    step_envelope(op, s.attackStep[K], s.sustain[K], s.decay[K], s.release);
    // An idle operator, or one at level 0, outputs nothing.
    if (op.stage != FmStage::Idle && run.audible[K]) {
        float m = 0.0f;
        // Bit 0 needs no test, as no mask in the table names operator 1 as a modulator.
        if constexpr ((modulators & 0b0010u) != 0) m += v.op[1].output;
        if constexpr ((modulators & 0b0100u) != 0) m += v.op[2].output;
        if constexpr ((modulators & 0b1000u) != 0) m += v.op[3].output;
        double offset = kModulationDepth * m;
        // Uses the sample of the frame before, as this frame's is not known yet. It was stored
        // ahead of level and velocity, so turning operator 4 down leaves its feedback as strong as
        // before.
        if constexpr (feedback) offset += s.feedbackScale * v.feedbackSample;
        const auto sine = static_cast<float>(dsp::sin_turns(op.phase + offset * kTurnsPerRadian));
        const float raw = sine * op.envelope;
        op.output = raw * run.scale[K] * run.level[K][frame];
        if constexpr (feedback) v.feedbackSample = raw;
        if constexpr (carrier) mix += op.output;
    } else {
        // Without this the operators it modulates would go on reading its last sample as a frozen
        // phase offset.
        op.output = 0.0f;
        if constexpr (feedback) v.feedbackSample = 0.0f;
    }
    // The phase runs on through silence, so an operator whose level is raised later comes in where
    // it would have been had it sounded all along.
    op.phase += run.increment[K];
    // One subtraction of 1 would not be enough: note 127 at ratio 16 and 48000 Hz moves about 4.18
    // turns per frame.
    if (op.phase >= 1.0) op.phase -= std::floor(op.phase);
}

// Works on a local copy of the operators, so the members are out of date until the copy is written
// back after the loop.
template <int A>
int FmNode::render_algorithm(float* out, int from, int to, const Run& run) {
    Voice v{operators_, feedbackSample_};
    const float level = run.s.normaliser;
    const KnobRamp& gain = run.s.gain;
    int i = from;
    for (; i < to; ++i) {
        float mix = 0.0f;
        tick<A, 3>(v, run, i, mix);
        tick<A, 2>(v, run, i, mix);
        tick<A, 1>(v, run, i, mix);
        tick<A, 0>(v, run, i, mix);
        // The gain is indexed by the frame's place in the block, not in the run, because its ramp
        // spans the whole block.
        out[i] = mix * level * gain[i];
        // Released and faded out: the node falls silent.
        if (!held_ && std::all_of(v.op.begin(), v.op.end(),
                                  [](const FmOperator& op) { return op.stage == FmStage::Idle; })) {
            // The frames after this one keep the zeros that process wrote. Returning `to` all the
            // same lets process carry on with the next event, which may start a new note.
            active_ = false;
            break;
        }
    }
    operators_ = v.op;
    feedbackSample_ = v.feedbackSample;
    return to;
}

int FmNode::render(float* out, int from, int to, const BlockSettings& s) {
    const FmAlgorithm& algorithm = kFmAlgorithms[static_cast<size_t>(s.algorithm)];
    // Note 69 is 440 Hz and note 81 is 880 Hz; a tune of 100 cents lifts 440 Hz to about 466.2 Hz.
    const double frequency = 440.0 * std::exp2((currentNote_ - 69) / 12.0 + s.tune / 1200.0);
    Run run{s};
    for (int k = 0; k < kOperators; ++k) {
        run.increment[k] = static_cast<double>(s.ratio[k]) * frequency / sampleRate_;
        const bool carrier = (algorithm.carriers >> k) & 1u;
        // Velocity acts fully on carriers but by half on modulators, so soft notes lose loudness
        // faster than brightness. At velocity 64 a carrier gets about 0.504 and a modulator about
        // 0.752.
        const float velocity = carrier ? velocity_ : 0.5f + 0.5f * velocity_;
        const KnobRamp& path = s.levelPath[k];
        // The level is applied once either way: through the ramp while it moves, or folded into
        // the scale while it rests and the ramp is a constant 1.
        run.scale[k] = path.moving() ? velocity : s.level[k] * velocity;
        run.level[k] = path.moving() ? path : KnobRamp{1.0f, 0.0f};
        // An operator at level 0 adds nothing to the mix or to its targets;
        // operator 4 still runs for its own feedback.
        run.audible[k] = s.level[k] > 0.0f || s.levelPath[k].start > 0.0f || k == kOperators - 1;
    }
    // The switch turns the run-time number into a template argument; process has clamped it to 0
    // to 7, so the default is algorithm 7.
    switch (s.algorithm) {
    case 0:
        return render_algorithm<0>(out, from, to, run);
    case 1:
        return render_algorithm<1>(out, from, to, run);
    case 2:
        return render_algorithm<2>(out, from, to, run);
    case 3:
        return render_algorithm<3>(out, from, to, run);
    case 4:
        return render_algorithm<4>(out, from, to, run);
    case 5:
        return render_algorithm<5>(out, from, to, run);
    case 6:
        return render_algorithm<6>(out, from, to, run);
    default:
        return render_algorithm<7>(out, from, to, run);
    }
}

void FmNode::process(const ProcessContext& ctx, std::span<AudioBuffer* const> /*inputs*/,
                     AudioBuffer& out) {
    using namespace fm_local;
    const int n = begin_module_block(knobs, ctx, out);
    if (n < 1) return;
    // Runs without a sounding note write nothing, so their silence comes from this.
    out.clear(n);

    // Read the knobs once for the block.
    BlockSettings s;
    // The clamp matters because the number indexes kFmAlgorithms.
    s.algorithm = std::clamp(whole(knobs.value(kAlgorithm)), 0, 7);
    s.feedbackScale = knobs.value(kFeedback) * kFeedbackDepth;
    s.gain = knob_ramp(knobs, kGain, n);
    s.tune = knobs.value(kTuneCents);
    s.voice = whole(knobs.value(kVoice));
    s.key = whole(knobs.value(kNote));
    const auto rate = static_cast<float>(sampleRate_);
    s.release = glide_coefficient(rate, knobs.value(kReleaseMs));
    for (int k = 0; k < kOperators; ++k) {
        // For k = 2 this is 7 + 2 * 5 = 17, which is kOp3Ratio; the differences below then pick
        // the knob within the group.
        const uint32_t row = kOp1Ratio + static_cast<uint32_t>(k) * kOpStride;
        s.ratio[k] = knobs.value(row + (kOp1Ratio - kOp1Ratio));
        s.level[k] = knobs.value(row + (kOp1Level - kOp1Ratio));
        s.levelPath[k] = knob_ramp(knobs, row + (kOp1Level - kOp1Ratio), n);
        s.sustain[k] = knobs.value(row + (kOp1Sustain - kOp1Ratio));
        // The floor of 0.5 ms keeps an attack of 0 from dividing by zero and leaves a rise of 24
        // frames at 48000 Hz.
        s.attackStep[k] =
            1.0f / (rate * std::max(0.5f, knobs.value(row + (kOp1AttackMs - kOp1Ratio))) * 0.001f);
        s.decay[k] = glide_coefficient(rate, knobs.value(row + (kOp1DecayMs - kOp1Ratio)));
    }
    const int carriers = std::max(1, std::popcount(kFmAlgorithms[s.algorithm].carriers));
    // Keeps loudness alike across algorithms: one carrier gets 0.18, four get 0.09 each.
    s.normaliser = kCarrierLevel / std::sqrt(static_cast<float>(carriers));

    // Render in runs between the block's events.
    float* mono = out.channel(0);
    const std::span<const Event> events = ctx.events;
    size_t next = 0;
    for (int i = 0; i < n;) {
        while (next < events.size() && events[next].offset <= i) take_event(events[next++], s);
        // The events up to frame i have been taken, so the next one lies beyond it and the loop
        // moves forward. This relies on events sorted by offset: with 256 frames and an event at
        // 100, the runs are [0, 100) and [100, 256).
        const int end = next < events.size() ? std::min(n, events[next].offset) : n;
        i = active_ ? render(mono, i, end, s) : end;
    }
    copy_to_other_channels(out, n);
}

} // namespace vireon::engine
