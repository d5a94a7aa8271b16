/*
 * Gives a sound a vowel-like colour by splitting it into bands, multiplying each band by its own
 * envelope and weighting it with a gain from the vowel table. process runs the bands one after
 * another over the whole block: the first writes dry plus wet, the later ones add their wet part.
 * Filter and envelope state is kept per band between blocks and cleared by reset, which prepare
 * calls.
 */
#include "engine/effects/pitch/vocoder_effect.h"

#include "engine/dsp/dsp_math.h"
#include "engine/dsp/lfo.h"
#include "engine/effects/effect_block.h"

#include <algorithm>
#include <cmath>

namespace vireon::engine {
namespace vocoder_local {
namespace {

enum : uint32_t { kVowel, kBands, kResponse, kMix };

constexpr KnobSpec kKnobs[] = {
    {kVowel, "vowel", "Vowel", "", 0.0f, 1.0f, 0.0f, KnobKind::Continuous,
     "Which vowel shape is imposed on the sound. Sweeping it is the classic talking-robot "
     "effect."},
    {kBands, "bands", "Bands", "", 4.0f, 12.0f, 12.0f, KnobKind::Stepped,
     "How many slices the sound is split into. More slices = clearer words, fewer = a coarser, "
     "buzzier robot."},
    {kResponse, "response", "Response", "ms", 5.0f, 200.0f, 40.0f, KnobKind::Continuous,
     "How quickly the shape follows the sound. Fast is choppy and speech-like; slow is smooth "
     "and pad-like."},
    {kMix, "mix", "Mix", "%", 0.0f, 1.0f, 1.0f, KnobKind::Continuous,
     "Balance between the original sound (0) and the vocoded one (1)."},
};

// Bottom edge of the first band in Hz; process spaces the other edges between here and top_edge.
constexpr double kLowestEdge = 200.0;

} // namespace
} // namespace vocoder_local

// Rows are the stops of the vowel knob in order, columns are bands from low to high. Reordering
// rows changes what a knob position sounds like.
const VocoderEffect::Vowel VocoderEffect::kVowelTable[kVowels] = {
    {"Ah", {1, 1, 0.9f, 0.8f, 0.6f, 0.4f, 0.25f, 0.15f, 0.1f, 0.08f, 0.06f, 0.05f}},
    {"Eh", {0.5f, 0.8f, 1, 0.9f, 0.6f, 0.35f, 0.2f, 0.12f, 0.08f, 0.06f, 0.05f, 0.04f}},
    {"Ee", {0.15f, 0.3f, 0.6f, 0.9f, 1, 0.85f, 0.55f, 0.3f, 0.18f, 0.12f, 0.09f, 0.07f}},
    {"Oh", {0.8f, 1, 0.85f, 0.6f, 0.4f, 0.25f, 0.15f, 0.1f, 0.07f, 0.05f, 0.04f, 0.03f}},
    {"Oo", {1, 0.9f, 0.6f, 0.35f, 0.2f, 0.12f, 0.08f, 0.05f, 0.04f, 0.03f, 0.02f, 0.02f}},
};

void VocoderEffect::vowel_gains(float vowel, float gains[kMaxBands]) {
    // Five rows leave four gaps, so the position scales by 4. 0.6 gives v = 2.4, row 2 and t =
    // 0.4; band 0 becomes 0.6 * 0.15 + 0.4 * 0.8 = 0.41.
    const float v = std::clamp(vowel, 0.0f, 1.0f) * 4.0f;
    // At 1.0 v is 4; the cap picks row 3 with t = 1, which yields the last row without reading
    // past the table.
    const int k = std::min(static_cast<int>(v), 3);
    const float t = v - static_cast<float>(k);
    for (int b = 0; b < kMaxBands; ++b)
        gains[b] = (1.0f - t) * kVowelTable[k].gains[b] + t * kVowelTable[k + 1].gains[b];
}

double VocoderEffect::top_edge(double sampleRate) {
    // Stays below half the sample rate: 6500 Hz at 48 kHz, but 3600 Hz at 8 kHz.
    return std::min(0.45 * sampleRate, 6500.0);
}

VocoderEffect::VocoderEffect() : DeviceNode(vocoder_local::kKnobs) {}

void VocoderEffect::prepare(double sampleRate, int /*maxFrames*/) {
    sampleRate_ = sampleRate;
    reset();
}

void VocoderEffect::reset() {
    std::fill(std::begin(lowL_), std::end(lowL_), 0.0f);
    std::fill(std::begin(highL_), std::end(highL_), 0.0f);
    std::fill(std::begin(lowR_), std::end(lowR_), 0.0f);
    std::fill(std::begin(highR_), std::end(highR_), 0.0f);
    std::fill(std::begin(envelope_), std::end(envelope_), 0.0f);
    mix_.reset();
}

void VocoderEffect::process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                            AudioBuffer& out) {
    using namespace vocoder_local;
    const EffectBlock block = begin_effect_block(knobs, ctx, inputs, out);
    if (block.empty()) return;

    // Gains are taken by band index, so with 4 bands only the first four columns of a row are
    // used, spread over the full frequency range.
    const int bands = std::clamp(static_cast<int>(knobs.value(kBands)), 4, kMaxBands);
    const double tau = std::clamp(knobs.value(kResponse), 5.0f, 200.0f) * 0.001;
    const float mix = std::clamp(knobs.value(kMix), 0.0f, 1.0f);
    float gains[kMaxBands];
    vowel_gains(knobs.value(kVowel), gains);
    // prepare stores the rate unchecked, so a zero or negative one is replaced here before it
    // reaches the filter coefficients.
    const double rate = sampleRate_ > 0.0 ? sampleRate_ : 48000.0;
    const auto e = static_cast<float>(dsp::smoothing_coefficient(tau, rate));
    const double ratio = top_edge(rate) / kLowestEdge;
    mix_.set_target(mix);

    // Every band replays the same per-frame mix glide from the block's start value.
    float* outL = out.channel(0);
    float* outR = block.channels > 1 ? out.channel(1) : nullptr;
    for (int b = 0; b < bands; ++b) {
        // Equal frequency ratios per band, with each upper edge the next band's lower one. At 48
        // kHz the ratio is 32.5, so 4 bands step by about 2.39 and the first covers 200 to 478 Hz.
        const double lowEdge = kLowestEdge * std::pow(ratio, static_cast<double>(b) / bands);
        const double highEdge = kLowestEdge * std::pow(ratio, static_cast<double>(b + 1) / bands);
        const auto gLo = static_cast<float>(dsp::one_pole_coefficient(lowEdge, rate));
        const auto gHi = static_cast<float>(dsp::one_pole_coefficient(highEdge, rate));
        const float weight = gains[b] * 4.0f;
        float lowL = lowL_[b], highL = highL_[b], lowR = lowR_[b], highR = highR_[b];
        float env = envelope_[b];
        dsp::Smoother glide = mix_;

        for (int i = 0; i < block.frames; ++i) {
            const float m = glide.process();
            const float inL = block.l(i), inR = block.r(i);
            // Band-pass as the difference of two one-pole low-passes.
            lowL += (inL - lowL) * gLo;
            highL += (inL - highL) * gHi;
            lowR += (inR - lowR) * gLo;
            highR += (inR - highR) * gHi;
            const float bandL = highL - lowL, bandR = highR - lowR;
            // The louder side drives one envelope for both channels, so the stereo balance inside
            // a band is kept.
            env += (std::max(std::fabs(bandL), std::fabs(bandR)) - env) * e;
            // Flushes a fading envelope to zero before it reaches denormal values, which can be
            // very slow to compute.
            if (std::fabs(env) < 1e-20f) env = 0.0f;
            // Envelope times band makes level changes count twice. With a table gain of 1, an
            // envelope of 0.25 passes the band unchanged (0.25 * 4), while 0.125 halves it.
            const float wetL = env * bandL * weight, wetR = env * bandR * weight;
            if (b == 0) {
                outL[i] = (1.0f - m) * inL + m * wetL;
                if (outR) outR[i] = (1.0f - m) * inR + m * wetR;
            } else {
                outL[i] += m * wetL;
                if (outR) outR[i] += m * wetR;
            }
        }
        lowL_[b] = lowL, highL_[b] = highL, lowR_[b] = lowR, highR_[b] = highR;
        envelope_[b] = env;
    }
    // Moves the shared smoother over the block once, since the bands only advanced their copies.
    mix_.process(block.frames);
}

} // namespace vireon::engine
