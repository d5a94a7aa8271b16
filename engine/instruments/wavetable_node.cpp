/*
 * Plays a morph between two neighbouring wave shapes, read from tables shared by all instances.
 * Each table is a sum of sines cut off at a harmonic limit, and the block's first pitch picks the
 * limit that keeps those harmonics below 0.45 of the sample rate. The samples are interpolated
 * within each table and then between the two shapes. As the phase carries over between blocks,
 * skip_rest() uses the last step to move it over frames that were not rendered.
 */
#include "engine/instruments/wavetable_node.h"

#include "engine/dsp/dsp_math.h"
#include "engine/instruments/module_io.h"
#include "engine/instruments/oscillator_pitch.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vireon::engine {
namespace wavetable_local {
namespace {

enum Knob : uint32_t { kTable, kCoarse, kFine, kLevel, kFmDepth };

constexpr KnobSpec kKnobs[] = {
    {kTable, "table", "Table", "", 0.0f, 1.0f, 0.0f, KnobKind::Continuous,
     "Which wave shape is played. Sweep it to morph from a pure, glassy tone to a bright, buzzy "
     "one."},
    {kCoarse, "coarse", "Coarse", "st", -36.0f, 36.0f, 0.0f, KnobKind::Continuous,
     "Pitch in whole semitones."},
    {kFine, "fine", "Fine", "ct", -100.0f, 100.0f, 0.0f, KnobKind::Continuous,
     "Fine pitch in cents (100 cents = one semitone)."},
    {kLevel, "level", "Level", "%", 0.0f, 1.0f, 0.5f, KnobKind::Continuous,
     "How loud this oscillator is."},
    {kFmDepth, "fm_depth", "FM depth", "", 0.0f, 2.0f, 0.0f, KnobKind::Continuous,
     "How much the FM input bends the pitch (in octaves)."},
};

constexpr int kSize = WavetableNode::kTableSize;
// Works as a wrap because the table size is a power of two: index 2048 & 2047 is 0.
constexpr int kMask = kSize - 1;
constexpr int kLimits = 5; // harmonic limits 1, 2, 4, 8, 16

// Amplitudes of harmonics 1..16 of each shape.
constexpr double kShapeHarmonics[WavetableNode::kShapes][WavetableNode::kMaxHarmonics] = {
    {1.0},
    {1.0, 0.5},
    {1.0, 0.35, 0.2, 0.12},
    {1.0, 0.5, 0.33, 0.25, 0.2, 0.16, 0.14, 0.12},
    {1.0, 0.5, 0.33, 0.25, 0.2, 0.17, 0.14, 0.12, 0.11, 0.1, 0.09, 0.08, 0.07, 0.06},
    {1.0, 0.5, 0.33, 0.25, 0.2, 0.17, 0.14, 0.12, 0.11, 0.1, 0.09, 0.08, 0.07, 0.06, 0.05, 0.05},
    {1.0, 0, 0.33, 0, 0.2, 0, 0.14, 0, 0.11, 0, 0.09, 0, 0.07},
    {1.0, 0.2, 0.33, 0.14, 0.2, 0.1, 0.14, 0.08, 0.11, 0.07, 0.09, 0.06, 0.07, 0.05, 0.05, 0.05},
};

// Every (shape, harmonic limit) table, built once by the first constructor
// (static initialisation is thread-safe) and only read afterwards.
struct TableBank {
    std::array<double, WavetableNode::kShapes * kLimits * kSize> values;

    TableBank() {
        for (int shape = 0; shape < WavetableNode::kShapes; ++shape)
            for (int limit = 0; limit < kLimits; ++limit) build(shape, limit);
    }

    // The five limits of a shape lie next to each other: shape 2 at limit 3 is table 2 * 5 + 3 =
    // 13 and starts at value 26624.
    double* at(int shape, int limit) {
        return values.data() + (static_cast<size_t>(shape) * kLimits + limit) * kSize;
    }

    // Sums the sines of one table and then scales it to a peak of 0.98. Each table is scaled by
    // its own peak, so a shape keeps the same peak when the pitch changes its limit.
    void build(int shape, int limit) {
        double* t = at(shape, limit);
        const int harmonics = std::min(1 << limit, WavetableNode::kMaxHarmonics);
        double peak = 0.0;
        for (int j = 0; j < kSize; ++j) {
            double v = 0.0;
            for (int h = 1; h <= harmonics; ++h) {
                const double amplitude = kShapeHarmonics[shape][h - 1];
                if (amplitude == 0.0) continue;
                // Harmonic h makes exactly h cycles over the table, so the end joins the start
                // without a step.
                v += amplitude * std::sin(dsp::kTwoPi * h * j / kSize);
            }
            t[j] = v;
            peak = std::max(peak, std::fabs(v));
        }
        if (peak > 0.0)
            for (int j = 0; j < kSize; ++j) t[j] *= 0.98 / peak;
    }
};

TableBank& table_bank() {
    static TableBank bank;
    return bank;
}

// log2 of the harmonic limit: the most harmonics (1, 2, 4, 8, 16) that all
// stay at or below 0.45 of the rate at f0.
int harmonic_limit(double f0, double sampleRate) {
    const double ratio = 0.45 * sampleRate / f0;
    int harmonics = 1, limit = 0;
    // At 48000 Hz a pitch of 3000 Hz gives a ratio of 7.2, so the count doubles to 2 and 4 but not
    // 8, and the result is 2. At 1000 Hz the ratio is 21.6 and all 16 harmonics fit. The
    // fundamental is kept however high the pitch.
    while (harmonics < WavetableNode::kMaxHarmonics && ratio >= 2.0 * harmonics) {
        harmonics *= 2;
        ++limit;
    }
    return limit;
}

} // namespace
} // namespace wavetable_local

const double* WavetableNode::table(int shape, int harmonics) {
    using namespace wavetable_local;
    // Rounds down to a limit that exists: 10 harmonics use the table for 8, and anything below 2
    // uses the pure fundamental. The pointer returned leads to kTableSize values that stay in
    // place for the life of the shared bank.
    int limit = 0;
    while (limit + 1 < kLimits && (1 << (limit + 1)) <= harmonics) ++limit;
    return table_bank().at(std::clamp(shape, 0, kShapes - 1), limit);
}

WavetableNode::WavetableNode() : DeviceNode(wavetable_local::kKnobs) {
    using namespace wavetable_local;
    table_bank(); // built here, never on the audio thread
}
WavetableNode::~WavetableNode() = default;

void WavetableNode::prepare(double sampleRate, int /*maxFrames*/) {
    // Guards the divisions by the rate in process().
    sampleRate_ = sampleRate > 0.0 ? sampleRate : 48000.0;
    phase_ = 0.0;
}

void WavetableNode::reset() {
    phase_ = 0.0;
    // With no step stored, skip_rest() leaves the phase at 0 until a block has been rendered.
    lastIncrement_ = 0.0;
}

void WavetableNode::process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                            AudioBuffer& out) {
    using namespace wavetable_local;
    const int n = begin_module_block(knobs, ctx, out);
    if (n < 1) return;

    const double offset = knobs.value(kCoarse) / 12.0 + knobs.value(kFine) / 1200.0;
    const KnobRamp level = knob_ramp(knobs, kLevel, n);
    const float fmDepth = knobs.value(kFmDepth);
    const ModuleSignal pitchIn = module_signal(inputs, 0, n);
    const ModuleSignal fmIn = module_signal(inputs, 1, n);
    // A pitch held for the block is converted once.
    const bool steady = (!pitchIn || pitchIn.constant) && (!fmIn || fmIn.constant);

    // Pick the shape pair and the morph between them.
    const double position = 7.0 * std::clamp(static_cast<double>(knobs.value(kTable)), 0.0, 1.0);
    // The cap at 6 keeps a + 1 a valid shape when the knob is fully up: position 7 becomes shape 6
    // with a morph of 1, which is shape 7 alone. At 0.5 the position is 3.5, an equal mix of
    // shapes 3 and 4.
    const int a = std::min(static_cast<int>(position), 6);
    const double morph = position - a;

    // Limit the harmonics by the block's first pitch.
    const double firstPitch =
        (pitchIn ? pitchIn[0] : 0.0) + offset + (fmIn ? fmDepth * fmIn[0] : 0.0f);
    const double steadyFrequency = oscillator_frequency(firstPitch, sampleRate_);
    const int limit = harmonic_limit(steadyFrequency, sampleRate_);
    // Both shapes use the same limit, and the two tables stay fixed for the whole block.
    TableBank& bank = table_bank();
    const double* tableA = bank.at(a, limit);
    const double* tableB = bank.at(a + 1, limit);

    float* signal = out.channel(0);
    for (int i = 0; i < n; ++i) {
        const double f = steady ? steadyFrequency
                                : oscillator_frequency((pitchIn ? pitchIn[i] : 0.0) + offset +
                                                           (fmIn ? fmDepth * fmIn[i] : 0.0f),
                                                       sampleRate_);
        // Phase 0.3 lands at 614.4, so the result takes 0.6 of entry 614 and 0.4 of entry 615.
        // After the last entry, 2047, the mask makes entry 0 the neighbour.
        const double x = phase_ * kSize;
        const double below = std::floor(x);
        const int i0 = static_cast<int>(below) & kMask;
        const int i1 = (i0 + 1) & kMask;
        const double r = x - below;
        const double sampleA = tableA[i0] * (1.0 - r) + tableA[i1] * r;
        const double sampleB = tableB[i0] * (1.0 - r) + tableB[i1] * r;
        signal[i] = static_cast<float>(sampleA * (1.0 - morph) + sampleB * morph) * level[i];
        // Stored on each sample, so after the block it holds the step of the last one.
        lastIncrement_ = f / sampleRate_;
        advance_phase(phase_, lastIncrement_);
    }
    copy_to_other_channels(out, n);
}

void WavetableNode::skip_rest(int64_t frames) {
    // The fraction of a cycle is enough, because the phase repeats every 1: a step of 0.02 over 60
    // frames is 1.2 cycles and moves it by 0.2.
    advance_phase(phase_, std::fmod(lastIncrement_ * static_cast<double>(frames), 1.0));
}

} // namespace vireon::engine
